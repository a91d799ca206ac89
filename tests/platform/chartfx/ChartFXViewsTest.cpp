// The chart's views and its numbers: series on and off, stacked and sorted views, hover texts,
// the table saved and copied, and category labels on a crowded axis.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include "ChartFXTestSupport.h"
#include "TestSupport.h"
#include "platform/chartfx/ChartFXParts.h"
#include "platform/ui/Dialogs.h"
#include "platform/workbook/Workbook.h"

namespace {

using qll::TChartFX;

using qlltest::barsOf;
using qlltest::barValue;

// Three series over five recipes; series 2 towers over the others on R3.
const double kValues[3][5] = {{1, 4, 0, 6, 2}, {2, 3, 0, 1, 9}, {0, 1, 0, 200, 3}};

class ChartViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(762, 334);
    chart.show();
    qlltest::applyTabSetup(chart, 0.0);
    load();
  }
  void load() {
    qlltest::loadChart(
        chart, 3, 5, [](int s) { return QStringLiteral("EQ%1\t[PR1]").arg(s + 1); },
        [](int p) { return QStringLiteral("R%1").arg(p); }, [](int s, int p) { return kValues[s][p]; });
    settle();
  }
  void settle() {
    QCoreApplication::processEvents();
    chart.plot()->replot();
  }
  QAction* action(const char* name) { return chart.findChild<QAction*>(QString::fromLatin1(name)); }
  QPoint legendEntry(int s) {
    return chart.plot()->legend->itemWithPlottable(chart.plot()->plottable(s))->rect().center();
  }
  // Centre of a bar as drawn, in plot coordinates: slot of `count` side by side in the category.
  QPoint barCentre(int slot, int count, double low, double high, int position) {
    const double width = 0.8 / count;
    const double key = position - 0.4 + width * (slot + 0.5);
    return QPointF(chart.plot()->xAxis->coordToPixel(key),
                   (chart.plot()->yAxis->coordToPixel(low) + chart.plot()->yAxis->coordToPixel(high)) / 2)
        .toPoint();
  }
  QString toolTipAt(const QPoint& pos) {
    QToolTip::hideText();  // hides after a moment, not at once
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) return QStringLiteral("<tip stays>");
    QHelpEvent help(QEvent::ToolTip, pos, chart.plot()->mapToGlobal(pos));
    QApplication::sendEvent(chart.plot(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  double valueTop() const { return chart.plot()->yAxis->range().upper; }

  TChartFX chart;
};

TEST_F(ChartViewsTest, HiddenSeriesLeaveTheValueAxisAndComeBackOnReload) {
  EXPECT_GE(valueTop(), 200.0);
  const QColor legendText = chart.plot()->legend->textColor();

  // A click on the legend entry takes the series out.
  QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, legendEntry(2));
  settle();
  EXPECT_FALSE(chart.SeriesVisible(2));
  EXPECT_FALSE(barsOf(chart, 2)->visible());
  EXPECT_LT(valueTop(), 20.0);
  EXPECT_GE(valueTop(), 9.0);
  auto* entry = chart.plot()->legend->itemWithPlottable(barsOf(chart, 2));
  EXPECT_NE(entry->textColor(), legendText);  // faded, still there to be clicked again
  EXPECT_NE(barsOf(chart, 2)->brush().color(), qll::cfx::seriesColor(2));
  // The two left share the room of three.
  EXPECT_NEAR(barsOf(chart, 0)->width(), 0.4, 1e-9);

  chart.SetSeriesVisible(0, false);
  settle();
  EXPECT_LT(valueTop(), 12.0);
  EXPECT_GE(valueTop(), 9.0);

  QTest::mouseClick(chart.plot(), Qt::LeftButton, Qt::NoModifier, legendEntry(2));
  settle();
  EXPECT_TRUE(chart.SeriesVisible(2));
  EXPECT_EQ(entry->textColor(), legendText);
  EXPECT_GE(valueTop(), 200.0);

  // Every series hidden: an empty axis, not a broken one.
  chart.SetSeriesVisible(1, false);
  chart.SetSeriesVisible(2, false);
  settle();
  EXPECT_EQ(chart.plot()->yAxis->range().lower, 0.0);
  EXPECT_GT(valueTop(), 0.0);

  load();
  for (int s = 0; s < 3; ++s) {
    EXPECT_TRUE(chart.SeriesVisible(s)) << s;
    EXPECT_TRUE(barsOf(chart, s)->visible()) << s;
    EXPECT_EQ(barsOf(chart, s)->brush().color(), qll::cfx::seriesColor(s)) << s;
  }
  EXPECT_GE(valueTop(), 200.0);
}

TEST_F(ChartViewsTest, StackedViewPutsSeriesOnEachOtherWithTotals) {
  action("chartStacked")->trigger();
  settle();
  ASSERT_TRUE(chart.Stacked());
  struct Case {
    int hide;  // -1: all shown
    double totals[5];
  };
  const Case cases[] = {{-1, {3, 8, 0, 207, 14}}, {2, {3, 7, 0, 7, 11}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hide);
    if (c.hide >= 0) chart.SetSeriesVisible(c.hide, false);
    settle();
    double highest = 0;
    for (int p = 0; p < 5; ++p) {
      EXPECT_EQ(chart.ShownTotal(p), c.totals[p]) << p;
      highest = std::max(highest, c.totals[p]);
    }
    EXPECT_GE(valueTop(), highest);
    EXPECT_LT(valueTop(), highest * 1.5);
    // Each shown series sits on the one before it, at the full width of a category.
    QCPBars* below = nullptr;
    for (int s = 0; s < 3; ++s) {
      if (!chart.SeriesVisible(s)) continue;
      EXPECT_EQ(barsOf(chart, s)->barBelow(), below) << s;
      EXPECT_NEAR(barsOf(chart, s)->width(), 0.8, 1e-9);
      below = barsOf(chart, s);
    }
  }
  chart.SetStacked(false);
  settle();
  EXPECT_FALSE(action("chartStacked")->isChecked());
  for (int s = 0; s < 3; ++s) EXPECT_EQ(barsOf(chart, s)->barBelow(), nullptr);
  EXPECT_NEAR(barsOf(chart, 0)->width(), 0.4, 1e-9);  // series 2 is still hidden
}

TEST_F(ChartViewsTest, SortedViewOrdersByTotalWithCumulativePercent) {
  action("chartSorted")->trigger();
  settle();
  ASSERT_TRUE(chart.Sorted());
  struct Case {
    int hide;
    int order[5];
    double totals[5];
  };
  // Equal totals keep the built order (R1 before R4 when series 2 is hidden).
  const Case cases[] = {{-1, {3, 4, 1, 0, 2}, {207, 14, 8, 3, 0}}, {2, {4, 1, 3, 0, 2}, {11, 7, 7, 3, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hide);
    if (c.hide >= 0) chart.SetSeriesVisible(c.hide, false);
    settle();
    double grand = 0;
    for (double t : c.totals) grand += t;
    double running = 0;
    QVector<QString> labels;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(chart.ShownPoint(i), c.order[i]) << i;
      EXPECT_EQ(chart.ShownTotal(i), c.totals[i]) << i;
      running += c.totals[i];
      EXPECT_NEAR(chart.CumulativePercent(i), 100 * running / grand, 1e-9) << i;
      labels << QStringLiteral("R%1").arg(c.order[i]);
      // The bars carry the values of the point shown there.
      EXPECT_EQ(barValue(barsOf(chart, 0), i), kValues[0][c.order[i]]);
    }
    EXPECT_EQ(chart.plot()->xAxis->tickVectorLabels(), labels);
    EXPECT_TRUE(chart.plot()->yAxis2->visible());
    EXPECT_GE(chart.plot()->yAxis2->range().upper, 100.0);
  }
  chart.SetSorted(false);
  settle();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chart.ShownPoint(i), i);
  EXPECT_EQ(chart.plot()->xAxis->tickVectorLabels(), QVector<QString>({"R0", "R1", "R2", "R3", "R4"}));
  EXPECT_FALSE(chart.plot()->yAxis2->visible());
  EXPECT_EQ(chart.CumulativePercent(0), 0.0);
  // The second axis follows the first again.
  EXPECT_EQ(chart.plot()->yAxis2->range(), chart.plot()->yAxis->range());
}

TEST_F(ChartViewsTest, PointingAtABarOrALegendEntryTellsWhatItIs) {
  // Grouped: series 1 at R4 has 9.
  EXPECT_EQ(toolTipAt(barCentre(1, 3, 0, 9, 4)), QStringLiteral("EQ2  [PR1]\nR4\n9"));
  // Stacked: series 1 at R4 lies on series 0 (2), from 2 to 11.
  chart.SetStacked(true);
  settle();
  EXPECT_EQ(toolTipAt(barCentre(0, 1, 2, 11, 4)), QStringLiteral("EQ2  [PR1]\nR4\n9\nTotal: 14"));
  // Between two categories there is nothing to tell.
  const QRect area = chart.plot()->axisRect()->rect();
  const QPoint gap(static_cast<int>(chart.plot()->xAxis->coordToPixel(3.5)), area.bottom() - 2);
  EXPECT_EQ(toolTipAt(gap), QString());

  // A legend entry under the pointer stands out: the other series fade.
  QMouseEvent move(QEvent::MouseMove, legendEntry(1), chart.plot()->mapToGlobal(legendEntry(1)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(chart.plot(), &move);
  EXPECT_EQ(chart.HighlightedSeries(), 1);
  EXPECT_EQ(barsOf(chart, 1)->brush().color(), qll::cfx::seriesColor(1));
  EXPECT_NE(barsOf(chart, 0)->brush().color(), qll::cfx::seriesColor(0));
  EXPECT_TRUE(toolTipAt(legendEntry(1)).startsWith(QStringLiteral("EQ2  [PR1]\n")));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(chart.plot(), &leave);
  EXPECT_EQ(chart.HighlightedSeries(), -1);
  EXPECT_EQ(barsOf(chart, 0)->brush().color(), qll::cfx::seriesColor(0));
}

TEST_F(ChartViewsTest, DataIsSavedAndCopiedAsShown) {
  // Names a spreadsheet would take apart or run: a comma, a quote, a formula.
  qlltest::loadChart(
      chart, 3, 3, [](int s) { return s == 1 ? QStringLiteral("=cmd|x") : QStringLiteral("EQ%1\t[PR1]").arg(s + 1); },
      [](int p) { return p == 0 ? QStringLiteral("R1,L\"2\"") : QStringLiteral("웨이퍼%1").arg(p); },
      [](int s, int p) { return s * 10.0 + p + (p == 2 ? 0.5 : 0); });
  chart.SetSeriesVisible(2, false);
  chart.SetSorted(true);

  EXPECT_EQ(chart.DataText(),
            QStringLiteral("Category\tEQ1  [PR1]\t'=cmd|x\tTotal\n"
                           "웨이퍼2\t2.5\t12.5\t15\n"
                           "웨이퍼1\t1\t11\t12\n"
                           "R1,L\"2\"\t0\t10\t10\n"));
  QApplication::clipboard()->clear();
  action("chartCopyData")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), chart.DataText());

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString csv = dir.filePath(QStringLiteral("chart.CSV"));
  ASSERT_NO_THROW(chart.SaveData(csv));
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF"
                                       "Category,EQ1  [PR1],'=cmd|x,Total\r\n") +
                                QStringLiteral("웨이퍼2,2.5,12.5,15\r\n웨이퍼1,1,11,12\r\n").toUtf8() +
                                "\"R1,L\"\"2\"\"\",0,10,10\r\n");

  const QString xlsx = dir.filePath(QStringLiteral("chart.xlsx"));
  ASSERT_NO_THROW(chart.SaveData(xlsx));
  EXPECT_EQ(qll::workbook::detect(xlsx), qll::workbook::Kind::Xlsx);
  qll::workbook::Sheet sheet;
  ASSERT_NO_THROW(qll::workbook::readSheet(xlsx, 0, sheet));
  const QStringList expected[] = {{"Category", "EQ1  [PR1]", "=cmd|x", "Total"},  // a workbook cell is text, not a formula
                                  {"웨이퍼2", "2.5", "12.5", "15"},
                                  {"웨이퍼1", "1", "11", "12"},
                                  {"R1,L\"2\"", "0", "10", "10"}};
  ASSERT_EQ(sheet.columns.size(), 4u);
  ASSERT_EQ(sheet.rowCount(), 4u);
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(sheet.columns[c].text(r), expected[r][static_cast<qsizetype>(c)]) << r << "," << c;

  // A failed write says why and leaves nothing behind.
  const QString missing = dir.filePath(QStringLiteral("no/such/folder/chart.csv"));
  QString error;
  try {
    chart.SaveData(missing);
  } catch (const qll::Error& e) {
    error = e.message();
  }
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(missing));
}

// A spreadsheet adds the counts up: read back by openpyxl, every count is a number, every name a
// text (a category that looks like a number too), and the header row stays in view.
TEST_F(ChartViewsTest, DataWorkbookHoldsCountsAsNumbersUnderAFrozenHeader) {
  QLL_NEEDS_HOST_PYTHON();
  qlltest::loadChart(
      chart, 3, 5, [](int s) { return QStringLiteral("EQ%1\t[PR1]").arg(s + 1); },
      [](int p) { return p == 0 ? QStringLiteral("007") : QStringLiteral("R%1").arg(p); },
      [](int s, int p) { return kValues[s][p]; });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString xlsx = dir.filePath(QStringLiteral("counts.xlsx"));
  ASSERT_NO_THROW(chart.SaveData(xlsx));
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import json, sys, openpyxl\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                                     "print(json.dumps({'freeze': ws.freeze_panes, 'rows': "
                                                     "[[[c.value, c.data_type] for c in r] for r in ws.iter_rows()]}))\n"),
                xlsx});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  EXPECT_EQ(read[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
  const QJsonArray rows = read[QStringLiteral("rows")].toArray();
  ASSERT_EQ(rows.size(), 6);
  const QJsonArray header = rows[0].toArray();
  ASSERT_EQ(header.size(), 5);
  for (const QJsonValue& cell : header) EXPECT_EQ(cell.toArray()[1].toString(), QStringLiteral("s"));
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(p);
    const QJsonArray row = rows[p + 1].toArray();
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row[0].toArray()[0].toString(), p == 0 ? QStringLiteral("007") : QStringLiteral("R%1").arg(p));
    EXPECT_EQ(row[0].toArray()[1].toString(), QStringLiteral("s"));
    double total = 0;
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(row[s + 1].toArray()[1].toString(), QStringLiteral("n")) << "series " << s;
      EXPECT_EQ(row[s + 1].toArray()[0].toDouble(-1), kValues[s][p]) << "series " << s;
      total += kValues[s][p];
    }
    EXPECT_EQ(row[4].toArray()[1].toString(), QStringLiteral("n"));
    EXPECT_EQ(row[4].toArray()[0].toDouble(-1), total);
  }
}

// The toolbar's commands through the dialogs the window lends the chart: what is asked, what is
// written, and the message when a file cannot be written.
TEST_F(ChartViewsTest, ToolbarSavesThroughTheWindowsDialogs) {
  qll::ScriptedDialogs dialogs;
  chart.SetDialogs(&dialogs);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.filePath(QStringLiteral("no/such/folder/x"));
  dialogs.fileAnswers = {dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("picture")),
                         dir.filePath(QStringLiteral("sheet.pdf")), QString(), missing};
  action("chartSaveData")->trigger();
  action("chartSavePng")->trigger();
  action("chartSavePdf")->trigger();
  action("chartSaveData")->trigger();  // cancelled: nothing written, nothing said
  action("chartSaveData")->trigger();

  ASSERT_EQ(dialogs.dialogsRun.size(), 5u);
  EXPECT_EQ(dialogs.dialogsRun[0].title, QStringLiteral("Save chart data"));
  EXPECT_EQ(dialogs.dialogsRun[0].filters,
            QStringList({QStringLiteral("Excel workbook (*.xlsx)|*.xlsx"), QStringLiteral("CSV text (*.csv)|*.csv")}));
  EXPECT_EQ(dialogs.dialogsRun[1].title, QStringLiteral("Save chart as PNG"));
  EXPECT_EQ(qll::workbook::detect(dir.filePath(QStringLiteral("data.xlsx"))), qll::workbook::Kind::Xlsx);
  QImage png(dir.filePath(QStringLiteral("picture.png")));
  EXPECT_EQ(png.size(), chart.size());
  QFile pdf(dir.filePath(QStringLiteral("sheet.pdf")));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5) == "%PDF-");

  ASSERT_EQ(dialogs.texts().size(), 1);
  const auto& box = dialogs.shown.back();
  EXPECT_EQ(box.kind, qll::ScriptedDialogs::Shown::Kind::MessageBox);
  EXPECT_EQ(box.caption, QStringLiteral("Save chart data"));
  EXPECT_TRUE(box.text.startsWith(QStringLiteral("The chart data could not be written to %1.xlsx").arg(missing)))
      << box.text.toStdString();
}

TEST_F(ChartViewsTest, CrowdedCategoryLabelsNeitherOverlapNorHideTheirNames) {
  const QString longName = QStringLiteral("RECIPE_WITH_A_VERY_LONG_NAME_FOR_THE_AXIS_%1<LOT-0042>");
  struct Case {
    int angle;
    int points;
  };
  for (const Case c : {Case{90, 60}, Case{0, 60}, Case{90, 400}, Case{45, 200}}) {
    SCOPED_TRACE(testing::Message() << c.angle << " degrees, " << c.points << " points");
    chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_LabelAngle(c.angle);
    qlltest::loadChart(
        chart, 2, c.points, [](int s) { return QStringLiteral("S%1").arg(s); },
        [&](int p) { return longName.arg(p); }, [](int, int p) { return 1.0 + p % 7; });
    chart.SetStacked(true);  // the widest window: most labels competing for room
    chart.plot()->xAxis->setRange(-0.5, c.points - 0.5);
    settle();
    QCPAxis* x = chart.plot()->xAxis;
    const QVector<double> ticks = x->tickVector();
    const QVector<QString> shown = x->tickVectorLabels();
    ASSERT_GE(ticks.size(), 2);
    const QFontMetricsF fm(x->tickLabelFont());
    const double rad = qDegreesToRadians(x->tickLabelRotation());
    auto widest = [&fm](const QString& label) {
      double w = 0;
      for (const QString& line : label.split(u'\n')) w = std::max(w, fm.horizontalAdvance(line));
      return w;
    };
    for (int i = 0; i < ticks.size(); ++i) {
      // Recipe and lot on two lines; the name cut in the middle: both of its ends are there.
      const QString whole = longName.arg(static_cast<int>(ticks[i]));
      const QStringList lines = shown[i].split(u'\n');
      ASSERT_EQ(lines.size(), 2) << shown[i].toStdString();
      EXPECT_EQ(lines[1], QStringLiteral("<LOT-0042>"));
      const QString name = whole.left(whole.indexOf(u'<'));
      EXPECT_TRUE(lines[0].contains(QChar(0x2026))) << shown[i].toStdString();
      EXPECT_TRUE(name.startsWith(lines[0].left(lines[0].indexOf(QChar(0x2026)))));
      EXPECT_TRUE(name.endsWith(lines[0].mid(lines[0].indexOf(QChar(0x2026)) + 1)));
      if (i == 0) continue;
      // Room along the axis for the label as drawn.
      const double along = std::abs(std::sin(rad)) * 2 * fm.height() +
                           std::abs(std::cos(rad)) * std::max(widest(shown[i]), widest(shown[i - 1]));
      EXPECT_GE(x->coordToPixel(ticks[i]) - x->coordToPixel(ticks[i - 1]), along) << i;
    }
    // The whole name shows when pointing at the label.
    if (c.angle == 90) {
      const QPoint label(static_cast<int>(x->coordToPixel(ticks[1])), chart.plot()->axisRect()->rect().bottom() + 20);
      EXPECT_EQ(toolTipAt(label), longName.arg(static_cast<int>(ticks[1])));
    }
    chart.SetStacked(false);
  }
  chart.Get_Axis()->Item(qll::kCategoryAxis)->Set_LabelAngle(90);
}

}  // namespace
