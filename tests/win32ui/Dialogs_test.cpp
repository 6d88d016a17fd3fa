// The program's message dialogs as native windows: the caption of each kind, the system icon, the
// buttons in the class library's order with their Russian texts, the default button, the answer of
// each button, of Enter, of Esc and of the title bar's close button; the reader's English boxes
// through the system's message box; the reader's file-open dialog and its filter in the system's form;
// the folder browser's starting folder.
#include <vector>

#include "WindowFixture.h"
#include "zip/UnZipper.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

namespace corvina::win32ui::test {
namespace {

struct Shown {
  std::wstring caption;
  std::wstring text;
  std::vector<std::wstring> buttons;
  std::wstring default_button;
  std::wstring focused;
  bool icon = false;
};

Shown Read(HWND dialog) {
  Shown shown;
  shown.caption = TextOf(dialog);
  for (HWND child : Children(dialog)) {
    if (ClassOf(child) == L"Button" && IsWindowVisible(child)) {
      shown.buttons.push_back(TextOf(child));
      if ((StyleOf(child) & 0x0F) == BS_DEFPUSHBUTTON) shown.default_button = TextOf(child);
      if (GetFocus() == child) shown.focused = TextOf(child);
    } else if (ClassOf(child) == L"Static") {
      if (StyleOf(child) & SS_ICON) shown.icon = SendMessageW(child, STM_GETICON, 0, 0) != 0;
      else shown.text += TextOf(child);
    }
  }
  return shown;
}

class DialogTest : public ::testing::Test {
protected:
  std::shared_ptr<Win32FrontEnd> front_end_ = std::make_shared<Win32FrontEnd>();
};

TEST_F(DialogTest, EachKindWithItsCaptionIconButtonsAndAnswers) {
  using B = MsgDlgBtn;
  const struct {
    MsgDlgType type;
    std::vector<MsgDlgBtn> asked;
    std::wstring caption;
    std::vector<std::wstring> buttons;  // in the order shown
    std::wstring default_button;
    std::vector<int32_t> results;  // of each button in that order
  } cases[] = {
      {MsgDlgType::mtWarning, {B::mbIgnore, B::mbRetry}, L"Предупреждение", {L"Повтор", L"Далее"}, L"Повтор",
       {mrRetry, mrIgnore}},
      {MsgDlgType::mtError, {B::mbOK}, L"Ошибка", {L"OK"}, L"OK", {mrOk}},
      {MsgDlgType::mtInformation, {B::mbOK}, L"Информация", {L"OK"}, L"OK", {mrOk}},
      {MsgDlgType::mtConfirmation, {B::mbNo, B::mbYes}, L"Подтверждение", {L"Да", L"Нет"}, L"Да", {mrYes, mrNo}},
      {MsgDlgType::mtConfirmation, {B::mbCancel, B::mbOK}, L"Подтверждение", {L"OK", L"Отмена"}, L"OK",
       {mrOk, mrCancel}},
  };
  for (const auto& c : cases) {
    for (size_t press = 0; press < c.buttons.size(); ++press) {
      Shown shown;
      auto watch = WhenShown(FormNamed(kMessageFormName), [&](HWND dialog) {
        shown = Read(dialog);
        Click(ButtonWithText(dialog, c.buttons[press]));
      });
      const int32_t result = front_end_->MessageDlg(Utf8ToAnsi("Текст сообщения"), c.type, c.asked);
      const std::wstring name = c.caption + L" " + c.buttons[press];
      ASSERT_TRUE(watch->seen) << Ansi(name);
      EXPECT_FALSE(watch->left_open);
      EXPECT_EQ(shown.caption, c.caption);
      EXPECT_EQ(shown.text, L"Текст сообщения");
      EXPECT_TRUE(shown.icon);
      EXPECT_EQ(shown.buttons, c.buttons);
      EXPECT_EQ(shown.default_button, c.default_button);
      EXPECT_EQ(shown.focused, c.default_button);
      EXPECT_EQ(result, c.results[press]);
    }
  }
}

// Enter answers with the default button; Esc and the title bar's close button with Cancel, else
// No, else OK; a dialog without any of them ignores both.
TEST_F(DialogTest, KeysAndTheTitleBar) {
  using B = MsgDlgBtn;
  enum class Way { Enter, Esc, TitleBar };
  const struct {
    std::vector<MsgDlgBtn> asked;
    Way way;
    int32_t result;  // mrNone: the dialog stays up
  } cases[] = {
      {{B::mbYes, B::mbNo}, Way::Enter, mrYes},       {{B::mbYes, B::mbNo}, Way::Esc, mrNo},
      {{B::mbYes, B::mbNo}, Way::TitleBar, mrNo},     {{B::mbOK, B::mbCancel}, Way::Esc, mrCancel},
      {{B::mbOK}, Way::Esc, mrOk},                    {{B::mbRetry, B::mbIgnore}, Way::Enter, mrRetry},
      {{B::mbRetry, B::mbIgnore}, Way::Esc, mrNone},  {{B::mbRetry, B::mbIgnore}, Way::TitleBar, mrNone},
  };
  int n = 0;
  for (const auto& c : cases) {
    bool stayed = false;
    auto watch = WhenShown(FormNamed(kMessageFormName), [&](HWND dialog) {
      // Keys reach the dialog through the program's dispatch, as keys from the keyboard do.
      // To the focused control, or to the dialog while the focus has not reached it yet.
      HWND target = IsChild(dialog, GetFocus()) ? GetFocus() : dialog;
      MSG key{target, WM_KEYDOWN, static_cast<WPARAM>(c.way == Way::Enter ? VK_RETURN : VK_ESCAPE), 1, 0, {}};
      if (c.way == Way::TitleBar) SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      else DispatchOne(key);
      if (c.result == mrNone) {
        front_end_->ProcessMessages();
        stayed = IsWindowVisible(dialog) != FALSE;
        Click(ButtonWithText(dialog, L"Повтор"));
      }
    });
    const int32_t result = front_end_->MessageDlg("?", MsgDlgType::mtConfirmation, c.asked);
    EXPECT_TRUE(watch->seen) << n;
    EXPECT_FALSE(watch->left_open) << n;
    if (c.result == mrNone) {
      EXPECT_TRUE(stayed) << n;
      EXPECT_EQ(result, mrRetry) << n;
    } else {
      EXPECT_EQ(result, c.result) << n;
    }
    ++n;
  }
}

int IconWidth(HICON icon) {
  ICONINFO info{};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// The type's icon is the system's at the dialog's scale: 32 px at 100 %, 48 px at 150 % (and again
// when the dialog moves to a monitor of that DPI), in a picture of that size.
TEST_F(DialogTest, TheIconFollowsTheDpi) {
  const int system = SystemDpi();
  std::vector<std::pair<int, RECT>> seen;  // the icon's width and its window, at each DPI
  auto watch = WhenShown(FormNamed(kMessageFormName), [&](HWND dialog) {
    for (int dpi : {system, system * 3 / 2, system}) {
      if (dpi != Form::Of(dialog)->Dpi()) SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), 0);
      for (HWND child : Children(dialog)) {
        if (ClassOf(child) == L"Static" && (StyleOf(child) & SS_ICON))
          seen.emplace_back(IconWidth(reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0))), ChildRect(child));
      }
    }
    Click(ButtonWithText(dialog, L"OK"));
  });
  front_end_->MessageDlg("!", MsgDlgType::mtWarning, {MsgDlgBtn::mbOK});
  ASSERT_TRUE(watch->seen);
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < seen.size(); ++i) {
    const int at = win32ui::Scale(32, i == 1 ? system * 3 / 2 : system);
    const int margin = win32ui::Scale(12, i == 1 ? system * 3 / 2 : system);
    EXPECT_EQ(seen[i].first, at) << i;
    EXPECT_EQ(seen[i].second, (RECT{margin, margin, margin + at, margin + at})) << i;
  }
}

// A long text wraps at half the screen's width and every line of it is inside the dialog.
TEST_F(DialogTest, LongTextWrapsInsideTheDialog) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += Utf8ToAnsi("слово ");
  text += "\r\n" + Utf8ToAnsi("последняя строка");
  RECT dialog_rect{}, text_rect{}, needed{};
  auto watch = WhenShown(FormNamed(kMessageFormName), [&](HWND dialog) {
    GetClientRect(dialog, &dialog_rect);
    for (HWND child : Children(dialog)) {
      if (ClassOf(child) != L"Static" || (StyleOf(child) & SS_ICON)) continue;
      text_rect = ChildRect(child);
      const std::wstring shown = TextOf(child);
      HDC dc = GetDC(child);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
      needed = {0, 0, text_rect.right - text_rect.left, 0};
      DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(child, dc);
    }
    Click(ButtonWithText(dialog, L"OK"));
  });
  front_end_->MessageDlg(text, MsgDlgType::mtInformation, {MsgDlgBtn::mbOK});
  ASSERT_TRUE(watch->seen);
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_LE(text_rect.right - text_rect.left, (area.right - area.left) / 2 + 2);
  EXPECT_GT(needed.bottom, 3 * Scale(11)) << "several lines";
  EXPECT_LE(needed.bottom, text_rect.bottom - text_rect.top);
  EXPECT_LE(text_rect.right, dialog_rect.right);
}

// The reader's English questions are the system's message box with its texts.
TEST_F(DialogTest, ReadersBoxesAreTheSystemMessageBox) {
  const struct {
    uint32_t style;
    int press;  // the control id pressed
    int32_t result;
  } cases[] = {
      {MB_OK | MB_ICONERROR, IDOK, IDOK},
      {MB_YESNO | MB_ICONQUESTION, IDNO, IDNO},
      {MB_OKCANCEL | MB_ICONWARNING, IDCANCEL, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDYES, IDYES},
  };
  for (const auto& c : cases) {
    std::wstring caption, text;
    auto watch = WhenShown([](HWND w) { return ClassOf(w) == L"#32770"; },
                           [&](HWND box) {
                             caption = TextOf(box);
                             for (HWND child : Children(box))
                               if (ClassOf(child) == L"Static") text += TextOf(child);
                             PostMessageW(box, WM_COMMAND, MAKEWPARAM(c.press, BN_CLICKED),
                                          reinterpret_cast<LPARAM>(GetDlgItem(box, c.press)));
                           });
    const int32_t result = front_end_->MessageBox("Insert the last disk", "Zip volume", c.style);
    EXPECT_TRUE(watch->seen) << c.style;
    EXPECT_EQ(caption, L"Zip volume");
    EXPECT_NE(text.find(L"Insert the last disk"), std::wstring::npos);
    EXPECT_EQ(result, c.result) << c.style;
  }
}

// The reader's file-open dialog is the common one with the reader's title and filter, starting in
// the folder it is given: the file the user names there comes back with its full path; Cancel
// leaves the name as it was.
using FileDialogTest = WindowsSetupTest;
TEST_F(FileDialogTest, ReadersFileOpenDialog) {
  Win32FrontEnd front_end;
  Write("Dist\\volume.zip", "zip");
  for (const bool open : {true, false}) {
    std::vector<std::wstring> types;
    auto watch = WhenShown([](HWND w) { return ClassOf(w) == L"#32770" && TextOf(w) == L"Open a Zip File"; },
                           [&](HWND dialog) {
                             HWND type_box = GetDlgItem(dialog, cmb1);
                             const auto count = SendMessageW(type_box, CB_GETCOUNT, 0, 0);
                             for (LRESULT i = 0; i < count; ++i) {
                               wchar_t type[128] = {};
                               SendMessageW(type_box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(type));
                               types.push_back(type);
                             }
                             if (open) {
                               SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(L"volume.zip"));
                               PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                             } else {
                               PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                             }
                           });
    std::string name = Path("Dist") + "\\";
    const bool chosen = front_end.OpenFileDialog(SOpenZipTitle, SOpenZipFilter, name);
    EXPECT_TRUE(watch->seen) << open;
    EXPECT_EQ(chosen, open);
    EXPECT_EQ(types, (std::vector<std::wstring>{L"Zip Files (*.ZIP)", L"SFX Files (*.EXE)", L"Jar Files (*.JAR)",
                                                L"All Files (*.*)"}));
    EXPECT_TRUE(AnsiSameText(name, open ? Path("Dist\\volume.zip") : Path("Dist") + "\\")) << name;
  }
}

// What the shell's folder browser shows: its selected folder with the folder above it, and the
// text of its folder field.
struct BrowserShown {
  std::wstring selected, above, field;
};

std::wstring TreeItemText(HWND tree, HTREEITEM item) {
  wchar_t text[MAX_PATH] = {};
  TVITEMW data{};
  data.mask = TVIF_TEXT;
  data.hItem = item;
  data.pszText = text;
  data.cchTextMax = MAX_PATH;
  if (item == nullptr || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data))) return L"";
  return text;
}

HWND DescendantOfClass(HWND window, const std::wstring& class_name) {
  for (HWND child : Children(window)) {
    if (ClassOf(child) == class_name) return child;
    if (HWND found = DescendantOfClass(child, class_name)) return found;
  }
  return nullptr;
}

BrowserShown ReadBrowser(HWND dialog) {
  BrowserShown shown;
  if (HWND tree = DescendantOfClass(dialog, L"SysTreeView32")) {
    const auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    shown.selected = TreeItemText(tree, selected);
    shown.above = TreeItemText(tree, reinterpret_cast<HTREEITEM>(SendMessageW(
                                         tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(selected))));
  }
  if (HWND field = DescendantOfClass(dialog, L"Edit")) shown.field = TextOf(field);
  return shown;
}

// The front end's folder browser, opened while the main window shows, starts in the proposed
// folder, or in its nearest existing parent while the proposed one does not exist yet; OK there
// returns the folder it shows.
TEST_F(FileDialogTest, FolderBrowserStartsInTheProposedFolder) {
  const std::string existing = Path(Utf8ToAnsi("Dist\\Лист"));
  ASSERT_TRUE(ForceDirectories(existing));
  Start();
  for (const std::string& proposed : {existing, existing + Utf8ToAnsi("\\Новый\\Ещё")}) {
    BrowserShown shown;
    auto watch = WhenShown(Captioned(L"Выбор каталога"), [&](HWND dialog) {
      shown = ReadBrowser(dialog);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    std::string folder = proposed;
    const bool chosen = front_end_->SelectDirectory(folder, false);
    ASSERT_TRUE(watch->seen) << proposed;
    EXPECT_EQ(shown.selected, L"Лист") << proposed;
    EXPECT_EQ(shown.above, L"Dist") << proposed;
    EXPECT_EQ(shown.field, L"Лист") << proposed;
    EXPECT_TRUE(chosen) << proposed;
    EXPECT_TRUE(AnsiSameText(folder, existing)) << folder;
  }
}

TEST(SystemFilter, BarsBecomeNullsWithTheDoubleEnd) {
  const std::wstring filter = SystemFilter("Zip Files (*.ZIP)|*.zip|All Files (*.*)|*.*");
  EXPECT_EQ(filter, std::wstring(L"Zip Files (*.ZIP)\0*.zip\0All Files (*.*)\0*.*\0\0", 45));
}

}  // namespace
}  // namespace corvina::win32ui::test
