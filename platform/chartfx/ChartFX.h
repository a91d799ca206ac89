#pragma once
// TChartFX: the chart control of the four chart tabs, over QCustomPlot.
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/common/Error.h"

class QCustomPlot;

namespace qll {

class Dialogs;

class TChartFX;

// Items of the axis collection.
enum CfxAxisItem : int { kValueAxis = 0, kSecondValueAxis = 1, kCategoryAxis = 2 };
// The data kind OpenDataEx opens and CloseData ends: values of every series and point.
enum CfxCod : int { kCfxValues = 6 };

// One axis of a chart.
class ICfxAxis {
 public:
  ICfxAxis(TChartFX* chart, int index) : chart_(chart), index_(index) {}
  void Set_Max(double max);             // 0.0: automatic; on the category axis the point count
  void Set_Title(const QString& title);
  void Set_Decimals(const QVariant& decimals);  // value-axis labels: 0 = whole numbers
  void Set_Style(int style);
  void Set_AutoScale(bool on);
  void Set_STEP(double step);           // distance of labelled ticks (1.0 = every point)
  void Set_MinorStep(double step);
  void Set_LabelAngle(int degrees);     // category labels, 90 = vertical
  void Set_Label(int point, const QString& text);  // category label of one point

 private:
  TChartFX* chart_;
  int index_;
};

class ICfxAxisEnum {
 public:
  explicit ICfxAxisEnum(TChartFX* chart) : chart_(chart) {}
  std::unique_ptr<ICfxAxis> Item(int index) const;  // a CfxAxisItem

 private:
  TChartFX* chart_;
};

class TChartFX : public QWidget {
  Q_OBJECT
 public:
  explicit TChartFX(QWidget* parent = nullptr);
  ~TChartFX() override;

  void SetToolBar(bool on);
  bool ToolBar() const;
  void SetSerLegBox(bool on);
  bool SerLegBox() const;
  void SetPointLabels(bool on);
  bool PointLabels() const;

  std::unique_ptr<ICfxAxisEnum> Get_Axis();

  // Data load: OpenDataEx(kCfxValues, series, points) ... Set_ValueEx ... CloseData(kCfxValues).
  int OpenDataEx(int type, int series, int points);
  void Set_SerLeg(int series, const QString& text);
  void Set_ValueEx(short series, int point, double value);
  int CloseData(int type);

  // Read back (tests, export).
  int SeriesCount() const;
  int PointCount() const;
  double ValueEx(int series, int point) const;
  QString SerLeg(int series) const;
  QString PointLabel(int point) const;
  QString AxisTitle(int axis) const;
  double AxisMax(int axis) const;
  int LabelAngle() const;

  // Views of the same data. A new load shows every series again; the view switches stay.
  void SetSeriesVisible(int series, bool on);  // also a click on the series' legend entry
  bool SeriesVisible(int series) const;
  // One bar per category, the series on top of each other, total above. Until this is called the
  // chart stacks by itself when grouped bars would be too thin to read.
  void SetStacked(bool on);
  bool Stacked() const;
  void SetSorted(bool on);   // categories by total of the visible series, largest first
  bool Sorted() const;
  int ShownPoint(int position) const;             // the point drawn at a position of the category axis
  double ShownTotal(int position) const;          // sum of the visible series there
  double CumulativePercent(int position) const;   // sorted view: running share of all totals
  int HighlightedSeries() const;                  // the series whose legend entry is pointed at, or -1

  // The numbers as shown: one row per category in shown order, a column per visible series, a total.
  QString DataText() const;  // tab-separated lines, header first
  // .csv as text, otherwise a workbook; Error (a WorkbookError for a workbook) when it cannot be written.
  void SaveData(const QString& file);
  void CopyData();

  // Toolbar commands.
  bool SaveAsPng(const QString& file);
  bool SaveAsPdf(const QString& file);
  void CopyImage();
  void ResetZoom();

  QCustomPlot* plot() const;
  // The toolbar's file dialogs and messages; without, plain dialogs over the chart.
  void SetDialogs(Dialogs* dialogs);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // The user switched Stacked or Sorted on the toolbar.
  void viewChosen(bool stacked, bool sorted);

 private:
  friend class ICfxAxis;
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace qll
