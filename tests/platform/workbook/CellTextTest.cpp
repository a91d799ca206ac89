// The text rule both workbook readers share.
#include <gtest/gtest.h>

#include "platform/workbook/CellText.h"

using namespace qll::workbook;

// A serial counts days, with the time of day in its fraction: in 45352.2916666667 the fraction
// times 24 hours is 07:00:00. With date1904 day 0 is 1904-01-01, which is why 43891 gives
// 2024-03-02 there.
TEST(CellText, SerialsUnderEachKindAndDateSystem) {
  struct Case {
    double value;
    NumberKind kind;
    bool date1904;
    const char* text;
  } cases[] = {
      {45352.2916666667, NumberKind::DateTime, false, "2024-03-01 07:00:00"},
      {45352, NumberKind::Date, false, "2024-03-01"},
      {1, NumberKind::Date, false, "1900-01-01"},
      {59, NumberKind::Date, false, "1900-02-28"},
      {60, NumberKind::Date, false, "1900-02-29"},  // Excel's own day that never was
      {61, NumberKind::Date, false, "1900-03-01"},
      {73109, NumberKind::Date, false, "2100-02-28"},
      {73110, NumberKind::Date, false, "2100-03-01"},  // no 29th of February 2100
      {2958465, NumberKind::Date, false, "9999-12-31"},
      {2958465.999988426, NumberKind::DateTime, false, "9999-12-31 23:59:59"},
      {2958466, NumberKind::Date, false, "2958466"},  // past what a date can show
      {-1, NumberKind::Date, false, "-1"},
      {0, NumberKind::Date, true, "1904-01-01"},
      {43891, NumberKind::Date, true, "2024-03-02"},
      {0.2916666666667, NumberKind::DateTime, false, "07:00:00"},
      {1.5, NumberKind::Time, false, "12:00:00"},
      {1.5, NumberKind::Elapsed, false, "36:00:00"},
      {0.99999999, NumberKind::DateTime, false, "1900-01-01 00:00:00"},  // rounds into the next day
      {45352.5, NumberKind::Plain, false, "45352.5"},
  };
  // For 1.5, Time drops the whole day and gives 12:00:00, while Elapsed counts it and gives
  // 36:00:00. 0.99999999 is under a millisecond short of midnight, so rounding to the second
  // carries it into day 1 and a date appears, though a DateTime below 1 otherwise shows only the
  // time.
  for (const Case& c : cases)
    EXPECT_EQ(numberCellText(c.value, c.kind, c.date1904), QString::fromLatin1(c.text)) << c.value << " " << int(c.kind);
}

// An m next to hours or seconds means minutes, so mm:ss is a time while mmm is a date. Letters in
// square brackets, such as the d in [Red], are no date letters, but [h] marks elapsed time.
TEST(CellText, FormatCodesAndBuiltinIds) {
  struct Case {
    const char16_t* code;
    NumberKind kind;
  } cases[] = {
      {u"General", NumberKind::Plain},
      {u"0.00", NumberKind::Plain},
      {u"#,##0.00_);[Red](#,##0.00)", NumberKind::Plain},
      {u"0.00E+00", NumberKind::Plain},
      {u"yyyy-mm-dd", NumberKind::Date},
      {u"m/d/yy", NumberKind::Date},
      {u"mmm", NumberKind::Date},
      {u"[$-409]mmmm d, yyyy;@", NumberKind::Date},
      {u"yyyy-mm-dd hh:mm:ss", NumberKind::DateTime},
      {u"h:mm AM/PM", NumberKind::Time},
      {u"mm:ss", NumberKind::Time},
      {u"[h]:mm:ss", NumberKind::Elapsed},
      {u"\"day\" 0", NumberKind::Plain},  // letters inside quotes are text
      {u"0\\d", NumberKind::Plain},
      {u"[Red]0.0", NumberKind::Plain},
      {u"0;yyyy", NumberKind::Plain},  // only the first section counts
  };
  for (const Case& c : cases) EXPECT_EQ(numberKindOfCode(QStringView(c.code)), c.kind) << QString::fromUtf16(c.code).toStdString();
  // Built-in ids can come without a format code, so each maps straight to a kind; 49 is the text
  // format and counts as Plain.
  EXPECT_EQ(builtinNumberKind(0), NumberKind::Plain);
  EXPECT_EQ(builtinNumberKind(14), NumberKind::Date);
  EXPECT_EQ(builtinNumberKind(22), NumberKind::DateTime);
  EXPECT_EQ(builtinNumberKind(20), NumberKind::Time);
  EXPECT_EQ(builtinNumberKind(46), NumberKind::Elapsed);
  EXPECT_EQ(builtinNumberKind(49), NumberKind::Plain);
}

TEST(CellText, IsoDatesBooleansErrors) {
  // Plain lets the text decide: a midnight time is dropped along with the Z. An explicit DateTime
  // adds 00:00:00 to a bare date, and text that is no date comes back unchanged.
  EXPECT_EQ(isoDateCellText(u"2024-03-01T07:00:00", NumberKind::Plain), "2024-03-01 07:00:00");
  EXPECT_EQ(isoDateCellText(u"2024-03-01T00:00:00Z", NumberKind::Plain), "2024-03-01");
  EXPECT_EQ(isoDateCellText(u"2024-03-01", NumberKind::DateTime), "2024-03-01 00:00:00");
  EXPECT_EQ(isoDateCellText(u"07:30:00", NumberKind::Plain), "07:30:00");
  EXPECT_EQ(isoDateCellText(u"2100-03-01", NumberKind::Date), "2100-03-01");
  EXPECT_EQ(isoDateCellText(u"not a date", NumberKind::Date), "not a date");
  EXPECT_EQ(booleanText(true), "TRUE");
  EXPECT_EQ(errorText(0x07), "#DIV/0!");
  EXPECT_EQ(errorText(0x2A), "#N/A");
  EXPECT_EQ(errorText(0x00), "#NULL!");
  // An unknown code gives an empty text, not one of the error names.
  EXPECT_TRUE(errorText(0x99).isEmpty());
}
