/*
 * Turns two ProgIDs into new recordset or catalogue objects, throws AutomationError for other
 * ones, and hands out one factory shared by the whole process.
 */
#include "platform/ado/Automation.h"

#include "platform/ado/Ado.h"

namespace qll {

ObjectFactory::Made AdoObjectFactory::make(const QString& progId) {
  if (progId == QLatin1String("ADODB.Recordset")) return {std::make_shared<AdoRecordset>()};
  if (progId == QLatin1String("ADOX.Catalog")) return {std::make_shared<AdoxCatalog>()};
  throw AutomationError("Invalid class string");
}

ObjectFactory& DefaultObjectFactory() {
  static AdoObjectFactory factory;
  return factory;
}

}  // namespace qll
