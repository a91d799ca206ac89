/*
 * Builds the main window and routes its events to the handlers. The constructor creates the
 * controls, wires them, installs the additions and then runs FormCreate and RestoreWork, an order
 * in which each step relies on the ones before. Handlers run through guarded, so an exception ends
 * in a stop box instead of reaching Qt's event loop. The window also lends its dialogs to the
 * password prompt and the Access progress, and takes both hooks back in its destructor.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "app/AnalysisMenu.h"
#include "app/Application.h"
#include "app/GridSortFilter.h"
#include "app/RememberedWork.h"
#include "app/WindowLayout.h"
#include "charts/ChartFull.h"
#include "charts/ChartViews.h"
#include "charts/EquipmentView.h"
#include "db/AccessLog.h"
#include "maintenance/AnalysisExport.h"
#include "platform/ado/Provider.h"
#include "platform/chartfx/ChartFX.h"
#include "platform/spread/Spread.h"
#include "platform/ui/CheckTree.h"
#include "platform/ui/WindowFont.h"

namespace qll {

namespace {
// Designed name as object name and accessible description; the caption stays the accessible name.
template <class W>
W* named(W* w, const char* name) {
  // Works on any object with an accessible description and returns the same type, so creating,
  // naming and assigning fit in one expression.
  w->setObjectName(QLatin1String(name));
  w->setAccessibleDescription(QLatin1String(name));
  return w;
}

template <class W>
W* placed(W* w, const char* name, int left, int top, int width, int height) {
  named(w, name);
  w->setGeometry(left, top, width, height);
  return w;
}

QDateTimeEdit* makeDatePicker(QWidget* parent, const char* name, int left, int top) {
  auto* p = placed(new QDateTimeEdit(parent), name, left, top, 121, 21);
  // The system's short format, the same one ShortDateText uses, so a date reads alike in the
  // picker and in text.
  p->setDisplayFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
  p->setCalendarPopup(true);
  return p;
}

QDateTimeEdit* makeTimePicker(QWidget* parent, const char* name, int left, int top) {
  auto* p = placed(new QDateTimeEdit(parent), name, left, top, 121, 21);
  p->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  // Set while the controls are being created, before WireEvents, so it does not run Change_DTime.
  p->setTime(QTime(7, 0, 0));
  return p;
}
}  // namespace

// Defined in this file and used by the lambdas below. It drops RunGuarded's result, so a caller is
// not told that its handler failed.
template <class F>
void TQuarnLoaderLogAnalysis_Main::guarded(F&& f) {
  RunGuarded(dialogs_, std::forward<F>(f));
}

// Delegates with the default object factory; the other constructor takes a factory from the
// caller. Both keep references, so the dialogs and the factory must outlive the window.
TQuarnLoaderLogAnalysis_Main::TQuarnLoaderLogAnalysis_Main(Dialogs& dialogs, QWidget* parent)
    : TQuarnLoaderLogAnalysis_Main(dialogs, DefaultObjectFactory(), parent) {}

TQuarnLoaderLogAnalysis_Main::TQuarnLoaderLogAnalysis_Main(Dialogs& dialogs, ObjectFactory& objects, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), objects_(objects) {
  // Must come first: the wiring and the installers below use the control pointers that it fills.
  CreateControls();
  WireEvents();
  InstallEquipmentView(*this);
  InstallGridSortFilter(*this);
  AddAnalysisMenu(*this);
  InstallWindowLayout(*this, centralWidget());
  InstallWindowKeys(*this);
  charts::RememberChartViews(*this);
  // A server that wants a password the user's password file lacks asks through this window.
  setPasswordPrompt([this](const QString& where, QString& password) {
    return dialogs_.password(QStringLiteral("Password for %1:").arg(where), password);
  });
  // Access logs are read through working copies; building one shows its progress here.
  installAccessLogs();
  setAccessProgress([this](const QString& label, qint64 total) { return dialogs_.progress(label, total); });
  // Runs with the events already wired, which is why FormCreate blocks signals around its own
  // changes to dates and tabs. An error in it is shown, and the window still opens.
  guarded([this] { FormCreate(); });
  // Guarded separately, so it runs even after FormCreate failed. It comes second because
  // FormCreate sets the starting dates and builds the tree, and would overwrite what was restored.
  guarded([this] { RestoreWork(*this); });
}

TQuarnLoaderLogAnalysis_Main::~TQuarnLoaderLogAnalysis_Main() {
  // Both hooks captured this window; left in place, they would call into a destroyed object.
  setPasswordPrompt({});
  setAccessProgress({});
  // Closed and deleted by hand while the rest of the window still exists, then nulled so that
  // nothing follows the old pointer.
  if (FullScreen) {
    FullScreen->close();
    delete FullScreen;
    FullScreen = nullptr;
  }
  DbCatalog.clear();
  QueryFields.clear();
  QueryRecordset.clear();
  DdlRecordset.clear();
}

// Places the controls at fixed pixel positions, each relative to its parent. Siblings created
// later lie above earlier ones, and several controls overlap on purpose of that, so the order of
// creation counts.
void TQuarnLoaderLogAnalysis_Main::CreateControls() {
  named(this, "QuarnLoaderLogAnalysis_Main");
  setWindowTitle(QStringLiteral("Quarn Loader Log Analysis"));
  setFont(WindowFont());
  // 817 x 680 outer size: client area inside a usual 4-pixel border and 26-pixel caption.
  move(139, 34);
  // Width 817 - 2 * 4 = 809; height 680 - 26 - 2 * 4 = 646.
  resize(809, 646);

  MainMenu1 = named(menuBar(), "MainMenu1");
  File = named(MainMenu1->addMenu(QStringLiteral("File")), "File");
  auto action = [this](const char* name, const QString& caption) {
    QAction* a = File->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
  };
  BackUpData = action("BackUpData", QStringLiteral("BackUp DB"));
  OpenDB = action("OpenDB", QStringLiteral("Open DB"));
  OpenFileXSL = action("OpenFileXSL", QStringLiteral("Open File(*.XSL)"));
  SaveasXSL = action("SaveasXSL", QStringLiteral("Save as (*.XSL)"));
  Exit = action("Exit", QStringLiteral("Close"));

  auto* client = named(new QWidget(this), "ClientArea");
  setCentralWidget(client);

  GroupBox1 = placed(new QGroupBox(QStringLiteral("검색항목 선택"), client), "GroupBox1", 18, 4, 769, 238);
  GroupBox3 = placed(new QGroupBox(QStringLiteral("DateTime"), GroupBox1), "GroupBox3", 9, 19, 137, 210);
  // The pickers lie over GroupBox3 but are children of GroupBox1, so they must be created after
  // GroupBox3 to appear above it.
  DateTimePicker1 = makeDatePicker(GroupBox1, "DateTimePicker1", 22, 55);
  DateTimePicker2 = makeTimePicker(GroupBox1, "DateTimePicker2", 22, 77);
  // A child of GroupBox3, so its place is counted from there: 84 + 19 = 103 within GroupBox1,
  // between the time picker that ends at 98 and the date picker that starts at 120.
  Label1 = placed(new QLabel(QStringLiteral("∼"), GroupBox3), "Label1", 61, 84, 12, 13);
  DateTimePicker3 = makeDatePicker(GroupBox1, "DateTimePicker3", 22, 120);
  DateTimePicker4 = makeTimePicker(GroupBox1, "DateTimePicker4", 22, 142);
  GETRECIPE = placed(new QPushButton(QStringLiteral("GET RECIPE"), GroupBox3), "GETRECIPE", 20, 168, 97, 25);
  vaSpread2 = placed(new TvaSpread(GroupBox1), "vaSpread2", 147, 24, 128, 183);
  vaSpread2->SetMaxCols(1);
  Edit3 = placed(new QLineEdit(GroupBox1), "Edit3", 146, 208, 129, 21);
  // Takes the focus by mouse click, not by the Tab key; Edit4 and Edit5 keep the default.
  Edit3->setFocusPolicy(Qt::ClickFocus);
  RecipeToLot = placed(new QPushButton(QStringLiteral("▶"), GroupBox1), "RecipeToLot", 280, 116, 24, 25);
  vaSpread3 = placed(new TvaSpread(GroupBox1), "vaSpread3", 309, 24, 146, 183);
  vaSpread3->SetMaxCols(1);
  Edit4 = placed(new QLineEdit(GroupBox1), "Edit4", 309, 208, 146, 21);
  LotToCST = placed(new QPushButton(QStringLiteral("▶"), GroupBox1), "LotToCST", 460, 116, 24, 25);
  vaSpread4 = placed(new TvaSpread(GroupBox1), "vaSpread4", 490, 24, 129, 183);
  vaSpread4->SetMaxCols(1);
  Edit5 = placed(new QLineEdit(GroupBox1), "Edit5", 490, 208, 129, 21);
  Panel1 = placed(new QFrame(GroupBox1), "Panel1", 625, 24, 134, 145);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Label4 = placed(new QLabel(QStringLiteral("EQP - PROCESS"), Panel1), "Label4", 27, 3, 82, 13);
  TreeView1 = placed(new TTreeView(Panel1), "TreeView1", 1, 17, 127, 90);
  // Covers the lower part of Panel1, its sibling. The tree ends at 24 + 17 + 90 = 131, which
  // leaves 5 pixels above the button at 136.
  Search = placed(new QPushButton(QStringLiteral("검색"), GroupBox1), "Search", 654, 136, 75, 25);
  GroupBox2 = placed(new QGroupBox(QStringLiteral("총 건 수"), GroupBox1), "GroupBox2", 625, 173, 134, 56);
  Label3 = placed(new QLabel(QStringLiteral("Wafer:"), GroupBox2), "Label3", 6, 27, 32, 13);
  Label2 = placed(new QLabel(QStringLiteral("0"), GroupBox2), "Label2", 41, 28, 6, 13);
  // The designed width of 6 fits one digit; the label takes the size its text needs in the current
  // font.
  Label2->adjustSize();

  PageControl1 = placed(new QTabWidget(client), "PageControl1", 18, 257, 770, 362);
  // The page is created without a parent because addTab makes the tab widget its owner.
  auto page = [this](const char* name, const QString& caption) {
    auto* w = named(new QWidget(), name);
    PageControl1->addTab(w, caption);
    return w;
  };
  TabSheet1 = page("TabSheet1", QStringLiteral("검색결과"));
  vaSpread1 = placed(new TvaSpread(TabSheet1), "vaSpread1", 0, 0, 650, 334);
  vaSpread1->SetMaxCols(8);
  // Rows of a large result are read as they come into view; when the database fails there, say so
  // (the rows stay empty rather than wrong).
  connect(vaSpread1, &TvaSpread::RowsUnreadable, this, [this](const QString& reason) { dialogs().notice(reason); });
  GroupBox6 = placed(new QGroupBox(QStringLiteral("데이터"), TabSheet1), "GroupBox6", 661, 41, 92, 116);
  Import = placed(new QPushButton(QStringLiteral("Import"), GroupBox6), "Import", 13, 22, 66, 25);
  Export = placed(new QPushButton(QStringLiteral("Export"), GroupBox6), "Export", 13, 48, 66, 25);
  Delete = placed(new QPushButton(QStringLiteral("Delete"), GroupBox6), "Delete", 13, 74, 66, 25);
  TabSheet2 = page("TabSheet2", QStringLiteral("일 별"));
  ChartFX1 = placed(new TChartFX(TabSheet2), "ChartFX1", 0, 0, 762, 334);
  TabSheet3 = page("TabSheet3", QStringLiteral("Recipe별"));
  ChartFX2 = placed(new TChartFX(TabSheet3), "ChartFX2", 0, 0, 762, 334);
  TabSheet4 = page("TabSheet4", QStringLiteral("Lot 별"));
  ChartFX3 = placed(new TChartFX(TabSheet4), "ChartFX3", 0, 0, 762, 334);
  // The doubled ampersand shows as one; a single one would mark a shortcut letter.
  TabSheet5 = page("TabSheet5", QStringLiteral("Recipe && Lot 별"));
  ChartFX4 = placed(new TChartFX(TabSheet5), "ChartFX4", 0, 0, 762, 334);
  // Chosen before WireEvents connects the tab change, so PageControl1Change does not run yet.
  PageControl1->setCurrentWidget(TabSheet1);
  for (TChartFX* chart : {ChartFX1, ChartFX2, ChartFX3, ChartFX4}) chart->SetDialogs(&dialogs_);
  Full_Screen_BT = placed(new QPushButton(QStringLiteral("전체화면"), client), "Full_Screen_BT", 721, 252, 67, 25);
  // The button starts at 252 and reaches over the tab widget, which starts at 257, so it has to
  // stay on top to be seen and clicked.
  Full_Screen_BT->raise();

  OpenDialog1 = FileDialog{FileDialog::Kind::Open, QStringLiteral("OpenDialog1"), QString(),
                           {QStringLiteral("MS Access database (*.mdb)|*.mdb"),
                            QStringLiteral("Data link to a server database (*.udl)|*.udl"),
                            QStringLiteral("Access 2007 database (*.accdb)|*.accdb")},
                           QStringLiteral("mdb"),
                           QString(), true, QString()};
  SaveDialog1 = FileDialog{FileDialog::Kind::Save, QStringLiteral("SaveDialog1"), QString(),
                           {QStringLiteral("MS Office Excel (*.XLS)|*.XLS"),
                            QStringLiteral("MS Office Excel 2007 (*.XLSX)|*.XLSX"),
                            QString::fromLatin1(kAnalysisWorkbookFilter)},
                           QStringLiteral("XLS"), QString(), false, QString()};
  SaveDialog2 = FileDialog{FileDialog::Kind::Save, QStringLiteral("SaveDialog2"), QString(),
                           {QStringLiteral("MS Office Access(*.mdb)|*.mdb")}, QStringLiteral("mdb"),
                           QString(), false, QString()};
  // The backup never replaces a file (its move refuses), so its dialog does not offer to.
  SaveDialog2.overwritePrompt = false;
  OpenDialog2 = FileDialog{FileDialog::Kind::Open, QStringLiteral("OpenDialog2"), QString(),
                           {QStringLiteral("MS Office Excel (*.XLS)|*.XLS"),
                            QStringLiteral("MS Office Excel 2007 (*.XLSX)|*.XLSX")},
                           QStringLiteral("XLS"), QString(), false, QString()};
}

// Connects each control to its handler through guarded. Call it once, after CreateControls: a
// second call would connect the handlers again and run them twice for each event.
void TQuarnLoaderLogAnalysis_Main::WireEvents() {
  // All four pickers share one handler, which is not told which of them changed.
  for (QDateTimeEdit* p : {DateTimePicker1, DateTimePicker2, DateTimePicker3, DateTimePicker4})
    connect(p, &QDateTimeEdit::dateTimeChanged, this, [this] { guarded([this] { Change_DTime(); }); });
  connect(GETRECIPE, &QPushButton::clicked, this, [this] { guarded([this] { GETRECIPEClick(); }); });
  connect(RecipeToLot, &QPushButton::clicked, this, [this] { guarded([this] { RecipeToLotClick(); }); });
  connect(LotToCST, &QPushButton::clicked, this, [this] { guarded([this] { LotToCSTClick(); }); });
  connect(Search, &QPushButton::clicked, this, [this] { guarded([this] { SearchClick(); }); });
  // Single and double clicks on a selection grid reach the same handler, with the grid, the column
  // and the row as they come from the signal.
  auto gridClicks = [this](TvaSpread* grid, void (TQuarnLoaderLogAnalysis_Main::*handler)(TvaSpread*, int, int)) {
    auto call = [this, handler](TvaSpread* g, int c, int r) { guarded([=, this] { (this->*handler)(g, c, r); }); };
    connect(grid, &TvaSpread::On_Click, this, call);
    connect(grid, &TvaSpread::OnDblClick, this, call);
  };
  gridClicks(vaSpread2, &TQuarnLoaderLogAnalysis_Main::RECIPE_Head_Click);
  gridClicks(vaSpread3, &TQuarnLoaderLogAnalysis_Main::Lot_Head_Click);
  gridClicks(vaSpread4, &TQuarnLoaderLogAnalysis_Main::CST_Head_Click);
  // Edit3 and Edit4 act on what is typed, which eventFilter watches; Edit5 has no filter.
  Edit3->installEventFilter(this);
  Edit4->installEventFilter(this);
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { guarded([this] { PageControl1Change(); }); });
  connect(Import, &QPushButton::clicked, this, [this] { guarded([this] { ImportClick(); }); });
  connect(Export, &QPushButton::clicked, this, [this] { guarded([this] { ExportClick(); }); });
  connect(Delete, &QPushButton::clicked, this, [this] { guarded([this] { DeleteClick(); }); });
  connect(Full_Screen_BT, &QPushButton::clicked, this, [this] { guarded([this] { Full_Screen_BTClick(); }); });
  connect(BackUpData, &QAction::triggered, this, [this] { guarded([this] { BackUpDataClick(); }); });
  connect(OpenDB, &QAction::triggered, this, [this] { guarded([this] { OpenDBClick(); }); });
  connect(OpenFileXSL, &QAction::triggered, this, [this] { guarded([this] { OpenFileXSLClick(); }); });
  connect(SaveasXSL, &QAction::triggered, this, [this] { guarded([this] { SaveasXSLClick(); }); });
  connect(Exit, &QAction::triggered, this, [this] { guarded([this] { ExitClick(); }); });
}

bool TQuarnLoaderLogAnalysis_Main::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit3 || watched == Edit4) {
    auto* box = static_cast<QLineEdit*>(watched);
    // Captures the box by value, because the call for composed text runs after this function has
    // returned.
    auto select = [this, box](int key) {
      guarded([=, this] { box == Edit3 ? Recipe_Select(box, key) : LOT_Select(box, key); });
    };
    // While an input method composes, the box holds no finished text: its keys are not typing.
    static const char* const kComposing = "composing";
    if (event->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(event);
      // The native code is preferred and Qt's code is used where the platform gives none. They
      // differ: Enter is 13 as a Windows key code but 16777220 as Qt::Key_Return, so the select
      // handlers must expect either.
      const int key = k->nativeVirtualKey() ? int(k->nativeVirtualKey()) : k->key();
      if (!box->property(kComposing).toBool()) select(key);
    } else if (event->type() == QEvent::InputMethod) {
      // Composed characters arrive without key events: tick once the composition is committed.
      auto* im = static_cast<QInputMethodEvent*>(event);
      // Kept as a property of the box, so Edit3 and Edit4 each have their own state. An empty
      // preedit text means that the composition is over.
      box->setProperty(kComposing, !im->preeditString().isEmpty());
      // The filter sees the event before the box does. The zero timer lets the box take in the
      // committed text first; key 0 stands for no key.
      if (!im->commitString().isEmpty()) QTimer::singleShot(0, this, [select] { select(0); });
    } else if (event->type() == QEvent::FocusOut) {
      // Leaving the box ends the composing state, or a flag left set would make the box ignore
      // later keys.
      box->setProperty(kComposing, false);
    }
  }
  // The watched events are passed on as well, so the boxes still edit text as usual.
  return QMainWindow::eventFilter(watched, event);
}

void TQuarnLoaderLogAnalysis_Main::ExitClick() { close(); }

void TQuarnLoaderLogAnalysis_Main::SetTabVisible(QWidget* page, bool visible) {
  // Tab changes made by the program do not count as the user's.
  const QSignalBlocker block(PageControl1);
  PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
  // FormCreate hides the four chart pages one after another; reacting to TabSheet2 alone calls
  // FollowChartTabs once for that loop instead of four times.
  if (page == TabSheet2) FollowChartTabs(*this, visible);
}

bool TQuarnLoaderLogAnalysis_Main::IsTabVisible(QWidget* page) const {
  return PageControl1->isTabVisible(PageControl1->indexOf(page));
}

// The caption follows the tab widget's rules, so a literal ampersand has to be doubled by the
// caller.
void TQuarnLoaderLogAnalysis_Main::SetTabCaption(QWidget* page, const QString& caption) {
  PageControl1->setTabText(PageControl1->indexOf(page), caption);
}

// Returns the text as it was set, doubled ampersands included, so it can go back into
// SetTabCaption unchanged.
QString TQuarnLoaderLogAnalysis_Main::TabCaption(QWidget* page) const {
  return PageControl1->tabText(PageControl1->indexOf(page));
}

QString TQuarnLoaderLogAnalysis_Main::ShortDateText(const QDate& date) {
  return QLocale::system().toString(date, QLocale::ShortFormat);
}

}  // namespace qll
