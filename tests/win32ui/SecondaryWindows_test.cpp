// The native text viewer, environment dialog and progress window after start-up, driven by window
// messages. The viewer: frame, minimum size, the read-only wrapped memo with the reflowed text, OK
// at the bottom right, focus, every way to close it, and the size and position it keeps. The
// dialog: the height formula, whole items, the buttons, the OK rule for marks the user toggles (by
// mouse and by the space bar) and for marks the program sets, and the results of each way to end
// it. The progress window: its layout, the main window disabled while it shows, and that it refuses
// to close.
#include "app/Folders.h"
#include "ui/InstF2.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "WindowFixture.h"

namespace corvina::win32ui::test {
namespace {

class TextViewerTest : public WindowsSetupTest {
protected:
  void SetUp() override {
    WindowsSetupTest::SetUp();
    std::string readme;
    for (int i = 0; i < 12; ++i) readme += "Corvina adds parallel programming tasks to the base package\r\n";
    readme += "\r\n- a list item\r\n";
    Write("Dist\\readme.txt", readme);
    Start();
  }
  Win32TextViewerView& Viewer() { return *front_end_->TextViewer(); }
  // Opens the viewer with F1 and runs `act` on it once it is up; returns the modal result.
  int32_t OpenAnd(const std::function<void(HWND)>& act) {
    auto watch = WhenShown(FormNamed("InstF2"), act);
    PostKey(MainControlHandle(MainControl::Button4), VK_F1);
    Pump(*front_end_, 50);
    EXPECT_TRUE(watch->seen);
    EXPECT_FALSE(watch->left_open);
    return last_result_;
  }
  int32_t last_result_ = mrNone;
};

TEST_F(TextViewerTest, LayoutMemoAndFocusWhenShown) {
  HWND viewer = Viewer().Handle();
  const LONG style = StyleOf(viewer);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  MINMAXINFO limits{};
  SendMessageW(viewer, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, Scale(300));
  EXPECT_EQ(limits.ptMinTrackSize.y, Scale(300));

  bool checked = false;
  OpenAnd([&](HWND window) {
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, Scale(696));
    EXPECT_EQ(frame.bottom - frame.top, Scale(490));
    RECT client{};
    GetClientRect(window, &client);
    HWND memo = Viewer().Memo();
    EXPECT_EQ(GetFocus(), memo);
    const LONG memo_style = StyleOf(memo);
    EXPECT_TRUE(memo_style & ES_MULTILINE);
    EXPECT_TRUE(memo_style & ES_READONLY);
    EXPECT_TRUE(memo_style & WS_VSCROLL);
    EXPECT_FALSE(memo_style & (WS_HSCROLL | ES_AUTOHSCROLL)) << "the lines wrap";
    EXPECT_EQ(ChildRect(memo), (RECT{0, 0, client.right, client.bottom - Scale(46)}));
    EXPECT_EQ(ChildRect(Viewer().OkButton()),
              (RECT{client.right - Scale(88), client.bottom - Scale(34), client.right - Scale(88) + Scale(75),
                    client.bottom - Scale(34) + Scale(25)}));
    EXPECT_EQ(StyleOf(Viewer().OkButton()) & 0x0F, BS_DEFPUSHBUTTON);
    // The paragraph is one memo line, wrapped by the memo into several on the screen.
    const std::wstring text = TextOf(memo);
    EXPECT_EQ(text.substr(0, 60), L"Corvina adds parallel programming tasks to the base package ");
    EXPECT_NE(text.find(L"package\r\n\r\n- a list item"), std::wstring::npos);
    EXPECT_GT(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 4);
    DWORD start = 1, end = 1;
    SendMessageW(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Main window takes no input while the viewer is up.
    EXPECT_FALSE(IsWindowEnabled(Main().Handle()));
    checked = true;
    Click(Viewer().OkButton());
  });
  EXPECT_TRUE(checked);
  EXPECT_TRUE(IsWindowEnabled(Main().Handle()));
}

TEST_F(TextViewerTest, EveryWayToCloseIt) {
  const struct {
    const char* way;
    std::function<void(Win32TextViewerView&)> close;
    int32_t result;
  } ways[] = {
      {"OK", [](Win32TextViewerView& v) { Click(v.OkButton()); }, mrOk},
      {"Enter", [](Win32TextViewerView& v) { PostKey(v.Memo(), VK_RETURN, L'\r'); }, mrOk},
      {"Esc", [](Win32TextViewerView& v) { PostKey(v.Memo(), VK_ESCAPE, 27); }, mrCancel},
      {"title bar", [](Win32TextViewerView& v) { PostMessageW(v.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, mrCancel},
  };
  for (const auto& way : ways) {
    int32_t result = -1;
    auto watch = WhenShown(FormNamed("InstF2"), [&](HWND) { way.close(Viewer()); });
    result = Viewer().ShowModal();
    EXPECT_TRUE(watch->seen) << way.way;
    EXPECT_FALSE(watch->left_open) << way.way;
    EXPECT_EQ(result, way.result) << way.way;
    EXPECT_FALSE(IsWindowVisible(Viewer().Handle())) << way.way;
    // Enter did not break the text.
    EXPECT_EQ(TextOf(Viewer().Memo()).find(L"\r\n\r\n\r\n"), std::wstring::npos) << way.way;
  }
}

TEST_F(TextViewerTest, KeepsSizeAndPositionBetweenOpenings) {
  RECT moved{};
  OpenAnd([&](HWND window) {
    SetWindowPos(window, nullptr, 40, 30, Scale(500), Scale(400), SWP_NOZORDER);
    GetWindowRect(window, &moved);
    Click(Viewer().OkButton());
  });
  RECT again{};
  OpenAnd([&](HWND window) {
    GetWindowRect(window, &again);
    RECT client{};
    GetClientRect(window, &client);
    // OK stays at the right edge of the smaller window.
    EXPECT_EQ(ChildRect(Viewer().OkButton()).left, client.right - Scale(88));
    Click(Viewer().OkButton());
  });
  EXPECT_EQ(again, moved);
  EXPECT_EQ(moved.right - moved.left, Scale(500));
}

// On a monitor of another DPI the resizable viewer takes the rectangle the system suggests, and
// its OK button keeps its place at the right edge at the new size.
TEST_F(TextViewerTest, TakesTheSuggestedRectangleAtAnotherDpi) {
  const int dpi = SystemDpi() * 3 / 2;
  auto at = [dpi](int design) { return win32ui::Scale(design, dpi); };
  RECT suggested{20, 10, 20 + at(600), 10 + at(420)};
  OpenAnd([&](HWND window) {
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame, suggested);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(ChildRect(Viewer().OkButton()),
              (RECT{client.right - at(88), client.bottom - at(34), client.right - at(88) + at(75),
                    client.bottom - at(34) + at(25)}));
    Click(Viewer().OkButton());
  });
}

class EnvironmentDialogTest : public WindowsSetupTest {
protected:
  void SetUp() override {
    WindowsSetupTest::SetUp();
    Start();
  }
  Win32EnvironmentDialogView& Dialog() { return *front_end_->EnvironmentDialog(); }
  // Shows the dialog modally, runs `act` once it is up, and returns its result.
  int32_t ShowAnd(const std::function<void(HWND)>& act) {
    auto watch = WhenShown(FormNamed("InstF4"), act);
    const int32_t result = InstF4->ShowModal();
    EXPECT_TRUE(watch->seen);
    EXPECT_FALSE(watch->left_open);
    return result;
  }
  // The user's click on an item's check box.
  void ClickMark(int index) {
    RECT item{};
    SendMessageW(Dialog().List(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM(item.left + Scale(5), item.top + Scale(5));
    SendMessageW(Dialog().List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(Dialog().List(), WM_LBUTTONUP, 0, at);
  }
};

TEST_F(EnvironmentDialogTest, HeightFormulaAndWholeItems) {
  HWND dialog = Dialog().Handle();
  EXPECT_EQ(TextOf(dialog), Wide(EnvironmentDialogCaption));
  EXPECT_FALSE(StyleOf(dialog) & WS_THICKFRAME);
  RECT client{};
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, Scale(359));
  const TBounds header = Dialog().Control(EnvironmentControl::StaticText1).Bounds();
  EXPECT_GT(header.Height, 13) << "the header wraps";
  EXPECT_EQ(header.Width, 359);
  EXPECT_EQ(Dialog().ClientHeight(), 46 + header.Height + 185);
  RECT list = ChildRect(Dialog().List());
  RECT list_client{};
  GetClientRect(Dialog().List(), &list_client);
  EXPECT_EQ(list.top, Scale(header.Height));
  EXPECT_EQ(list_client.bottom % Scale(13), 0) << "whole items only";
  EXPECT_LE(list.bottom, client.bottom - Scale(46));
  EXPECT_GT(list.bottom + Scale(13), client.bottom - Scale(46));
  EXPECT_EQ(SendMessageW(Dialog().List(), LB_GETITEMHEIGHT, 0, 0), Scale(13));
  EXPECT_EQ(Dialog().CheckListBox1().Count(), EnvironmentCount);
  EXPECT_EQ(SendMessageW(Dialog().List(), LB_GETCOUNT, 0, 0), EnvironmentCount);
  EXPECT_EQ(ChildRect(Dialog().OkButton()), (RECT{Scale(180), client.bottom - Scale(35), Scale(255), client.bottom - Scale(10)}));
  EXPECT_EQ(ChildRect(Dialog().CancelButton()), (RECT{Scale(268), client.bottom - Scale(35), Scale(343), client.bottom - Scale(10)}));
  EXPECT_EQ(TextOf(Dialog().CancelButton()), L"Отмена");
  EXPECT_EQ(TextOf(Dialog().OkButton()), L"OK");
  EXPECT_EQ(StyleOf(Dialog().OkButton()) & 0x0F, BS_DEFPUSHBUTTON);
}

// At another DPI the list's items and the whole-items rule follow the new scale.
TEST_F(EnvironmentDialogTest, ItemsFollowTheDpi) {
  const int dpi = SystemDpi() * 3 / 2;
  SendMessageW(Dialog().Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), 0);
  RECT client{};
  GetClientRect(Dialog().Handle(), &client);
  EXPECT_EQ(client.right, win32ui::Scale(359, dpi));
  EXPECT_EQ(SendMessageW(Dialog().List(), LB_GETITEMHEIGHT, 0, 0), win32ui::Scale(13, dpi));
  RECT list_client{};
  GetClientRect(Dialog().List(), &list_client);
  EXPECT_EQ(list_client.bottom % win32ui::Scale(13, dpi), 0) << "whole items only";
  // The panel's buttons stand at their design places in the design client height.
  const int height = Dialog().ClientHeight();
  EXPECT_EQ(ChildRect(Dialog().OkButton()),
            (RECT{win32ui::Scale(180, dpi), win32ui::Scale(height - 35, dpi), win32ui::Scale(255, dpi),
                  win32ui::Scale(height - 10, dpi)}));
}

TEST_F(EnvironmentDialogTest, OkFollowsTheMarksTheUserToggles) {
  ICheckListView& list = Dialog().CheckListBox1();
  for (int i = 0; i < list.Count(); ++i) list.SetChecked(i, i == 2);
  EXPECT_TRUE(IsWindowEnabled(Dialog().OkButton())) << "marks the program sets change nothing";
  ShowAnd([&](HWND) {
    EXPECT_EQ(GetFocus(), Dialog().List());
    ClickMark(2);
    EXPECT_FALSE(list.Checked(2));
    EXPECT_FALSE(IsWindowEnabled(Dialog().OkButton())) << "no mark left";
    // The space bar toggles the current item.
    SendMessageW(Dialog().List(), LB_SETCURSEL, 5, 0);
    SendMessageW(Dialog().List(), WM_CHAR, L' ', 1);
    EXPECT_TRUE(list.Checked(5));
    EXPECT_TRUE(IsWindowEnabled(Dialog().OkButton()));
    // A click on an item's text selects it without toggling.
    RECT item{};
    SendMessageW(Dialog().List(), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    SendMessageW(Dialog().List(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.left + Scale(60), item.top + Scale(5)));
    SendMessageW(Dialog().List(), WM_LBUTTONUP, 0, MAKELPARAM(item.left + Scale(60), item.top + Scale(5)));
    EXPECT_FALSE(list.Checked(1));
    EXPECT_EQ(SendMessageW(Dialog().List(), LB_GETCURSEL, 0, 0), 1);
    Click(Dialog().OkButton());
  });
  // A state left disabled carries over to the next showing until the user toggles a mark.
  ClickMark(5);
  EXPECT_FALSE(IsWindowEnabled(Dialog().OkButton()));
  list.SetChecked(0, true);
  EXPECT_FALSE(IsWindowEnabled(Dialog().OkButton()));
}

TEST_F(EnvironmentDialogTest, ResultsOfTheWaysToEndIt) {
  const struct {
    const char* way;
    std::function<void(Win32EnvironmentDialogView&)> end;
    int32_t result;
  } ways[] = {
      {"OK", [](Win32EnvironmentDialogView& d) { Click(d.OkButton()); }, mrOk},
      {"Enter", [](Win32EnvironmentDialogView& d) { PostKey(d.List(), VK_RETURN, L'\r'); }, mrOk},
      {"Cancel", [](Win32EnvironmentDialogView& d) { Click(d.CancelButton()); }, mrCancel},
      {"Esc", [](Win32EnvironmentDialogView& d) { PostKey(d.List(), VK_ESCAPE, 27); }, mrCancel},
      {"title bar", [](Win32EnvironmentDialogView& d) { PostMessageW(d.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); },
       mrCancel},
  };
  for (const auto& way : ways) {
    const int32_t result = ShowAnd([&](HWND) { way.end(Dialog()); });
    EXPECT_EQ(result, way.result) << way.way;
    EXPECT_FALSE(IsWindowVisible(Dialog().Handle())) << way.way;
  }
}

using ProgressWindowTest = WindowsSetupTest;

TEST_F(ProgressWindowTest, BorderlessWithLabelAndBar) {
  Start();
  Win32ProgressWindowView& progress = *front_end_->ProgressWindow();
  HWND window = progress.Handle();
  EXPECT_FALSE(StyleOf(window) & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
  EXPECT_TRUE(StyleOf(window) & WS_POPUP);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, Scale(632));
  EXPECT_EQ(client.bottom, Scale(65));
  EXPECT_EQ(progress.Label1().Caption(), Utf8ToAnsi("Копирование файлов"));
  EXPECT_EQ(progress.Label1().Bounds().Left, 16);
  EXPECT_EQ(progress.Label1().Bounds().Top, 13);
  EXPECT_GT(progress.Label1().Bounds().Width, 0);
  EXPECT_EQ(ClassOf(progress.Bar()), L"msctls_progress32");
  EXPECT_EQ(ChildRect(progress.Bar()), Device(2, 37, 628, 16));
  PBRANGE range{};
  SendMessageW(progress.Bar(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  // Positions beyond the bar's ends show at the nearer end.
  progress.SetProgressMax(205);
  for (const auto& [position, shown] : {std::pair{-3, 0}, {150, 150}, {999, 205}}) {
    progress.SetProgress(position);
    EXPECT_EQ(SendMessageW(progress.Bar(), PBM_GETPOS, 0, 0), shown) << position;
  }
}

// The installation over a data volume that is no archive: while its read-failure message shows,
// the progress window is up below the main window, which takes no input, and neither a close
// request nor Esc closes it; the failure ends the program with status 1 and the window's showing.
TEST_F(ProgressWindowTest, RefusesToCloseWhileTheInstallationRuns) {
  Write("Dist\\license.txt", "licence");
  Start();
  Win32ProgressWindowView& progress = *front_end_->ProgressWindow();
  ASSERT_TRUE(ForceDirectories(Path("TF4")));
  InstallDir = Path("TF4");
  std::wstring message;
  bool was_up = false, main_disabled = false, stayed = false;
  auto watch = WhenShown(Captioned(L"Ошибка"), [&](HWND dialog) {
    for (HWND child : Children(dialog))
      if (ClassOf(child) == L"Static") message += TextOf(child);
    was_up = IsWindowVisible(progress.Handle()) != FALSE;
    main_disabled = IsWindowEnabled(Main().Handle()) == FALSE;
    SendMessageW(progress.Handle(), WM_CLOSE, 0, 0);
    SendMessageW(progress.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    stayed = IsWindowVisible(progress.Handle()) != FALSE;
    Click(ButtonWithText(dialog, L"OK"));
  });
  InstF1->View().SetEnabled(false);
  InstF3->ShowModal();
  EXPECT_TRUE(watch->seen);
  EXPECT_FALSE(watch->left_open);
  EXPECT_TRUE(was_up);
  EXPECT_TRUE(main_disabled);
  EXPECT_TRUE(stayed);
  EXPECT_NE(message.find(L"Ошибка при чтении данных. Вероятно, испорчен файл setup.dat."), std::wstring::npos);
  EXPECT_TRUE(front_end_->Terminated());
  EXPECT_EQ(front_end_->ExitStatus(), 1);
  EXPECT_FALSE(IsWindowVisible(progress.Handle()));
  InstallDir.clear();
}

}  // namespace
}  // namespace corvina::win32ui::test
