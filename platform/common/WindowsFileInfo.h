#pragma once
// Windows only: what the system says of a file or folder, for telling whether it is still the same
// one (the volume and index stand where other systems have the device and inode).
#ifdef _WIN32
#include <QString>
#include <optional>

namespace qll {

struct WindowsFileInfo {
  quint64 volume = 0;  // the volume's serial number
  quint64 index = 0;   // the file's index on its volume
  qint64 size = 0;
  qint64 modifiedNs = 0, changedNs = 0;  // nanoseconds since 1970
  bool folder = false;
};

// Nothing when the path cannot be looked at.
std::optional<WindowsFileInfo> windowsFileInfo(const QString& path);

}  // namespace qll
#endif
