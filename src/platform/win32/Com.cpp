#include "platform/win32/Com.h"

#include "platform/win32/WindowsApi.h"

#include <objbase.h>

namespace corvina::win32 {

namespace {

// Uninitialises COM when the program ends, if this program initialised it.
struct ComScope {
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ~ComScope() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

}  // namespace

bool EnsureCom() {
  static ComScope scope;
  // Already initialised on this thread in another mode still leaves COM usable.
  return SUCCEEDED(scope.result) || scope.result == RPC_E_CHANGED_MODE;
}

}  // namespace corvina::win32
