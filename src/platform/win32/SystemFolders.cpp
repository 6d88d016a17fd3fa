// The program's own file, the system folder and the shell's special folders, as Windows reports them.
#include "platform/SystemFolders.h"

#include "platform/FileSystem.h"
#include "platform/win32/Com.h"
#include "platform/win32/WindowsApi.h"

#include <objbase.h>
#include <shlobj.h>

namespace corvina {

std::string OwnProgramFile() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return "";
    if (length < name.size()) {
      name.resize(length);
      return win32::Narrow(name);
    }
    name.resize(name.size() * 2);  // cut short: ask again with more room
  }
}

std::string OwnProgramHostFile() { return FileSystem().HostPath(OwnProgramFile()); }

std::string SystemDirectory() {
  wchar_t folder[300] = {};
  const UINT length = GetSystemDirectoryW(folder, 300);
  if (length == 0 || length >= 300) return "";
  return win32::Narrow(std::wstring(folder, length));
}

std::string SpecialFolderPath(SpecialFolder folder) {
  win32::EnsureCom();
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, static_cast<int>(folder), &list)) || list == nullptr) return "";
  wchar_t path[1000] = {};
  const bool found = SHGetPathFromIDListW(list, path) != FALSE;
  CoTaskMemFree(list);
  return found ? win32::Narrow(path) : std::string();
}

}  // namespace corvina
