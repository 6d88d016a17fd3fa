// The native Windows front end: the four windows as windows of the system, the application services
// (the program's own message dialogs, the system's message box for the reader's English questions,
// the shell's folder browser, the common file-open dialog, the hourglass, letting pending messages
// run, ending the application) and the message loop.
//
// Ending the application: Terminate ends the main loop and the modal loops of the program's windows
// once the current message returns; a message dialog shown meanwhile still waits for its answer.
// Dialogs are owned by the window the user is looking at: the window in its modal loop, else the
// active window of the program, else the main window while it is shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/FrontEnd.h"
#include "ui/win32/Win32Base.h"

namespace corvina::win32ui {

class Win32MainWindowView;
class Win32TextViewerView;
class Win32ProgressWindowView;
class Win32EnvironmentDialogView;

class Win32FrontEnd : public FrontEnd {
public:
  Win32FrontEnd();
  ~Win32FrontEnd() override;
  Win32FrontEnd(const Win32FrontEnd&) = delete;
  Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

  // IFrontEnd
  std::unique_ptr<IMainWindowView> CreateMainWindowView(TInstF1& form) override;
  std::unique_ptr<ITextViewerView> CreateTextViewerView(TInstF2& form) override;
  std::unique_ptr<IProgressWindowView> CreateProgressWindowView(TInstF3& form) override;
  std::unique_ptr<IEnvironmentDialogView> CreateEnvironmentDialogView(TInstF4& form) override;
  int Run() override;

  // IAppServices
  int32_t MessageDlg(const std::string& text, MsgDlgType type, const std::vector<MsgDlgBtn>& buttons) override;
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  bool SelectDirectory(std::string& folder, bool create_new_folder) override;
  bool OpenFileDialog(const std::string& title, const std::string& filter, std::string& file_name) override;
  void SetCursor(Cursor cursor) override;
  void ProcessMessages() override;

  // The windows made so far (null once their window is gone).
  Win32MainWindowView* MainWindow() const { return main_window_; }
  Win32TextViewerView* TextViewer() const { return text_viewer_; }
  Win32ProgressWindowView* ProgressWindow() const { return progress_window_; }
  Win32EnvironmentDialogView* EnvironmentDialog() const { return environment_dialog_; }
  // The owner for a window or dialog shown now (null when there is none).
  HWND DialogOwner() const;
  // The main window's handle (null before it is made): the owner of the other windows.
  HWND MainHandle() const;

  // The views tell their front end when they go.
  void Forget(const void* view);

protected:
  void OnTerminate() override;

private:
  Win32MainWindowView* main_window_ = nullptr;
  Win32TextViewerView* text_viewer_ = nullptr;
  Win32ProgressWindowView* progress_window_ = nullptr;
  Win32EnvironmentDialogView* environment_dialog_ = nullptr;
};

}  // namespace corvina::win32ui
