#pragma once
// Realistic loader log data: about 40,000 wafers a day over 20 equipments, a few hundred
// recipes, lots of 25 wafers, cassettes from a reused pool.
#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>

namespace qllbench {

struct GeneratorOptions {
  std::int64_t rows = 280000;
  QDate lastDay = QDate::currentDate();  // the data ends on this day
  int rowsPerDay = 40000;
  int equipments = 20;
  int recipes = 300;
  std::uint32_t seed = 20041213;
};

// The equipment list that matches the data, in the settings file's INI form.
QString EquipmentIni(const GeneratorOptions& o);

// Fills LD_MAIN of an existing, empty log database. Returns the number of days written.
int GenerateLog(const QString& dbPath, const GeneratorOptions& o,
                const std::function<void(std::int64_t done)>& progress = {});

// Makes a log database at `dbPath` the way the program does (folder and schema).
void CreateEmptyLogDatabase(const QString& dbPath);

}  // namespace qllbench
