#include "platform/ui/Registry.h"

#include <QSettings>

namespace qll {

TRegistry::TRegistry()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Veltor System"), QStringLiteral("Norvane"))) {}

TRegistry::~TRegistry() = default;

// Keys are looked up by their full path: QSettings' groups do not reliably list the sections of
// an INI file whose names hold a '/' ("[Folder/Equipment1]").
bool TRegistry::OpenKeyReadOnly(const QString& key) {
  CloseKey();
  QString path = key;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString prefix = path + QLatin1Char('/');
  for (const QString& k : settings_->allKeys()) {
    if (k.startsWith(prefix, Qt::CaseInsensitive)) {
      group_ = k.left(prefix.size() - 1);  // as the store spells it
      return true;
    }
  }
  return false;
}

void TRegistry::CloseKey() { group_.clear(); }

QString TRegistry::ReadString(const QString& name) const {
  if (group_.isEmpty()) return QString();
  const QVariant v = settings_->value(group_ + QLatin1Char('/') + name);
  if (!v.isValid()) return QString();
  if (v.typeId() != QMetaType::QString)
    throw RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
  return v.toString();
}

}  // namespace qll
