// The registry of built-in resources.
#include "platform/ModuleResource.h"

#include <deque>
#include <mutex>

#include "platform/CodePage.h"

namespace corvina {

namespace {

// The mutex guards the deque in both registering and lookup.
struct Builtins {
  std::mutex lock;
  std::deque<ModuleResource> resources;  // a deque keeps the handed-out addresses stable
};

Builtins& TheBuiltins() {
  static Builtins builtins;
  return builtins;
}

// A linear search that ignores case and returns the first match. Registration prevents duplicates,
// so the first match is the only one.
ModuleResource* Find(Builtins& builtins, const std::string& type, const std::string& name) {
  for (ModuleResource& r : builtins.resources)
    if (SameText(r.Type, type) && SameText(r.Name, name)) return &r;
  return nullptr;
}

}  // namespace

void RegisterBuiltinResource(const std::string& type, const std::string& name, std::span<const uint8_t> data) {
  Builtins& builtins = TheBuiltins();
  std::lock_guard<std::mutex> guard(builtins.lock);
  // Replacing the bytes in place keeps the pointer given out earlier valid, and it then sees the
  // new data.
  if (ModuleResource* known = Find(builtins, type, name)) known->Data = data;
  else builtins.resources.push_back(ModuleResource{type, name, data});
}

const ModuleResource* FindBuiltinResource(const std::string& type, const std::string& name) {
  Builtins& builtins = TheBuiltins();
  std::lock_guard<std::mutex> guard(builtins.lock);
  return Find(builtins, type, name);
}

}  // namespace corvina
