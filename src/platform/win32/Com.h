// COM, initialised once for the program on the thread that first needs it (the shell's link object
// and special folders need it).
#pragma once

namespace corvina::win32 {

// True when COM is usable on this thread.
bool EnsureCom();

}  // namespace corvina::win32
