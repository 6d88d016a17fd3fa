// What the native window tests share (they run under Wine on a virtual display): a fresh program
// folder in the prefix's temporary folder (setup.dat, and readme.txt / license.txt / setup.ini when
// a test wants them), start-up run in-process through the application object with the native
// front end as both front end and application services, the main window shown as the program shows
// it; WhenShown, which acts on the next window of the program that comes up in a modal loop; and
// helpers that press keys and buttons with window messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/SetupDefinition.h"
#include "app/Folders.h"
#include "ui/Startup.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "ui/Application.h"
#include "install/Placement.h"
#include "ui/InstF1.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32FrontEnd.h"
#include "ui/win32/Win32Windows.h"

// Rectangles compared and printed by the tests (found by argument lookup, so beside RECT itself).
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace corvina::win32ui::test {

// Design pixels at the DPI the tests' windows have (the system's, unless a test changes it).
inline int Scale(int design) { return win32ui::Scale(design, SystemDpi()); }

inline std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The child windows of a window, in their order (creation order, which is the tab order).
inline std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

inline HWND ButtonWithText(HWND window, const std::wstring& text) {
  for (HWND child : Children(window))
    if (ClassOf(child) == L"Button" && TextOf(child) == text) return child;
  return nullptr;
}

// A child's rectangle in its parent's client area, device pixels.
inline RECT ChildRect(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline RECT Device(int left, int top, int width, int height) {
  return {Scale(left), Scale(top), Scale(left + width), Scale(top + height)};
}


inline LONG StyleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

// Lets the program's messages run for a while.
inline void Pump(Win32FrontEnd& front_end, int ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    front_end.ProcessMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

// A key pressed on a window, as the keyboard sends it (key down, the character, key up), posted to
// its queue: the program's dispatch shows it to the form's key preview first.
inline void PostKey(HWND window, UINT key, wchar_t character = 0) {
  PostMessageW(window, WM_KEYDOWN, key, 1);
  if (character != 0) PostMessageW(window, WM_CHAR, character, 1);
  PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

inline void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

struct ShownWatch {
  bool seen = false;
  bool left_open = false;  // the action did not close it, so the watch did
  std::wstring caption;
  UINT_PTR timer = 0;
  int polls = 0;
  std::function<bool(HWND)> which;
  std::function<void(HWND)> act;
  HWND acted_on = nullptr;
};

namespace detail {
inline std::map<UINT_PTR, std::shared_ptr<ShownWatch>>& Watches() {
  static std::map<UINT_PTR, std::shared_ptr<ShownWatch>> watches;
  return watches;
}
inline void CALLBACK PollWatch(HWND, UINT, UINT_PTR id, DWORD) {
  auto found = Watches().find(id);
  if (found == Watches().end()) return;
  std::shared_ptr<ShownWatch> watch = found->second;
  if (watch->acted_on != nullptr) {
    // Closes what the action left open, so that a test never hangs on a window.
    if (IsWindow(watch->acted_on) && IsWindowVisible(watch->acted_on)) {
      watch->left_open = true;
      PostMessageW(watch->acted_on, WM_KEYDOWN, VK_ESCAPE, 1);
      PostMessageW(watch->acted_on, WM_CLOSE, 0, 0);
    }
    KillTimer(nullptr, id);
    Watches().erase(id);
    return;
  }
  HWND window = ActiveWindowOfThread();
  if (window == nullptr || !watch->which(window)) {
    if (++watch->polls >= 500) {
      KillTimer(nullptr, id);
      Watches().erase(id);
    }
    return;
  }
  watch->seen = true;
  watch->caption = TextOf(window);
  watch->acted_on = window;
  watch->act(window);
}
}  // namespace detail

// Polls (every 10 ms, at most 5 s) for a window of the program that `which` accepts, shown and
// taking input, runs `act` on it once, and closes it a poll later if `act` left it open.
inline std::shared_ptr<ShownWatch> WhenShown(std::function<bool(HWND)> which, std::function<void(HWND)> act) {
  // A watch that acted already belongs to a showing the test has seen end: it must not take the
  // window's next showing for the one it acted on.
  for (auto at = detail::Watches().begin(); at != detail::Watches().end();) {
    if (at->second->acted_on != nullptr) {
      KillTimer(nullptr, at->first);
      at = detail::Watches().erase(at);
    } else {
      ++at;
    }
  }
  auto watch = std::make_shared<ShownWatch>();
  watch->which = std::move(which);
  watch->act = std::move(act);
  watch->timer = SetTimer(nullptr, 0, 10, detail::PollWatch);
  detail::Watches()[watch->timer] = watch;
  return watch;
}

inline std::function<bool(HWND)> FormNamed(const char* name) {
  return [name = std::string(name)](HWND w) { return Form::Of(w) != nullptr && Form::Of(w)->Name() == name; };
}
inline std::function<bool(HWND)> Captioned(const std::wstring& caption) {
  return [caption](HWND w) { return TextOf(w) == caption; };
}

class WindowsSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = Ansi(temp) + "corvina-window-test-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(counter_++);
    ForgetRegistryCache();
    ASSERT_TRUE(ForceDirectories(folder_ + "\\Dist"));
    Write("Dist\\setup.dat", "x");
  }
  void TearDown() override {
    application_.reset();
    SetAppServices(nullptr);
    front_end_.reset();
    ExcludedCodes.reset();
    SetProgramFile("");
    SetupOptions = TSetupOptions();
    FileSystem().DeleteTree(folder_);
  }

  std::string Path(const std::string& relative) const { return folder_ + "\\" + relative; }
  void Write(const std::string& relative, const std::string& content) {
    std::string error;
    std::unique_ptr<FileHandle> file = FileSystem().Open(Path(relative), OpenMode::Create, error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->Write(content.data(), static_cast<int64_t>(content.size())), static_cast<int64_t>(content.size()));
  }

  // Start-up as the program runs it, then the main window shown; the loop is the test's.
  TInstF1& Start() {
    SetProgramFile(Path("Dist\\setup.exe"));
    front_end_ = std::make_shared<Win32FrontEnd>();
    SetAppServices(front_end_);
    application_ = std::make_unique<TApplication>(*front_end_);
    TInstF1& form = application_->CreateMainForm();
    form.View().Show();
    form.FormShow();
    Pump(*front_end_, 50);
    return form;
  }
  Win32MainWindowView& Main() { return *front_end_->MainWindow(); }
  HWND MainControlHandle(MainControl id) { return Main().ControlHandle(id); }

  static inline int counter_ = 0;
  std::string folder_;
  std::shared_ptr<Win32FrontEnd> front_end_;
  std::unique_ptr<TApplication> application_;
};

}  // namespace corvina::win32ui::test
