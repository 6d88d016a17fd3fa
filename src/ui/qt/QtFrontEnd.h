// The Qt 6 Widgets front end: the four windows as real windows, the application services
// (message dialogs, the folder and file dialogs, the hourglass, letting pending events run,
// ending the application) and the message loop. A QApplication must exist before it is made.
//
// Ending the application: Terminate ends every running event loop (the modal progress window's
// and the main loop) once the current event returns, as the program expects when its installation
// is over. Outside Run (a test driving the windows without the main loop) it only ends the modal
// loop of the progress window, because a Qt exit request would make every later modal dialog of
// the process return at once until the main loop ran again. The application never quits because
// its last window closed: only Terminate ends it.
//
// Dialogs are parented to the active modal window, else the active window, else the main window
// while it is shown, so that they stay above whatever the user is looking at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/FrontEnd.h"

class QWidget;

namespace corvina::qt {

class QtMainWindowView;
class QtTextViewerView;
class QtProgressWindowView;
class QtEnvironmentDialogView;

// Whether setup should draw real windows: a display (DISPLAY or WAYLAND_DISPLAY), or a Qt
// platform chosen explicitly (QT_QPA_PLATFORM, e.g. offscreen). Null or empty means unset.
bool DisplayAvailable(const char* display, const char* wayland_display, const char* qpa_platform);
// Whether the display server named by DISPLAY or WAYLAND_DISPLAY accepts a connection (a Wayland
// name without a slash is looked up in runtime_dir, XDG_RUNTIME_DIR). Qt ends the process when it
// cannot open its display, so setup checks first and falls back to the console.
bool DisplayServerReachable(const char* display, const char* wayland_display, const char* runtime_dir);
// Whether Qt can start on the platform the environment names (QT_QPA_PLATFORM): tried in a child
// process, since Qt ends the process that fails to start it.
bool QtPlatformStarts();
// From the process environment: an explicit Qt platform that starts, or a display that is named
// and reachable. A named platform that cannot start is reported on standard error.
bool DisplayAvailable();

class QtFrontEnd : public FrontEnd {
public:
  QtFrontEnd();
  ~QtFrontEnd() override;
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;

  // IFrontEnd
  std::unique_ptr<IMainWindowView> CreateMainWindowView(TInstF1& form) override;
  std::unique_ptr<ITextViewerView> CreateTextViewerView(TInstF2& form) override;
  std::unique_ptr<IProgressWindowView> CreateProgressWindowView(TInstF3& form) override;
  std::unique_ptr<IEnvironmentDialogView> CreateEnvironmentDialogView(TInstF4& form) override;
  void SetTitle(const std::string& title) override;
  int Run() override;

  // IAppServices
  int32_t MessageDlg(const std::string& text, MsgDlgType type, const std::vector<MsgDlgBtn>& buttons) override;
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t style) override;
  bool SelectDirectory(std::string& folder, bool create_new_folder) override;
  bool OpenFileDialog(const std::string& title, const std::string& filter, std::string& file_name) override;
  void SetCursor(Cursor cursor) override;
  void ProcessMessages() override;

  // The windows made so far (null once their window is gone).
  QtMainWindowView* MainWindow() const { return main_window_; }
  QtTextViewerView* TextViewer() const { return text_viewer_; }
  QtProgressWindowView* ProgressWindow() const { return progress_window_; }
  QtEnvironmentDialogView* EnvironmentDialog() const { return environment_dialog_; }
  // The parent for a dialog shown now.
  QWidget* DialogParent() const;

  // The views tell their front end when they go.
  void Forget(const void* view);

protected:
  void OnTerminate() override;

private:
  bool running_ = false;  // inside Run's main loop
  QtMainWindowView* main_window_ = nullptr;
  QtTextViewerView* text_viewer_ = nullptr;
  QtProgressWindowView* progress_window_ = nullptr;
  QtEnvironmentDialogView* environment_dialog_ = nullptr;
};

}  // namespace corvina::qt
