/*
 * Keeps the user's choices in an INI file, opening a QSettings object for each access instead of
 * holding one. Times and the bucket kind are stored as readable text and checked when read, so
 * missing or unreadable entries fall back to defaults. The on/off choices start as off.
 */
#include "app/ProgramSettings.h"

#include <algorithm>

namespace qll {

namespace {
const char* const kDayStart = "ProductionDay/Start";
const char* const kBucket = "ProductionDay/DailyChartBucket";
const char* const kShifts = "ProductionDay/ShiftStarts";
// The position is the BucketKind value and the word is what the file stores. Reordering the list
// changes the meaning of saved files; rewording an entry makes them fall back to the default kind.
const char* const kBucketNames[] = {"production day", "shift", "hour"};
const char* const kCheckImport = "Import/CheckKnownRows";
const char* const kEquipmentView = "Charts/EquipmentView";
const char* const kSortFilter = "Grid/SortAndFilter";
}

// The caller owns the object; its destructor writes pending changes, so the setters need no
// sync().
std::unique_ptr<QSettings> OpenProgramSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quarn"),
                                     QStringLiteral("QuarnLoaderLogAnalysis"));
}

QTime ProductionDayStart() {
  const QTime t = QTime::fromString(OpenProgramSettings()->value(kDayStart).toString(), QStringLiteral("HH:mm"));
  return t.isValid() ? t : QTime(0, 0);
}

void SetProductionDayStart(const QTime& start) {
  OpenProgramSettings()->setValue(kDayStart, start.toString(QStringLiteral("HH:mm")));
}

charts::TimeBuckets DailyChartBuckets() {
  const auto settings = OpenProgramSettings();
  charts::TimeBuckets b;
  b.dayStart = ProductionDayStart();
  const QString kind = settings->value(kBucket).toString();
  for (int i = 0; i < 3; ++i)
    if (kind == QLatin1String(kBucketNames[i])) b.kind = charts::BucketKind(i);
  // Unreadable entries are skipped without using up one of the three places: "7h,15:00,07:00"
  // gives 07:00 and 15:00 after sorting.
  for (const QString& t : settings->value(kShifts).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QTime time = QTime::fromString(t.trimmed(), QStringLiteral("HH:mm"));
    if (time.isValid() && b.shiftStarts.size() < 3) b.shiftStarts.push_back(time);
  }
  std::sort(b.shiftStarts.begin(), b.shiftStarts.end());
  b.shiftStarts.erase(std::unique(b.shiftStarts.begin(), b.shiftStarts.end()), b.shiftStarts.end());
  // Without a usable shift, a single one starts with the day, so callers get at least one start.
  if (b.shiftStarts.empty()) b.shiftStarts.push_back(b.dayStart);
  return b;
}

void SetDailyChartBuckets(const charts::TimeBuckets& buckets) {
  SetProductionDayStart(buckets.dayStart);
  const auto settings = OpenProgramSettings();
  // The kind indexes the name table directly, so it must be 0, 1 or 2.
  settings->setValue(kBucket, QString::fromLatin1(kBucketNames[int(buckets.kind)]));
  QStringList shifts;
  for (const QTime& t : buckets.shiftStarts) shifts << t.toString(QStringLiteral("HH:mm"));
  settings->setValue(kShifts, shifts.join(QLatin1Char(',')));
}

bool CheckImportForKnownRows() { return OpenProgramSettings()->value(kCheckImport, false).toBool(); }

void SetCheckImportForKnownRows(bool on) { OpenProgramSettings()->setValue(kCheckImport, on); }

bool ShowEquipmentView() { return OpenProgramSettings()->value(kEquipmentView, false).toBool(); }

void SetShowEquipmentView(bool on) { OpenProgramSettings()->setValue(kEquipmentView, on); }

bool SortAndFilterGrid() { return OpenProgramSettings()->value(kSortFilter, false).toBool(); }

void SetSortAndFilterGrid(bool on) { OpenProgramSettings()->setValue(kSortFilter, on); }

}  // namespace qll
