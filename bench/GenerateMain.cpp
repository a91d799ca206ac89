// qll_generate: writes a realistic log database.
//   qll_generate --rows N --db PATH [--equipment-ini FILE] [--last-day yyyy-MM-dd]
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "bench/Generator.h"

// Exit codes are 2 for a missing --db or a file already there, 1 for an exception and 0 on
// success.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser p;
  p.addHelpOption();
  p.addOption({"rows", "Number of rows.", "N", "280000"});
  p.addOption({"db", "Database file to create.", "PATH"});
  p.addOption({"equipment-ini", "Also write the matching equipment list here.", "FILE"});
  p.addOption({"last-day", "Last day of the data (default today).", "yyyy-MM-dd"});
  p.process(app);
  if (!p.isSet("db")) {
    std::fprintf(stderr, "--db is required\n");
    return 2;
  }
  qllbench::GeneratorOptions o;
  o.rows = p.value("rows").toLongLong();
  // Without this option the data ends today, the default in GeneratorOptions.
  if (p.isSet("last-day")) o.lastDay = QDate::fromString(p.value("last-day"), "yyyy-MM-dd");
  const QString db = p.value("db");
  try {
    // This must come before CreateEmptyLogDatabase, so that an existing log stays untouched.
    if (QFileInfo::exists(db)) {
      std::fprintf(stderr, "%s exists; not overwriting it\n", qPrintable(db));
      return 2;
    }
    QElapsedTimer t;
    t.start();
    qllbench::CreateEmptyLogDatabase(db);
    // The callback runs once per million rows, so the default 280000 rows print no progress line.
    const int days = qllbench::GenerateLog(db, o, [&](std::int64_t n) {
      std::fprintf(stderr, "  %lld rows (%.1f s)\n", static_cast<long long>(n), t.elapsed() / 1000.0);
    });
    if (p.isSet("equipment-ini")) {
      // The list is built from the same options as the log, so its equipment and process names
      // match the rows. If this open fails, the finished database stays on disk although the exit
      // code is 1.
      QFile f(p.value("equipment-ini"));
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the equipment list");
      f.write(qllbench::EquipmentIni(o).toUtf8());
    }
    std::printf("%lld rows over %d days in %.1f s: %s\n", static_cast<long long>(o.rows), days, t.elapsed() / 1000.0,
                qPrintable(db));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
