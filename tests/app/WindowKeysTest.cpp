// Keys, the status line, the dialogs' first folders and the information options of the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "WindowFixture.h"
#include "app/MainWindow.h"
#include "app/WindowLayout.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"

namespace {

using qll::TQuarnLoaderLogAnalysis_Main;

TEST(WindowKeys, MenuCommandsHaveTheirShortcuts) {
  qlltest::WindowEnv env;
  auto& w = env.open();
  EXPECT_EQ(w.OpenFileXSL->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(w.SaveasXSL->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(w.Exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // The captions stay as designed.
  EXPECT_EQ(w.OpenFileXSL->text(), QStringLiteral("Open File(*.XSL)"));
  EXPECT_EQ(w.Exit->text(), QStringLiteral("Close"));
}

// F5 or Enter where a step's input is runs that step's button.
TEST(WindowKeys, EnterOrF5RunsTheNextStep) {
  qlltest::WindowEnv env;
  auto& w = env.open();
  w.show();
  struct Case {
    QWidget* input;
    QPushButton* step;
  };
  const Case cases[] = {{w.DateTimePicker1, w.GETRECIPE}, {w.DateTimePicker4, w.GETRECIPE}, {w.vaSpread2, w.RecipeToLot},
                        {w.Edit3, w.RecipeToLot},         {w.vaSpread3, w.LotToCST},       {w.Edit4, w.LotToCST},
                        {w.vaSpread4, w.Search},          {w.TreeView1, w.Search}};
  for (const Case& c : cases) {
    for (Qt::Key key : {Qt::Key_F5, Qt::Key_Return}) {
      SCOPED_TRACE(c.input->objectName().toStdString() + (key == Qt::Key_F5 ? " F5" : " Enter"));
      int clicks = 0;
      const auto connection = QObject::connect(c.step, &QPushButton::clicked, [&clicks] { ++clicks; });
      QTest::keyClick(c.input, key);
      QObject::disconnect(connection);
      EXPECT_EQ(clicks, 1);
    }
  }
  // The button pressed did its work: GET RECIPE on an empty log says it found nothing.
  EXPECT_EQ(w.GETRECIPE->text(), QStringLiteral("검색 데이터 없음"));
}

// From the range to the result with keys alone; each list stays filled after its key is released.
TEST(WindowKeys, KeysAloneRunTheDrillDownToTheResult) {
  qlltest::WindowEnv env;
  auto& w = env.open();
  qlltest::insertRows(env.dbPath(), qlltest::sampleRows());
  qlltest::setRange(w, QStringLiteral("20041213000000"), QStringLiteral("20041216000000"));
  w.show();
  QTest::keyClick(w.DateTimePicker2, Qt::Key_F5);
  ASSERT_GT(w.vaSpread2->MaxRows(), 0);
  QTest::keyClick(w.Edit3, Qt::Key_Return);
  ASSERT_GT(w.vaSpread3->MaxRows(), 0) << "the lots went with the key's release";
  QTest::keyClick(w.Edit4, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_GT(w.vaSpread4->MaxRows(), 0);
  QTest::keyClick(w.vaSpread4, Qt::Key_F5);
  EXPECT_GT(w.vaSpread1->MaxRows(), 0);
  EXPECT_EQ(w.Label2->text(), QString::number(w.vaSpread1->MaxRows()));
  EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join(" | ").toStdString();
}

TEST(WindowKeys, CopyGivesTheSelectedCellsAndSelectAllTakesEveryRow) {
  qlltest::WindowEnv env;
  auto& w = env.open();
  w.show();
  qll::TvaSpread* grid = w.vaSpread1;
  std::vector<qll::TextColumn> columns(8);
  const char* const rows[3][8] = {{"1", "20041213010000", "R1", "L1", "C1", "W1", "E1", "P1"},
                                  {"2", "20041213020000", "R2", "L2", "C2", "W2", "E1", "P2"},
                                  {"3", "20041213030000", "R3", "L3", "C3", "W3", "E2", "Q1"}};
  for (const auto& row : rows)
    for (int c = 0; c < 8; ++c) columns[static_cast<size_t>(c)].append(QString::fromLatin1(row[c]));
  grid->LoadColumns(std::move(columns));
  ASSERT_EQ(grid->MaxRows(), 3);

  grid->ClearSelection();
  grid->AddSelection(3, 1, 4, 2);  // recipe and lot of the first two rows
  QApplication::clipboard()->clear();
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("R1\tL1\nR2\tL2\n"));

  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(grid->SelectionCount(), 1);
  int col = 0, row = 0, col2 = 0, row2 = 0;
  grid->GetSelection(0, col, row, col2, row2);
  EXPECT_EQ(col, -1);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(row2, 3);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text().count(u'\n'), 3);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("1\t20041213010000\tR1\tL1\tC1\tW1\tE1\tP1\n")));
}

// The status line names the database in use; the database dialogs start in its folder, which
// exists, never at "C:".
TEST(WindowStatus, NamesTheDatabaseAndItsFolderIsWhereTheDialogsStart) {
  qlltest::WindowEnv env;
  auto& w = env.open();
  const QString folder = QFileInfo(env.dbPath()).absolutePath();
  EXPECT_EQ(w.DatabaseStatus->text(), QStringLiteral("Database: ") + QFileInfo(env.dbPath()).absoluteFilePath());

  // Another log: the status line follows, and the next Open DB starts in its folder.
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const QString otherDb = other.filePath(QStringLiteral("Other.mdb"));
  ASSERT_TRUE(QFile::copy(env.dbPath(), otherDb));
  env.dialogs.fileAnswers = {otherDb, QString()};
  w.OpenDBClick();
  ASSERT_EQ(env.dialogs.dialogsRun.size(), 1u);
  EXPECT_EQ(env.dialogs.dialogsRun[0].initialDir, folder);
  EXPECT_EQ(w.DBFileName, otherDb);
  EXPECT_EQ(w.DatabaseStatus->text(), QStringLiteral("Database: ") + otherDb);
  w.OpenDBClick();
  ASSERT_EQ(env.dialogs.dialogsRun.size(), 2u);
  EXPECT_EQ(env.dialogs.dialogsRun[1].initialDir, other.path());

  // A data link to a server names the server and the database.
  const QString link = other.filePath(QStringLiteral("loader.udl"));
  QFile udl(link);
  ASSERT_TRUE(udl.open(QIODevice::WriteOnly));
  udl.write("[oledb]\n; Everything after this line is an OLE DB initstring\n"
            "Provider=PostgreSQL;Host=db.example;Port=5433;Database=loader;User ID=eng\n");
  udl.close();
  EXPECT_EQ(qll::DatabaseInUseText(link),
            QStringLiteral("Database: loader on server db.example:5433 (data link %1)").arg(link));
}

// --help and --version answer and end before anything is made: no window (the platform named
// does not exist, so making one would fail), no database folder, no settings file.
TEST(ProgramOptions, HelpAndVersionPrintAndExitWithoutAWindowOrAFile) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(QLL_PROGRAM), {QString::fromLatin1(option)});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    QString out = QString::fromUtf8(program.readAllStandardOutput());
#ifdef _WIN32
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));  // a Windows console program's text lines
#endif
    if (std::string(option) == "--help") {
      EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: QuarnLoaderLogAnalysis"))) << out.toStdString();
      EXPECT_TRUE(out.contains(QStringLiteral("--version")));
    } else {
      EXPECT_EQ(out, QStringLiteral("QuarnLoaderLogAnalysis %1\n").arg(QStringLiteral(QLL_VERSION)));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
  }
}

}  // namespace
