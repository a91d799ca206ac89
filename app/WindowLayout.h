#pragma once
// What the main window does beyond its designed controls: the result area grows with the window,
// the window fits the screen, keys run the usual commands, and a status line names the database.
#include <QString>

class QWidget;

namespace qll {

class TQuarnLoaderLogAnalysis_Main;
class TvaSpread;

// The status line's words for the database in use: its file, an Access log with its working copy,
// or the server and database a data link names.
QString DatabaseInUseText(const QString& dbFile);

// The grid's selected cells as tab-separated lines (the current cell when nothing is selected).
QString SelectedCellsText(const TvaSpread& grid);

// Wraps the client area in a scroll area (the window may be smaller than its design on a small
// screen) and lays the result area out whenever the window's size changes.
void InstallWindowLayout(TQuarnLoaderLogAnalysis_Main& window, QWidget* client);

// Ctrl+O, Ctrl+S, Ctrl+Q on the menu; F5 or Enter in the range and the lists run the next step;
// Ctrl+C and Ctrl+A on the grids.
void InstallWindowKeys(TQuarnLoaderLogAnalysis_Main& window);

}  // namespace qll
