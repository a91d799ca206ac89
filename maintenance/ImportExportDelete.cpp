#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/MainWindow.h"
#include "app/ProgramSettings.h"
#include "db/AccessLog.h"
#include "maintenance/KnownRows.h"
#include "maintenance/Maintenance.h"
#include "platform/common/SqlText.h"
#include "platform/spread/Spread.h"

namespace qll {

namespace {
const QString kSelectRowHeaders = QStringLiteral("삭제할 Row의 Header를 선택 하세요.");
// Said after a batch was undone, so nobody takes the boxes before it for a partial result.
const QString kNoRowImported = QStringLiteral("No row was imported: ");
const QString kNoRowDeleted = QStringLiteral("No row was deleted: ");
const QString kDatabaseFailed = QStringLiteral("the database failed and every change was undone.");
const QString kCancelled = QStringLiteral("the import was cancelled.");

// One transaction on the statement recordset's connection: rolled back unless committed,
// so an error escaping the loop never leaves the database locked by a half-done batch.
class StatementTransaction {
 public:
  explicit StatementTransaction(std::shared_ptr<AdoRecordset> rs) : rs_(std::move(rs)) { rs_->BeginTrans(); }
  ~StatementTransaction() { abandon(); }
  StatementTransaction(const StatementTransaction&) = delete;
  StatementTransaction& operator=(const StatementTransaction&) = delete;

  void commit() {
    rs_->CommitTrans();
    open_ = false;
  }
  void rollback() {
    open_ = false;
    rs_->RollbackTrans();
  }
  // Rolls back where the database has already failed: a second error there is no news.
  void abandon() {
    if (!open_) return;
    open_ = false;
    try {
      rs_->RollbackTrans();
    } catch (...) {
    }
  }

 private:
  std::shared_ptr<AdoRecordset> rs_;
  bool open_ = true;
};

// Commits; where the database refuses (another program's read lock held past the wait, a disk that
// fails) every change is undone, the reason shown under the operation's name, and the result false.
bool commitOrUndo(StatementTransaction& transaction, Dialogs& dialogs, std::unique_ptr<ProgressReporter>& progress,
                  const QString& operation) {
  try {
    transaction.commit();
    return true;
  } catch (const AutomationError& e) {
    transaction.abandon();
    progress.reset();
    dialogs.messageBox(e.message(), operation);
    return false;
  }
}

}  // namespace

bool TQuarnLoaderLogAnalysis_Main::IsImportRow(TvaSpread* grid, int row) {
  if (row > grid->MaxRows()) return false;
  grid->SetCol(1);
  grid->SetRow(row);
  return !grid->Text().isEmpty();
}

QString TQuarnLoaderLogAnalysis_Main::BuildValuesList(TvaSpread* grid, int last, int row) {
  QString list;
  grid->SetRow(row);
  for (int col = 2; col <= last; ++col) {
    grid->SetCol(col);
    list += SqlLiteral(grid->Text()) + QLatin1Char(',');
  }
  list.chop(1);
  return list + QLatin1Char(')');
}

bool TQuarnLoaderLogAnalysis_Main::HasWholeRowSelection(TvaSpread* grid) {
  const int count = grid->SelectionCount();
  for (int i = 0; i < count; ++i) {
    int col = 0, row = 0, col2 = 0, row2 = 0;
    grid->GetSelection(i, col, row, col2, row2);
    if (col == -1) return true;
  }
  return false;
}

void TQuarnLoaderLogAnalysis_Main::SortRowBlocks(std::vector<RowBlock>& blocks, int first, int last) {
  if (first < 0 || last >= int(blocks.size()) || first >= last) return;
  std::stable_sort(blocks.begin() + first, blocks.begin() + last + 1,
                   [](const RowBlock& a, const RowBlock& b) { return a.StartRow > b.StartRow; });
}

void TQuarnLoaderLogAnalysis_Main::ImportClick() {
  if (RefuseAccessChange(dialogs(), DBFileName)) return;
  TvaSpread* grid = vaSpread1;
  const QString question = QStringLiteral("데이터 베이스에 입력 하시겠습니까?");
  // With the check switched on, rows the log holds already are counted first and may be left out.
  const bool checking = CheckImportForKnownRows();
  std::vector<bool> known;
  bool onlyNew = false;
  if (checking) {
    int rows = 0;
    while (IsImportRow(grid, rows + 1)) ++rows;
    known = RowsAlreadyInLog(DBFileName, grid, rows);
    const auto count = std::count(known.begin(), known.end(), true);
    if (count > 0) {
      const int choice = dialogs().choose(
          question + QStringLiteral("\n%1 of %2 rows are already in the log.").arg(count).arg(rows),
          {QStringLiteral("Import all"), QStringLiteral("Import only the new rows"), QStringLiteral("Cancel")});
      if (choice != 0 && choice != 1) return;
      onlyNew = choice == 1;
    } else if (!dialogs().confirm(question)) {
      return;
    }
  } else if (!dialogs().confirm(question)) {
    return;
  }
  PrepareStatementRecordset();
  if (!QueryRecordset.hasObject()) return;

  std::unique_ptr<ProgressReporter> progress;
  if (grid->MaxRows() > kProgressRows)
    progress = dialogs().progress(QStringLiteral("데이터 베이스에 입력 중..."), grid->MaxRows());

  // Failing rows are reported and skipped; the good ones land together or not at all.
  StatementTransaction transaction(QueryRecordset.get());
  const QString insert = QStringLiteral("INSERT INTO LD_MAIN (DTIME,RECIPE,LOT,CST,WAFER,EQP,PROCESS) VALUES (");
  auto nothingImported = [&](const QString& why) {
    progress.reset();
    dialogs().notice(kNoRowImported + why);
  };
  int row = 1;
  int written = 0;
  for (; IsImportRow(grid, row); ++row) {
    if (onlyNew && std::size_t(row - 1) < known.size() && known[std::size_t(row - 1)]) continue;
    // Nothing is kept when the database itself fails.
    const Outcome done = RunStatement(insert + BuildValuesList(grid, 8, row));
    if (done.kind == Outcome::DatabaseFault) {
      transaction.abandon();
      return nothingImported(kDatabaseFailed);
    }
    if (done) ++written;
    if (progress && row % kProgressStep == 0 && !progress->update(row)) {
      transaction.rollback();
      return nothingImported(kCancelled);
    }
  }
  if (progress && !progress->update(row - 1)) {
    transaction.rollback();
    return nothingImported(kCancelled);
  }
  if (!commitOrUndo(transaction, dialogs(), progress, QStringLiteral("Import"))) return nothingImported(kDatabaseFailed);
  if (checking) dialogs().notice(QStringLiteral("%1 rows were imported.").arg(written));
}

void TQuarnLoaderLogAnalysis_Main::ExportClick() { SaveGridToWorkbook(); }

void TQuarnLoaderLogAnalysis_Main::DeleteClick() {
  // Rows of a workbook on show are the grid's own to delete.
  if (ResultFromDatabase && RefuseAccessChange(dialogs(), DBFileName)) return;
  TvaSpread* grid = vaSpread1;
  if (!grid->IsBlockSelected() && grid->SelectionCount() == 0) return dialogs().notice(kSelectRowHeaders);
  if (!HasWholeRowSelection(grid)) return dialogs().notice(kSelectRowHeaders);
  if (!dialogs().confirm(QStringLiteral("선택된 ROW를 삭제 하시겠습니까?"))) return;

  const int count = grid->SelectionCount();
  std::vector<RowBlock> blocks;
  blocks.reserve(std::size_t(count));

  grid->SetCol(1);
  grid->SetRow(0);
  // A workbook may carry a NUM column too, but its numbers need not name our records.
  const bool databaseRows = grid->Text() == QLatin1String("NUM") && ResultFromDatabase;
  std::optional<StatementTransaction> transaction;
  if (databaseRows) {
    PrepareStatementRecordset();
    if (!QueryRecordset.hasObject()) return;
    transaction.emplace(QueryRecordset.get());
    QueryRecordset->GatherKeyDeletes();
  }

  const int maxRows = grid->MaxRows();
  std::unique_ptr<ProgressReporter> progress;
  if (databaseRows) {
    qint64 selected = 0;
    for (int i = 0; i < count; ++i) {
      int col = 0, row = 0, col2 = 0, row2 = 0;
      grid->GetSelection(i, col, row, col2, row2);
      if (col == -1) selected += std::abs(row2 - row) + 1;
    }
    if (selected > kProgressRows) progress = dialogs().progress(QStringLiteral("삭제 중..."), selected);
  }
  // Cancelled, the transaction takes back every row deleted so far and the grid keeps them all.
  qint64 done = 0;
  for (int i = 0; i < count; ++i) {
    int col = 0, row = 0, col2 = 0, row2 = 0;
    grid->GetSelection(i, col, row, col2, row2);
    if (col != -1) continue;
    if (row2 < row) std::swap(row, row2);
    row = std::max(row, 1);
    row2 = std::min(row2, maxRows);
    if (row2 < row) continue;
    blocks.push_back(RowBlock{row, row2 - row + 1});
    if (!databaseRows) continue;
    for (int r = row; r <= row2; ++r) {
      // A row in two overlapping blocks is deleted once.
      const bool seen = std::any_of(blocks.begin(), blocks.end() - 1, [r](const RowBlock& b) {
        return r >= b.StartRow && r < b.StartRow + b.RowCount;
      });
      if (seen) continue;
      grid->SetRow(r);
      bool whole = false;
      const qlonglong num = grid->Text().toLongLong(&whole);
      // A database that cannot be changed deletes nothing, and the grid keeps every row.
      if (whole && RunStatement(QStringLiteral("DELETE from LD_MAIN where NUM = ") + QString::number(num)).kind ==
                       Outcome::DatabaseFault) {
        transaction->abandon();
        return dialogs().notice(kNoRowDeleted + kDatabaseFailed);
      }
      if (progress && ++done % kProgressStep == 0 && !progress->update(done)) return transaction->rollback();
    }
  }
  if (progress && !progress->update(done)) return transaction->rollback();
  // The last deletes may run only now, with the commit; if they fail, every one is undone.
  if (transaction && !commitOrUndo(*transaction, dialogs(), progress, QStringLiteral("Delete")))
    return dialogs().notice(kNoRowDeleted + kDatabaseFailed);

  SortRowBlocks(blocks, 0, int(blocks.size()) - 1);
  // Overlapping blocks are removed as one, or the second removal would take rows it never selected.
  std::vector<RowBlock> merged;
  for (const RowBlock& b : blocks) {
    if (!merged.empty() && b.StartRow + b.RowCount > merged.back().StartRow) {
      RowBlock& m = merged.back();
      const int end = std::max(m.StartRow + m.RowCount, b.StartRow + b.RowCount);
      m.StartRow = b.StartRow;
      m.RowCount = end - b.StartRow;
    } else {
      merged.push_back(b);
    }
  }
  for (const RowBlock& b : merged) {
    grid->DeleteRows(b.StartRow, b.RowCount);
    grid->SetMaxRows(grid->MaxRows() - b.RowCount);
  }
}

}  // namespace qll
