// Shell links made by the shell's own link object: IShellLinkW for the target, arguments and
// working folder, IPersistFile to save it under the link's name.
#include "platform/ShellLink.h"

#include "platform/win32/Com.h"
#include "platform/win32/WindowsApi.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

namespace corvina {

namespace {

// Releases a COM interface when it goes.
template <typename Interface>
class ComPointer {
public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  Interface* operator->() const { return pointer_; }
  Interface** Out() { return &pointer_; }
  void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

private:
  Interface* pointer_ = nullptr;
};

}  // namespace

bool CreateShellLink(const std::string& target, const std::string& arguments, const std::string& directory,
                     const std::string& path) {
  // The link's name goes through a buffer of MaxShellLinkPathLength + 1 UTF-16 units.
  const std::wstring link_name = win32::Wide(path);
  if (link_name.empty() || link_name.size() > MaxShellLinkPathLength) return false;
  if (!win32::EnsureCom()) return false;
  ComPointer<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid())))
    return false;
  if (FAILED(link->SetPath(win32::Wide(target).c_str())) ||
      FAILED(link->SetArguments(win32::Wide(arguments).c_str())) ||
      FAILED(link->SetWorkingDirectory(win32::Wide(directory).c_str())))
    return false;
  ComPointer<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return false;
  return SUCCEEDED(file->Save(link_name.c_str(), TRUE));
}

}  // namespace corvina
