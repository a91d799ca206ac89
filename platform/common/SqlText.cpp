/*
 * Doubles the enclosing quote inside a text, so it's becomes 'it''s'; SqlName skips the quotes for
 * plain names.
 */
#include "platform/common/SqlText.h"

#include <algorithm>

namespace qll {

namespace {
QString enclosed(const QString& text, QChar quote) {
  QString q = text;
  q.replace(quote, QString(2, quote));
  return quote + q + quote;
}
}  // namespace

QString SqlLiteral(const QString& value) { return enclosed(value, u'\''); }

QString SqlIdentifier(const QString& name) { return enclosed(name, u'"'); }

QString SqlName(const QString& name) {
  // isLetterOrNumber also accepts letters beyond ASCII, hence the bound of 128.
  const auto plainChar = [](QChar c) { return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_'; };
  const bool plain = !name.isEmpty() && !name.front().isDigit() && std::all_of(name.begin(), name.end(), plainChar);
  return plain ? name : SqlIdentifier(name);
}

}  // namespace qll
