#include "platform/common/WindowsFileInfo.h"

#ifdef _WIN32
#include <windows.h>

#include <QDir>

namespace qll {

namespace {
// FILETIME counts 100 ns from 1601.
constexpr qint64 kFileTimeTo1970 = 116444736000000000;
qint64 sinceEpochNs(const LARGE_INTEGER& t) { return (t.QuadPart - kFileTimeTo1970) * 100; }
}  // namespace

std::optional<WindowsFileInfo> windowsFileInfo(const QString& path) {
  // A handle that asks for attributes only and shares everything, so neither a loader writing the
  // file nor a move of it is held up; backup semantics let it open folders too.
  const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                               FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  const bool ok = GetFileInformationByHandle(h, &info) &&
                  GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  WindowsFileInfo out;
  out.volume = info.dwVolumeSerialNumber;
  out.index = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  out.size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  out.modifiedNs = sinceEpochNs(basic.LastWriteTime);
  out.changedNs = sinceEpochNs(basic.ChangeTime);
  out.folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  return out;
}

}  // namespace qll
#endif
