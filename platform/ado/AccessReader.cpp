/*
 * Reads the log table of an Access file by running a separate reader program and turning the
 * framed bytes on its standard output into batches of rows for a sink. readAccessLog settles the
 * password, stale pages and repeats; each try goes through runReader, which compares the file's
 * outside look before and after, and runReaderOnce, which drives the process and feeds a
 * FrameParser. An Attempt carries the outcome back up. Batches reach the sink before the read is
 * known to be good, which is why startOver has to run before a repeat. Settings and kept passwords
 * are process-wide, and only the passwords are guarded by a mutex.
 */
#include "platform/ado/AccessReader.h"

#include "platform/access/AccessFrames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <cstring>
#include <optional>
#ifdef _WIN32
#include "platform/common/WindowsFileInfo.h"
#else
#include <sys/stat.h>
#endif

#include "platform/ado/Automation.h"
#include "platform/ado/FileHead.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/schema/LogSchema.h"

namespace qll {

AccessReadSettings& accessReadSettings() {
  static AccessReadSettings settings;
  return settings;
}

bool isAccessFile(const QString& path) {
  // Asked of every log opened, SQLite files among them: read without a handle of our own.
  const std::optional<FileHead> head = readFileHead(path, 100);
  // When no head could be read the answer is simply false, not an error.
  return head && classifyDatabaseFile(head->bytes, head->size) == DatabaseFileKind::Access;
}

namespace {

using namespace qll::access;
// A batch goes to the sink once it holds this many rows, and the rest waits for finish(): 45000
// rows arrive as 20000, 20000 and 5000.
constexpr qsizetype kBatchRows = 20000;
// The text cells of an 'R' frame. A batch has one column more, because NUM travels as a 64-bit
// integer ahead of them and fills column 0.
constexpr int kValueColumns = 7;

QString readerProgram() {
  // The setting wins over the environment variable, and that over the program's own directory.
  const AccessReadSettings& s = accessReadSettings();
  if (!s.program.isEmpty()) return s.program;
  const QString fromEnv = qEnvironmentVariable("QLL_ACCESS_READER");
  if (!fromEnv.isEmpty()) return fromEnv;
#ifdef _WIN32
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("QuarnLoaderAccessReader.exe"));
#else
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("QuarnLoaderAccessReader"));
#endif
}

struct PasswordKeep {
  QMutex mutex;
  QHash<QString, QString> known;  // by the file's canonical path
};
PasswordKeep& keptPasswords() {
  static PasswordKeep keep;
  return keep;
}

// What the file looks like from outside; any write of its writer changes it.
struct OutsideLook {
  // A failed lookup leaves these defaults, so two failed looks compare equal and count as no
  // change.
  qint64 size = -1, modifiedNs = -1, changedNs = -1;
  quint64 inode = 0;
  bool operator==(const OutsideLook&) const = default;
};
OutsideLook lookAt(const QString& path) {
#ifdef _WIN32
  const std::optional<WindowsFileInfo> info = windowsFileInfo(path);
  if (!info) return {};
  return {info->size, info->modifiedNs, info->changedNs, info->index};
#else
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  // Seconds and nanoseconds are joined into one number, so 5 s and 7 ns become 5000000007 and
  // compare directly with the clock value in runReader.
  return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino)};
#endif
}

// One run of the reader. `retryable` says whether the file may read right a moment later.
struct Attempt {
  bool done = false;
  AccessReadSummary summary;
  bool retryable = false;
  // From an 'F' frame, or kDamaged set by runReaderOnce. It stays 0 when the reader could not be
  // started, and failOn words that case differently.
  quint8 code = 0;
  QString message;
  OutsideLook lookBefore, lookAfter;  // the file before and after the read
  bool changed = false;               // the file changed while it was read (or since the last read)
  bool settled = false;               // unchanged, and not changed just before either
};
constexpr qint64 kSettleNs = 50 * 1000000LL;

// Cuts the reader's output into frames: a five-byte mark, then frames that each begin with a kind
// letter. Output arrives in chunks of any size, so an unfinished frame stays in buffer_ from used_
// on and is parsed again from its letter when more bytes come. Numbers are copied with memcpy in
// the machine's own byte order, since a frame's fields may lie at unaligned addresses.
class FrameParser {
 public:
  explicit FrameParser(const AccessRowSink& sink) : sink_(sink) { resetBatch(); }

  // Consumes complete frames; false once the stream is known bad or the receiver stopped.
  bool feed(const QByteArray& more, Attempt& attempt) {
    // Appending may move the buffer, so the pointers are taken only afterwards and are not kept
    // between calls.
    buffer_.append(more);
    const char* p = buffer_.constData();
    const char* end = p + buffer_.size();
    const char* pos = p + used_;
    if (!magicSeen_) {
      if (end - pos < 5) return true;
      if (std::memcmp(pos, "QLLA\x01", 5) != 0) return fail(attempt, QStringLiteral("the reader answered in an unknown form"));
      magicSeen_ = true;
      pos += 5;
    }
    // pos moves only behind a complete frame. A break for want of bytes leaves it on the frame's
    // letter, so no branch may store anything before it knows that its frame is whole.
    while (pos < end) {
      const char kind = *pos;
      const char* q = pos + 1;
      if (kind == 'R') {
        if (end - q < 8) break;
        const qint64 num = read64(q);
        q += 8;
        // These point into buffer_ and hold because nothing is appended to it during the loop.
        const char* cells[kValueColumns];
        qint32 lens[kValueColumns];
        bool complete = true;
        for (int c = 0; c < kValueColumns; ++c) {
          if (end - q < 4) {
            complete = false;
            break;
          }
          lens[c] = read32(q);
          q += 4;
          // A negative length marks NULL and has no bytes after it, while length 0 is an empty
          // text. Both advance q by nothing, and the append below tells them apart by the sign.
          const qint64 n = lens[c] < 0 ? 0 : lens[c];
          if (end - q < n) {
            complete = false;
            break;
          }
          cells[c] = q;
          q += n;
        }
        // The breaks above left only the loop over the cells; this one leaves the frame loop with
        // the batch untouched.
        if (!complete) break;
        const QByteArray numText = QByteArray::number(num);
        batch_.columns[0].append(QByteArrayView(numText));
        for (int c = 0; c < kValueColumns; ++c)
          batch_.columns[c + 1].append(QByteArrayView(cells[c], lens[c] < 0 ? 0 : lens[c]), lens[c] < 0);
        ++sent_;
        if (qsizetype(batch_.rowCount()) >= kBatchRows && !flush(attempt)) return false;
      } else if (kind == 'H') {
        if (end - q < 8) break;
        total_ = read64(q);
        q += 8;
      } else if (kind == 'G') {
        // 4 bytes of page number and four 8-byte values make 36, which gives the offsets 4, 12, 20
        // and 28 below.
        if (end - q < 36) break;
        AccessPage page;
        qint32 number;
        std::memcpy(&number, q, 4);
        page.page = number;
        page.digest = quint64(read64(q + 4));
        page.rows = read64(q + 12);
        page.rowDigest = quint64(read64(q + 20));
        page.maxNum = read64(q + 28);
        attempt.summary.pages.push_back(page);
        q += 36;
      } else if (kind == 'P') {
        if (end - q < 8) break;
        attempt.summary.pagesRead = read64(q);
        q += 8;
      } else if (kind == 'E') {
        if (end - q < 40) break;
        attempt.summary.rows = read64(q);
        attempt.summary.rowsUpTo = read64(q + 8);
        attempt.summary.digestUpTo = quint64(read64(q + 16));
        attempt.summary.digestAll = quint64(read64(q + 24));
        attempt.summary.maxNum = read64(q + 32);
        q += 40;
        ended_ = true;
      } else if (kind == 'F') {
        if (end - q < 5) break;
        const quint8 code = quint8(*q);
        const qint32 n = read32(q + 1);
        // A garbled length must not make the parser wait for text that will not come, so anything
        // outside 0 to 4096 counts as a broken stream.
        if (n < 0 || n > 4096) return fail(attempt, QStringLiteral("the reader answered in an unknown form"));
        if (end - q - 5 < n) break;
        attempt.code = code;
        attempt.message = QString::fromUtf8(q + 5, n);
        q += 5 + n;
        // Parsing goes on and feed still returns true: the failure is judged in runReaderOnce once
        // the process has ended.
        failed_ = true;
      } else {
        return fail(attempt, QStringLiteral("the reader answered in an unknown form"));
      }
      pos = q;
    }
    used_ = pos - p;
    // Parsed bytes are dropped only after more than 1 MiB of them has gathered, which saves moving
    // the unparsed tail on each chunk.
    if (used_ > (1 << 20)) {
      buffer_.remove(0, used_);
      used_ = 0;
    }
    return true;
  }

  // Hands over the last, partly filled batch. With no rows left the sink is not called and the
  // result is true.
  bool finish(Attempt& attempt) { return batch_.rowCount() == 0 || flush(attempt); }
  bool ended() const { return ended_; }
  bool failed() const { return failed_; }
  // Bytes left behind the last complete frame mean that the stream was cut off inside one.
  bool pending() const { return used_ < buffer_.size(); }
  qint64 sent() const { return sent_; }
  bool cancelled() const { return cancelled_; }

 private:
  static qint64 read64(const char* p) {
    qint64 v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static qint32 read32(const char* p) {
    qint32 v;
    std::memcpy(&v, p, 4);
    return v;
  }
  bool fail(Attempt& attempt, const QString& why) {
    attempt.message = why;
    attempt.retryable = true;
    failed_ = true;
    return false;
  }
  bool flush(Attempt&) {
    // sent_ already includes the rows of this batch, and total_ is 0 until an 'H' frame has come.
    // The batch is replaced right after the call, so a sink must copy what it wants to keep.
    if (!sink_(batch_, sent_, total_)) {
      // feed returns false for a broken stream too; this flag lets runReaderOnce tell the
      // receiver's stop from that.
      cancelled_ = true;
      return false;
    }
    resetBatch();
    return true;
  }
  void resetBatch() {
    batch_ = RowSet();
    batch_.names = LogColumnNames();
    // feed fills columns 0 to 7 by index, so LogColumnNames() has to give at least eight names.
    batch_.columns.resize(std::size_t(batch_.names.size()));
  }

  // Held by reference: the sink must outlive the parser.
  const AccessRowSink& sink_;
  QByteArray buffer_;
  qsizetype used_ = 0;
  bool magicSeen_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool cancelled_ = false;
  qint64 total_ = 0;
  qint64 sent_ = 0;
  RowSet batch_;
};

Attempt runReaderOnce(const QString& path, qint64 after, const QString* password, const AccessRowSink& sink,
                      const std::vector<AccessPage>& known);

Attempt runReader(const QString& path, qint64 after, const QString* password, const AccessRowSink& sink,
                  const std::vector<AccessPage>& known = {}) {
  // Milliseconds brought to nanoseconds, the unit of the file times.
  const qint64 startedNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
  const OutsideLook before = lookAt(path);
  Attempt attempt = runReaderOnce(path, after, password, sink, known);
  attempt.lookBefore = before;
  attempt.lookAfter = lookAt(path);
  // File times move in clock ticks: a file changed within the last moments may change again within
  // the same time stamp, so its read counts only once the file has rested that long.
  const qint64 lastChange = std::max(before.modifiedNs, before.changedNs);
  attempt.changed = !(before == attempt.lookAfter);
  // A file changed 20 ms before the start is not settled, one changed 80 ms before is. A time
  // stamp ahead of the clock fails the first comparison and counts as rested; otherwise such a
  // file could not settle until the clock caught up.
  attempt.settled = !attempt.changed && !(lastChange <= startedNs && startedNs - lastChange < kSettleNs);
  return attempt;
}

Attempt runReaderOnce(const QString& path, qint64 after, const QString* password, const AccessRowSink& sink,
                      const std::vector<AccessPage>& known) {
  Attempt attempt;
  const AccessReadSettings& settings = accessReadSettings();
  const QString program = readerProgram();
  if (!QFileInfo(program).isExecutable()) {
    // retryable stays false, so readAccessLog gives up at once instead of waiting out the window.
    attempt.message = QStringLiteral("the reader of Access files '%1' is missing; reinstall the program").arg(program);
    return attempt;
  }
  QProcess reader;
  QStringList args;
  if (after >= 0) args << QStringLiteral("--after") << QString::number(after);
  // QTemporaryFile deletes its file when destroyed, so it is declared here, outside the block, to
  // last while the reader runs.
  QTemporaryFile knownFile;
  if (after >= 0 && !known.empty() && knownFile.open()) {
    QByteArray lines;
    for (const AccessPage& p : known)
      lines += QByteArray::number(p.page) + ' ' + QByteArray::number(p.digest) + ' ' + QByteArray::number(p.rows) + ' ' +
               QByteArray::number(p.rowDigest) + ' ' + QByteArray::number(p.maxNum) + '\n';
    // The reader is another process and sees only what has been flushed. If the list cannot be
    // written in full, the option is left out and the read goes on without it.
    if (knownFile.write(lines) == lines.size() && knownFile.flush())
      args << QStringLiteral("--pages") << knownFile.fileName();
  }
  if (password) args << QStringLiteral("--password-stdin");
  args << path;
  reader.start(program, args);
  if (!reader.waitForStarted(10000)) {
    attempt.message = QStringLiteral("the reader of Access files could not be started: %1").arg(reader.errorString());
    return attempt;
  }
  // The password goes through a pipe, never the command line other users can see.
  if (password) {
    reader.write(password->toUtf8() + '\n');
    reader.waitForBytesWritten(5000);
  }
  // Gives the reader the end of its input, with or without a password before it.
  reader.closeWriteChannel();

  FrameParser parser(sink);
  QElapsedTimer quiet;
  quiet.start();
  bool stopped = false;
  QByteArray errors;
  while (true) {
    // Taken before the output is read: bytes that arrive together with the exit are still picked
    // up, and the loop ends only after a pass that began with the process gone and brought
    // nothing.
    const bool running = reader.state() != QProcess::NotRunning;
    if (running) reader.waitForReadyRead(200);
    const QByteArray more = reader.readAllStandardOutput();
    // Only the first 4096 bytes are kept, but the channel is emptied on each pass.
    errors += reader.readAllStandardError().left(4096 - errors.size());
    if (!more.isEmpty()) {
      // Only standard output counts as a sign of life; error text does not put off the silence
      // limit.
      quiet.restart();
      if (!parser.feed(more, attempt)) {
        stopped = true;
        break;
      }
    }
    if (!running && more.isEmpty()) break;
    if (running && quiet.elapsed() > settings.silenceLimitMs) {
      reader.kill();
      reader.waitForFinished(5000);
      attempt.message = QStringLiteral("the reader of Access files sent nothing for %1 s and was stopped")
                            .arg(settings.silenceLimitMs / 1000.0);
      return attempt;
    }
  }
  if (stopped) {
    reader.kill();
    reader.waitForFinished(5000);
    // Passes through runReader and readAccessLog uncaught, so a stop by the receiver is not tried
    // again.
    if (parser.cancelled()) throw AccessReadCancelled();
    return attempt;
  }
  reader.waitForFinished(5000);
  errors += reader.readAllStandardError().left(4096 - errors.size());
  // Judged before the frames, because a crash outweighs whatever the reader managed to say.
  if (reader.exitStatus() == QProcess::CrashExit) {
    attempt.retryable = true;
    attempt.message = QStringLiteral("the reader of Access files stopped abnormally on it");
    return attempt;
  }
  if (parser.failed()) {
    // Only these two can come from pages caught in the middle of a write; a wrong password or
    // missing columns would be the same a moment later.
    attempt.retryable = attempt.code == kDamaged || attempt.code == kUnreadable;
    return attempt;
  }
  // libmdb tells of much that it could not read only on stderr, and goes on with what it has.
  if (!errors.trimmed().isEmpty()) {
    attempt.retryable = true;
    attempt.code = kDamaged;
    attempt.message = QString::fromLocal8Bit(errors).trimmed().section(u'\n', 0, 0);
    return attempt;
  }
  // A full read needs all three: the 'E' frame seen, no cut-off frame behind it, and exit code 0.
  if (!parser.ended() || parser.pending() || reader.exitCode() != 0) {
    attempt.retryable = true;
    attempt.code = kDamaged;
    attempt.message = QStringLiteral("the reader ended before the last row");
    return attempt;
  }
  // The last rows go out only after every check has passed. The sink may still refuse them here.
  if (!parser.finish(attempt)) throw AccessReadCancelled();
  attempt.done = true;
  return attempt;
}

[[noreturn]] void failOn(const QString& path, const Attempt& attempt) {
  QString text;
  switch (attempt.code) {
    case kDamaged:
      text = QStringLiteral("'%1' is a damaged Access file: %2.").arg(path, attempt.message);
      break;
    case kMissingColumns:
      text = QStringLiteral("'%1' is an Access file whose %2.").arg(path, attempt.message);
      break;
    case 0:
      text = QStringLiteral("Could not read the Access file '%1': %2.").arg(path, attempt.message);
      break;
    default:
      // For the other codes the reader's message continues the sentence after the file name.
      text = QStringLiteral("'%1' %2.").arg(path, attempt.message);
  }
  throw AccessReadError(text.toStdString());
}


}  // namespace

AccessReadSummary readAccessLog(const QString& path, qint64 after, const AccessRowSink& sink,
                                const std::function<void()>& startOver, const std::vector<AccessPage>& known) {
  // The canonical path resolves links, so one file reached by two paths shares its kept password.
  const QString key = QFileInfo(path).canonicalFilePath();
  std::optional<QString> password;
  {
    PasswordKeep& keep = keptPasswords();
    const QMutexLocker lock(&keep.mutex);
    if (keep.known.contains(key)) password = keep.known.value(key);
  }
  // A copy, because a stale answer empties it; later tries then run without known pages as well.
  std::vector<AccessPage> pagesKnown = known;
  // Captures by reference, so a password typed below is used by the next call.
  const auto read = [&] {
    Attempt a = runReader(path, after, password ? &*password : nullptr, sink, pagesKnown);
    if (!a.done && a.code == kStalePages) {
      // What was read last time moved: the whole table, as on a first reading.
      pagesKnown.clear();
      if (startOver) startOver();
      a = runReader(path, after, password ? &*password : nullptr, sink);
    }
    return a;
  };
  Attempt attempt = read();
  // Asks only when no password was at hand, and so at most once per call.
  if (!attempt.done && attempt.code == kNeedsPassword && !password) {
    QString typed;
    if (!askPassword(QStringLiteral("'%1'").arg(path), typed))
      throw AutomationError(QStringLiteral("'%1' is protected by a database password, and none was given.")
                                .arg(path)
                                .toStdString());
    password = typed;
    attempt = read();
  }
  if (!attempt.done && attempt.code == kWrongPassword) {
    const QMutexLocker lock(&keptPasswords().mutex);
    // A wrong password is forgotten, whether typed now or kept from before, so that the next call
    // can ask again.
    keptPasswords().known.remove(key);
    throw AutomationError(QStringLiteral("The password for '%1' is not right.").arg(path).toStdString());
  }
  // A writer in the middle of a change leaves pages that disagree for a moment, and rows read while
  // it writes may be of no single moment: such a read is tried again while the window lasts.
  const AccessReadSettings& settings = accessReadSettings();
  // Starts after the first read, so a long first read does not use up the time for repeats.
  QElapsedTimer window;
  window.start();
  // Stays set once a change was seen: running out of time is then reported as a file being
  // written, even if the last try met no change.
  bool written = false;
  std::optional<QString> quietFailure;  // the last failure while nothing wrote the file
  while (true) {
    if (attempt.done && attempt.settled) break;
    if (!attempt.done && !attempt.retryable) break;
    if (attempt.changed) {
      written = true;
      quietFailure.reset();
    } else if (!attempt.done) {
      if (quietFailure == attempt.message) break;  // read twice alike with nothing writing: damaged
      quietFailure = attempt.message;
    }
    // The coming pause is counted in. With the defaults a try at 1650 ms goes on (1950), while one
    // at 1750 ms ends here (2050 is over 2000).
    if (window.elapsed() + settings.retryPauseMs > settings.retryWindowMs) {
      if (written)
        throw AccessLogBeingWritten(
            QStringLiteral("'%1' is being written: no complete state of it could be read.").arg(path).toStdString());
      // Without any change seen, a finished but unsettled read is accepted here, and a failed one
      // goes on to failOn.
      break;
    }
    QThread::msleep(settings.retryPauseMs);
    if (startOver) startOver();
    const OutsideLook previous = attempt.lookAfter;
    attempt = read();
    // A change during the pause counts as well. It matters for the judging of failures only: a
    // finished, settled read is still taken at the top of the loop.
    attempt.changed = attempt.changed || !(attempt.lookBefore == previous);
  }
  // Past the check the password is right, whatever else the file holds.
  if (password) {
    const QMutexLocker lock(&keptPasswords().mutex);
    keptPasswords().known.insert(key, *password);
  }
  if (!attempt.done) failOn(path, attempt);
  return attempt.summary;
}

}  // namespace qll
