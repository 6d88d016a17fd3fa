// The native main window after start-up, driven by window messages: the frame, the placement of
// every control, the painted labels' fonts, colours and drawing order, the bevels, the buttons'
// texts, the default button, the focus and the tab order; F1 from any control, Enter in the folder
// field, the close question for Exit, Esc and the title bar, and the AutoRun timer.
#include <functional>
#include <vector>

#include "WindowFixture.h"

namespace corvina::win32ui::test {
namespace {

using MainWindowTest = WindowsSetupTest;

// How many pixels of a rectangle of the window's client area a test accepts.
int CountPixels(HWND window, const RECT& area, const std::function<bool(COLORREF)>& accept) {
  HDC dc = GetDC(window);
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (accept(GetPixel(dc, x, y))) ++count;
  ReleaseDC(window, dc);
  return count;
}
int CountPixels(HWND window, const RECT& area, COLORREF colour) {
  return CountPixels(window, area, [colour](COLORREF c) { return c == colour; });
}

LOGFONTW FontOf(const PaintedLabel& label) {
  LOGFONTW font{};
  GetObjectW(label.LabelFont().Handle(), sizeof font, &font);
  return font;
}

int TextWidth(HFONT font, const std::wstring& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

TEST_F(MainWindowTest, ControlsAfterStartup) {
  Write("Dist\\license.txt", "licence");
  Start();
  HWND window = Main().Handle();

  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, Scale(632));
  EXPECT_EQ(client.bottom, Scale(248));
  const LONG style = StyleOf(window);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the frame is not resizable";
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  EXPECT_EQ(TextOf(window), L"Corvina Install - Программа установки");
  EXPECT_FALSE(Main().Timer1().Enabled());
  EXPECT_EQ(Main().Timer1().Interval(), 200);
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, area.left + (area.right - area.left - (frame.right - frame.left)) / 2);
  EXPECT_EQ(frame.top, area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2);

  // The painted labels: place, font, colour, alignment, transparency and text.
  const COLORREF dark_blue = RGB(0, 0, 192);
  const struct {
    MainControl id;
    TBounds bounds;
    const char* family;
    int pixels;
    bool bold_italic;
    COLORREF colour;
    UINT alignment;
    bool transparent;
  } labels[] = {
      {MainControl::Label1, {20, 17, 594, 32}, "Arial", 27, true, dark_blue, DT_LEFT, true},
      {MainControl::Label2, {22, 18, 594, 32}, "Arial", 27, true, RGB(128, 128, 128), DT_LEFT, true},
      {MainControl::Label3, {20, 59, 605, 23}, "Arial", 19, false, dark_blue, DT_LEFT, false},
      {MainControl::Label4, {20, 97, 594, 19}, "Arial", 13, false, dark_blue, DT_RIGHT, false},
      {MainControl::Label6, {20, 96, 594, 19}, "Arial", 16, false, dark_blue, DT_LEFT, true},
  };
  for (const auto& expected : labels) {
    const PaintedLabel& label = Main().Label(expected.id);
    const int n = static_cast<int>(expected.id);
    const TBounds b = label.Bounds();
    EXPECT_EQ(std::vector<int>({b.Left, b.Top, b.Width, b.Height}),
              std::vector<int>({expected.bounds.Left, expected.bounds.Top, expected.bounds.Width, expected.bounds.Height}))
        << n;
    const LOGFONTW font = FontOf(label);
    EXPECT_EQ(font.lfHeight, -Scale(expected.pixels)) << n;
    EXPECT_EQ(font.lfWeight >= FW_BOLD, expected.bold_italic) << n;
    EXPECT_EQ(font.lfItalic != 0, expected.bold_italic) << n;
    EXPECT_EQ(font.lfCharSet, RUSSIAN_CHARSET) << n;
    // Arial, or its metric twin where Arial is not installed.
    EXPECT_TRUE(label.LabelFont().Face() == L"Arial" || label.LabelFont().Face() == L"Liberation Sans") << n;
    EXPECT_EQ(label.FontColor(), expected.colour) << n;
    EXPECT_EQ(label.Alignment(), expected.alignment) << n;
    EXPECT_EQ(label.Transparent(), expected.transparent) << n;
    EXPECT_FALSE(label.Caption().empty()) << n;
    EXPECT_LE(TextWidth(label.LabelFont().Handle(), Wide(label.Caption())), Scale(b.Width)) << n << " is clipped";
  }
  EXPECT_EQ(Main().Label(MainControl::Label3).Caption(),
            Utf8ToAnsi("Электронный задачник по параллельному MPI-программированию"));
  EXPECT_EQ(Main().Label(MainControl::Label1).Caption(), "Corvina");
  EXPECT_EQ(Main().Label(MainControl::Label2).Caption(), "Corvina");

  // The folder prompt is sized to its text, and the field starts 20 pixels right of it.
  const PaintedLabel& label5 = Main().Label(MainControl::Label5);
  EXPECT_EQ(label5.Caption(), Utf8ToAnsi("Задачник будет установлен в следующем каталоге:"));
  EXPECT_EQ(FontOf(label5).lfHeight, -Scale(11));
  EXPECT_EQ(label5.FontColor(), RGB(0, 0, 0));
  EXPECT_EQ(Scale(label5.Bounds().Width), TextWidth(label5.LabelFont().Handle(), Wide(label5.Caption())));
  const int edit_left = 20 + label5.Bounds().Width + 20;

  // What the window paints: the title in dark blue over its grey shadow (which shows only where
  // the title leaves it), the bevels' shadow lines.
  UpdateWindow(window);
  // Smoothed edges mix each colour with what lies below, so the kinds of colour are counted.
  const auto blue = [](COLORREF c) { return GetBValue(c) >= 150 && GetRValue(c) <= 60 && GetGValue(c) <= 60; };
  const auto grey = [](COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c) && GetRValue(c) <= 160; };
  EXPECT_GT(CountPixels(window, Device(20, 17, 200, 32), blue), 100);
  EXPECT_GT(CountPixels(window, Device(20, 17, 200, 34), grey), 10);
  EXPECT_EQ(CountPixels(window, Device(300, 17, 300, 32), blue), 0) << "the title is short";
  for (int bevel_top : {127, 184}) {
    const int line = Scale(bevel_top + 9) - 2 * std::max(1, Scale(1));
    EXPECT_EQ(CountPixels(window, {Scale(8), line, Scale(624), line + 1}, GetSysColor(COLOR_BTNSHADOW)),
              Scale(624) - Scale(8))
        << bevel_top;
  }

  // The controls that are windows of their own, in creation order, which is the tab order.
  const struct {
    MainControl id;
    RECT rect;
    std::wstring text;
  } controls[] = {
      {MainControl::Edit1, Device(edit_left, 153, 529 - edit_left, 21), L"C:\\Program Files\\TF4"},
      {MainControl::Button1, Device(542, 151, 75, 25), L"Обзор..."},
      {MainControl::Button2, Device(15, 208, 178, 25), L""},
      {MainControl::Button3, Device(15, 208, 178, 25), L"Лицензионное соглашение"},
      {MainControl::Button4, Device(424, 208, 89, 25), L"Установка"},
      {MainControl::Button5, Device(528, 208, 89, 25), L"Выход"},
  };
  HWND previous = nullptr;
  for (const auto& expected : controls) {
    HWND control = MainControlHandle(expected.id);
    const int n = static_cast<int>(expected.id);
    if (expected.id == MainControl::Button2) {
      EXPECT_FALSE(IsWindowVisible(control)) << "no readme.txt";
    } else {
      EXPECT_EQ(ChildRect(control), expected.rect) << n;
      EXPECT_EQ(TextOf(control), expected.text) << n;
      EXPECT_TRUE(IsWindowVisible(control)) << n;
      EXPECT_TRUE(StyleOf(control) & WS_TABSTOP) << n;
      if (ClassOf(control) == L"Button") {
        RECT r = ChildRect(control);
        EXPECT_LE(TextWidth(Main().Label(MainControl::Label5).LabelFont().Handle(), expected.text) + 8, r.right - r.left)
            << n;
      }
      if (previous != nullptr) {
        EXPECT_EQ(GetNextDlgTabItem(window, previous, FALSE), control) << n;
      }
      previous = control;
    }
  }
  EXPECT_EQ(ClassOf(MainControlHandle(MainControl::Edit1)), L"Edit");
  HWND install = MainControlHandle(MainControl::Button4);
  EXPECT_EQ(StyleOf(install) & 0x0F, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetFocus(), install);
}

// F1 in every control asks for the description, else the licence, else nothing.
// Moved to a monitor of another DPI, the window hears of it from the system (WM_DPICHANGED with
// the rectangle the system suggests) and lays itself out for that DPI: its place, its client
// area, the fonts, the child windows and the painted labels; and back again.
TEST_F(MainWindowTest, FollowsTheDpiOfItsMonitor) {
  Start();
  HWND window = Main().Handle();
  HWND install = MainControlHandle(MainControl::Button4);
  const TBounds edit = Main().Control(MainControl::Edit1).Bounds();
  const int system = SystemDpi();
  for (int dpi : {system * 3 / 2, system * 5 / 4, system}) {
    auto at = [dpi](int design) { return win32ui::Scale(design, dpi); };
    RECT suggested{40, 30, 40 + at(640), 30 + at(280)};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    UpdateWindow(window);
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, 40) << dpi;
    EXPECT_EQ(frame.top, 30) << dpi;
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, at(632)) << dpi;
    EXPECT_EQ(client.bottom, at(248)) << dpi;
    EXPECT_EQ(FontOf(Main().Label(MainControl::Label1)).lfHeight, -at(27)) << dpi;
    EXPECT_EQ(FontOf(Main().Label(MainControl::Label5)).lfHeight, -at(11)) << dpi;
    LOGFONTW button_font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(install, WM_GETFONT, 0, 0)), sizeof button_font, &button_font);
    EXPECT_EQ(button_font.lfHeight, -at(11)) << dpi;
    EXPECT_EQ(ChildRect(install), (RECT{at(424), at(208), at(424 + 89), at(208 + 25)})) << dpi;
    // The controls keep their design bounds.
    EXPECT_EQ(Main().Control(MainControl::Edit1).Bounds().Left, edit.Left) << dpi;
    EXPECT_EQ(Main().Control(MainControl::Edit1).Bounds().Width, edit.Width) << dpi;
    // The credit line is painted where its scaled bounds lie, in dark blue.
    const TBounds credit = Main().Label(MainControl::Label4).Bounds();
    EXPECT_GT(CountPixels(window, {at(credit.Left), at(credit.Top), at(credit.Left + credit.Width),
                                   at(credit.Top + credit.Height)},
                          RGB(0, 0, 192)),
              0)
        << dpi;
  }
}

TEST_F(MainWindowTest, F1FromAnyControlShowsDescriptionElseLicenceElseNothing) {
  const struct {
    bool readme;
    bool licence;
    std::wstring viewer_caption;  // empty: no viewer
  } cases[] = {
      {true, true, L"Описание задачника [файл readme.txt]"},
      {false, true, L"Лицензионное соглашение [файл license.txt]"},
      {false, false, L""},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    if (c.readme) Write("Dist\\readme.txt", "readme");
    if (c.licence) Write("Dist\\license.txt", "licence");
    Start();
    for (MainControl focus : {MainControl::Edit1, MainControl::Button1, MainControl::Button4}) {
      HWND control = MainControlHandle(focus);
      SetFocus(control);
      auto watch = WhenShown(FormNamed("InstF2"), [&](HWND) { Click(front_end_->TextViewer()->OkButton()); });
      PostKey(control, VK_F1);
      Pump(*front_end_, c.viewer_caption.empty() ? 300 : 50);
      const int n = static_cast<int>(focus);
      EXPECT_EQ(watch->seen, !c.viewer_caption.empty()) << n;
      EXPECT_EQ(watch->caption, c.viewer_caption) << n;
      EXPECT_FALSE(watch->left_open) << n;
      EXPECT_FALSE(IsWindowVisible(front_end_->TextViewer()->Handle())) << n;
      EXPECT_FALSE(front_end_->Terminated());
    }
  }
}

// Enter in the folder field presses the install button: with an empty field the command refuses
// with its error message.
TEST_F(MainWindowTest, EnterInTheFolderFieldGivesTheInstallCommand) {
  Start();
  HWND edit = MainControlHandle(MainControl::Edit1);
  SetWindowTextW(edit, L"");
  SetFocus(edit);
  std::wstring text;
  auto watch = WhenShown(Captioned(L"Ошибка"), [&](HWND dialog) {
    for (HWND child : Children(dialog))
      if (ClassOf(child) == L"Static") text += TextOf(child);
    Click(ButtonWithText(dialog, L"OK"));
  });
  PostKey(edit, VK_RETURN, L'\r');
  Pump(*front_end_, 50);
  EXPECT_TRUE(watch->seen);
  EXPECT_FALSE(watch->left_open);
  EXPECT_NE(text.find(L"Не указан каталог для установки."), std::wstring::npos);
  EXPECT_TRUE(IsWindowEnabled(Main().Handle()));
}

// Exit, Esc in the folder field and the title bar's close button all ask; "Нет" keeps the window,
// "Да" closes it and ends the program with status 2.
TEST_F(MainWindowTest, CloseQuestionForExitEscAndTheTitleBar) {
  enum class Way { Exit, Esc, TitleBar };
  for (Way way : {Way::Exit, Way::Esc, Way::TitleBar}) {
    for (bool yes : {false, true}) {
      TearDown();
      SetUp();
      Start();
      const int n = static_cast<int>(way) * 2 + (yes ? 1 : 0);
      std::wstring question;
      auto watch = WhenShown(Captioned(L"Подтверждение"), [&](HWND dialog) {
        for (HWND child : Children(dialog))
          if (ClassOf(child) == L"Static") question += TextOf(child);
        Click(ButtonWithText(dialog, yes ? L"Да" : L"Нет"));
      });
      HWND edit = MainControlHandle(MainControl::Edit1);
      switch (way) {
        case Way::Exit: Click(MainControlHandle(MainControl::Button5)); break;
        case Way::Esc:
          SetFocus(edit);
          PostKey(edit, VK_ESCAPE, 27);
          break;
        case Way::TitleBar: PostMessageW(Main().Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); break;
      }
      Pump(*front_end_, 50);
      EXPECT_TRUE(watch->seen) << n;
      EXPECT_FALSE(watch->left_open) << n;
      EXPECT_EQ(question, L"Вы хотите выйти из программы,\r\nне выполнив установку задачника?") << n;
      EXPECT_EQ(front_end_->Terminated(), yes) << n;
      EXPECT_EQ(IsWindowVisible(Main().Handle()) != FALSE, !yes) << n;
      if (yes) {
        EXPECT_EQ(front_end_->ExitStatus(), 2) << n;
      }
      // The field keeps what it had: Esc typed nothing into it.
      EXPECT_EQ(TextOf(edit), L"C:\\Program Files\\TF4") << n;
    }
  }
}

// With AutoRun the timer starts when the window shows and gives the install command once, 200 ms
// later; a command that stops at a check leaves the timer off.
TEST_F(MainWindowTest, AutoRunGivesTheInstallCommandOnceAfterTheTimer) {
  Write("Dist\\setup.ini", "[Main]\r\nAutoRun=1\r\nInstallDir=\r\n");
  const DWORD started = GetTickCount();
  Start();
  EXPECT_TRUE(Main().Timer1().Enabled());
  SetWindowTextW(MainControlHandle(MainControl::Edit1), L"");
  int shown = 0;
  DWORD shown_at = 0;
  auto watch = WhenShown(Captioned(L"Ошибка"), [&](HWND dialog) {
    ++shown;
    shown_at = GetTickCount();
    Click(ButtonWithText(dialog, L"OK"));
  });
  Pump(*front_end_, 700);
  EXPECT_TRUE(watch->seen);
  EXPECT_EQ(shown, 1);
  EXPECT_GE(shown_at - started, 190u);
  EXPECT_FALSE(Main().Timer1().Enabled());
}

}  // namespace
}  // namespace corvina::win32ui::test
