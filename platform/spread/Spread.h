#pragma once
// TvaSpread: the grid control of the four grids, over a QTableView with a compact model.
#include <QString>
#include <QStringList>
#include <QTableView>
#include <memory>
#include <vector>

#include "platform/common/RowSource.h"
#include "platform/common/TextColumn.h"
#include "platform/workbook/Workbook.h"

namespace qll {

class SpreadModel;

// Cell types and horizontal alignments in the grid's own numbering.
enum SpreadCellType : int { kEditCell = 1, kCheckBoxCell = 10 };
enum SpreadHAlign : int { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

class TvaSpread : public QTableView {
  Q_OBJECT
 public:
  explicit TvaSpread(QWidget* parent = nullptr);
  ~TvaSpread() override;

  // Current cell: Col from 1, Row from 1; Row 0 is the header row, Row -1 the whole column.
  void SetCol(int col);
  int Col() const;
  void SetRow(int row);
  int Row() const;

  void SetMaxRows(int rows);  // 0 empties; larger appends empty rows; smaller drops rows at the end
  int MaxRows() const;
  void SetMaxCols(int cols);
  int MaxCols() const;

  // Properties of the current cell (or, with Row -1, writes to the whole column).
  void SetText(const QString& text);
  QString Text() const;
  void SetValue(const QString& value);  // check-box cells: "1" ticked, "0" not
  QString Value() const;
  void SetTypeCheckText(const QString& caption);
  QString TypeCheckText() const;
  void SetCellType(int type);  // SpreadCellType; kEditCell by default
  int CellType() const;
  void SetTypeHAlign(int align);  // SpreadHAlign; kAlignLeft by default
  int TypeHAlign() const;

  // Rows a filter hides keep their place and their cells; only the view leaves them out. Row from 1.
  void SetRowShown(int row, bool shown);
  bool RowShown(int row) const;
  int ShownRows() const;

  // Blocks selected by the user (or by AddSelection). Whole-row blocks come back with col -1, as
  // the runs of their shown rows while a filter hides some.
  int SelectionCount() const;
  bool IsBlockSelected() const;
  void GetSelection(int index, int& col, int& row, int& col2, int& row2) const;
  void AddSelection(int col, int row, int col2, int row2);  // col -1: whole rows row..row2
  void ClearSelection();

  void DeleteRows(int row, int count);  // later rows move up; MaxRows stays

  // Widths in character units of the grid's font.
  double Get_MaxTextColWidth(int col) const;
  void Set_ColWidth(int col, double width);
  double ColWidth(int col) const;

  // Workbook files.
  short IsExcelFile(const QString& file);
  bool GetExcelSheetList(const QString& file, QStringList& list, int& listCount, const QString& logFile,
                         int& workbookHandle, bool replace);
  bool ImportExcelSheet(int workbookHandle, int sheet);
  // The same, reporting the reading now and then; a false from `progress` cancels and leaves the grid as it was.
  bool ImportExcelSheet(int workbookHandle, int sheet, const workbook::Progress& progress);
  bool ExportToExcel(const QString& file, const QString& sheetName, const QString& logFile);
  // The same, reporting (rows written, rows) now and then; a false from `progress` cancels.
  bool ExportToExcel(const QString& file, const QString& sheetName, const QString& logFile,
                     const workbook::Progress& progress);
  QString LastWorkbookError() const;  // detail of the last failed workbook call, for a second line
  // Cells the last import cut short or left out, one line each; empty when it read every cell.
  QString LastWorkbookNotes() const;

  // Bulk access, same effect as cell-by-cell writes: replaces all data rows with the given
  // columns (column i goes to grid column i + 1; check-box columns take them as captions).
  void LoadColumns(std::vector<TextColumn>&& columns);
  // A result that stays in the database: its rows are read a block at a time as they are shown or
  // read (CellText, CellBytes; those then throw Error when the database fails), a bounded number
  // of blocks kept. Emptying the grid or loading other rows lets it go.
  void AttachRows(std::shared_ptr<RowSource> source, int blockRows = 256, int cacheBlocks = 64);
  bool IsPaged() const;
  RowSource* PagedRows() const;
  std::shared_ptr<RowSource> PagedSource() const;
  // Rows of the result a filter leaves out: hidden rows, and those a filtered paged result does not hold.
  int FilteredOutRows() const;
  // A row of a paged result that another program deleted since the search. Row from 1.
  bool RowGone(int row) const;
  // Reads a cell without moving the current cell (row 0 = header).
  QString CellText(int col, int row) const;
  QByteArrayView CellBytes(int col, int row) const;  // UTF-8 bytes; header row not included
  std::size_t MemoryBytes() const;

 signals:
  void On_Click(qll::TvaSpread* sender, int col, int row);
  void OnDblClick(qll::TvaSpread* sender, int col, int row);
  // Rows of a paged result could not be read for the view (the database failed or was replaced).
  void RowsUnreadable(const QString& message);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncSelection();
  void toggleCheck(const QModelIndex& index);

  struct Impl;
  std::unique_ptr<Impl> d;
  // The reason of the last failed workbook call, and what the last import read other than the
  // workbook holds it: for a second message line after the call's own answer.
  QString lastWorkbookError_;
  QString lastWorkbookNotes_;
};

}  // namespace qll
