#include "app/WindowLayout.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>

#include "app/MainWindow.h"
#include "db/AccessLog.h"
#include "platform/ado/AccessReader.h"
#include "platform/ado/Provider.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

namespace qll {

namespace {

// The designed bounds of what grows, and the client area they were designed in.
constexpr QRect kPageControl(18, 257, 770, 362);
constexpr QPoint kFullScreenButton(721, 252);
constexpr QSize kResultGrid(650, 334);
constexpr QPoint kDataButtons(661, 41);
constexpr QSize kChart(762, 334);

class WindowLayout : public QObject {
 public:
  WindowLayout(TQuarnLoaderLogAnalysis_Main& w, QWidget* client, QSize designed)
      : QObject(&w), w_(w), client_(client), designed_(designed) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == client_ && event->type() == QEvent::Resize) w_.LayOutResultArea();
    if (watched == &w_ && event->type() == QEvent::Show && !fitted_) {
      fitted_ = true;
      FitScreen();
    }
    return false;
  }

 private:
  // The designed size is the smallest the window is laid out for, but never more than the screen
  // can show: then the client area scrolls.
  void FitScreen() {
    if (w_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen* screen = w_.screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QRect frame = w_.frameGeometry();
    const QSize margins = frame.size() - w_.size();
    const QSize fits(std::min(w_.width(), room.width() - margins.width()),
                     std::min(w_.height(), room.height() - margins.height()));
    if (fits != w_.size()) w_.resize(fits);
    const QSize outer = fits + margins;
    const QPoint at(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())),
                    std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
    if (at != frame.topLeft()) w_.move(at);
  }

  TQuarnLoaderLogAnalysis_Main& w_;
  QWidget* client_;
  QSize designed_;
  bool fitted_ = false;
};

}  // namespace

void InstallWindowLayout(TQuarnLoaderLogAnalysis_Main& w, QWidget* client) {
  // The client area as designed: the window's inner size less the menu bar.
  const QSize designed(w.width(), w.height() - w.MainMenu1->sizeHint().height());
  w.DesignedClientSize = designed;
  client->setMinimumSize(designed);
  auto* scroll = new QScrollArea(&w);
  scroll->setObjectName(QStringLiteral("ClientScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Taken out first: a main window deletes the central widget it is given another for.
  w.takeCentralWidget();
  scroll->setWidget(client);
  w.setCentralWidget(scroll);

  w.DatabaseStatus = new QLabel(&w);
  w.DatabaseStatus->setObjectName(QStringLiteral("DatabaseStatus"));
  w.DatabaseStatus->setAccessibleDescription(QStringLiteral("DatabaseStatus"));
  w.DatabaseStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  w.statusBar()->addWidget(w.DatabaseStatus, 1);
  // The status line is added below the design: the window grows by it, the client area stays.
  w.resize(w.width(), w.height() + w.statusBar()->sizeHint().height());

  auto* layout = new WindowLayout(w, client, designed);
  client->installEventFilter(layout);
  w.installEventFilter(layout);
}

void TQuarnLoaderLogAnalysis_Main::LayOutResultArea() {
  const QWidget* client = PageControl1->parentWidget();
  const int dw = std::max(0, client->width() - DesignedClientSize.width());
  const int dh = std::max(0, client->height() - DesignedClientSize.height());
  PageControl1->setGeometry(kPageControl.adjusted(0, 0, dw, dh));
  Full_Screen_BT->move(kFullScreenButton + QPoint(dw, 0));
  // A control lent to the full-screen window is sized there.
  if (vaSpread1->parentWidget() == TabSheet1) vaSpread1->resize(kResultGrid + QSize(dw, dh));
  GroupBox6->move(kDataButtons + QPoint(dw, 0));
  const std::pair<QWidget*, TChartFX*> charts[] = {
      {TabSheet2, ChartFX1}, {TabSheet3, ChartFX2}, {TabSheet4, ChartFX3}, {TabSheet5, ChartFX4}};
  for (const auto& [page, chart] : charts)
    if (chart->parentWidget() == page) chart->resize(kChart + QSize(dw, dh));
}

QString DatabaseInUseText(const QString& dbFile) {
  const QString path = QFileInfo(dbFile).absoluteFilePath();
  try {
    if (isDataLinkFile(dbFile)) {
      const ConnectionString link = resolveConnectionString(StatementConnectionString(dbFile));
      if (isServerConnection(StatementConnectionString(dbFile))) {
        QString host, port, database;
        for (const auto& [key, value] : link.properties) {
          const QString k = key.toLower();
          if (k == QLatin1String("host") || k == QLatin1String("server")) host = value;
          else if (k == QLatin1String("port")) port = value;
          else if (k == QLatin1String("database")) database = value;
        }
        return QStringLiteral("Database: %1 on server %2%3 (data link %4)")
            .arg(database, host.isEmpty() ? QStringLiteral("localhost") : host,
                 port.isEmpty() ? QString() : QLatin1Char(':') + port, path);
      }
      return QStringLiteral("Database: %1 (data link %2)").arg(link.dataSource, path);
    }
    if (isAccessFile(dbFile))
      return QStringLiteral("Access log: %1 (working copy %2)").arg(path, accessCopyPath(dbFile));
  } catch (const std::exception&) {
    // A data link that cannot be read is named as the file it is.
  }
  return QStringLiteral("Database: %1").arg(path);
}

void TQuarnLoaderLogAnalysis_Main::ShowDatabaseInUse() {
  if (DatabaseStatus) DatabaseStatus->setText(DatabaseInUseText(DBFileName));
  // Never a folder of another system: the database's own, which exists.
  const QString folder = QFileInfo(DBFileName).absolutePath();
  OpenDialog1.initialDir = folder;
  SaveDialog2.initialDir = folder;
}

}  // namespace qll
