#pragma once
// The main window: its controls, handlers and the state its handlers share.
#include <QDate>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Automation.h"
#include "platform/ui/Dialogs.h"

class QAction;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qll {
class TvaSpread;
class TChartFX;
class TTreeView;
class TChart_Full_Screen;

// What a window routine did, for a caller that acts on a failure the routine has shown already.
// DatabaseFault: the database cannot be used at all, so a batch stops there instead of reporting
// the same fault for every remaining row.
struct Outcome {
  enum Kind { Done, Failed, DatabaseFault };
  Kind kind = Done;
  QString message;  // why it failed
  explicit operator bool() const { return kind == Done; }
};

// One selected block of whole grid rows.
struct RowBlock {
  qint32 StartRow = 0;
  qint32 RowCount = 0;
};

class TQuarnLoaderLogAnalysis_Main : public QMainWindow {
  Q_OBJECT
 public:
  // The window runs FormCreate while it is constructed; boxes go through `dialogs`, automation
  // objects come from `objects`.
  explicit TQuarnLoaderLogAnalysis_Main(Dialogs& dialogs, QWidget* parent = nullptr);
  TQuarnLoaderLogAnalysis_Main(Dialogs& dialogs, ObjectFactory& objects, QWidget* parent = nullptr);
  ~TQuarnLoaderLogAnalysis_Main() override;

  Dialogs& dialogs() const { return dialogs_; }
  ObjectFactory& objects() const { return objects_; }

  // ---- Controls (designed names) ----
  QMenuBar* MainMenu1 = nullptr;
  QMenu* File = nullptr;
  QAction* BackUpData = nullptr;
  QAction* OpenDB = nullptr;
  QAction* OpenFileXSL = nullptr;
  QAction* SaveasXSL = nullptr;
  QAction* Exit = nullptr;

  QGroupBox* GroupBox1 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QDateTimeEdit* DateTimePicker1 = nullptr;
  QDateTimeEdit* DateTimePicker2 = nullptr;
  QLabel* Label1 = nullptr;
  QDateTimeEdit* DateTimePicker3 = nullptr;
  QDateTimeEdit* DateTimePicker4 = nullptr;
  QPushButton* GETRECIPE = nullptr;
  TvaSpread* vaSpread2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QPushButton* RecipeToLot = nullptr;
  TvaSpread* vaSpread3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QPushButton* LotToCST = nullptr;
  TvaSpread* vaSpread4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label4 = nullptr;
  TTreeView* TreeView1 = nullptr;
  QPushButton* Search = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label2 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  TvaSpread* vaSpread1 = nullptr;
  QGroupBox* GroupBox6 = nullptr;
  QPushButton* Import = nullptr;
  QPushButton* Export = nullptr;
  QPushButton* Delete = nullptr;
  QWidget* TabSheet2 = nullptr;
  TChartFX* ChartFX1 = nullptr;
  QWidget* TabSheet3 = nullptr;
  TChartFX* ChartFX2 = nullptr;
  QWidget* TabSheet4 = nullptr;
  TChartFX* ChartFX3 = nullptr;
  QWidget* TabSheet5 = nullptr;
  TChartFX* ChartFX4 = nullptr;
  QPushButton* Full_Screen_BT = nullptr;

  FileDialog OpenDialog1;
  FileDialog SaveDialog1;
  FileDialog SaveDialog2;
  FileDialog OpenDialog2;

  // ---- Automation slots ----
  AutoSlot<AdoRecordset> QueryRecordset;
  AutoSlot<AdoFields> QueryFields;
  AutoSlot<AdoRecordset> DdlRecordset;
  AutoSlot<AdoxCatalog> DbCatalog;

  // ---- Shared texts and flags ----
  QString DBFileName;
  QString StartupDir;
  QString SqlText;
  QString RecipeInList;
  QString LotInList;
  QString CstInList;
  QString StartDateText;
  QString EndDateText;
  // The real dates behind StartDateText/EndDateText: a short date may carry a two-digit year.
  QDate StartDate;
  QDate EndDate;
  bool DailyChartStale = false;
  bool RecipeChartStale = false;
  bool LotChartStale = false;
  bool RecipeLotChartStale = false;
  // True while vaSpread1 holds rows of this database (a search), false for workbook rows.
  bool ResultFromDatabase = false;
  // The rows of the last search as the database holds them, for counting there instead of in the
  // grid: its WHERE condition and the highest NUM it found (rows added since have higher ones).
  struct SearchSnapshot {
    QString connection;  // connection string the search ran on
    QString condition;   // the text between WHERE and ORDER BY NUM
    qint64 maxKey = 0;
    bool valid = false;
  };
  SearchSnapshot LastSearch;

  TChart_Full_Screen* FullScreen = nullptr;

  // ---- Beyond the design: the result area grows with the window, a status line ----
  // The client area at the designed window size: the smallest the window is laid out for.
  QSize DesignedClientSize;
  QLabel* DatabaseStatus = nullptr;
  // The page control with the grid and the charts follows the window's right and bottom edges.
  void LayOutResultArea();
  // The status line names the database in use; the database dialogs start in its folder.
  void ShowDatabaseInUse();

  // ---- Start-up ----
  void FormCreate();
  void BuildEquipmentTree();
  void SetNodeCheckState(QTreeWidgetItem* node, int state);
  int GetNodeCheckState(QTreeWidgetItem* node) const;

  // ---- Log database ----
  // False when it stopped at a failure it has shown.
  bool CreateLogDatabase(const QString& path);
  // CreateLogDatabase under a hidden name beside `path`, moved there only when complete. Failed,
  // with the reason, when creation reported its own failure; nothing is left behind either way.
  Outcome CreateLogDatabaseInPlace(const QString& path);
  // OpenGridQuery's results: failed (a message was shown), rows with the header row written, no rows.
  enum GridQueryResult : int { kGridQueryFailed = 0, kGridQueryHasRows = 1, kGridQueryNoRows = 2 };
  // With a progress, a cancelled query fails without a message, and a cancelled fill leaves
  // the grid without rows and returns false.
  int OpenGridQuery(TvaSpread* grid, const QString& sql, ProgressReporter* progress = nullptr);
  bool FillGridRows(TvaSpread* grid, ProgressReporter* progress = nullptr);
  void PrepareStatementRecordset();
  Outcome RunStatement(const QString& sql);

  // ---- Conditions ----
  QString BuildDateCondition();
  QString BuildEqpProcessCondition(TTreeView* tree);
  bool HasUntickedRow(TvaSpread* grid);
  bool BuildInList(TvaSpread* grid, QString& out);

  // ---- Drill-down and search (handlers) ----
  void Change_DTime();
  void GETRECIPEClick();
  void RecipeToLotClick();
  void LotToCSTClick();
  void RECIPE_Head_Click(TvaSpread* grid, int col, int row);
  void Lot_Head_Click(TvaSpread* grid, int col, int row);
  void CST_Head_Click(TvaSpread* grid, int col, int row);
  void Recipe_Select(QLineEdit* box, int key);
  void LOT_Select(QLineEdit* box, int key);
  void SearchClick();
  void ShowAccessLogNote();
  void TickAllRows(TvaSpread* grid, int col);
  void UntickAllRows(TvaSpread* grid, int col);
  void SelectionGridClick(TvaSpread* grid, int col, int row);

  // ---- Maintenance ----
  void ImportClick();
  void ExportClick();
  void DeleteClick();
  bool IsImportRow(TvaSpread* grid, int row);
  QString BuildValuesList(TvaSpread* grid, int last, int row);
  bool HasWholeRowSelection(TvaSpread* grid);
  static void SortRowBlocks(std::vector<RowBlock>& blocks, int first, int last);
  void OpenFileXSLClick();
  void SaveasXSLClick();
  void BackUpDataClick();
  void OpenDBClick();
  void ExitClick();

  // ---- Charts ----
  void PageControl1Change();
  void BuildDailyChart();
  void BuildRecipeChart();
  void BuildLotChart();
  void BuildRecipeLotChart();
  int CountCheckedNodes(TTreeView* tree, int level);
  QString CheckedNodeText(TTreeView* tree, int level, int n);
  QString CheckedNodeParentText(TTreeView* tree, int level, int n);
  void SetSeriesLegend(TChartFX* chart, int index, const QString& text);
  void Full_Screen_BTClick();

  // Tab helpers: visibility and caption of a page of PageControl1.
  void SetTabVisible(QWidget* page, bool visible);
  bool IsTabVisible(QWidget* page) const;
  void SetTabCaption(QWidget* page, const QString& caption);
  QString TabCaption(QWidget* page) const;

  // The short date text of the system locale, as the pickers show it.
  static QString ShortDateText(const QDate& date);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void WireEvents();
  void SaveGridToWorkbook();
  void ChartSetup(TChartFX* chart, double categoryMax, bool dailyOrder);
  void BuildGroupedChart(TChartFX* chart, int pointKind);
  // Runs a handler the way the event loop does: an escaping error is shown, the window goes on.
  template <class F>
  void guarded(F&& f);

  Dialogs& dialogs_;
  ObjectFactory& objects_;
};

}  // namespace qll
