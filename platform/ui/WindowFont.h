#pragma once
#include <QFont>

namespace qll {

// The font of the program's windows: the classic dialog face at 11 pixels, with the Korean
// captions drawn by a CJK face where the classic one is missing.
QFont WindowFont();

}  // namespace qll
