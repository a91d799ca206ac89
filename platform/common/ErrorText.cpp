/*
 * Turns exceptions into display text; a message ending in a letter gains a full stop, one ending
 * in ! does not.
 */
#include "platform/common/ErrorText.h"

namespace qll {

QString WithFullStop(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.') && message.back() != QLatin1Char('?'))
    return message + QLatin1Char('.');
  return message;
}

QString ErrorMessage(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace qll
