/*
 * Makes the four views, keeping a plain pointer to each, which the view clears through Forget when
 * it goes; these pointers give MainHandle and DialogOwner, and DialogOwner is the owner of every
 * dialog and message box shown here. Run and ProcessMessages both hand each message to
 * DispatchOne, so key preview and dialog keys work in either loop.
 */
#include "ui/win32/Win32FrontEnd.h"

#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32Windows.h"

namespace corvina::win32ui {

namespace {
// A window can own a dialog only while it is shown and takes input: a dialog owned by a disabled
// window could not be reached under it.
bool CanOwn(HWND window) { return window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window); }
}  // namespace

// Registers the standard and progress control classes, so that the views' child windows of those
// classes can be made.
Win32FrontEnd::Win32FrontEnd() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
}

Win32FrontEnd::~Win32FrontEnd() = default;

// The caller owns the view; the front end keeps only a pointer to it, which Forget clears.
std::unique_ptr<IMainWindowView> Win32FrontEnd::CreateMainWindowView(TInstF1& form) {
  auto view = std::make_unique<Win32MainWindowView>(form, *this);
  main_window_ = view.get();
  return view;
}

std::unique_ptr<ITextViewerView> Win32FrontEnd::CreateTextViewerView(TInstF2& form) {
  auto view = std::make_unique<Win32TextViewerView>(form, *this);
  text_viewer_ = view.get();
  return view;
}

std::unique_ptr<IProgressWindowView> Win32FrontEnd::CreateProgressWindowView(TInstF3& form) {
  auto view = std::make_unique<Win32ProgressWindowView>(form, *this);
  progress_window_ = view.get();
  return view;
}

std::unique_ptr<IEnvironmentDialogView> Win32FrontEnd::CreateEnvironmentDialogView(TInstF4& form) {
  auto view = std::make_unique<Win32EnvironmentDialogView>(form, *this);
  environment_dialog_ = view.get();
  return view;
}

// Compares against all four pointers; a pointer that matches none of them changes nothing.
void Win32FrontEnd::Forget(const void* view) {
  if (view == main_window_) main_window_ = nullptr;
  if (view == text_viewer_) text_viewer_ = nullptr;
  if (view == progress_window_) progress_window_ = nullptr;
  if (view == environment_dialog_) environment_dialog_ = nullptr;
}

HWND Win32FrontEnd::MainHandle() const { return main_window_ != nullptr ? main_window_->Handle() : nullptr; }

// Order: the active window if it is a form of the program and can own, then the text viewer, the
// environment dialog, the progress window and the main window. A window that is no form of the
// program, such as a system dialog, is not taken as owner.
HWND Win32FrontEnd::DialogOwner() const {
  HWND active = GetActiveWindow();
  if (CanOwn(active) && Form::Of(active) != nullptr) return active;
  for (HWND window : {text_viewer_ != nullptr ? text_viewer_->Handle() : nullptr,
                      environment_dialog_ != nullptr ? environment_dialog_->Handle() : nullptr,
                      progress_window_ != nullptr ? progress_window_->Handle() : nullptr, MainHandle()}) {
    if (CanOwn(window)) return window;
  }
  return nullptr;
}

int Win32FrontEnd::Run() {
  while (!Terminated()) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop.
    if (got <= 0) break;
    DispatchOne(message);
  }
  return ExitStatus();
}

int32_t Win32FrontEnd::MessageDlg(const std::string& text, MsgDlgType type, const std::vector<MsgDlgBtn>& buttons) {
  return ShowMessageDlg(*this, DialogOwner(), text, type, buttons, Title());
}

// MB_TASKMODAL makes the box disable the thread's top-level windows even when DialogOwner finds no
// owner.
int32_t Win32FrontEnd::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return MessageBoxW(DialogOwner(), ControlText(text).c_str(), Wide(caption).c_str(), style | MB_TASKMODAL);
}

bool Win32FrontEnd::SelectDirectory(std::string& folder, bool create_new_folder) {
  return ShowSelectDirectory(*this, DialogOwner(), folder, create_new_folder);
}

bool Win32FrontEnd::OpenFileDialog(const std::string& title, const std::string& filter, std::string& file_name) {
  return ShowOpenFileDialog(DialogOwner(), title, filter, file_name);
}

void Win32FrontEnd::SetCursor(Cursor cursor) {
  FrontEnd::SetCursor(cursor);
  ::SetCursor(LoadCursorW(nullptr, cursor == Cursor::HourGlass ? IDC_WAIT : IDC_ARROW));
}

void Win32FrontEnd::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message is posted again and draining stops, so that the GetMessageW loop in Run
    // receives it and ends.
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    DispatchOne(message);
  }
}

void Win32FrontEnd::OnTerminate() {
  // Wakes a loop waiting for a message, so that it sees the end.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

}  // namespace corvina::win32ui
