// Long steps report progress; cancelled at any report they leave everything as it was, and
// without cancelling they do what they always did.
#include <gtest/gtest.h>

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>

#include "MaintenanceSupport.h"
#include "common/ServerSupport.h"
#include "common/TestSupport.h"
#include "platform/common/TextColumn.h"
#include "platform/spread/Spread.h"
#include "platform/workbook/Workbook.h"

using namespace qlltest;

namespace {

const QString kConfirmDelete = "선택된 ROW를 삭제 하시겠습니까?";

// `count` records on 2004-12-14 of E1/P1, in addition to the sample records.
std::vector<LogRow> manyRows(int count) {
  std::vector<LogRow> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i)
    rows.push_back({QString("20041214%1").arg(i % 86400 / 3600 * 10000 + i % 3600 / 60 * 100 + i % 60, 6, 10, QChar('0')),
                    "R1", QString("LX%1").arg(i / 25), "C1", QString("%1").arg(i % 25 + 1, 2, 10, QChar('0')), "E1",
                    "P1"});
  return rows;
}

// One long step on a fresh window: `prepare` sets the window up and returns the state to compare,
// `run` is the click, `check` looks at what the step left (given whether it was cancelled).
struct Step {
  std::function<void(Loaded&)> prepare;
  std::function<void(Loaded&)> run;
  std::function<void(Loaded&, bool cancelled)> check;
};

// Runs the step once to count its reports, then cancels it at the first, a middle and the last.
void cancelAtEveryStage(const Step& step) {
  std::size_t reports = 0;
  {
    SCOPED_TRACE("not cancelled");
    Loaded t;
    step.prepare(t);
    t.env.dialogs.progressReports.clear();
    step.run(t);
    reports = t.env.dialogs.progressReports.size();
    step.check(t, false);
  }
  ASSERT_GE(reports, 3u) << "too few progress reports to cancel at three stages";
  const struct {
    const char* name;
    std::size_t report;
  } stages[] = {{"first report", 0}, {"middle report", reports / 2}, {"last report", reports - 1}};
  for (const auto& s : stages) {
    SCOPED_TRACE(s.name);
    Loaded t;
    step.prepare(t);
    t.env.dialogs.progressReports.clear();
    t.env.dialogs.cancelProgressAtReport = int(s.report);
    step.run(t);
    // The cancel came at the report asked for, and nothing reported after it.
    EXPECT_EQ(t.env.dialogs.progressReports.size(), s.report + 1);
    step.check(t, true);
  }
}

void drillDown(qll::TQuarnLoaderLogAnalysis_Main& w) {
  w.GETRECIPEClick();
  w.RecipeToLotClick();
  w.LotToCSTClick();
}

TEST(LongWork, SearchCancelledLeavesAnEmptyGridAndTheTabsAsTheyWere) {
  constexpr int kRows = 20000;
  WindowState before;
  Step step;
  step.prepare = [&](Loaded& t) {
    insertRows(t.env.dbPath(), manyRows(kRows));
    drillDown(*t.w);
    // Something in the grid already, from a workbook: the tabs are hidden and Import is on.
    bigGrid(t.w->vaSpread1, 10);
    t.w->Label2->setText("10");
    t.env.dialogs.clear();
    before = windowState(*t.w);
  };
  step.run = [](Loaded& t) { t.w->SearchClick(); };
  step.check = [&](Loaded& t, bool cancelled) {
    auto& w = *t.w;
    EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join(" / ").toStdString();
    EXPECT_TRUE(w.vaSpread1->isVisibleTo(&w));
    if (cancelled) {
      WindowState expected = before;
      expected.rows = 0;
      expected.label = "0";
      EXPECT_EQ(windowState(w), expected);
      EXPECT_FALSE(w.QueryRecordset.hasObject());
    } else {
      const int n = 300 + kRows;
      EXPECT_EQ(windowState(w), (WindowState{.source = kSearchGrid,
                                             .rows = n,
                                             .label = QString::number(n),
                                             .saveAsOn = true,
                                             .fromDatabase = true,
                                             .stale = kAllCharts}));
      EXPECT_EQ(w.vaSpread1->CellText(1, 0), "NUM");
      EXPECT_EQ(w.vaSpread1->CellText(1, 1), "1");
    }
  };
  cancelAtEveryStage(step);
}

TEST(LongWork, DeleteCancelledDeletesNoRow) {
  constexpr int kExtra = 6000;
  constexpr int kSelected = 5500;  // more than a progress box's worth of rows
  QStringList gridBefore;
  WindowState before;
  Step step;
  step.prepare = [&](Loaded& t) {
    insertRows(t.env.dbPath(), manyRows(kExtra));
    drillDown(*t.w);
    t.w->SearchClick();
    ASSERT_EQ(t.w->vaSpread1->MaxRows(), 300 + kExtra);
    gridBefore = gridRows(t.w->vaSpread1);
    before = windowState(*t.w);
    t.w->vaSpread1->AddSelection(-1, 11, -1, 10 + kSelected);
    t.env.dialogs.clear();
  };
  step.run = [](Loaded& t) { t.w->DeleteClick(); };
  step.check = [&](Loaded& t, bool cancelled) {
    auto& w = *t.w;
    EXPECT_EQ(t.env.dialogs.texts(), QStringList{kConfirmDelete});
    QStringList grid = gridBefore;
    if (!cancelled) grid.remove(10, kSelected);
    EXPECT_EQ(gridRows(w.vaSpread1), grid);
    EXPECT_EQ(recordCount(t.env.dbPath()), 300 + kExtra - (cancelled ? 0 : kSelected));
    WindowState state = before;
    if (!cancelled) state.rows = 300 + kExtra - kSelected;
    EXPECT_EQ(windowState(w), state);
    // The database takes the next change: no transaction was left open.
    insertRows(t.env.dbPath(), manyRows(1));
    EXPECT_EQ(recordCount(t.env.dbPath()), 301 + kExtra - (cancelled ? 0 : kSelected));
  };
  cancelAtEveryStage(step);
}

// Both kinds of workbook: .xlsx reports as it unpacks, .xls as it walks the sheet's records.
void openFileCancelledKeepsTheGrid(const char* extension) {
  constexpr int kRows = 13000;  // three reports while reading, one at the end
  QTemporaryDir dir;
  const QString file = dir.path() + "/big." + extension;
  std::vector<qll::TextColumn> cols(8);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 0; c < 8; ++c) cols[std::size_t(c)].append(QString("k%1-%2").arg(r).arg(c));
  std::vector<const qll::TextColumn*> pointers;
  for (const auto& c : cols) pointers.push_back(&c);
  ASSERT_NO_THROW(qll::workbook::writeSheet(file, "S", logHeader(), pointers));

  QStringList gridBefore;
  WindowState before;
  Step step;
  step.prepare = [&](Loaded& t) {
    t.search();
    gridBefore = gridRows(t.w->vaSpread1);
    before = windowState(*t.w);
    t.env.dialogs.fileAnswers = {file};
  };
  step.run = [](Loaded& t) { t.w->OpenFileXSLClick(); };
  step.check = [&](Loaded& t, bool cancelled) {
    auto& w = *t.w;
    EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join(" / ").toStdString();
    if (cancelled) {
      EXPECT_EQ(gridRows(w.vaSpread1), gridBefore);
      EXPECT_EQ(windowState(w), before);
    } else {
      EXPECT_EQ(w.vaSpread1->MaxRows(), kRows);
      EXPECT_EQ(w.vaSpread1->CellText(1, kRows), QString("k%1-0").arg(kRows));
      EXPECT_EQ(windowState(w), (WindowState{.source = kWorkbookGrid,
                                             .rows = kRows,
                                             .label = "300",
                                             .saveAsOn = true,
                                             .fromDatabase = false,
                                             .stale = kAllCharts}));
    }
  };
  cancelAtEveryStage(step);
}

TEST(LongWork, OpenFileCancelledKeepsTheGrid) { openFileCancelledKeepsTheGrid("xlsx"); }
TEST(LongWork, OpenFileOfAnXlsCancelledKeepsTheGrid) { openFileCancelledKeepsTheGrid("xls"); }

dev_t deviceOf(const QString& path) {
  struct stat st;
  return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

TEST(LongWork, BackupToAnotherDiskCancelledLeavesTheDatabaseWhereItWas) {
  QLL_FILE_DATABASE_ONLY();
  if (qlltest::underWine())
    GTEST_SKIP() << "Wine limitation: Wine's MoveFileWithProgress and CopyFileEx never call the progress "
                    "routine, so a copy to another disk reports nothing to cancel at";
  // /dev/shm is a tmpfs of its own on Linux machines.
  if (!QFileInfo(QStringLiteral("/dev/shm")).isDir()) GTEST_SKIP() << "no /dev/shm";
  QTemporaryDir otherDisk(QStringLiteral("/dev/shm/qll-backup-XXXXXX"));
  if (!otherDisk.isValid() || deviceOf(otherDisk.path()) == deviceOf(QDir::tempPath()))
    GTEST_SKIP() << "no second file system here";
  const QString backup = otherDisk.path() + "/LoadData-2004.mdb";
  QByteArray dbBytes;
  WindowState before;
  Step step;
  step.prepare = [&](Loaded& t) {
    insertRows(t.env.dbPath(), manyRows(30000));  // a few megabytes: several reports
    drillDown(*t.w);
    t.w->SearchClick();
    dbBytes = QCryptographicHash::hash(readFile(t.env.dbPath()), QCryptographicHash::Sha256);
    before = windowState(*t.w);
    QDir(otherDisk.path()).removeRecursively();
    QDir().mkpath(otherDisk.path());
    t.env.dialogs.fileAnswers = {backup};
  };
  step.run = [](Loaded& t) { t.w->BackUpDataClick(); };
  step.check = [&](Loaded& t, bool cancelled) {
    auto& w = *t.w;
    const QStringList left = QDir(otherDisk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (cancelled) {
      EXPECT_TRUE(t.env.dialogs.texts().isEmpty()) << t.env.dialogs.texts().join(" / ").toStdString();
      EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
      EXPECT_EQ(QCryptographicHash::hash(readFile(t.env.dbPath()), QCryptographicHash::Sha256), dbBytes);
      EXPECT_EQ(windowState(w), before);
    } else {
      EXPECT_EQ(t.env.dialogs.texts(), QStringList{"BackUp complete."});
      EXPECT_EQ(left, QStringList{"LoadData-2004.mdb"});
      EXPECT_EQ(recordCount(backup), 30300);
      EXPECT_EQ(recordCount(t.env.dbPath()), 0);
    }
  };
  cancelAtEveryStage(step);
}

}  // namespace
