// The Windows headers as the backend includes them. Include this after the platform's own headers:
// the function-name macros of the Windows headers (CreateDirectory, DeleteFile, MessageBox ...)
// would otherwise rename the platform's methods of the same names, so they are removed here and
// the backend calls the wide-character functions by their own names (CreateDirectoryW ...).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef RemoveDirectory
#undef DeleteFile
#undef MoveFile
#undef CopyFile
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetDriveType
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef MessageBox
#undef FindResource
// The registry roots are the platform's own constants (platform/Registry.h).
#undef HKEY_CLASSES_ROOT
#undef HKEY_CURRENT_USER
#undef HKEY_LOCAL_MACHINE

#include <string>

namespace corvina::win32 {

// Code page 1251 (the program's strings) <-> UTF-16 (the system's), whatever the machine's ANSI
// code page is; UTF-8 <-> UTF-16 for the console and the command line.
std::wstring Wide(const std::string& ansi);
std::string Narrow(const std::wstring& wide);
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);

// The system's text for an error code, without its line end.
std::string ErrorMessage(DWORD error);

}  // namespace corvina::win32
