// A Qt generic plugin for the person's run where no accessibility bus reaches the program (Windows
// under Wine): loaded with "-plugin qllprobe:FILE", it writes the program's accessible tree, as
// Qt gives it to screen readers, to FILE a few times a second. The run reads the controls' names,
// places and states from it and drives them with real input events, as it does through AT-SPI.
#include <QAccessible>
#include <QApplication>
#include <QGenericPlugin>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace {

// Role names as AT-SPI spells them, for the roles the run looks at.
QString roleName(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Table: return QStringLiteral("table");
    case QAccessible::Tree: return QStringLiteral("tree");
    case QAccessible::List: return QStringLiteral("list");
    case QAccessible::PageTabList: return QStringLiteral("page tab list");
    case QAccessible::PageTab: return QStringLiteral("page tab");
    case QAccessible::Window: return QStringLiteral("frame");
    case QAccessible::Dialog: return QStringLiteral("dialog");
    case QAccessible::PushButton: return QStringLiteral("push button");
    case QAccessible::StaticText: return QStringLiteral("label");
    default: return QString::number(int(role));
  }
}

QJsonObject node(QAccessibleInterface* a, int depth) {
  QJsonObject o;
  const QAccessible::State state = a->state();
  const QRect r = a->rect();
  o[QStringLiteral("name")] = a->text(QAccessible::Name);
  o[QStringLiteral("description")] = a->text(QAccessible::Description);
  o[QStringLiteral("value")] = a->text(QAccessible::Value);
  o[QStringLiteral("role")] = roleName(a->role());
  o[QStringLiteral("showing")] = !state.invisible;
  o[QStringLiteral("enabled")] = !state.disabled;
  o[QStringLiteral("extents")] = QJsonArray{r.x(), r.y(), r.width(), r.height()};
  if (QAccessibleTableInterface* table = a->tableInterface()) o[QStringLiteral("rows")] = table->rowCount();
  const QAccessible::Role role = a->role();
  // Tables, trees and lists would give every cell; their size is enough.
  if (role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::List || depth > 40) return o;
  QJsonArray children;
  for (int i = 0; i < a->childCount(); ++i)
    if (QAccessibleInterface* c = a->child(i)) children.append(node(c, depth + 1));
  o[QStringLiteral("children")] = children;
  return o;
}

class Probe : public QObject {
 public:
  explicit Probe(const QString& file) : file_(file) {
    connect(&timer_, &QTimer::timeout, this, &Probe::write);
    timer_.start(150);
  }

 private:
  void write() {
    QJsonArray windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) windows.append(node(a, 0));
    }
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("windows"), windows}}).toJson(QJsonDocument::Compact));
    out.commit();
  }

  QString file_;
  QTimer timer_;
};

}  // namespace

class AccessibleProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "AccessibleProbe.json")
 public:
  QObject* create(const QString& key, const QString& file) override {
    if (key.compare(QLatin1String("qllprobe"), Qt::CaseInsensitive) != 0 || file.isEmpty()) return nullptr;
    return new Probe(file);
  }
};

#include "AccessibleProbe.moc"
