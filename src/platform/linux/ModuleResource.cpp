#include "platform/ModuleResource.h"

namespace corvina {

// A Linux program has no resource section: its resources are the built-in ones.
const ModuleResource* FindModuleResource(const std::string& type, const std::string& name) {
  return FindBuiltinResource(type, name);
}

}  // namespace corvina
