// What both registries share: the root, the open key's path and how a key path is resolved.
#include "platform/Registry.h"

namespace corvina {

namespace {

// A 1251 key path -> its components joined by "\" (no empty components).
std::string CleanPath(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out += path.substr(start, end - start);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string TRegistry::ResolveKey(const std::string& key) const {
  if (!key.empty() && key[0] == '\\') return CleanPath(key);
  if (key_open_ && !current_path_.empty()) return CleanPath(current_path_ + "\\" + key);
  return CleanPath(key);
}

bool TRegistry::KnownRoot() const {
  return root_key_ == HKEY_CLASSES_ROOT || root_key_ == HKEY_CURRENT_USER || root_key_ == HKEY_LOCAL_MACHINE;
}

void TRegistry::SetRootKey(HKEY root_key) {
  CloseKey();
  root_key_ = root_key;
}

void TRegistry::CloseKey() {
  key_open_ = false;
  read_only_ = false;
  current_path_.clear();
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!OpenKey(key, false)) return false;
  read_only_ = true;
  return true;
}

}  // namespace corvina
