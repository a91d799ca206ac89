/*
 * Turns the numbers, ISO dates and error codes of workbook cells into display text. A format id or
 * a format code is first reduced to a NumberKind, which then selects how numberCellText writes the
 * serial. ISO dates take the same path: they become a serial of the 1900 system and go through
 * numberCellText, so both sources give the same text. The calendar helpers count days from
 * 1970-01-01, and the two epochs shift that count to either date system.
 */
#include "platform/workbook/CellText.h"

#include <cmath>
#include <cstdio>

#include "platform/workbook/Workbook.h"

namespace qll::workbook {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date and back (H. Hinnant's civil algorithms).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last and keeps the month arithmetic
  // free of leap cases. Example: 1899-12-31 gives -25568.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long long)doe - 719468;
}

void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Subtracting 146096 first makes the division round down for negative day counts, so doe stays
  // within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = (long long)yoe + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

const long long kEpoch1900 = daysFromCivil(1899, 12, 31);  // serial 0 shows as 1900-01-00
const long long kEpoch1904 = daysFromCivil(1904, 1, 1);
constexpr double kLastSerial1900 = 2958466.0;  // 10000-01-01
// The 1904 system starts 1462 serials later, so the same last day has a serial smaller by that
// much.
constexpr double kLastSerial1904 = kLastSerial1900 - 1462.0;

QString clockText(long long seconds) {
  // Hours are not wrapped at 24, which elapsed times rely on: 129600 seconds gives 36:00:00.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return QString::fromLatin1(buf);
}

}  // namespace

NumberKind builtinNumberKind(int id) {
  if (id >= 14 && id <= 17) return NumberKind::Date;
  // Id 46 is left out of this range because its hours run past 24; it is the Elapsed case below.
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return NumberKind::Time;
  if (id == 22) return NumberKind::DateTime;
  if (id == 46) return NumberKind::Elapsed;
  // East Asian locales' date formats (the ids Excel reserves for them).
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return NumberKind::Date;
  return NumberKind::Plain;
}

NumberKind numberKindOfCode(QStringView code) {
  // Letters are only collected during the scan and judged at the end, since the meaning of an "m"
  // depends on what else the section holds. In "mm:ss" the "s" makes it a time, in "m/d" the "d"
  // makes it a date.
  bool date = false, time = false, elapsed = false, month = false;
  for (qsizetype i = 0; i < code.size(); ++i) {
    const QChar c = code[i];
    if (c == u';') break;
    if (c == u'"') {
      const qsizetype end = code.indexOf(u'"', i + 1);
      // An unclosed quote or bracket ends the scan, and the letters found so far decide the kind.
      if (end < 0) break;
      i = end;
      continue;
    }
    if (c == u'\\' || c == u'_' || c == u'*') {  // escaped character, padding, fill
      ++i;
      continue;
    }
    if (c == u'[') {
      const qsizetype end = code.indexOf(u']', i + 1);
      if (end < 0) break;
      const QStringView inner = code.mid(i + 1, end - i - 1);
      if (!inner.isEmpty() && (inner[0].toLower() == u'h' || inner[0].toLower() == u'm' || inner[0].toLower() == u's')) {
        bool all = true;
        // The whole bracket must repeat one letter, so "[hh]" counts as elapsed while "[Magenta]",
        // which also starts with an "m", is skipped as a colour.
        for (QChar k : inner) all = all && k.toLower() == inner[0].toLower();
        if (all) elapsed = true;
      }
      i = end;
      continue;
    }
    if (code.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
      time = true;
      // Together with the loop's own step this passes all five characters, so the "M" of the
      // marker is not collected as a month.
      i += 4;
      continue;
    }
    if (code.mid(i, 3).compare(u"A/P", Qt::CaseInsensitive) == 0) {
      time = true;
      i += 2;
      continue;
    }
    switch (c.toLower().unicode()) {
      case u'y':
      case u'd':
        date = true;
        break;
      case u'h':
      case u's':
        time = true;
        break;
      case u'm':
        month = true;  // or minute: decided by the other letters
        break;
      default:
        break;
    }
  }
  // Elapsed outranks the rest: in "[h]:mm:ss" the "s" has also set time, which would otherwise
  // drop the whole days.
  if (elapsed) return NumberKind::Elapsed;
  if (date && time) return NumberKind::DateTime;
  if (date) return NumberKind::Date;
  if (time) return NumberKind::Time;
  // Without a day, year, hour or second, an "m" is a month: "mmm" or "mmmm" alone are dates.
  if (month) return NumberKind::Date;
  return NumberKind::Plain;
}

QString numberCellText(double value, NumberKind kind, bool date1904) {
  if (kind == NumberKind::Plain || !std::isfinite(value) || value < 0 ||
      value >= (date1904 ? kLastSerial1904 : kLastSerial1900))
    return numberText(value);
  // To the nearest second, as a clock shows it; 23:59:59.6 is the next day.
  const long long total = std::llround(value * 86400.0);
  // Splitting after the rounding lets a carry reach the day: 1.999999 is 86399.9 seconds past day
  // 1, rounds to 172800 and gives day 2 at 00:00:00.
  long long days = total / 86400;
  const long long seconds = total % 86400;
  if (kind == NumberKind::Elapsed) return clockText(total);
  if (kind == NumberKind::Time) return clockText(seconds);
  if (days == 0 && kind == NumberKind::DateTime && seconds != 0) return clockText(seconds);
  long long y;
  unsigned m, d;
  if (!date1904 && days == 0) {  // Excel's day before the first
    y = 1900, m = 1, d = 0;
  } else if (!date1904 && days == 60) {  // the 29th of February 1900 that Excel counts
    y = 1900, m = 2, d = 29;
  } else {
    // Serials after 60 are one ahead of the real calendar because of the invented leap day. Serial
    // 61 becomes 60 days after 1899-12-31, which is 1900-03-01.
    if (!date1904 && days > 60) --days;
    civilFromDays((date1904 ? kEpoch1904 : kEpoch1900) + days, y, m, d);
  }
  char buf[48];
  if (kind == NumberKind::Date)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  return QString::fromLatin1(buf);
}

QString isoDateCellText(QStringView iso, NumberKind kind) {
  // yyyy-mm-dd[Thh:mm[:ss[.fff]]][Z|±hh:mm] or hh:mm[:ss]
  auto digits = [&](qsizetype at, qsizetype n, int& v) {
    if (at + n > iso.size()) return false;
    v = 0;
    for (qsizetype k = 0; k < n; ++k) {
      const QChar c = iso[at + k];
      if (!c.isDigit()) return false;
      v = v * 10 + c.digitValue();
    }
    return true;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  qsizetype at = 0;
  bool hasDate = false, hasTime = false;
  // The digit test and the length test come before the indexing, so short input never reads past
  // its end. A text such as "07:00:00" fails here and is read as a time from position 0.
  if (digits(0, 4, y) && iso.size() >= 10 && iso[4] == u'-' && digits(5, 2, mo) && iso[7] == u'-' && digits(8, 2, d)) {
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return iso.toString();
    hasDate = true;
    at = 10;
    if (at < iso.size() && (iso[at] == u'T' || iso[at] == u' ')) ++at;
  }
  if (at < iso.size()) {
    if (!digits(at, 2, h) || at + 2 >= iso.size() || iso[at + 2] != u':' || !digits(at + 3, 2, mi))
      return iso.toString();
    at += 5;
    if (at < iso.size() && iso[at] == u':') {
      if (!digits(at + 1, 2, s)) return iso.toString();
      at += 3;
    }
    double frac = 0;
    if (at < iso.size() && iso[at] == u'.') {
      qsizetype end = at + 1;
      while (end < iso.size() && iso[end].isDigit()) ++end;
      frac = iso.mid(at, end - at).toString().toDouble();
      at = end;
    }
    // Hour 24 and second 60 are let through; the division below carries them into the next day or
    // minute.
    if (h > 24 || mi > 59 || s > 60) return iso.toString();
    hasTime = true;
    // The fraction rounds to a whole second, so 59.6 becomes 60 and may carry up to the date.
    s += int(std::lround(frac));
  }
  if (!hasDate && !hasTime) return iso.toString();
  const double secondsOfDay = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  double serial = secondsOfDay;
  if (hasDate) {
    long long days = daysFromCivil(y, unsigned(mo), unsigned(d)) - kEpoch1900;
    // The reverse of the step in numberCellText: 1900-03-01 is 60 days after the epoch and gets
    // serial 61, which is turned back when the text is made.
    if (days >= 60) ++days;  // past Excel's 29th of February 1900
    if (days < 1) return iso.toString();
    serial += double(days);
  }
  // A Plain format says nothing about dates, so the parts found in the text choose the kind; a
  // date at midnight shows without its time.
  if (kind == NumberKind::Plain)
    kind = !hasDate ? NumberKind::Time : (hasTime && secondsOfDay != 0 ? NumberKind::DateTime : NumberKind::Date);
  return numberCellText(serial, kind, false);
}

QString errorText(std::uint8_t code) {
  switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    case 0x2B: return QStringLiteral("#GETTING_DATA");
    default: return QString();
  }
}

}  // namespace qll::workbook
