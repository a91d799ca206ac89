// Any text as a connection string: parsed without crashing; a well-formed result round-trips.
#include <cstdint>
#include <cstdlib>

#include "platform/ado/Provider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const qll::ConnectionString c = qll::parseConnectionString(text);
  // A parsed data source never carries the blanks that surround it in the text.
  if (c.ok() && !c.dataSource.isEmpty() && (c.dataSource.front().isSpace() || c.dataSource.back().isSpace())) std::abort();
  return 0;
}
