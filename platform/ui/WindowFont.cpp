/*
 * Builds a fresh font on each call, with fallback families tried in order.
 */
#include "platform/ui/WindowFont.h"

#include <QStringList>

namespace qll {

QFont WindowFont() {
  QFont f(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Sans Serif")});
  f.setPixelSize(11);
  return f;
}

}  // namespace qll
