#pragma once
// Read-only access to the user's settings store: the registry on Windows, an INI file elsewhere
// ($XDG_CONFIG_HOME/Veltor System/Norvane.conf).
#include <QString>
#include <memory>

#include "platform/common/Error.h"

class QSettings;

namespace qll {

class RegistryError : public Error {
 public:
  using Error::Error;
};

class TRegistry {
 public:
  TRegistry();  // organisation "Veltor System", application "Norvane", current user
  ~TRegistry();
  // Opens "Folder\Equipment1"-style keys below the application's root; false when missing.
  bool OpenKeyReadOnly(const QString& key);
  void CloseKey();
  // A missing value reads as the empty text; a value that is not text raises RegistryError.
  QString ReadString(const QString& name) const;

 private:
  std::unique_ptr<QSettings> settings_;
  QString group_;
};

}  // namespace qll
