#pragma once
// Shared by the maintenance handlers (workbooks, import, delete, backup, database switch).

namespace qll {

// Work on more rows than this shows a progress dialog; it is updated every kProgressStep rows.
constexpr int kProgressRows = 5000;
constexpr int kProgressStep = 200;

}  // namespace qll
