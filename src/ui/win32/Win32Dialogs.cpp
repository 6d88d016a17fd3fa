// The message dialog is a form of the program: an icon at the top left, the text beside it wrapped
// at half the screen's width (as the class library measures it), and a row of equal buttons centred
// below. Esc and the title bar's close button answer the cancelling button and do nothing when the
// dialog has none.
#include "ui/win32/Win32Dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "platform/win32/Com.h"
#include "ui/MessageDialog.h"
#include "ui/win32/Win32FrontEnd.h"
#include "ui/win32/Win32Windows.h"

namespace corvina::win32ui {

namespace {

// Layout of the form in design pixels.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kTextToButtons = 16;

class MessageForm : public Form {
public:
  MessageForm(Win32FrontEnd& front_end, HWND owner, const std::wstring& caption, const std::wstring& text,
              LPCWSTR icon, const MessageDialogLayout& layout)
      : Form(front_end, kMessageFormName, {WS_CAPTION | WS_SYSMENU | WS_POPUP, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, 100, 100},
             owner),
        layout_(layout),
        icon_name_(icon) {
    SetWindowTextW(Handle(), caption.c_str());
    int text_left = kMargin;
    int content_bottom = kMargin;
    if (icon != nullptr) {
      image_ = AddChild(L"STATIC", L"", SS_ICON, 0, {kMargin, kMargin, kIconSize, kIconSize}, kFirstButtonId - 1);
      ShowIcon();
      text_left += kIconSize + kMargin;
      content_bottom = kMargin + kIconSize;
    }

    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int wrap_width = std::max<int>(Scale(200), (area.right - area.left) / 2);
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, FormFont().Handle());
    RECT measured{0, 0, wrap_width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    int button_width = Scale(kButtonWidth);
    for (const MessageDialogButton& b : layout.buttons) {
      const std::wstring label = WideUtf8(b.text);
      SIZE extent{};
      GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
      button_width = std::max(button_width, static_cast<int>(extent.cx) + Scale(16));
    }
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);

    // Device pixels from here on; one pixel of slack keeps the widest line clear of the edge.
    const int text_width = measured.right + 2;
    const int text_height = measured.bottom + 2;
    HWND message = AddChild(L"STATIC", text, SS_LEFT | SS_NOPREFIX, 0, {0, 0, 1, 1}, kFirstButtonId - 2);
    MoveWindow(message, Scale(text_left), Scale(kMargin), text_width, text_height, FALSE);
    content_bottom = std::max(Scale(content_bottom), Scale(kMargin) + text_height);

    const int count = static_cast<int>(layout.buttons.size());
    const int gap = Scale(kButtonGap);
    const int row_width = count * button_width + (count - 1) * gap;
    const int client_width =
        std::max(Scale(text_left) + text_width + Scale(kMargin), row_width + 2 * Scale(kMargin));
    const int buttons_top = content_bottom + Scale(kTextToButtons);
    int x = (client_width - row_width) / 2;
    for (size_t i = 0; i < layout.buttons.size(); ++i) {
      const DWORD style = WS_TABSTOP | (i == layout.default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      HWND button = AddChild(L"BUTTON", WideUtf8(layout.buttons[i].text), style, 0, {0, 0, 1, 1},
                             kFirstButtonId + static_cast<int>(i));
      MoveWindow(button, x, buttons_top, button_width, Scale(kButtonHeight), FALSE);
      if (i == layout.default_index) SetDefaultButton(button);
      x += button_width + gap;
    }
    RECT frame{0, 0, client_width, buttons_top + Scale(kButtonHeight) + Scale(kMargin)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)));
    SetWindowPos(Handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    CentreOnScreen();
  }

  ~MessageForm() override {
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

protected:
  // A message dialog waits for its answer even while the application ends.
  bool EndsWithApplication() const override { return false; }

  void OnModalShown() override {
    if (HWND button = DefaultButton(); button != nullptr) SetFocus(button);
  }

  void OnCommand(int id, HWND) override {
    if (id == IDCANCEL) {
      Escape();
      return;
    }
    const int index = id - kFirstButtonId;
    if (index >= 0 && index < static_cast<int>(layout_.buttons.size())) EndModal(layout_.buttons[index].result);
  }

  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_CLOSE) {
      Escape();
      return 0;
    }
    return Form::OnMessage(message, wparam, lparam);
  }

  void OnDpiChanged() override { ShowIcon(); }

private:
  // The type's system icon at the form's scaled size (the system's own icon is drawn at that size,
  // not a stretched 32 px one).
  void ShowIcon() {
    if (image_ == nullptr) return;
    const int size = Scale(kIconSize);
    auto* icon = static_cast<HICON>(LoadImageW(nullptr, icon_name_, IMAGE_ICON, size, size, 0));
    if (icon == nullptr) return;
    SendMessageW(image_, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    PlaceChild(image_, {kMargin, kMargin, kIconSize, kIconSize});
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = icon;
  }

  void Escape() {
    if (layout_.escape_result) EndModal(*layout_.escape_result);
  }

  MessageDialogLayout layout_;
  LPCWSTR icon_name_;
  HWND image_ = nullptr;
  HICON icon_ = nullptr;  // shown by image_, owned here
};

LPCWSTR IconOf(MsgDlgType type) {
  switch (type) {
    case MsgDlgType::mtWarning: return IDI_WARNING;
    case MsgDlgType::mtError: return IDI_ERROR;
    case MsgDlgType::mtInformation: return IDI_INFORMATION;
    case MsgDlgType::mtConfirmation: return IDI_QUESTION;
    case MsgDlgType::mtCustom: break;
  }
  return nullptr;
}

}  // namespace

int32_t ShowMessageDlg(Win32FrontEnd& front_end, HWND owner, const std::string& text, MsgDlgType type,
                       const std::vector<MsgDlgBtn>& buttons, const std::string& title) {
  const MessageDialogLayout layout = LayOutMessageDialog(type, buttons);
  const std::wstring caption = type == MsgDlgType::mtCustom ? Wide(title) : WideUtf8(layout.caption.c_str());
  MessageForm form(front_end, owner, caption, ControlText(text), IconOf(type), layout);
  return form.RunModal();
}

std::wstring SystemFilter(const std::string& filter) {
  std::wstring result = Wide(filter);
  std::replace(result.begin(), result.end(), L'|', L'\0');
  result.push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

bool ShowOpenFileDialog(HWND owner, const std::string& title, const std::string& filter, std::string& file_name) {
  std::wstring buffer = Wide(file_name);
  buffer.resize(std::max<size_t>(buffer.size() + 1, 32768), L'\0');
  const std::wstring filters = SystemFilter(filter);
  const std::wstring caption = Wide(title);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.empty() ? nullptr : filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&dialog)) return false;
  file_name = Ansi(buffer.c_str());
  return true;
}

namespace {

struct BrowseState {
  Win32FrontEnd* front_end;
  LPITEMIDLIST start;  // the folder the browser opens in as the shell's item (null: the shell's choice)
  bool create_new_folder;
  std::wstring accepted_typed;  // a typed folder that did not exist and was accepted
};

// The folder itself when it exists, else its nearest existing parent; "" when none of them exists.
std::string NearestExistingFolder(const std::string& folder) {
  std::string at = ExcludeTrailingBackslash(folder);
  while (!at.empty() && !FileSystem().DirectoryExists(at)) {
    const std::string parent = ExtractFileDir(at);
    if (parent == at) return "";
    at = parent;
  }
  return at;
}

// The browser's events: its Russian caption and the starting folder once it is up; a typed folder
// that does not exist is accepted after the question (and made when asked to), else the browser
// stays open.
int CALLBACK BrowseEvent(HWND dialog, UINT event, LPARAM data, LPARAM state_pointer) {
  auto* state = reinterpret_cast<BrowseState*>(state_pointer);
  switch (event) {
    case BFFM_INITIALIZED:
      SetWindowTextW(dialog, WideUtf8("Выбор каталога").c_str());
      // The start goes as the shell's item: Wine's browser does not follow it given as a path.
      if (state->start != nullptr)
        SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(state->start));
      break;
    case BFFM_VALIDATEFAILEDW: {
      const std::string typed = Ansi(reinterpret_cast<const wchar_t*>(data));
      if (typed.empty()) return 1;
      if (state->front_end->MessageDlg(Utf8ToAnsi("Указанный каталог не существует. Создать его?"),
                                       MsgDlgType::mtConfirmation, {MsgDlgBtn::mbYes, MsgDlgBtn::mbNo}) != mrYes)
        return 1;
      if (state->create_new_folder && !ForceDirectories(typed)) {
        state->front_end->MessageDlg(Utf8ToAnsi("Указанный каталог нельзя создать"), MsgDlgType::mtError,
                                     {MsgDlgBtn::mbOK});
        return 1;
      }
      state->accepted_typed = reinterpret_cast<const wchar_t*>(data);
      return 0;
    }
    default: break;
  }
  return 0;
}

}  // namespace

bool ShowSelectDirectory(Win32FrontEnd& front_end, HWND owner, std::string& folder, bool create_new_folder) {
  // The shell's objects need COM, which stays up for the program once it is started.
  win32::EnsureCom();
  // A proposed folder that does not exist yet opens the browser in its nearest existing parent.
  const std::string start = NearestExistingFolder(folder);
  std::unique_ptr<ITEMIDLIST, decltype(&ILFree)> start_item(start.empty() ? nullptr : ILCreateFromPathW(Wide(start).c_str()),
                                                              &ILFree);
  BrowseState state{&front_end, start_item.get(), create_new_folder, {}};
  const std::wstring prompt = WideUtf8("Каталоги:");
  BROWSEINFOW browse{};
  browse.hwndOwner = owner;
  browse.lpszTitle = prompt.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE;
  browse.lpfn = BrowseEvent;
  browse.lParam = reinterpret_cast<LPARAM>(&state);
  LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
  bool accepted = false;
  if (chosen != nullptr) {
    wchar_t path[MAX_PATH] = {};
    if (state.accepted_typed.empty() && SHGetPathFromIDListW(chosen, path)) {
      folder = Ansi(path);
      accepted = true;
    }
    CoTaskMemFree(chosen);
  }
  if (!state.accepted_typed.empty()) {
    folder = Ansi(state.accepted_typed);
    accepted = true;
  }
  return accepted;
}

}  // namespace corvina::win32ui
