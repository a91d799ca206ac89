#pragma once
// The equipment list as the tree shows it, read from the user's settings store.
#include <QString>
#include <functional>
#include <vector>

#include "query/Conditions.h"

namespace qll {

// Equipment nodes (level 0) followed by their process nodes (level 1), all ticked, in list order,
// each handed on as soon as it is read: a value that fails (RegistryError) leaves the earlier ones.
void ReadEquipmentList(const std::function<void(const TreeNodeInfo&)>& node);
std::vector<TreeNodeInfo> ReadEquipmentNodes();

// Where the list lives: the INI file, or on Windows the registry key.
QString EquipmentListLocation();

// One entry of the list: an equipment and up to two processes ("*" for none).
struct EquipmentEntry {
  QString equipment, process, process2;
};

// A list for the log's distinct EQP and PROCESS: each equipment with its processes two to an
// entry (an equipment with more gets more entries), one without processes as a whole equipment.
std::vector<EquipmentEntry> ProposeEquipmentList(const QString& dbFile);
// The list as the user reads it before accepting, one entry a line.
QString EquipmentListText(const std::vector<EquipmentEntry>& entries);
// Writes the entries as Equipment1, Equipment2, ...; Error when the store cannot be written.
void WriteEquipmentList(const std::vector<EquipmentEntry>& entries);

}  // namespace qll
