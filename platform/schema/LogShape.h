#pragma once
// The shape of the log: its one table, the key that numbers its records in the order they were
// written, and the columns of a record in table order. Plain data without Qt, so that the Access
// reader process spells the names as the providers and the program do.
#include <array>
#include <cstdint>

namespace qll {

inline constexpr char kLogTable[] = "LD_MAIN";
inline constexpr char kLogKey[] = "NUM";

// Records per distinct value on a log of this many wafers: the log's usual make-up, which a
// planner is given before the log has statistics of its own. Only the ratios matter.
inline constexpr std::int64_t kLogProfileRows = 400000;

struct LogColumn {
  const char* name;
  std::int64_t rowsPerValue;  // of kLogProfileRows
};

inline constexpr std::array<LogColumn, 8> kLogColumns = {{
    {"NUM", 1},
    {"DTIME", 2},
    {"RECIPE", 4000},
    {"LOT", 50},
    {"CST", 200},
    {"WAFER", 16000},
    {"EQP", 20000},
    {"PROCESS", 40000},
}};

}  // namespace qll
