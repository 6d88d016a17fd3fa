// Resources of the program's own file: FindResourceW, LoadResource and LockResource.
#include "platform/ModuleResource.h"

#include <deque>
#include <mutex>

#include "platform/CodePage.h"
#include "platform/win32/WindowsApi.h"

namespace corvina {

const ModuleResource* FindModuleResource(const std::string& type, const std::string& name) {
  static std::mutex lock;
  static std::deque<ModuleResource> found;  // each resource looked up once, at a stable address
  std::lock_guard<std::mutex> guard(lock);
  for (const ModuleResource& r : found)
    if (SameText(r.Type, type) && SameText(r.Name, name)) return &r;

  HRSRC resource = FindResourceW(nullptr, win32::Wide(name).c_str(), win32::Wide(type).c_str());
  if (resource == nullptr) return nullptr;
  ModuleResource entry{type, name, {}};
  if (HGLOBAL loaded = LoadResource(nullptr, resource)) {
    if (const void* data = LockResource(loaded))
      entry.Data = std::span<const uint8_t>(static_cast<const uint8_t*>(data), SizeofResource(nullptr, resource));
  }
  found.push_back(std::move(entry));
  return &found.back();
}

}  // namespace corvina
