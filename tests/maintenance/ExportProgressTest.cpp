/*
 * Exports a short and a long grid and checks whether progress appears, whether the workbook exists
 * afterwards and what the last message says. The grid is filled directly, without a search, and
 * the scripted dialogs supply both the file name and the point of cancelling.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "common/WindowFixture.h"
#include "platform/spread/Spread.h"

using Kind = qll::ScriptedDialogs::Shown::Kind;

namespace {
// A result grid of `rows` rows in the search layout.
void fillGrid(qll::TQuarnLoaderLogAnalysis_Main& w, int rows) {
  std::vector<qll::TextColumn> cols(8);
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < 8; ++c) cols[std::size_t(c)].append(QString("%1-%2").arg(c).arg(r));
  w.vaSpread1->LoadColumns(std::move(cols));
  const char* names[] = {"NUM", "DTIME", "RECIPE", "LOT", "CST", "WAFER", "EQP", "PROCESS"};
  // Row 0 holds the headers. SetText writes to the current row and column, so the row is set once
  // and only the column moves.
  w.vaSpread1->SetRow(0);
  for (int c = 1; c <= 8; ++c) {
    w.vaSpread1->SetCol(c);
    w.vaSpread1->SetText(names[c - 1]);
  }
}
}  // namespace

TEST(ExportProgress, LongExportsShowProgressAndCanBeCancelled) {
  const struct {
    const char* name;
    int rows;
    // -1 lets the export run through; 4000 is below the 9000 rows, so the cancel falls midway.
    qint64 cancelAt;
    bool progressShown, fileWritten;
    const char* message;
  } cases[] = {
      {"short export, no progress", 100, -1, false, true, "Export complete."},
      {"long export with progress", 9000, -1, true, true, "Export complete."},
      {"cancelled", 9000, 4000, true, false, "Export did not succeed.\nThe workbook was not saved: cancelled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qlltest::WindowEnv env;
    auto& w = env.open();
    fillGrid(w, c.rows);
    const QString file = env.root() + "/out.xlsx";
    env.dialogs.fileAnswers = {file};
    env.dialogs.cancelProgressAt = c.cancelAt;
    w.ExportClick();
    bool progress = false;
    for (const auto& s : env.dialogs.shown) progress |= s.kind == Kind::Progress;
    EXPECT_EQ(progress, c.progressShown);
    EXPECT_EQ(QFileInfo::exists(file), c.fileWritten);
    // Ends the test if no text was shown, because last() must not be called on an empty list.
    ASSERT_FALSE(env.dialogs.texts().isEmpty());
    EXPECT_EQ(env.dialogs.texts().last(), c.message);
  }
}
