// On Windows the fake Access readers of the tests (writeReaderScript): QLL_FAKE_READER names what
// the shell script would do. A program of its own, without Qt, so that it starts as fast as the
// real reader does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
  const char* env = std::getenv("QLL_FAKE_READER");
  const std::string body = env ? env : "";
  // Ends as a reader killed by an access violation does; a real fault would first wait for
  // Wine's debugger to write its backtrace.
  if (body == "kill -SEGV $$") TerminateProcess(GetCurrentProcess(), 0xC0000005);
  if (body == "exec sleep 30") {
    Sleep(30000);
    return 0;
  }
  if (body.size() > 9 && body.compare(0, 8, "printf '") == 0 && body.back() == '\'') {  // octal escapes only
    const std::string text = body.substr(8, body.size() - 9);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 3 < text.size()) {
        out += char(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        out += text[i];
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  std::fprintf(stderr, "no fake reader for: %s\n", body.c_str());
  return 99;
}
