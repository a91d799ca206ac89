#pragma once
// One text rule for cells of both workbook formats: the same cell reads the same from .xls
// and .xlsx, whatever writer made it.
#include <QString>
#include <QStringView>
#include <cstdint>

namespace qll::workbook {

// How a number format shows a number.
enum class NumberKind {
  Plain,     // numberText
  Date,      // YYYY-MM-DD
  Time,      // HH:MM:SS (whole days dropped, as a clock shows them)
  DateTime,  // YYYY-MM-DD HH:MM:SS
  Elapsed,   // [h]:mm:ss — whole days kept in the hours, e.g. 36:00:00
};

// Excel's built-in number formats by id (0-163); ids it does not define are Plain.
NumberKind builtinNumberKind(int id);

// A format code as written in a workbook ("yyyy-mm-dd", "[h]:mm:ss", "0.00", …). Only the
// first section counts; quoted text, escaped characters, colours and locale tags are skipped.
NumberKind numberKindOfCode(QStringView code);

// The text of a cell's number under its format. Date kinds fall back to numberText for
// serials outside what Excel can show as a date (negative, past 9999-12-31, not finite).
// A date-and-time serial below one day shows the time alone (a time typed into such a cell).
QString numberCellText(double value, NumberKind kind, bool date1904);

// A cell that holds an ISO 8601 date itself (.xlsx t="d": "2024-03-01T07:00:00", "2024-03-01",
// "07:00:00") under its format; a Plain format shows the date, with the time when there is one.
// The text as written when it is no such date.
QString isoDateCellText(QStringView iso, NumberKind kind);

inline QString booleanText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// Excel's error codes as stored in BIFF (0x00 #NULL! … 0x2A #N/A); an unknown code gives an
// empty text.
QString errorText(std::uint8_t code);

}  // namespace qll::workbook
