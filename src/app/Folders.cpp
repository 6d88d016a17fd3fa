#include "app/Folders.h"

#include <unistd.h>

#include "app/SetupDefinition.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Strings.h"

namespace corvina {

namespace {

std::string& ProgramFileOverride() {
  static std::string path;
  return path;
}

std::string DropOneTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::string ProgramHostFile() {
  if (!ProgramFileOverride().empty()) return FileSystem().HostPath(ProgramFileOverride());
  char host[4096];
  const ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
  if (length <= 0) return "";
  return std::string(host, static_cast<size_t>(length));
}

std::string ProgramFile() {
  if (!ProgramFileOverride().empty()) return ProgramFileOverride();
  const std::string host = ProgramHostFile();
  return host.empty() ? std::string() : FileSystem().WindowsPath(host);
}

void SetProgramFile(const std::string& windows_path) { ProgramFileOverride() = windows_path; }

std::string VolumeSuffix(int32_t volume) { return volume == 1 ? std::string() : IntToStr(volume); }

std::string DataVolumeFile(int32_t volume) { return StartDir + "\\" + DataName + VolumeSuffix(volume); }

void FindProgramFilesDir(std::string& dir) {
  if (!dir.empty()) return;
  IFileSystem& fs = FileSystem();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string folder = std::string(1, letter) + ":\\Program Files";
    if (fs.DirectoryExists(folder + "\\")) {
      dir = folder;
      return;
    }
  }
}

std::string RegistryProgramFilesDir() {
  static const std::string kKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  std::string value;
  try {
    TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (registry.KeyExists(kKey) && registry.OpenKeyReadOnly(kKey)) {
      value = registry.ReadString("ProgramFilesDir");
      registry.CloseKey();
    }
  } catch (const Exception&) {
    // A value of another type, or a hive that cannot be read, is as good as no value: the drives
    // are probed instead of ending the program.
    value.clear();
  }
  // The folder is kept without its trailing backslash, so "\TF4" can be appended to it.
  return DropOneTrailingBackslash(value);
}

std::string FirstDriveRoot() {
  IFileSystem& fs = FileSystem();
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string drive = std::string(1, letter) + ":";
    if (fs.DirectoryExists(drive + "\\")) return drive;
  }
  return "";
}

void DiscoverStartAndProgramFiles() {
  // A program in a drive root has "C:\" as its folder part; the folder is then "C:".
  StartDir = DropOneTrailingBackslash(ExtractFilePath(ProgramFile()));

  ProgramFilesDir = RegistryProgramFilesDir();
  FindProgramFilesDir(ProgramFilesDir);
  if (ProgramFilesDir.empty()) ProgramFilesDir = FirstDriveRoot();
}

void DiscoverSystemFolders() {
  SystemDir = "C:\\windows\\system32";
  IFileSystem& fs = FileSystem();
  const std::string profile = "C:\\users\\" + Environment().Login();
  const std::string programs = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
  const std::string desktop = profile + "\\Desktop";
  ProgramsDir = fs.DirectoryExists(programs) ? programs : std::string();
  DesktopDir = fs.DirectoryExists(desktop) ? desktop : std::string();
}

}  // namespace corvina
