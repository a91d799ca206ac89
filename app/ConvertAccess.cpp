/*
 * Runs the conversion of an Access log from the command line, without a window. RunConvertAccess
 * checks the arguments, installs a password prompt for the terminal and prints progress while
 * convertAccessLog works. The exit code is 0 when the log was written, 1 when an error was caught
 * and 2 for a wrong number of arguments.
 */
#include "app/ConvertAccess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "app/Application.h"
#include "db/AccessLog.h"
#include "platform/ado/Provider.h"

namespace qll {

namespace {

#ifdef _WIN32
// Asked on the console with the typing hidden; a run without a console cannot answer.
bool terminalPassword(const QString& where, QString& password) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails when the input is a file or a pipe, which is how a run without a console
  // is recognised.
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return false;
  const std::wstring prompt = QStringLiteral("Password for %1: ").arg(where).toStdWString();
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteConsoleW(err, prompt.c_str(), DWORD(prompt.size()), &written, nullptr);
  // Echo alone is turned off; the input stays line by line, so the read ends at Enter.
  SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
  wchar_t line[512];
  DWORD got = 0;
  const bool ok = ReadConsoleW(in, line, 511, &got, nullptr);
  // Restored before the result is looked at, so a failed read does not leave the console without
  // echo.
  SetConsoleMode(in, mode);
  WriteConsoleW(err, L"\n", 1, &written, nullptr);
  if (!ok) return false;
  // ReadConsoleW does not terminate the text, so its length comes from the count, which includes
  // the line end.
  password = QString::fromWCharArray(line, int(got));
  while (password.endsWith(u'\n') || password.endsWith(u'\r')) password.chop(1);
  return true;
}
#else
// Asked on the terminal with the typing hidden; a run without a terminal cannot answer.
bool terminalPassword(const QString& where, QString& password) {
  if (!isatty(STDIN_FILENO)) return false;
  std::fprintf(stderr, "Password for %s: ", where.toLocal8Bit().constData());
  std::fflush(stderr);
  termios old{};
  const bool hidden = tcgetattr(STDIN_FILENO, &old) == 0;
  if (hidden) {
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also drops what was typed before the prompt appeared.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  char line[512];
  const bool got = std::fgets(line, sizeof line, stdin) != nullptr;
  if (hidden) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fputc('\n', stderr);
  if (!got) return false;
  // Input that ends without a newline is kept whole; otherwise the newline goes, so "abc\n" gives
  // "abc".
  password = QString::fromLocal8Bit(line).chopped(QByteArrayView(line).endsWith('\n') ? 1 : 0);
  return true;
}

#endif

}  // namespace

int RunConvertAccess(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: %s --convert-access OLD.mdb NEW.mdb\n", argv[0]);
    return 2;
  }
  const QString source = args[2];
  const QString target = args[3];
  setPasswordPrompt(terminalPassword);
  QElapsedTimer clock;
  clock.start();
  // No count is -1, so the first report is printed even when it says 0 records; later calls with
  // an unchanged count print nothing.
  qint64 lastShown = -1;
  try {
    const qint64 rows = convertAccessLog(source, target, [&](qint64 done, qint64 total) {
      if (done != lastShown) {
        std::printf("%s: %lld of %lld records\n", QFileInfo(source).fileName().toLocal8Bit().constData(),
                    static_cast<long long>(done), static_cast<long long>(total));
        std::fflush(stdout);
        lastShown = done;
      }
      return true;
    });
    std::printf("Wrote %lld records of %s to %s in %.1f s.\n", static_cast<long long>(rows),
                source.toLocal8Bit().constData(), target.toLocal8Bit().constData(), clock.elapsed() / 1000.0);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", ErrorMessage(e).toLocal8Bit().constData());
    return 1;
  }
}

}  // namespace qll
