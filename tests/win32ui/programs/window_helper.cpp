// A helper of the end-to-end tests, run beside setup.exe in the same Wine prefix: it waits for a
// shown top-level window with the given caption, prints what the window shows (its caption, its
// texts and its buttons, one per line, in UTF-8), and presses the button of the given text when
// one is named. Exit status 0 when the window came (and the button was there), 1 otherwise.
//
// Usage: window_helper CAPTION [BUTTON] [SECONDS]   (SECONDS defaults to 60)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  // A window of another process answers WM_GETTEXT through the system.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

struct Search {
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK Look(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(window) && TextOf(window) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) {
    std::fprintf(stderr, "usage: window_helper CAPTION [BUTTON] [SECONDS]\n");
    return 2;
  }
  Search search{args[1]};
  const std::wstring button_text = count > 2 ? args[2] : L"";
  const int seconds = count > 3 ? _wtoi(args[3]) : 60;
  for (int waited = 0; waited < seconds * 100 && search.found == nullptr; ++waited) {
    EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(10);
  }
  if (search.found == nullptr) {
    std::printf("no window \"%s\"\n", Utf8(search.caption).c_str());
    return 1;
  }
  // What the window shows: its caption, then its texts and buttons. It is read at once and again
  // after it had time to finish drawing; a window that has closed or is closing by then (a run that
  // ends by itself) keeps what was read at once: a window on its way out answers with no caption
  // and no children.
  struct Shown {
    std::vector<std::string> lines;
    HWND button = nullptr;
  };
  auto read = [&](HWND window) {
    Shown shown;
    shown.lines.push_back("caption: " + Utf8(TextOf(window)));
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      const std::wstring text = TextOf(child);
      if (ClassOf(child) == L"Button") {
        shown.lines.push_back("button: " + Utf8(text));
        if (!button_text.empty() && text == button_text) shown.button = child;
      } else if (!text.empty()) {
        shown.lines.push_back("text: " + Utf8(text));
      }
    }
    return shown;
  };
  Shown shown = read(search.found);
  Sleep(300);
  if (IsWindow(search.found)) {
    Shown later = read(search.found);
    if (later.lines.front() == "caption: " + Utf8(search.caption)) shown = std::move(later);
  }
  for (const std::string& line : shown.lines) std::printf("%s\n", line.c_str());
  const HWND button = shown.button;
  std::fflush(stdout);
  if (button_text.empty()) return 0;
  if (button == nullptr) {
    std::printf("no button \"%s\"\n", Utf8(button_text).c_str());
    return 1;
  }
  // The button's click as its window receives it.
  PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  std::printf("pressed: %s\n", Utf8(button_text).c_str());
  return 0;
}
