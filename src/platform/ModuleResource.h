// Resources of the running program's own module, found by type and name without regard to ASCII
// case, the way the system finds them, and handed out loaded and locked.
//
// A Windows program carries its resources in its own file (compiled from a resource script by the
// resource compiler), and they are found there (FindResource, LoadResource, LockResource). A Linux
// program has no resource section: the layer that owns a table registers its compiled-in bytes with
// RegisterBuiltinResource, and the Linux backend finds those instead. On Windows the registered
// copies are never consulted, so a resource missing from the program's file stays missing.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace corvina {

struct ModuleResource {
  std::string Type;
  std::string Name;
  // The locked bytes; empty data (a null pointer) when the resource was found but could not be
  // loaded or locked.
  std::span<const uint8_t> Data;
};

// The resource of that type and name, or nullptr when the module has none. The object lives until
// the program ends.
const ModuleResource* FindModuleResource(const std::string& type, const std::string& name);

// Registers bytes that stand for a resource where programs carry none (the bytes must outlive the
// program); registering the same type and name again replaces the bytes.
void RegisterBuiltinResource(const std::string& type, const std::string& name, std::span<const uint8_t> data);
// The registered resource of that type and name, or nullptr.
const ModuleResource* FindBuiltinResource(const std::string& type, const std::string& name);

}  // namespace corvina
