#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "MaintenanceSupport.h"
#include "app/MainWindow.h"
#include "app/ProgramSettings.h"

using qll::ScriptedDialogs;
using qlltest::Loaded;

namespace {

const QString kQuestion = "데이터 베이스에 입력 하시겠습니까?";
const QString kChoices = " [Import all / Import only the new rows / Cancel]";

// A workbook in the grid: the first `known` sample records as the log holds them, then `fresh`
// new ones.
void workbookRows(Loaded& t, int known, const QStringList& fresh) {
  QStringList rows;
  const QStringList log = qlltest::records(t.env.dbPath());
  for (int i = 0; i < known; ++i) rows << QString::number(i + 1) + "|" + log[i];
  for (qsizetype i = 0; i < fresh.size(); ++i) rows << QString::number(known + i + 1) + "|" + fresh[i];
  qlltest::fillGrid(t.w->vaSpread1, qlltest::logHeader(), rows);
}

QStringList boxes(const ScriptedDialogs& d) {
  QStringList out;
  for (const auto& s : d.shown)
    if (s.kind != ScriptedDialogs::Shown::Kind::Progress) out << s.text;
  return out;
}

}  // namespace

// Switched on, the question counts the rows the log has already and offers all or only the new;
// the closing box says how many rows went in.
TEST(KnownRowsImport, CountsKnownRowsAndImportsAllOrOnlyTheNew) {
  const QStringList fresh = {"20041216080000|R9|L9|C9|01|E1|P1", "20041216080001|R9|L9|C9|02|E2|Q1"};
  struct Case {
    const char* what;
    int choice;
    int added;
    QStringList said;
  };
  const Case cases[] = {
      {"only the new", 1, 2, {kQuestion + "\n3 of 5 rows are already in the log." + kChoices, "2 rows were imported."}},
      {"all", 0, 5, {kQuestion + "\n3 of 5 rows are already in the log." + kChoices, "5 rows were imported."}},
      {"cancel", 2, 0, {kQuestion + "\n3 of 5 rows are already in the log." + kChoices}},
      {"closed box", -1, 0, {kQuestion + "\n3 of 5 rows are already in the log." + kChoices}},
  };
  for (const Case& c : cases) {
    Loaded t;
    qll::SetCheckImportForKnownRows(true);
    workbookRows(t, 3, fresh);
    const int before = qlltest::recordCount(t.env.dbPath());
    t.env.dialogs.choiceAnswers = {c.choice};
    t.w->ImportClick();
    EXPECT_EQ(boxes(t.env.dialogs), c.said) << c.what;
    EXPECT_EQ(qlltest::recordCount(t.env.dbPath()), before + c.added) << c.what;
    if (c.added == 2) {
      const QStringList after = qlltest::records(t.env.dbPath());
      EXPECT_EQ(after.mid(after.size() - 2), fresh) << c.what;
    }
  }
}

// No known row: the designed question alone, then the count, failed rows not counted. Switched
// off (the default): the designed import, rows doubled and nothing said after it.
TEST(KnownRowsImport, DesignedQuestionWhenNothingIsKnownOrTheCheckIsOff) {
  {
    Loaded t;
    qll::SetCheckImportForKnownRows(true);
    workbookRows(t, 0, {"20041216080000|R9|L9|C9|01|E1|P1", "20041216080001|R9|L-far-too-long-for-its-column|C9|02|E1|P1"});
    t.w->ImportClick();
    const QStringList said = boxes(t.env.dialogs);
    ASSERT_EQ(said.size(), 3) << said.join(" / ").toStdString();
    EXPECT_EQ(said.first(), kQuestion);
    EXPECT_EQ(said.last(), "1 rows were imported.");
  }
  {
    Loaded t;
    EXPECT_FALSE(qll::CheckImportForKnownRows());
    workbookRows(t, 3, {});
    const int before = qlltest::recordCount(t.env.dbPath());
    t.w->ImportClick();
    EXPECT_EQ(boxes(t.env.dialogs), QStringList{kQuestion});
    EXPECT_EQ(qlltest::recordCount(t.env.dbPath()), before + 3);
  }
}

// The menu switch is the setting, kept for the next run.
TEST(KnownRowsImport, TheMenuSwitchIsRemembered) {
  Loaded t;
  auto* menu = t.w->findChild<QMenu*>("AnalysisMenu");
  ASSERT_NE(menu, nullptr);
  auto* check = menu->findChild<QAction*>("CheckImportForKnownRows");
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->isChecked());
  check->trigger();
  EXPECT_TRUE(qll::CheckImportForKnownRows());
  t.env.open();
  EXPECT_TRUE(t.env.window().findChild<QAction*>("CheckImportForKnownRows")->isChecked());
}
