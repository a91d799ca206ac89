#include "platform/common/SqlText.h"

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

}  // namespace qll
