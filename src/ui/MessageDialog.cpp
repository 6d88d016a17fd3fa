/*
 * Turns a dialog kind and a set of requested buttons into what the drawing code needs. Buttons are
 * picked by walking the fixed table, so the request's order and any duplicates in it have no
 * effect. The default and Esc answers are then chosen by looking up results among the buttons
 * picked.
 */
#include "ui/MessageDialog.h"

#include <algorithm>

namespace corvina {

namespace {

struct ButtonInfo {
  MsgDlgBtn button;
  MessageDialogButton shown;
};

// The buttons in the order the class library shows them.
constexpr ButtonInfo kDialogButtons[] = {
    {MsgDlgBtn::mbYes, {"Да", mrYes}},          {MsgDlgBtn::mbNo, {"Нет", mrNo}},
    {MsgDlgBtn::mbOK, {"OK", mrOk}},            {MsgDlgBtn::mbCancel, {"Отмена", mrCancel}},
    {MsgDlgBtn::mbAbort, {"Прервать", mrAbort}}, {MsgDlgBtn::mbRetry, {"Повтор", mrRetry}},
    {MsgDlgBtn::mbIgnore, {"Далее", mrIgnore}},  {MsgDlgBtn::mbAll, {"Все", kAllResult}},
};

// mtCustom, and any value the switch does not name, falls through to the empty caption.
const char* CaptionOf(MsgDlgType type) {
  switch (type) {
    case MsgDlgType::mtWarning: return "Предупреждение";
    case MsgDlgType::mtError: return "Ошибка";
    case MsgDlgType::mtInformation: return "Информация";
    case MsgDlgType::mtConfirmation: return "Подтверждение";
    case MsgDlgType::mtCustom: break;
  }
  return "";
}

}  // namespace

MessageDialogLayout LayOutMessageDialog(MsgDlgType type, const std::vector<MsgDlgBtn>& buttons) {
  MessageDialogLayout layout;
  layout.caption = CaptionOf(type);
  for (const ButtonInfo& info : kDialogButtons)
    if (std::find(buttons.begin(), buttons.end(), info.button) != buttons.end()) layout.buttons.push_back(info.shown);
  // A dialog asked for with no buttons still needs a way to answer it.
  if (layout.buttons.empty()) layout.buttons.push_back({"OK", mrOk});

  // Linear search over at most eight buttons; gives the position of the first button carrying that
  // result.
  auto index_of = [&](int32_t result) -> std::optional<size_t> {
    for (size_t i = 0; i < layout.buttons.size(); ++i)
      if (layout.buttons[i].result == result) return i;
    return std::nullopt;
  };
  // For a request of {mbYes, mbNo} there is no OK, so the default is Yes at index 0.
  layout.default_index = index_of(mrOk).value_or(index_of(mrYes).value_or(0));
  // {mbYes, mbNo} gives mrNo, while {mbYes} alone matches no candidate and leaves escape_result
  // empty.
  for (int32_t candidate : {int32_t{mrCancel}, int32_t{mrNo}, int32_t{mrOk}}) {
    if (index_of(candidate)) {
      layout.escape_result = candidate;
      break;
    }
  }
  return layout;
}

}  // namespace corvina
