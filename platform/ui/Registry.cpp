#include "platform/ui/Registry.h"

#include <QSettings>

namespace qll {

TRegistry::TRegistry()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Veltor System"), QStringLiteral("Norvane"))) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKeyReadOnly(const QString& key) {
  CloseKey();
  QString path = key;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString parent = slash < 0 ? QString() : path.left(slash);
  const QString leaf = slash < 0 ? path : path.mid(slash + 1);
  settings_->beginGroup(parent);
  const bool exists = settings_->childGroups().contains(leaf);
  settings_->endGroup();
  if (!exists) return false;
  group_ = path;
  settings_->beginGroup(group_);
  return true;
}

void TRegistry::CloseKey() {
  if (group_.isEmpty()) return;
  settings_->endGroup();
  group_.clear();
}

QString TRegistry::ReadString(const QString& name) const {
  const QVariant v = settings_->value(name);
  if (!v.isValid()) return QString();
  if (v.typeId() != QMetaType::QString)
    throw RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
  return v.toString();
}

}  // namespace qll
