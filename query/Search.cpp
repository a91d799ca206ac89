#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>

#include "app/MainWindow.h"
#include "db/AccessLog.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"
#include "query/Conditions.h"

namespace qll {

void TQuarnLoaderLogAnalysis_Main::SearchClick() {
  SqlText = QStringLiteral("SELECT * FROM LD_MAIN WHERE ");
  LastSearch = SearchSnapshot();
  vaSpread1->setVisible(false);
  vaSpread1->SetMaxRows(0);
  Label2->setText(QStringLiteral("0"));
  Label2->adjustSize();
  // A stopped search leaves the result grid hidden and empty.
  if (const char* stop = AppendSelectionConditions(*this, SqlText, 3)) return dialogs().notice(QLatin1String(stop));
  SqlText += QStringLiteral(" ORDER BY NUM");

  // A cancelled search ends as a stopped one, without a word: no rows, and the tabs as they were.
  bool filled = false;
  {
    DeferredProgress progress(dialogs(), QStringLiteral("검색 중..."), 0);
    filled = OpenGridQuery(vaSpread1, SqlText, &progress) == kGridQueryHasRows && FillGridRows(vaSpread1, &progress);
  }
  ShowAccessLogNote();
  if (filled) {
    DailyChartStale = RecipeChartStale = LotChartStale = RecipeLotChartStale = true;
    SetTabCaption(TabSheet1, QStringLiteral("검색결과"));
    {
      const QSignalBlocker block(PageControl1);
      PageControl1->setCurrentWidget(TabSheet1);
    }
    for (QWidget* page : {TabSheet2, TabSheet3, TabSheet4, TabSheet5}) SetTabVisible(page, true);
    SaveasXSL->setEnabled(true);
    ResultFromDatabase = true;
    // Rows are in NUM order, so the last one has the highest NUM the search found.
    static const QString prefix = QStringLiteral("SELECT * FROM LD_MAIN WHERE ");
    static const QString order = QStringLiteral(" ORDER BY NUM");
    LastSearch.connection = StatementConnectionString(DBFileName);
    LastSearch.condition = SqlText.mid(prefix.size(), SqlText.size() - prefix.size() - order.size());
    LastSearch.maxKey = vaSpread1->PagedRows() ? vaSpread1->PagedRows()->key(vaSpread1->PagedRows()->rowCount() - 1)
                                               : vaSpread1->CellText(1, vaSpread1->MaxRows()).toLongLong();
    LastSearch.valid = true;
    vaSpread1->setVisible(true);
    Label2->setText(QString::number(vaSpread1->MaxRows()));
    Label2->adjustSize();
    Import->setEnabled(false);
    Export->setEnabled(true);
    Delete->setEnabled(true);
  }
  vaSpread1->setVisible(true);
}

// A log whose writer keeps writing it is searched as it last stood whole; the status line says so,
// and is empty again once a search reads it whole.
void TQuarnLoaderLogAnalysis_Main::ShowAccessLogNote() {
  const QString note = accessLogNote(DBFileName);
  if (!note.isEmpty())
    statusBar()->showMessage(note);
  else if (auto* bar = findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly))
    bar->clearMessage();
}

}  // namespace qll
