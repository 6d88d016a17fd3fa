#include "app/Folders.h"

#include "app/SetupDefinition.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Strings.h"
#include "platform/SystemFolders.h"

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

std::string ProgramFile() {
  if (!ProgramFileOverride().empty()) return ProgramFileOverride();
  return OwnProgramFile();
}

std::string ProgramHostFile() {
  if (!ProgramFileOverride().empty()) return FileSystem().HostPath(ProgramFileOverride());
  return OwnProgramHostFile();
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
  SystemDir = SystemDirectory();
  ProgramsDir = SpecialFolderPath(SpecialFolder::Programs);
  DesktopDir = SpecialFolderPath(SpecialFolder::DesktopDirectory);
}

}  // namespace corvina
