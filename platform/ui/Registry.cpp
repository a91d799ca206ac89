#include "platform/ui/Registry.h"

#include <QFile>
#include <QSettings>
#include <algorithm>
#include <optional>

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

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A key of an INI file as QSettings names it: "%XX" and "%UXXXX" decoded, '\' read as '/'.
QString iniKey(QByteArrayView raw) {
  const QString text = QString::fromUtf8(raw.trimmed());
  QString key;
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\')) {
      key += QLatin1Char('/');
      ++i;
      continue;
    }
    const qsizetype digits = i + 1 < text.size() && text[i + 1] == QLatin1Char('U') ? 4 : 2;
    const qsizetype first = i + 1 + (digits == 4 ? 1 : 0);
    bool ok = false;
    const ushort code = c == QLatin1Char('%') && first + digits <= text.size()
                            ? QStringView(text).sliced(first, digits).toUShort(&ok, 16)
                            : 0;
    key += ok ? QChar(code) : c;
    i = ok ? first + digits : i + 1;
  }
  return key;
}

// A value of an INI file as one text, with QSettings' quotes and escapes, where a comma is
// just a comma.
QString iniText(QByteArrayView raw) {
  static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                    {'v', '\v'}, {'"', '"'},   {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
  QByteArray out;
  qsizetype keep = 0;  // trailing blanks before this stay
  bool inQuotes = false, quoted = false;
  qsizetype i = 0;
  auto skipBlanks = [&] {
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  };
  skipBlanks();
  while (i < raw.size()) {
    const char c = raw[i++];
    if (c == '"') {
      inQuotes = !inQuotes;
      quoted = true;
      if (!inQuotes) skipBlanks();
      continue;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i == raw.size()) break;
    const char e = raw[i++];
    const auto named = std::find_if(std::begin(escapes), std::end(escapes), [e](const char* p) { return p[0] == e; });
    if (named != std::end(escapes)) {
      out += (*named)[1];
    } else if (e == 'x' || (e >= '0' && e <= '7')) {
      const int base = e == 'x' ? 16 : 8;
      auto digit = [](char d) {
        return d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : 16;
      };
      char32_t code = e == 'x' ? 0 : char32_t(e - '0');
      for (; i < raw.size() && digit(raw[i]) < base; ++i) code = code * char32_t(base) + char32_t(digit(raw[i]));
      out += QString::fromUcs4(&code, 1).toUtf8();
    } else if (e == '\n' || e == '\r') {
      if (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r') && raw[i] != e) ++i;
    }  // any other escaped character is dropped, as QSettings drops it
    keep = out.size();
  }
  if (!quoted) {
    while (out.size() > keep && (out.back() == ' ' || out.back() == '\t')) out.chop(1);
  }
  QString text = QString::fromUtf8(out);
  if (text.startsWith(QLatin1String("@@"))) text.remove(0, 1);
  return text;
}

// The text of one key of an INI file, read the way QSettings splits the file into lines and
// sections; nothing when the key is not there.
std::optional<QString> iniValueText(const QString& fileName, const QString& key) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray all = file.readAll();
  const qsizetype n = all.size();
  QString section;
  std::optional<QString> found;
  for (qsizetype pos = 0; pos < n;) {
    while (pos < n && isBlank(all[pos])) ++pos;
    if (pos == n) break;
    if (all[pos] == ';') {  // a comment, to the end of its line
      while (pos < n && all[pos] != '\n' && all[pos] != '\r') ++pos;
      continue;
    }
    // A line ends at a line break outside quotes that no backslash escapes, or at a ';' outside quotes.
    const qsizetype start = pos;
    qsizetype i = pos, equals = -1;
    bool inQuotes = false;
    for (; i < n; ++i) {
      const char c = all[i];
      if (c == '=' && !inQuotes && equals < 0) equals = i;
      else if ((c == '\n' || c == '\r' || c == ';') && !inQuotes) break;
      else if (c == '"') inQuotes = !inQuotes;
      else if (c == '\\' && i + 1 < n) {
        ++i;
        if (i + 1 < n && (all[i] == '\n' || all[i] == '\r') && (all[i + 1] == '\n' || all[i + 1] == '\r') &&
            all[i + 1] != all[i])
          ++i;
      }
    }
    const QByteArrayView line = QByteArrayView(all).sliced(start, i - start);
    pos = i;
    if (line.front() == '[') {
      const qsizetype close = line.indexOf(']');
      section = iniKey(line.sliced(1, (close < 0 ? line.size() : close) - 1));
      if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) section.clear();
      continue;
    }
    if (equals < 0) continue;
    const QString name = iniKey(line.first(equals - start));
    if ((section.isEmpty() ? name : section + QLatin1Char('/') + name) == key)
      found = iniText(line.sliced(equals - start + 1));  // the last one counts
  }
  return found;
}
}  // namespace

QString TRegistry::ReadString(const QString& name) const {
  if (group_.isEmpty()) return QString();
  const QString key = group_ + QLatin1Char('/') + name;
  const QVariant v = settings_->value(key);
  if (!v.isValid()) return QString();
#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
  // An unquoted comma makes QSettings read an INI value as a list; the store holds single texts.
  if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
    if (const auto text = iniValueText(settings_->fileName(), key)) return *text;
  }
#endif
  if (v.typeId() != QMetaType::QString)
    throw RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name));
  return v.toString();
}

}  // namespace qll
