// Any text as a statement: translated without crashing; a refused statement yields no SQL.
#include <cstdint>
#include <cstdlib>

#include "platform/ado/JetDialect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  for (const qll::SqlEngine engine : {qll::SqlEngine::SQLite, qll::SqlEngine::PostgreSQL}) {
    const qll::JetTranslation t = qll::translateJetSql(text, engine);
    if (!t.error.isEmpty() && !t.sql.isEmpty()) std::abort();
  }
  qll::unquotedNameSpellings(text);
  qll::textLengthRuleMessage(text);
  return 0;
}
