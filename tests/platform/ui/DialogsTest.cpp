/*
 * Checks how file filters and default extensions are worked out, then runs the Qt dialogs, the
 * scripted dialogs, the check tree and the progress box. The filter tests call plain functions.
 * The file dialog test goes through runFileDialog, which starts two timers before the modal dialog
 * opens, because execute returns only once the dialog is closed; the timers fill in the name and
 * answer questions from inside its event loop. The scripted dialogs take their answers from queues
 * set up beforehand and record the texts shown.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "platform/ui/CheckTree.h"
#include "platform/ui/Dialogs.h"

// A filter is a description, a bar and patterns split by semicolons. qtFilter puts the patterns in
// brackets after the description, split by spaces; outside Windows each letter becomes a pair of
// both cases.
TEST(FileDialogFilters, KeepTheDescriptionAndMatchAnyLetterCase) {
  const struct {
    const char* filter;
    const char* qt;
  } cases[] = {
#ifdef _WIN32
      // Windows' own dialog matches any letter case and adds the pattern's extension as written.
      {"MS Office Excel (*.XLS)|*.XLS", "MS Office Excel (*.XLS) (*.XLS)"},
      {"MS Access database (*.mdb)|*.mdb", "MS Access database (*.mdb) (*.mdb)"},
      {"Both|*.xls;*.xlsx", "Both (*.xls *.xlsx)"},
#else
      {"MS Office Excel (*.XLS)|*.XLS", "MS Office Excel (*.XLS) (*.[xX][lL][sS])"},
      {"MS Access database (*.mdb)|*.mdb", "MS Access database (*.mdb) (*.[mM][dD][bB])"},
      {"Both|*.xls;*.xlsx", "Both (*.[xX][lL][sS] *.[xX][lL][sS][xX])"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(qll::qtFilter(c.filter), c.qt);
  // The pattern Qt takes from the filter matches both spellings and nothing else.
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression("*.[xX][lL][sS]"));
  // The expression is anchored at both ends, so data.xlsx fails on its extra letter and data.xl on
  // the missing one.
  for (const char* name : {"data.xls", "DATA.XLS", "Data.Xls"}) EXPECT_TRUE(re.match(name).hasMatch()) << name;
  for (const char* name : {"data.xlsx", "data.xl"}) EXPECT_FALSE(re.match(name).hasMatch()) << name;
}

// Only a dot in the file's own name counts, not the one in my.dir. An empty name stays empty
// instead of turning into a bare .mdb.
TEST(FileDialogFilters, DefaultExtensionOnlyWhenTheNameHasNone) {
  EXPECT_EQ(qll::withDefaultExtension("/t/out", "XLS"), "/t/out.XLS");
  EXPECT_EQ(qll::withDefaultExtension("/t/out.xlsx", "XLS"), "/t/out.xlsx");
  EXPECT_EQ(qll::withDefaultExtension("/t/my.dir/out", "mdb"), "/t/my.dir/out.mdb");
  EXPECT_EQ(qll::withDefaultExtension("", "mdb"), "");
}

// The first pattern decides, with its letter case kept; a wildcard extension or a filter without a
// bar gives none.
TEST(FileDialogFilters, ExtensionOfAType) {
  const struct {
    const char* filter;
    const char* ext;
  } cases[] = {{"MS Office Excel 2007 (*.XLSX)|*.XLSX", "XLSX"}, {"MS Access database (*.mdb)|*.mdb", "mdb"},
               {"Both|*.xls;*.xlsx", "xls"}, {"All files|*.*", ""}, {"Any|*", ""}, {"No pattern", ""}};
  for (const auto& c : cases) EXPECT_EQ(qll::filterExtension(c.filter), c.ext) << c.filter;
}

namespace {
// Runs the real dialog as a person would: choose a type, type a name, press Save; every question
// on the way is answered Yes and recorded.
struct DialogRun {
  bool accepted = false;
  QString fileName;
  QStringList questions;
};
// dlg is taken by value because execute writes the chosen name into it; the caller's dialog stays
// as it was for the next case.
DialogRun runFileDialog(qll::FileDialog dlg, int type, const QString& typed) {
  DialogRun run;
  QTimer fill, answer;
  QObject::connect(&fill, &QTimer::timeout, [&] {
    auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!fd) return;
    // Stopped first so that the name is typed once: accept can open a question with its own event
    // loop, in which a running timer would go on ticking.
    fill.stop();
    fd->selectNameFilter(fd->nameFilters().at(type));
    auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(typed);
    // accept is protected in QFileDialog, so it is called by name. The direct connection makes it
    // finish, question included, before the visibility is looked at.
    QMetaObject::invokeMethod(fd, "accept", Qt::DirectConnection);  // as the Save button does
    if (fd->isVisible()) fd->reject();  // a declined question leaves it open
  });
  // Keeps ticking while the fill callback is still inside accept, which is when a question to
  // replace a file is open.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    run.questions << box->text();
    box->button(QMessageBox::Yes)->click();
  });
  fill.start(10);
  answer.start(10);
  qll::QtDialogs dialogs;
  run.accepted = dialogs.execute(dlg);
  run.fileName = dlg.fileName;
  return run;
}
}  // namespace

TEST(QtFileDialog, AddsTheChosenTypesExtensionAndAsksToReplaceOnlyWhereAsked) {
  QTemporaryDir dir;
  for (const char* existing : {"old.XLS", "old.XLSX", "old.mdb"}) {
    QFile f(dir.filePath(existing));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const qll::FileDialog save{qll::FileDialog::Kind::Save, "SaveDialog1", "Save MS Office Excel",
                             {"MS Office Excel (*.XLS)|*.XLS", "MS Office Excel 2007 (*.XLSX)|*.XLSX"}, "XLS", dir.path(),
                             false, {}};
  qll::FileDialog backup{qll::FileDialog::Kind::Save, "SaveDialog2", "Back Up", {"MS Office Access(*.mdb)|*.mdb"},
                         "mdb", dir.path(), false, {}};
  backup.overwritePrompt = false;
  const struct {
    const char* what;
    const qll::FileDialog& dlg;
    int type;
    const char* typed;
    const char* file;
    bool asked;
  } cases[] = {
      {"xlsx type chosen", save, 1, "out", "out.XLSX", false},
      {"xls type chosen", save, 0, "out", "out.XLS", false},
      {"a typed extension wins", save, 1, "out.xls", "out.xls", false},
      {"replacing asks, typed whole", save, 0, "old.XLS", "old.XLS", true},
      {"replacing asks, extension from the type", save, 1, "old", "old.XLSX", true},
      {"new name asks nothing", save, 1, "older", "older.XLSX", false},
      {"backup never asks", backup, 0, "old.mdb", "old.mdb", false},
      {"backup with extension from the type", backup, 0, "old", "old.mdb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DialogRun run = runFileDialog(c.dlg, c.type, c.typed);
    EXPECT_TRUE(run.accepted);
    EXPECT_EQ(run.fileName.toStdString(), dir.filePath(c.file).toStdString());
    EXPECT_EQ(run.questions.size(), c.asked ? 1 : 0) << run.questions.join('|').toStdString();
    // Typing old under the .XLSX type must ask about old.XLSX, so the extension has to be added
    // before the check for an existing file.
    if (c.asked) {
      EXPECT_TRUE(run.questions.value(0).contains(c.file)) << run.questions.value(0).toStdString();
    }
  }
}

TEST(ScriptedDialogs, AnswersFromItsQueuesAndRecordsWhatWasShown) {
  qll::ScriptedDialogs d;
  d.confirmAnswers = {false};
  // The empty second answer stands for a cancelled dialog, so the second execute returns false;
  // the first gets the default extension XLS.
  d.fileAnswers = {"/tmp/a", ""};
  EXPECT_FALSE(d.confirm("Sure?"));
  EXPECT_TRUE(d.confirm("Again?"));  // queue empty: Yes
  qll::FileDialog f{qll::FileDialog::Kind::Save, "SaveDialog1", "Save", {}, "XLS", {}, false, {}};
  EXPECT_TRUE(d.execute(f));
  EXPECT_EQ(f.fileName, "/tmp/a.XLS");
  EXPECT_FALSE(d.execute(f));
  d.notice("N");
  d.messageBox("T", "C");
  // Confirmations, notices and message boxes are listed in the order shown; the two file dialogs
  // add no text.
  EXPECT_EQ(d.texts(), QStringList({"Sure?", "Again?", "N", "T"}));
  EXPECT_EQ(d.shown.back().caption, "C");
}

TEST(CheckTree, NodesComeDepthFirstWithIndependentTicks) {
  qll::TTreeView tree;
  auto* e1 = tree.AddRoot("E1");
  auto* p1 = tree.AddChild(e1, "P1");
  auto* e2 = tree.AddRoot("E2");
  auto* q1 = tree.AddChild(e2, "Q1");
  auto* p2 = tree.AddChild(e1, "P2");  // added later, still listed under E1
  const auto nodes = tree.Nodes();
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0], e1);
  EXPECT_EQ(nodes[1], p1);
  EXPECT_EQ(nodes[2], p2);
  EXPECT_EQ(nodes[3], e2);
  EXPECT_EQ(nodes[4], q1);
  EXPECT_EQ(qll::TTreeView::Level(e2), 0);
  EXPECT_EQ(qll::TTreeView::Level(q1), 1);

  EXPECT_EQ(qll::TTreeView::CheckState(e1), -1);  // no box yet
  for (auto* n : nodes) qll::TTreeView::SetCheckState(n, 1);
  // Ticks don't spread: clearing E1 leaves P1 ticked, and ticking it again below leaves P2
  // cleared.
  qll::TTreeView::SetCheckState(e1, 0);
  EXPECT_EQ(qll::TTreeView::CheckState(e1), 0);
  EXPECT_EQ(qll::TTreeView::CheckState(p1), 1);
  p2->setCheckState(0, Qt::Unchecked);
  qll::TTreeView::SetCheckState(e1, 1);
  EXPECT_EQ(qll::TTreeView::CheckState(p2), 0);
}

TEST(ProgressBox, AppearsOnlyAfterASecondAndItsCancelStopsTheWork) {
  QWidget window;
  window.show();
  qll::QtDialogs dialogs(&window);
  auto progress = dialogs.progress("Working", 1000);
  // Looked up anew on each call, since the box doesn't exist until an update comes more than a
  // second after the start.
  const auto box = [&] { return window.findChild<QProgressDialog*>(); };
  // Short work never sees the box; the reports cost no more than a look at the clock.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(progress->update(i % 1000));
  EXPECT_EQ(box(), nullptr);
  QThread::msleep(1100);
  ASSERT_TRUE(progress->update(400));
  ASSERT_NE(box(), nullptr);
  EXPECT_TRUE(box()->isVisible());
  EXPECT_EQ(box()->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(box()->value(), 400);
  const auto buttons = box()->findChildren<QAbstractButton*>();
  ASSERT_EQ(buttons.size(), 1);
  buttons.front()->click();
  QThread::msleep(150);  // reports in between are not looked at
  EXPECT_FALSE(progress->update(500));
  // Once cancelled, later reports go on returning false.
  EXPECT_FALSE(progress->update(600));
}
