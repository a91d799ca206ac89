#pragma once
// The equipment view: wafers per equipment-process pair and production day over the search's
// rows, as a chart and as a cross-tab with totals both ways. A tab after the four chart tabs,
// shown with them once the user switches it on.
#include <QWidget>

class QTableWidget;

namespace qll {

class TChartFX;
class TQuarnLoaderLogAnalysis_Main;

class EquipmentView : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kCaption = "Equipment";

  explicit EquipmentView(TQuarnLoaderLogAnalysis_Main& w);
  // Counts the result grid's rows again when the tab is shown while stale.
  void markStale() { stale_ = true; }
  bool stale() const { return stale_; }
  void Build();

  TChartFX* chart() const { return chart_; }
  QTableWidget* table() const { return table_; }

 private:
  TQuarnLoaderLogAnalysis_Main& w_;
  TChartFX* chart_;
  QTableWidget* table_;
  bool stale_ = true;
};

// Made once for the window: the (hidden) page and its wiring.
EquipmentView* InstallEquipmentView(TQuarnLoaderLogAnalysis_Main& w);
// The window's view, or null.
EquipmentView* EquipmentViewOf(const TQuarnLoaderLogAnalysis_Main& w);
// Follows the chart tabs: shown with them while switched on; each showing marks it stale.
void FollowChartTabs(TQuarnLoaderLogAnalysis_Main& w, bool chartTabsVisible);
// The menu switch: shows or hides the tab at once when the chart tabs are up.
void SwitchEquipmentView(TQuarnLoaderLogAnalysis_Main& w, bool on);

}  // namespace qll
