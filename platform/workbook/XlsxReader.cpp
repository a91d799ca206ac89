// .xlsx through libzip and QXmlStreamReader, streamed: the sheet's XML is never held whole.
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>
#include <charconv>
#include <memory>
#include <zip.h>

#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookInternal.h"

namespace qll::workbook::detail {

QString readCancelledText() { return QStringLiteral("The workbook was not read: cancelled."); }

namespace {

// Bounds for hostile archives: what the parts may unpack to, alone and together, and how well
// a large part may compress before it counts as a zip bomb.
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t(1) << 30;
constexpr zip_uint64_t kMaxTotalBytes = zip_uint64_t(1) << 30;
constexpr zip_uint64_t kRatioCheckFrom = zip_uint64_t(16) << 20;
constexpr zip_uint64_t kMaxRatio = 200;

QString mib(zip_uint64_t bytes) {
  return QLocale(QLocale::English).toString(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
}

class Archive {
 public:
  ~Archive() {
    if (z_) zip_discard(z_);
  }

  bool open(const QString& path, QString* error) {
    int err = 0;
    z_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z_) {
      fail(error, QStringLiteral("The file is a damaged zip archive or cannot be opened."));
      return false;
    }
    return true;
  }

  // The entry of that part name (case-insensitive, as package part names are); -1 when there
  // is none, -2 when two entries carry it: readers disagree on which one counts, so neither does.
  zip_int64_t locate(const QString& name) const {
    const QByteArray wanted = name.toUtf8();
    zip_int64_t found = -1;
    const zip_int64_t n = zip_get_num_entries(z_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* entry = zip_get_name(z_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
      if (!entry || qstrnicmp(entry, wanted.constData(), wanted.size() + 1) != 0) continue;
      if (found >= 0) return -2;
      found = i;
    }
    return found;
  }

  // Opens a part after checking what it would unpack to; `size` gets the declared size.
  zip_file_t* openPart(zip_int64_t index, const QString& name, zip_uint64_t& size, QString* error) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      fail(error, QStringLiteral("The workbook part %1 cannot be read.").arg(name));
      return nullptr;
    }
    size = st.size;
    if (st.size > kMaxPartBytes || total_ + st.size > kMaxTotalBytes) {
      fail(error, QStringLiteral("The workbook is too large to read: %1 would unpack to %2.").arg(name, mib(st.size)));
      return nullptr;
    }
    if (st.size >= kRatioCheckFrom && (st.valid & ZIP_STAT_COMP_SIZE) &&
        (st.comp_size == 0 || st.size / st.comp_size > kMaxRatio)) {
      fail(error, QStringLiteral("The workbook looks like a zip bomb: %1 would unpack to %2 from %3 bytes.")
                      .arg(name, mib(st.size))
                      .arg(st.comp_size));
      return nullptr;
    }
    total_ += st.size;
    zip_file_t* f = zip_fopen_index(z_, zip_uint64_t(index), 0);
    if (!f) fail(error, QStringLiteral("The workbook part %1 cannot be unpacked (%2).").arg(name, QString::fromUtf8(zip_strerror(z_))));
    return f;
  }

 private:
  zip_t* z_ = nullptr;
  zip_uint64_t total_ = 0;
};

// A part as a sequential device, so the XML reader pulls it in chunks. It refuses to deliver
// more than the part declared, whatever the compressed data says.
class PartDevice : public QIODevice {
 public:
  PartDevice(zip_file_t* f, zip_uint64_t limit) : f_(f), limit_(limit) { QIODevice::open(QIODevice::ReadOnly); }
  ~PartDevice() override {
    if (f_) zip_fclose(f_);
  }
  bool isSequential() const override { return true; }
  zip_uint64_t unpacked() const { return read_; }
  zip_uint64_t declaredSize() const { return limit_; }
  bool overrun() const { return overrun_; }
  bool broken() const { return broken_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (broken_ || overrun_) return -1;
    const zip_int64_t n = zip_fread(f_, data, zip_uint64_t(maxSize));
    if (n < 0) {
      broken_ = true;
      return -1;
    }
    read_ += zip_uint64_t(n);
    if (read_ > limit_) {
      overrun_ = true;
      return -1;
    }
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  zip_file_t* f_;
  zip_uint64_t limit_;
  zip_uint64_t read_ = 0;
  bool overrun_ = false;
  bool broken_ = false;
};

// An open part with its XML reader, past the prolog: `root` is the local name of its root element.
struct Part {
  std::unique_ptr<PartDevice> device;
  std::unique_ptr<QXmlStreamReader> xml;
  QString name;
  QString root;
  QString rootNamespace;

  // The reason the parse stopped, when it failed.
  QString failure() const {
    if (device->overrun()) return QStringLiteral("The workbook part %1 unpacks to more than it declares.").arg(name);
    if (device->broken()) return QStringLiteral("The workbook part %1 is damaged or incomplete.").arg(name);
    return QStringLiteral("The workbook part %1 is not well-formed XML (line %2: %3).")
        .arg(name)
        .arg(xml->lineNumber())
        .arg(xml->errorString());
  }
};

bool openPart(Archive& zip, const QString& name, Part& part, QString* error, bool* missing = nullptr) {
  const zip_int64_t index = zip.locate(name);
  if (index == -2) {
    fail(error, QStringLiteral("The workbook holds two parts named %1; it is damaged or forged.").arg(name));
    return false;
  }
  if (index < 0) {
    if (missing) {
      *missing = true;
      return false;
    }
    fail(error, QStringLiteral("The workbook has no part %1.").arg(name));
    return false;
  }
  zip_uint64_t size = 0;
  zip_file_t* f = zip.openPart(index, name, size, error);
  if (!f) return false;
  part.name = name;
  part.device = std::make_unique<PartDevice>(f, size);
  part.xml = std::make_unique<QXmlStreamReader>(part.device.get());
  QXmlStreamReader& x = *part.xml;
  while (!x.atEnd()) {
    const auto token = x.readNext();
    // Package parts never declare a document type. Its entities are what hostile files use to
    // make a few bytes expand into millions of references (slow even when they expand to nothing).
    if (token == QXmlStreamReader::DTD) {
      fail(error, QStringLiteral("The workbook part %1 declares a document type, which workbooks never do; "
                                 "the file is damaged or forged.").arg(name));
      return false;
    }
    if (token == QXmlStreamReader::StartElement) {
      part.root = x.name().toString();
      part.rootNamespace = x.namespaceUri().toString();
      return true;
    }
  }
  fail(error, part.failure());
  return false;
}

// "_x000D_" and the like: characters that XML cannot carry as they are.
QString decodeEscapes(QString s) {
  if (!s.contains(QLatin1String("_x"))) return s;
  QString out;
  out.reserve(s.size());
  const auto hex = [](QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return int(u - '0');
    if (u >= 'a' && u <= 'f') return int(u - 'a' + 10);
    if (u >= 'A' && u <= 'F') return int(u - 'A' + 10);
    return -1;
  };
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
      int v = 0;
      bool ok = true;
      for (int k = 2; k < 6 && ok; ++k) {
        const int h = hex(s[i + k]);
        ok = h >= 0;
        v = v * 16 + h;
      }
      if (ok) {
        out += QChar(char16_t(v));
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Text of a string item (<si> or <is>): its <t> and runs' <t>, phonetic runs left out.
QString stringItem(QXmlStreamReader& x) {
  QString text;
  int depth = 1;
  while (depth > 0 && !x.atEnd()) {
    const auto token = x.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (x.name() == u"t") {
        text += x.readElementText(QXmlStreamReader::IncludeChildElements);
      } else if (x.name() == u"rPh" || x.name() == u"phoneticPr") {
        x.skipCurrentElement();
      } else {
        ++depth;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return decodeEscapes(text);
}

// The first attribute of that local name in a namespace (r:id, whatever the prefix).
QStringView namespacedAttribute(const QXmlStreamReader& x, QStringView local) {
  for (const QXmlStreamAttribute& a : x.attributes())
    if (a.name() == local && !a.namespaceUri().isEmpty()) return a.value();
  return {};
}

struct Relationship {
  QString type;
  QString target;  // resolved to a part name
};
using Relationships = QHash<QString, Relationship>;

// The folder of a part ("xl" for "xl/workbook.xml", empty at the package root).
QString folderOf(const QString& part) {
  const qsizetype slash = part.lastIndexOf(u'/');
  return slash < 0 ? QString() : part.left(slash);
}

// A Target relative to the folder of the part that names it, or absolute from the package root.
QString resolveTarget(const QString& folder, const QString& target) {
  const QString t = QUrl::fromPercentEncoding(target.toUtf8());
  QStringList parts = t.startsWith(u'/') || folder.isEmpty() ? QStringList() : folder.split(u'/', Qt::SkipEmptyParts);
  for (const QString& seg : t.split(u'/', Qt::SkipEmptyParts)) {
    if (seg == u".") continue;
    if (seg == u"..") {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << seg;
  }
  return parts.join(u'/');
}

// The relationships of a part (of the package itself for an empty name); none when the
// package has no relationship part for it.
bool readRelationships(Archive& zip, const QString& source, Relationships& rels, QString* error) {
  const QString folder = folderOf(source);
  const QString name = (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") +
                       source.mid(folder.isEmpty() ? 0 : folder.size() + 1) + QStringLiteral(".rels");
  Part p;
  bool missing = false;
  if (!openPart(zip, name, p, error, &missing)) return missing;
  QXmlStreamReader& x = *p.xml;
  while (!x.atEnd()) {
    if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"Relationship") {
      const QXmlStreamAttributes a = x.attributes();
      if (a.value(QLatin1String("TargetMode")) == u"External") continue;
      rels.insert(a.value(QLatin1String("Id")).toString(),
                  {a.value(QLatin1String("Type")).toString(),
                   resolveTarget(folder, a.value(QLatin1String("Target")).toString())});
      if (rels.size() > 100000) break;  // no workbook has that many; stop reading a hostile list
    }
  }
  if (x.hasError()) {
    fail(error, p.failure());
    return false;
  }
  return true;
}

// By the last segment of the type, so both the transitional and the strict namespaces match.
QString partOfType(const Relationships& rels, QStringView typeSuffix) {
  for (const Relationship& r : rels)
    if (r.type.endsWith(typeSuffix)) return r.target;
  return {};
}

struct SheetRef {
  QString name;
  QString part;
};

// What the workbook part says: its worksheets in workbook order (chart and dialog sheets hold
// no cells and are left out, as .xls readers leave them out) and its date system.
struct WorkbookInfo {
  QString part;
  Relationships rels;
  std::vector<SheetRef> sheets;
  bool date1904 = false;
};

bool isTrue(QStringView v) { return v == u"1" || v == u"true"; }

// The package relationships name the workbook part; older writers leave them out.
// Damaged package relationships count as missing: the workbook part is then looked for where
// writers put it.
QString findWorkbookPart(Archive& zip) {
  Relationships root;
  QString part;
  if (readRelationships(zip, QString(), root, nullptr)) part = partOfType(root, u"/officeDocument");
  return part.isEmpty() ? QStringLiteral("xl/workbook.xml") : part;
}

bool readWorkbookPart(Archive& zip, WorkbookInfo& wb, QString* error) {
  wb.part = findWorkbookPart(zip);
  if (!readRelationships(zip, wb.part, wb.rels, error)) return false;

  Part p;
  if (!openPart(zip, wb.part, p, error)) return false;
  if (p.root != u"workbook") {
    fail(error, QStringLiteral("The file is not an Excel workbook: its main part is a %1.").arg(p.root));
    return false;
  }
  QXmlStreamReader& x = *p.xml;
  int position = 0;
  while (!x.atEnd()) {
    // Extensions carry elements of the same names in their own namespaces.
    if (x.readNext() != QXmlStreamReader::StartElement || x.namespaceUri() != p.rootNamespace) continue;
    if (x.name() == u"workbookPr") {
      wb.date1904 = isTrue(x.attributes().value(QLatin1String("date1904")));
    } else if (x.name() == u"sheet") {
      ++position;
      const QString relId = namespacedAttribute(x, u"id").toString();
      const auto rel = wb.rels.constFind(relId);
      if (rel != wb.rels.cend() && !rel->type.endsWith(u"/worksheet")) continue;
      // Without its relationship, the part name writers conventionally give it.
      const QString part = rel != wb.rels.cend()
                               ? rel->target
                               : resolveTarget(folderOf(wb.part), QStringLiteral("worksheets/sheet%1.xml").arg(position));
      wb.sheets.push_back({x.attributes().value(QLatin1String("name")).toString(), part});
      if (wb.sheets.size() > 100000) break;
    }
  }
  if (x.hasError()) {
    fail(error, p.failure());
    return false;
  }
  return true;
}

// How each cell format (the s attribute of a cell) shows numbers: dates, times or plain.
bool readStyles(Archive& zip, const QString& name, std::vector<NumberKind>& kinds, QString* error) {
  Part p;
  bool missing = false;
  if (name.isEmpty() || !openPart(zip, name, p, error, &missing)) return name.isEmpty() || missing;
  QHash<int, NumberKind> custom;
  std::vector<int> formatIds;
  QXmlStreamReader& x = *p.xml;
  bool inCellFormats = false;
  constexpr std::size_t kMaxFormats = 1 << 20;  // Excel holds 64,000 cell formats
  while (!x.atEnd()) {
    const auto token = x.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (x.name() == u"numFmt" && custom.size() < qsizetype(kMaxFormats)) {
        const QXmlStreamAttributes a = x.attributes();
        bool ok = false;
        const int id = a.value(QLatin1String("numFmtId")).toInt(&ok);
        if (ok) custom.insert(id, numberKindOfCode(a.value(QLatin1String("formatCode"))));
      } else if (x.name() == u"cellXfs") {
        inCellFormats = true;
      } else if (x.name() == u"xf" && inCellFormats && formatIds.size() < kMaxFormats) {
        formatIds.push_back(x.attributes().value(QLatin1String("numFmtId")).toInt());
        x.skipCurrentElement();
      }
    } else if (token == QXmlStreamReader::EndElement && x.name() == u"cellXfs") {
      inCellFormats = false;
    }
  }
  if (x.hasError()) {
    fail(error, p.failure());
    return false;
  }
  kinds.reserve(formatIds.size());
  for (int id : formatIds) kinds.push_back(custom.value(id, builtinNumberKind(id)));
  return true;
}

bool readSharedStrings(Archive& zip, const QString& name, TextColumn& strings, QString* error) {
  Part p;
  bool missing = false;
  if (!openPart(zip, name, p, error, &missing)) return missing;  // a workbook without texts has none
  QXmlStreamReader& x = *p.xml;
  while (!x.atEnd()) {
    if (x.readNext() == QXmlStreamReader::StartElement && x.name() == u"si") {
      strings.append(stringItem(x));
      if (strings.byteSize() > SheetBuilder::kMaxTextBytes || strings.size() > SheetBuilder::kMaxCells) {
        fail(error, QStringLiteral("The workbook's text table is too large to load."));
        return false;
      }
    }
  }
  if (x.hasError()) {
    fail(error, p.failure());
    return false;
  }
  return true;
}

// "B12" -> 1; false when the reference holds no column letters or too many.
bool columnOf(QStringView ref, std::size_t& col) {
  std::size_t c = 0;
  qsizetype i = 0;
  for (; i < ref.size(); ++i) {
    const char16_t u = ref[i].unicode();
    int letter;
    if (u >= 'A' && u <= 'Z')
      letter = u - 'A';
    else if (u >= 'a' && u <= 'z')
      letter = u - 'a';
    else
      break;
    if (i >= 3) return false;
    c = c * 26 + std::size_t(letter) + 1;
  }
  if (i == 0) return false;
  col = c - 1;
  return true;
}

bool rowOf(QStringView r, std::size_t& row) {
  bool ok = false;
  const qulonglong n = r.toULongLong(&ok);
  if (!ok || n == 0) return false;
  row = std::size_t(n - 1);
  return true;
}

class SheetReader {
 public:
  SheetReader(QXmlStreamReader& x, const TextColumn& strings, const std::vector<NumberKind>& kinds, bool date1904,
              SheetBuilder& b)
      : x_(x), strings_(strings), kinds_(kinds), date1904_(date1904), b_(b) {}
  void reportTo(const Progress* progress, const PartDevice* device) {
    progress_ = progress;
    device_ = device;
  }

  // False with `error` set for a content problem; XML errors are left to the caller.
  bool run(QString* error) {
    bool inRow = false;
    bool anyRow = false;
    std::size_t row = 0;
    std::size_t col = 0;
    bool anyCell = false;
    while (!x_.atEnd()) {
      const auto token = x_.readNext();
      if (token == QXmlStreamReader::StartElement) {
        if (x_.name() == u"row") {
          const QStringView r = x_.attributes().value(QLatin1String("r"));
          std::size_t next = anyRow ? row + 1 : 0;
          if (!r.isEmpty() && !rowOf(r, next)) return bad(error, QStringLiteral("a row number \"%1\"").arg(r));
          row = next;
          anyRow = inRow = true;
          anyCell = false;
          if (!b_.beginRow(row, error)) return false;
          if (progress_ && ++rowsRead_ % kProgressRows == 0 &&
              !(*progress_)(device_->unpacked(), device_->declaredSize())) {
            fail(error, readCancelledText());
            return false;
          }
        } else if (x_.name() == u"c") {
          if (!inRow) return bad(error, QStringLiteral("a cell outside any row"));
          const QXmlStreamAttributes a = x_.attributes();
          const QStringView ref = a.value(QLatin1String("r"));
          std::size_t next = anyCell ? col + 1 : 0;
          if (!ref.isEmpty() && !columnOf(ref, next)) return bad(error, QStringLiteral("a cell reference \"%1\"").arg(ref));
          col = next;
          anyCell = true;
          if (!cell(typeOf(a.value(QLatin1String("t"))), kindOf(a.value(QLatin1String("s"))), col, error)) return false;
        } else if (x_.name() == u"sheetData" || x_.name() == u"worksheet") {
          // containers of the rows
        } else {
          x_.skipCurrentElement();  // columns, merges, formats: not needed for the texts
        }
      } else if (token == QXmlStreamReader::EndElement) {
        if (x_.name() == u"row") inRow = false;
        if (x_.name() == u"sheetData") return true;  // nothing after the rows is needed
      }
    }
    return !x_.hasError();
  }

 private:
  bool bad(QString* error, const QString& what) {
    fail(error, QStringLiteral("The sheet holds %1 that cannot be read.").arg(what));
    return false;
  }

  enum class Type { Number, Shared, Inline, Bool, Date, Text };

  static Type typeOf(QStringView t) {
    if (t.isEmpty() || t == u"n") return Type::Number;
    if (t == u"s") return Type::Shared;
    if (t == u"inlineStr") return Type::Inline;
    if (t == u"b") return Type::Bool;
    if (t == u"d") return Type::Date;
    return Type::Text;  // str, and e: the error as Excel writes it (#N/A, #DIV/0!, ...)
  }

  NumberKind kindOf(QStringView style) const {
    bool ok = false;
    const qulonglong i = style.isEmpty() ? 0 : style.toULongLong(&ok);
    return (ok || style.isEmpty()) && i < kinds_.size() ? kinds_[std::size_t(i)] : NumberKind::Plain;
  }

  bool cell(Type type, NumberKind kind, std::size_t col, QString* error) {
    QString value;
    QString inlineText;
    bool hasInline = false;
    while (!x_.atEnd()) {
      const auto token = x_.readNext();
      if (token == QXmlStreamReader::StartElement) {
        if (x_.name() == u"v") {
          value = x_.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (x_.name() == u"is") {
          inlineText += stringItem(x_);
          hasInline = true;
        } else {
          x_.skipCurrentElement();  // the formula: its last result is in <v>
        }
      } else if (token == QXmlStreamReader::EndElement) {
        break;  // </c>
      }
    }
    if (x_.hasError()) return false;

    const QStringView v = QStringView(value).trimmed();
    switch (type) {
      case Type::Shared: {
        if (v.isEmpty()) return b_.cell(col, {}, error);
        bool ok = false;
        const qulonglong i = v.toULongLong(&ok);
        if (!ok || i >= strings_.size()) return bad(error, QStringLiteral("a reference to a missing shared text (%1)").arg(v));
        return b_.cell(col, strings_.bytes(std::size_t(i)), error);
      }
      case Type::Inline:
        return b_.cell(col, (hasInline ? inlineText : value).toUtf8(), error);
      case Type::Bool:
        return b_.cell(col, v == u"1" ? QByteArray("TRUE") : v == u"0" ? QByteArray("FALSE") : v.toUtf8(), error);
      case Type::Text:
        return b_.cell(col, value.toUtf8(), error);
      case Type::Date:
        return b_.cell(col, isoDateCellText(v, kind).toUtf8(), error);
      case Type::Number:
        break;
    }
    // Digits are ASCII: parse them from a stack buffer, no allocation per cell.
    char digits[64];
    qsizetype n = 0;
    for (; n < v.size() && n < qsizetype(sizeof digits) && v[n].unicode() < 128; ++n) digits[n] = char(v[n].unicode());
    if (n > 0 && n == v.size()) {
      double d = 0;
      const auto r = std::from_chars(digits, digits + n, d);
      if (r.ec == std::errc() && r.ptr == digits + n) {
        if (kind != NumberKind::Plain) return b_.cell(col, numberCellText(d, kind, date1904_).toUtf8(), error);
        char buf[64];
        return b_.cell(col, QByteArrayView(buf, formatNumber(d, buf, sizeof buf)), error);
      }
    }
    return b_.cell(col, v.toUtf8(), error);
  }

  QXmlStreamReader& x_;
  const TextColumn& strings_;
  const std::vector<NumberKind>& kinds_;
  bool date1904_;
  SheetBuilder& b_;
  const Progress* progress_ = nullptr;
  const PartDevice* device_ = nullptr;
  std::size_t rowsRead_ = 0;
};

bool openWorkbook(const QString& path, Archive& zip, WorkbookInfo& wb, QString* error) {
  return zip.open(path, error) && readWorkbookPart(zip, wb, error);
}

}  // namespace

bool isXlsxPackage(const QString& path) {
  Archive zip;
  return zip.open(path, nullptr) && zip.locate(findWorkbookPart(zip)) != -1;
}

bool xlsxSheetNames(const QString& path, QStringList& names, QString* error) {
  Archive zip;
  WorkbookInfo wb;
  if (!openWorkbook(path, zip, wb, error)) return false;
  for (const SheetRef& s : wb.sheets) names << s.name;
  return true;
}

bool readXlsx(const QString& path, int index, Sheet& out, QString* error, const Progress& progress) {
  Archive zip;
  WorkbookInfo wb;
  if (!openWorkbook(path, zip, wb, error)) return false;
  if (std::size_t(index) >= wb.sheets.size()) {
    fail(error, QStringLiteral("The workbook has %1 sheet(s); there is no sheet %2.").arg(wb.sheets.size()).arg(index + 1));
    return false;
  }
  std::vector<NumberKind> kinds;
  if (!readStyles(zip, partOfType(wb.rels, u"/styles"), kinds, error)) return false;

  QString stringsPart = partOfType(wb.rels, u"/sharedStrings");
  if (stringsPart.isEmpty()) stringsPart = resolveTarget(folderOf(wb.part), QStringLiteral("sharedStrings.xml"));
  TextColumn strings;
  if (!readSharedStrings(zip, stringsPart, strings, error)) return false;

  Part p;
  if (!openPart(zip, wb.sheets[std::size_t(index)].part, p, error)) return false;
  SheetBuilder b(out);
  QString contentError;
  SheetReader reader(*p.xml, strings, kinds, wb.date1904, b);
  if (progress) reader.reportTo(&progress, p.device.get());
  const bool ok = reader.run(&contentError);
  if (!ok) {
    fail(error, contentError.isEmpty() ? p.failure() : contentError);
    return false;
  }
  b.finish();
  if (progress && !progress(p.device->declaredSize(), p.device->declaredSize())) {
    fail(error, readCancelledText());
    return false;
  }
  return true;
}

}  // namespace qll::workbook::detail
