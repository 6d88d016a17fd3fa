// What the message dialog of the program shows, whatever draws it: the Russian caption of its kind,
// its buttons in the class library's order with their Russian texts and modal results, the default
// button (OK, else Yes, else the first) and the answer of Esc and the title bar's close button
// (Cancel, else No, else OK; none when the dialog has none of them, so a question without a way
// out waits for a real answer). Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppServices.h"

namespace corvina {

// The class library's result of its "All" button, numbered after mrNo.
inline constexpr int32_t kAllResult = 8;

struct MessageDialogButton {
  const char* text;  // UTF-8
  int32_t result;
};

struct MessageDialogLayout {
  std::string caption;  // UTF-8; empty for mtCustom (the application's title stands there)
  std::vector<MessageDialogButton> buttons;
  size_t default_index = 0;
  std::optional<int32_t> escape_result;
};

MessageDialogLayout LayOutMessageDialog(MsgDlgType type, const std::vector<MsgDlgBtn>& buttons);

}  // namespace corvina
