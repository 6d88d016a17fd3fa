// The registry of Windows itself. The open key is remembered by its path and opened for each call,
// so that a TRegistry holds no system handle between calls.
#include "platform/Registry.h"

#include <cstdint>
#include <vector>

#include "platform/win32/WindowsApi.h"

namespace corvina {

namespace {

using win32::Wide;

// The predefined handle of a root, the way the system headers define them (a sign-extended 32-bit value).
::HKEY RootHandle(corvina::HKEY root) {
  // Goes through LONG so that the 32-bit root value sign-extends to pointer width, matching the
  // predefined handles on 64-bit builds.
  return reinterpret_cast<::HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
}

// An open key, closed when it goes.
class Key {
public:
  // Holds at most one key handle, closed on destruction. Copying is deleted so the handle is
  // closed exactly once.
  Key() = default;
  ~Key() {
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool Open(corvina::HKEY root, const std::string& path, REGSAM access) {
    return RegOpenKeyExW(RootHandle(root), Wide(path).c_str(), 0, access, &handle_) == ERROR_SUCCESS;
  }
  bool Create(corvina::HKEY root, const std::string& path) {
    return RegCreateKeyExW(RootHandle(root), Wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, &handle_, nullptr) == ERROR_SUCCESS;
  }
  ::HKEY Handle() const { return handle_; }

private:
  ::HKEY handle_ = nullptr;
};

}  // namespace

// Has nothing to forget: every call opens its key afresh, so no registry state is cached.
void ForgetRegistryCache() {}

// The key is opened only to prove it exists, or to create it when allowed, and it closes at the
// end of the call. Only the resolved path is kept for later calls, and the key is marked writable.
bool TRegistry::OpenKey(const std::string& key, bool can_create) {
  if (!KnownRoot()) return false;
  const std::string path = ResolveKey(key);
  Key opened;
  if (!opened.Open(root_key_, path, KEY_READ) && !(can_create && opened.Create(root_key_, path))) return false;
  current_path_ = path;
  key_open_ = true;
  read_only_ = false;
  return true;
}

// Checks the resolved path without changing the open key.
bool TRegistry::KeyExists(const std::string& key) {
  if (!KnownRoot()) return false;
  Key opened;
  return opened.Open(root_key_, ResolveKey(key), KEY_READ);
}

bool TRegistry::ValueExists(const std::string& name) {
  Key opened;
  if (!key_open_ || !opened.Open(root_key_, current_path_, KEY_QUERY_VALUE)) return false;
  // Passing null type, data and size asks only whether the value is there.
  return RegQueryValueExW(opened.Handle(), Wide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& name) {
  Key opened;
  if (!key_open_ || !opened.Open(root_key_, current_path_, KEY_QUERY_VALUE)) return "";
  const std::wstring value_name = Wide(name);
  DWORD type = 0;
  DWORD size = 0;
  // The first query asks only for the type and the byte size. A missing value gives "" rather than
  // an error.
  if (RegQueryValueExW(opened.Handle(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return "";
  // Values of any type other than a string throw ERegistryException instead of returning "".
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(Format("Invalid data type for '%s'", {name}));
  // One extra wide character of zeros makes room for a terminator that the stored data may lack.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(opened.Handle(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &got) != ERROR_SUCCESS)
    return "";
  // got is in bytes, so it is divided into UTF-16 units. Anything after the first NUL is dropped.
  std::wstring text(data.data(), got / sizeof(wchar_t));
  text = text.substr(0, text.find(L'\0'));  // the stored terminator, if any
  return win32::Narrow(text);
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const std::string failure = Format("Failed to set data for '%s'", {name});
  Key opened;
  if (!key_open_ || read_only_ || !opened.Open(root_key_, current_path_, KEY_SET_VALUE))
    throw ERegistryException(failure);
  const std::wstring data = Wide(value);
  // The size is in bytes and includes the terminator, so "ab" is stored as 6 bytes.
  const DWORD size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  if (RegSetValueExW(opened.Handle(), Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     size) != ERROR_SUCCESS)
    throw ERegistryException(failure);
}

bool TRegistry::DeleteValue(const std::string& name) {
  Key opened;
  // A key that is not open, or is read-only, gives false instead of throwing as WriteString does.
  if (!key_open_ || read_only_ || !opened.Open(root_key_, current_path_, KEY_SET_VALUE)) return false;
  return RegDeleteValueW(opened.Handle(), Wide(name).c_str()) == ERROR_SUCCESS;
}

}  // namespace corvina
