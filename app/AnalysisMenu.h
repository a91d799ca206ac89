#pragma once
// The menu "Analysis" beside "File": the additions a user switches to, each remembered in the
// program's own settings file.
class QMenu;

namespace qll {

class TQuarnLoaderLogAnalysis_Main;

// "Equipment list from the log...": with no equipment list yet, says where it lives and offers the
// log's equipments and processes; written only when the user accepts, then the tree is built again.
void OfferEquipmentList(TQuarnLoaderLogAnalysis_Main& w);

// Adds the menu to the window's menu bar and returns it.
QMenu* AddAnalysisMenu(TQuarnLoaderLogAnalysis_Main& w);

}  // namespace qll
