// Starting a program through the shell (ShellExecuteEx), never waiting for it.
#include "platform/Process.h"

#include "platform/win32/Com.h"
#include "platform/win32/WindowsApi.h"

#include <shellapi.h>

namespace corvina {

bool RunProgram(const std::string& program, const std::string& parameters, const std::string& directory,
                int32_t mode) {
  if (program.empty()) return false;
  win32::EnsureCom();  // the shell may hand the start to a COM object
  const std::wstring file = win32::Wide(program);
  const std::wstring arguments = win32::Wide(parameters);
  const std::wstring folder = win32::Wide(directory);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // NOASYNC: the start is complete when the call returns, even if the program ends right after;
  // the started program itself is not waited for.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = ShowCommandForMode(mode);
  return ShellExecuteExW(&info) != FALSE;
}

// The Windows heap keeps freed blocks for reuse by itself.
void KeepFreedMemoryForReuse() {}

}  // namespace corvina
