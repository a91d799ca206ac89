/*
 * Reads, proposes and stores the numbered equipment entries from which the window builds its tree.
 * Reading goes through TRegistry and hands nodes on one by one; writing goes through QSettings,
 * using the same Folder/EquipmentN names. A proposal is made from the log's own rows and touches
 * the store when WriteEquipmentList is called.
 */
#include "app/EquipmentList.h"

#include <QSettings>
#include <algorithm>
#include <map>

#include "platform/ado/Ado.h"
#include "platform/ado/Provider.h"
#include "platform/common/Error.h"
#include "platform/ui/Registry.h"

namespace qll {

void ReadEquipmentList(const std::function<void(const TreeNodeInfo&)>& node) {
  TRegistry reg;
  bool hasEquipment = false;
  // The numbers must run without a gap: with Equipment1, Equipment2 and Equipment4 present,
  // reading ends after the second.
  for (int n = 1;; ++n) {
    if (!reg.OpenKeyReadOnly(QStringLiteral("Folder\\Equipment%1").arg(n))) break;
    const QString id = reg.ReadString(QStringLiteral("EquipID"));
    // An entry without an EquipID adds its processes to the last equipment named before it.
    if (!id.isEmpty()) {
      node({id, 0, true});
      hasEquipment = true;
    }
    for (const char* value : {"ProcessNO", "ProcessNO2"}) {
      const QString process = reg.ReadString(QLatin1String(value));
      if (process == QLatin1String("*") || process.isEmpty()) continue;
      // A first key without an equipment has nothing to hang its processes on: they are left out.
      if (!hasEquipment) continue;
      node({process, 1, true});
    }
    reg.CloseKey();
  }
}

// When a read throws, the nodes collected so far are lost with the vector, so the caller gets a
// whole list or an error.
std::vector<TreeNodeInfo> ReadEquipmentNodes() {
  std::vector<TreeNodeInfo> nodes;
  ReadEquipmentList([&](const TreeNodeInfo& n) { nodes.push_back(n); });
  return nodes;
}

namespace {
std::unique_ptr<QSettings> equipmentStore() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltor System"),
                                     QStringLiteral("Norvane"));
}
}  // namespace

QString EquipmentListLocation() {
#ifdef Q_OS_WIN
  // Written out by hand, so it has to be changed together with the names in equipmentStore.
  return QStringLiteral("HKEY_CURRENT_USER\\Software\\Veltor System\\Norvane\\Folder");
#else
  return equipmentStore()->fileName();
#endif
}

std::vector<EquipmentEntry> ProposeEquipmentList(const QString& dbFile) {
  RowSet rows;
  openConnection(StatementConnectionString(dbFile))
      ->run(QStringLiteral("SELECT DISTINCT EQP, PROCESS FROM LD_MAIN WHERE EQP IS NOT NULL AND EQP <> ''"), rows);
  std::map<QByteArray, std::vector<QString>> processes;  // in byte order, as the lists are
  for (std::size_t r = 0; r < rows.rowCount(); ++r) {
    // Looking up the equipment creates its entry even when the process is then skipped, which
    // keeps equipments without processes in the proposal.
    auto& list = processes[rows.columns[0].bytes(r).toByteArray()];
    const QString p = rows.columns[1].text(r);
    // An empty process or "*" cannot be written as one: "*" means none.
    if (!p.isEmpty() && p != QLatin1String("*")) list.push_back(p);
  }
  std::vector<EquipmentEntry> out;
  for (auto& [eqp, list] : processes) {
    // Compared as UTF-8, because QString's own order differs from byte order for characters
    // outside the basic plane. std::unique needs the sorted order, as it drops neighbours only.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    list.erase(std::unique(list.begin(), list.end()), list.end());
    const QString e = QString::fromUtf8(eqp);
    if (list.empty()) out.push_back({e, QStringLiteral("*"), QStringLiteral("*")});
    // Three processes A, B and C become the entries (A, B) and (C, *).
    for (std::size_t i = 0; i < list.size(); i += 2)
      out.push_back({e, list[i], i + 1 < list.size() ? list[i + 1] : QStringLiteral("*")});
  }
  return out;
}

QString EquipmentListText(const std::vector<EquipmentEntry>& entries) {
  QStringList lines;
  for (std::size_t i = 0; i < entries.size(); ++i)
    lines << QStringLiteral("Equipment%1: %2  (%3, %4)")
                 .arg(i + 1)
                 .arg(entries[i].equipment, entries[i].process, entries[i].process2);
  return lines.join(QLatin1Char('\n'));
}

void WriteEquipmentList(const std::vector<EquipmentEntry>& entries) {
  const auto store = equipmentStore();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    store->beginGroup(QStringLiteral("Folder/Equipment%1").arg(i + 1));
    store->setValue(QStringLiteral("EquipID"), entries[i].equipment);
    store->setValue(QStringLiteral("ProcessNO"), entries[i].process);
    store->setValue(QStringLiteral("ProcessNO2"), entries[i].process2);
    store->endGroup();
  }
  // QSettings may delay its writing; sync forces it now, so that status can report a failure.
  store->sync();
  if (store->status() != QSettings::NoError)
    throw Error(QStringLiteral("The equipment list could not be written to %1.").arg(EquipmentListLocation()));
}

}  // namespace qll
