// Statements that change rows, kept prepared for the next of the same shape with other values.
#include "platform/ado/SqliteInternal.h"

#include <algorithm>

namespace qll::sqlite {

namespace {

// Prepared statements a handle keeps for statements that come again with other values.
constexpr std::size_t kKeptStatements = 8;

}  // namespace

// An unclosed block comment counts as blank up to the end, and a line comment stops at its
// newline, which the next turn skips.
bool onlyBlanksLeft(const char* p, const char* end) {
  while (p < end) {
    if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') {
      ++p;
    } else if (*p == '-' && p + 1 < end && p[1] == '-') {
      while (p < end && *p != '\n') ++p;
    } else if (*p == '/' && p + 1 < end && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      // Without a closing mark the loop stops on the last character, where p + 2 would pass the
      // end; hence the clamp.
      p = p + 2 < end ? p + 2 : end;
    } else {
      return false;
    }
  }
  return true;
}

// The destructor runs this before it looks for open statements, since one left over would keep the
// handle out of the idle pool.
void SqliteConnection::dropKeptStatements() {
  for (const KeptStatement& k : kept_) sqlite3_finalize(k.handle);
  kept_.clear();
}

// Literals become parameters, so "DELETE FROM T WHERE A = 5" and the same with 7 share the shape
// "DELETE FROM T WHERE A = ?". False means nothing was executed; an error while stepping throws
// instead.
bool SqliteConnection::runKept(const QByteArray& utf8) {
  std::optional<LiftedStatement> lifted = liftLiterals(utf8);
  if (!lifted) return false;
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const KeptStatement& k) { return k.shape == lifted->shape; });
  sqlite3_stmt* h = nullptr;
  if (it != kept_.end()) {
    h = it->handle;
    // Using A in [A, B, C] gives [B, C, A], so the front is the one to drop when the list is full.
    std::rotate(it, it + 1, kept_.end());
  } else {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, lifted->shape.constData(), int(lifted->shape.size()), &h, &tail) != SQLITE_OK || !h ||
        !onlyBlanksLeft(tail, lifted->shape.constData() + lifted->shape.size()) || sqlite3_column_count(h) != 0 ||
        sqlite3_bind_parameter_count(h) != int(lifted->values.size())) {
      // The usual way reports whatever is wrong with the statement as it was written.
      sqlite3_finalize(h);
      return false;
    }
    if (kept_.size() == kKeptStatements) {
      sqlite3_finalize(kept_.front().handle);
      kept_.erase(kept_.begin());
    }
    kept_.push_back({lifted->shape, h});
  }
  for (std::size_t i = 0; i < lifted->values.size(); ++i) {
    const LiftedStatement::Value& v = lifted->values[i];
    const int rc = v.text ? sqlite3_bind_text(h, int(i) + 1, v.bytes.constData(), int(v.bytes.size()), SQLITE_TRANSIENT)
                          : sqlite3_bind_int64(h, int(i) + 1, v.number);
    if (rc != SQLITE_OK) {
      sqlite3_clear_bindings(h);
      return false;
    }
  }
  stepToEnd(h);
  return true;
}

void SqliteConnection::stepToEnd(sqlite3_stmt* handle) {
  const sqlite3_int64 changesBefore = sqlite3_total_changes64(db_);
  int rc;
  while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
  }
  // Read before the reset, as later calls on the connection can replace the error.
  const int code = sqlite3_extended_errcode(db_);
  const QString message = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db_));
  sqlite3_reset(handle);
  sqlite3_clear_bindings(handle);
  // Must come before failWith throws, or a transaction the engine rolled back would go unnoticed.
  syncTransactionState();
  if (rc != SQLITE_DONE) failWith(code, message);
  const qint64 changed = sqlite3_total_changes64(db_) - changesBefore;
  // A count above zero makes the outermost commit, or the destructor for autocommit, check the
  // statistics.
  if (changed > 0) (depth_ > 0 ? transactionChanges_ : autocommitChanges_) += changed;
}

}  // namespace qll::sqlite
