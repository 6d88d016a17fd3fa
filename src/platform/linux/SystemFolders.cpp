/*
 * Finds the program's own executable through /proc/self/exe and turns it into a Windows path, and
 * builds the system folder and the per-user Start Menu and Desktop folders from the login name.
 */
#include "platform/SystemFolders.h"

#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/linux/Environment.h"

namespace corvina {

std::string OwnProgramHostFile() {
  char host[4096];
  // readlink writes no terminating zero, so the returned length alone sizes the string.
  const ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
  if (length <= 0) return "";
  return std::string(host, static_cast<size_t>(length));
}

std::string OwnProgramFile() {
  const std::string host = OwnProgramHostFile();
  return host.empty() ? std::string() : FileSystem().WindowsPath(host);
}

std::string SystemDirectory() { return "C:\\windows\\system32"; }

std::string SpecialFolderPath(SpecialFolder folder) {
  const std::string profile = "C:\\users\\" + Environment().Login();
  std::string path;
  switch (folder) {
    case SpecialFolder::Programs: path = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"; break;
    case SpecialFolder::DesktopDirectory: path = profile + "\\Desktop"; break;
  }
  // A folder that does not exist gives an empty string.
  return FileSystem().DirectoryExists(path) ? path : std::string();
}

}  // namespace corvina
