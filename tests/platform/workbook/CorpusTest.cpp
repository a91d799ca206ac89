// Every workbook of ../shared/workbooks (other programs' files, hostile ones among them) read the
// way Open File reads it, beside xlrd (.xls) and openpyxl (.xlsx) under the same text rule.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <zip.h>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "WorkbookTestUtil.h"
#include "common/TestSupport.h"
#include "platform/workbook/Workbook.h"

using namespace qll::workbook;

namespace {

// Checked after each file is read: a slow file is listed as a fault at the end and doesn't stop
// the run.
constexpr double kSecondsPerFile = 30;             // generous: the suite also runs under sanitizers
// A peak never falls, so once one file passes this 2 GiB limit, the files after it are listed too.
constexpr long kMaxResidentKiB = 2L * 1024 * 1024;  // whole test process

QString corpusDir() { return QDir::cleanPath(QStringLiteral(QLL_SOURCE_DIR "/../shared/workbooks")); }

QStringList corpusFiles() {
  QStringList files;
  QDirIterator it(corpusDir(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    if (f.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) || f.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
      files << f;
  }
  // The iterator promises no order, and the order goes into the cache key of loadReferences, so
  // unsorted files could miss a good cache.
  files.sort();
  return files;
}

struct Reference {
  bool ok = false;
  QString error;
  std::size_t rows = 0, cols = 0;
  std::vector<QStringList> cells;  // each row up to its last non-empty text
  // Rows end at their last filled cell, so a position past the end of a row or of the sheet reads
  // as empty instead of failing.
  QString at(std::size_t r, std::size_t c) const {
    return r < cells.size() && c < std::size_t(cells[r].size()) ? cells[r][qsizetype(c)] : QString();
  }
};

// The reference texts of every file, read once per corpus and script version and kept beside
// the test program (the Python readers take a while on the whole corpus).
bool loadReferences(const QStringList& files, std::map<QString, Reference>& refs, QString& error) {
  const QString script = QStringLiteral(QLL_SOURCE_DIR "/tests/platform/workbook/independent_reader.py");
  QFile s(script);
  if (!s.open(QIODevice::ReadOnly)) {
    error = "cannot read " + script;
    return false;
  }
  // The key covers the script's content and each file's path, size and change time. A change in
  // one of them gives another cache name, so old texts are not taken for new ones.
  QCryptographicHash key(QCryptographicHash::Sha1);
  key.addData(s.readAll());
  for (const QString& f : files) {
    const QFileInfo fi(f);
    key.addData(QStringLiteral("%1|%2|%3\n").arg(f).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch()).toUtf8());
  }
  const QString cache = QCoreApplication::applicationDirPath() + "/corpus-reference-" +
                        QString::fromLatin1(key.result().toHex().left(16)) + ".jsonl";
  QByteArray out;
  QFile cached(cache);
  if (cached.open(QIODevice::ReadOnly)) {
    out = cached.readAll();
  } else {
    QProcess p;
    // Python's messages go to the test's own error output, which keeps standard output to the JSON
    // lines read below.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/python3"), {script, corpusDir()});
    // waitForFinished is also false when Python can't be started; the limit of 900000 ms is 15
    // minutes.
    if (!p.waitForFinished(900000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      error = "the reference reader failed: " + p.errorString();
      return false;
    }
    out = p.readAllStandardOutput();
    // QSaveFile renames its temporary file into place on commit, so a run cut short leaves no
    // half-written cache. Output that reports a missing module isn't saved, or it would be read
    // again after the module is installed.
    QSaveFile save(cache);
    if (!out.contains("ModuleNotFoundError") && save.open(QIODevice::WriteOnly)) {
      save.write(out);
      save.commit();
    }
  }
  // One JSON object per line; the split leaves an empty piece after the last newline, which is
  // skipped.
  for (const QByteArray& line : out.split('\n')) {
    if (line.isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    Reference r;
    r.ok = o.value("ok").toBool();
    r.error = o.value("error").toString();
    const QJsonArray size = o.value("size").toArray();
    r.rows = std::size_t(size.at(0).toInt());
    r.cols = std::size_t(size.at(1).toInt());
    for (const QJsonValue& row : o.value("rows").toArray()) r.cells.push_back(row.toVariant().toStringList());
    refs[o.value("file").toString()] = std::move(r);
  }
  // Every file must have an entry, because the test fetches it with refs.at, which throws on a
  // missing key.
  for (const QString& f : files)
    if (!refs.count(f)) {
      error = "the reference reader gave nothing for " + f;
      return false;
    }
  return true;
}

// What a package holds that the reference reader gets wrong (read from the file, not its name).
struct PackageFacts {
  bool stylesElsewhere = false;    // the styles part is not xl/styles.xml
  bool inlineTextInValue = false;  // an inline-text cell carries its text in <v>, not <is>
};

QByteArray zipPart(zip_t* z, const char* name) {
  QByteArray bytes;
  zip_stat_t st;
  // Gives no bytes for a part that is missing, has no stated size or is over 64 MiB (64 << 20
  // bytes), so a huge stated size never reaches the resize below.
  if (zip_stat(z, name, ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (64u << 20)) return bytes;
  zip_file_t* f = zip_fopen(z, name, ZIP_FL_NOCASE);
  if (!f) return bytes;
  bytes.resize(qsizetype(st.size));
  // A short read or an error (-1) also gives an empty result instead of a partly filled one.
  if (zip_fread(f, bytes.data(), st.size) != zip_int64_t(st.size)) bytes.clear();
  zip_fclose(f);
  return bytes;
}

PackageFacts packageFacts(const QString& path) {
  PackageFacts facts;
  int err = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
  // Files that aren't zip packages, such as real .xls files, keep both facts false.
  if (!z) return facts;
  bool otherStyles = false;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    const QString name = QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    otherStyles = otherStyles || (name.endsWith(QLatin1String("styles.xml")) && name != u"xl/styles.xml");
    // Looks in each sheet for a cell typed inlineStr whose first element, after a formula if there
    // is one, is the v element. Once one is found, the || skips reading the other parts.
    if (name.contains(QLatin1String("worksheets/")) && name.endsWith(QLatin1String(".xml")))
      facts.inlineTextInValue = facts.inlineTextInValue ||
                                QRegularExpression(QStringLiteral("t=\"inlineStr\"[^>]*>(<f[^<]*</f>)?<v"))
                                    .match(QString::fromUtf8(zipPart(z, zip_get_name(z, zip_uint64_t(i), 0))))
                                    .hasMatch();
  }
  // Both are needed: a styles part under another name, and none at the fixed one, where the search
  // gives -1.
  facts.stylesElsewhere = otherStyles && zip_name_locate(z, "xl/styles.xml", 0) < 0;
  // Nothing was changed, so the archive is dropped without writing.
  zip_discard(z);
  return facts;
}

bool isPlainNumber(const QString& s) {
  bool ok = false;
  s.toDouble(&ok);
  return ok;
}

// _xHHHH_ escapes decoded, as the format wants them read.
QString decodeEscapes(const QString& s) {
  static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
  QString out;
  // End of the last escape handled. For a_x000D_b the loop adds a and a carriage return, and the
  // last line adds b.
  qsizetype at = 0;
  for (auto it = escape.globalMatch(s); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += s.mid(at, m.capturedStart() - at) + QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
    at = m.capturedEnd();
  }
  return out + s.mid(at);
}

// Cells where the reference libraries are known to be wrong, each with its reason. A cell that
// differs in any other way is a fault of ours.
struct Accepted {
  const char* kind;
  const char* reason;
  // Judges a single cell from the package facts, our text and the reference's; true means the
  // difference is accepted.
  std::function<bool(const PackageFacts&, const QString& ours, const QString& theirs)> applies;
};

const std::vector<Accepted>& acceptedDifferences() {
  static const std::vector<Accepted> list = {
      {"openpyxl leaves _xHHHH_ escapes in texts",
       "openpyxl 3.0.9 only strips \"x005F_\" from shared texts and decodes no other escape; the format "
       "writes characters XML cannot carry (a carriage return) as _x000D_",
       [](const PackageFacts&, const QString& ours, const QString& theirs) {
         // Holds only if decoding the reference's text gives exactly ours, so another difference
         // in the same cell still counts as a fault.
         return theirs.contains(QLatin1String("_x")) && decodeEscapes(theirs) == ours;
       }},
      {"openpyxl shows serial numbers where the styles part is not xl/styles.xml",
       "openpyxl 3.0.9 reads the styles from that fixed name instead of following the workbook's "
       "relationships, so it knows no date formats there",
       [](const PackageFacts& f, const QString& ours, const QString& theirs) {
         // Typical is 45352 from the reference against 2024-03-01 from us; two different numbers
         // are still a fault.
         return f.stylesElsewhere && isPlainNumber(theirs) && !isPlainNumber(ours);
       }},
      {"openpyxl drops inline texts written in <v>",
       "openpyxl 3.0.9 reads an inline-text cell only from <is>; LibreOffice wrote the text of a formula's "
       "inline result in <v>, and we show it",
       [](const PackageFacts& f, const QString& ours, const QString& theirs) {
         return f.inlineTextInValue && theirs.isEmpty() && !ours.isEmpty();
       }},
      {"texts past Excel's 32,767 characters cut to that length",
       "a cell holds at most 32,767 characters in Excel; we cut a longer text there and say so in a note "
       "after loading, where the reference returns the whole text",
       [](const PackageFacts&, const QString& ours, const QString& theirs) {
         // Our text must be exactly at the limit and match the start of the longer one.
         return ours.size() == qll::workbook::kMaxCellChars && theirs.size() > ours.size() && theirs.startsWith(ours);
       }},
  };
  return list;
}

// Files we refuse although a reference reads them, each for its reason.
struct AcceptedRefusal {
  const char* message;  // part of our message
  const char* reason;
  bool refEmptyOnly;  // only where the reference reads no cell at all
};

const std::vector<AcceptedRefusal>& acceptedRefusals() {
  static const std::vector<AcceptedRefusal> list = {
      {"holds two parts named",
       "zip readers disagree on which of two entries of one name counts (Python's zipfile takes the "
       "last, libzip the first); a forged package can show each reader other cells, so none are shown",
       false},
      {"a reference to a missing shared text",
       "pre-release Excel 2007 packages use another namespace and other element names; openpyxl finds no "
       "cell in them at all",
       true},
  };
  return list;
}

// A compound file holding an encrypted .xlsx package.
bool holdsEncryptedPackage(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Only the first MiB is searched. Stream names in a compound file are UTF-16, so the 14
  // characters of EncryptionInfo make 28 bytes.
  const QByteArray bytes = f.read(1 << 20);
  return bytes.startsWith("\xD0\xCF\x11\xE0") &&
         bytes.contains(QByteArray::fromRawData(reinterpret_cast<const char*>(u"EncryptionInfo"), 28));
}

long residentPeakKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS c{};
  K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return long(c.PeakWorkingSetSize / 1024);
#else
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Linux already reports this in KiB, whereas the Windows branch divides bytes by 1024.
  return u.ru_maxrss;
#endif
}

class Corpus : public ::testing::TestWithParam<const char*> {};

// The part of the corpus each format's reader answers for: files detected as .xlsx, or named
// so when nothing is detected; everything else is the .xls reader's.
bool inPart(const QString& file, const QString& part) {
  const Kind k = detect(file);
  const bool xlsx = k == Kind::Xlsx || (k == Kind::None && file.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive));
  // True for one of the two parts, whichever kind the file is, so no file is left out or read
  // twice.
  return xlsx == (part == u"xlsx");
}

TEST_P(Corpus, EveryFileOpensWithTheTextsOfAnIndependentReaderOrIsRefusedWithItsReason) {
  QLL_NEEDS_HOST_PYTHON();
  const QString part = QString::fromLatin1(GetParam());
  // A missing corpus fails on CI, where a skip could go unnoticed, and only skips elsewhere.
  if (!QFileInfo(corpusDir()).isDir()) {
    if (qEnvironmentVariable("CI") == u"true") FAIL() << "no workbook corpus at " << corpusDir().toStdString();
    GTEST_SKIP() << "no workbook corpus at " << corpusDir().toStdString();
  }
  const QStringList all = corpusFiles();
  static std::map<QString, Reference> refs;  // both parts share one run of the reference reader
  if (refs.empty()) {
    QString error;
    ASSERT_TRUE(loadReferences(all, refs, error)) << error.toStdString();
  }
  for (const auto& [file, ref] : refs)
    if (ref.error.startsWith(QLatin1String("ModuleNotFoundError"))) {
      refs.clear();  // read again once the module is there
      if (qEnvironmentVariable("CI") == u"true") FAIL() << "the reference reader lacks " << ref.error.toStdString();
      GTEST_SKIP() << "the reference reader lacks " << ref.error.toStdString();
    }

  int files = 0, opened = 0, equal = 0, refusedRightly = 0, refusedAccepted = 0;
  std::map<QString, int> acceptedCells;
  QStringList faults, refusals;
  double slowest = 0;
  QString slowestFile;
  for (const QString& file : all) {
    if (!inPart(file, part)) continue;
    ++files;
    const QString name = QDir(corpusDir()).relativeFilePath(file);
    const Reference& ref = refs.at(file);
    QElapsedTimer timer;
    timer.start();
    QStringList names;
    Sheet sheet;
    QString error, namesError;
    // readSheet runs only if the sheet names could be read; the error of whichever call failed is
    // kept.
    const bool ok = wbtest::succeeds([&] { sheetNames(file, names); }, namesError) &&
                    wbtest::succeeds([&] { readSheet(file, 0, sheet); }, error);
    if (error.isEmpty()) error = namesError;
    const double seconds = timer.elapsed() / 1000.0;
    if (seconds > slowest) slowest = seconds, slowestFile = name;
    if (seconds > kSecondsPerFile) faults << QStringLiteral("%1: took %2 s").arg(name).arg(seconds);
    if (residentPeakKiB() > kMaxResidentKiB)
      faults << QStringLiteral("%1: the test process grew to %2 MiB").arg(name).arg(residentPeakKiB() / 1024);

    // Either sign is enough: the reference's message or the file's own content.
    const bool encrypted = ref.error.contains(QLatin1String("encrypted")) || holdsEncryptedPackage(file);
    if (!ok) {
      // The order of these tests matters: a missing reason or a wrong message for an encrypted
      // file is a fault even where the reference fails too. After that a refusal passes if the
      // reference fails as well or the accepted list covers it.
      refusals << name + ": " + error;
      if (error.isEmpty())
        faults << name + ": refused without a reason";
      else if (encrypted && !error.contains(QLatin1String("protected by a password")))
        faults << name + ": encrypted, but refused with: " + error;
      else if (!ref.ok)
        ++refusedRightly;
      else if (std::any_of(acceptedRefusals().begin(), acceptedRefusals().end(), [&](const AcceptedRefusal& a) {
                 return error.contains(QLatin1String(a.message)) && (!a.refEmptyOnly || ref.rows == 0);
               }))
        ++refusedAccepted;
      else
        faults << QStringLiteral("%1: refused (%2), the reference reads %3x%4").arg(name, error).arg(ref.rows).arg(ref.cols);
      continue;
    }
    ++opened;
    if (encrypted) faults << name + ": encrypted, but opened";
    // Such a file counts as opened but not as equal.
    if (!ref.ok) continue;  // nothing to compare with

    const wbtest::Rows ours = wbtest::rowsOf(sheet);
    // Filled at the first difference and kept for the rest of the file, so a file without
    // differences isn't opened again.
    std::optional<PackageFacts> facts;
    const std::size_t cols = sheet.columns.size();
    QStringList cellFaults;
    if (ours.size() != ref.rows || cols != ref.cols)
      cellFaults << QStringLiteral("size %1x%2, the reference %3x%4").arg(ours.size()).arg(cols).arg(ref.rows).arg(ref.cols);
    // Goes over the larger of both sizes, so a cell that only one side has is compared with an
    // empty text.
    const std::size_t rows = std::max(ours.size(), ref.rows);
    // Stops after four faults in a file, a wrong size being the first of them, which keeps the
    // report short.
    for (std::size_t r = 0; r < rows && cellFaults.size() < 4; ++r) {
      for (std::size_t c = 0; c < std::max(cols, ref.cols) && cellFaults.size() < 4; ++c) {
        const QString mine = r < ours.size() && c < cols ? ours[r][qsizetype(c)] : QString();
        const QString theirs = ref.at(r, c);
        if (mine == theirs) continue;
        const Accepted* why = nullptr;
        if (!facts) facts = packageFacts(file);
        // The first rule that applies wins, and its cells are only counted, so the file can still
        // be equal to the reference.
        for (const Accepted& a : acceptedDifferences())
          if (!why && a.applies(*facts, mine, theirs)) why = &a;
        if (why) {
          ++acceptedCells[QString::fromLatin1(why->kind)];
          continue;
        }
        cellFaults << QStringLiteral("R%1C%2 \"%3\", the reference \"%4\"")
                          .arg(r + 1)
                          .arg(c + 1)
                          .arg(mine.left(60), theirs.left(60));
      }
    }
    if (cellFaults.isEmpty())
      ++equal;
    else
      faults << name + ": " + cellFaults.join(QStringLiteral("; "));
  }

  std::cout << "." << part.toStdString() << " corpus: " << files << " files, " << opened << " opened, " << equal
            << " equal to the reference, " << refusedRightly << " refused where the reference fails too, "
            << refusedAccepted << " refused for an accepted reason\n";
  for (const auto& [kind, n] : acceptedCells) std::cout << "  accepted: " << n << " cells, " << kind.toStdString() << "\n";
  std::cout << "  slowest: " << slowestFile.toStdString() << ", " << slowest << " s; peak memory of the test "
            << residentPeakKiB() / 1024 << " MiB\n";
  for (const QString& r : refusals) std::cout << "  refused: " << r.toStdString() << "\n";
  // With no file in this part the loop would find no faults and the test would pass for nothing.
  EXPECT_GT(files, 0);
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " files differ:\n" << faults.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Workbook, Corpus, ::testing::Values("xls", "xlsx"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
