#include "platform/ado/Automation.h"

#include <QHash>
#include <QMutex>

#include "platform/ado/Ado.h"

namespace qll {
namespace {
struct FaultEntry {
  ObjectFactory::Fault fault = ObjectFactory::Fault::None;
  QString message;
};
QHash<QString, FaultEntry>& faults() {
  static QHash<QString, FaultEntry> f;
  return f;
}
}  // namespace

void ObjectFactory::setFault(const QString& progId, Fault fault, const QString& message) {
  faults()[progId] = FaultEntry{fault, message};
}

void ObjectFactory::clearFaults() { faults().clear(); }

ObjectFactory::Fault ObjectFactory::faultFor(const QString& progId) {
  auto it = faults().constFind(progId);
  return it == faults().constEnd() ? Fault::None : it->fault;
}

QString ObjectFactory::faultMessage(const QString& progId) {
  auto it = faults().constFind(progId);
  if (it != faults().constEnd() && !it->message.isEmpty()) return it->message;
  return QStringLiteral("Invalid class string");
}

std::shared_ptr<void> ObjectFactory::makeObject(const QString& progId) {
  if (progId == QLatin1String("ADODB.Recordset")) return std::make_shared<AdoRecordset>();
  if (progId == QLatin1String("ADOX.Catalog")) return std::make_shared<AdoxCatalog>();
  throw AutomationError("Invalid class string");
}

}  // namespace qll
