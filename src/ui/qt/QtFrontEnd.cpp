#include "ui/qt/QtFrontEnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

#include "ui/qt/QtControls.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtEnvironmentDialog.h"
#include "ui/qt/QtMainWindow.h"
#include "ui/qt/QtProgressWindow.h"
#include "ui/qt/QtText.h"
#include "ui/qt/QtTextViewer.h"

namespace corvina::qt {

namespace {
bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// A window can carry a dialog only while it is shown and takes input: a dialog parented to a
// disabled window would be disabled with it.
bool CanParent(const QWidget* window) { return window != nullptr && window->isVisible() && window->isEnabled(); }
}  // namespace

bool DisplayAvailable(const char* display, const char* wayland_display, const char* qpa_platform) {
  return Set(display) || Set(wayland_display) || Set(qpa_platform);
}

bool DisplayAvailable() {
  return DisplayAvailable(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
}

QtFrontEnd::QtFrontEnd() {
  InstallFontSubstitutes();
  // Only Terminate ends the application, not a dialog that happens to close last.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

QtFrontEnd::~QtFrontEnd() {
  if (cursor_ == Cursor::HourGlass) QGuiApplication::restoreOverrideCursor();
}

std::unique_ptr<IMainWindowView> QtFrontEnd::CreateMainWindowView(TInstF1& form) {
  auto view = std::make_unique<QtMainWindowView>(form, *this);
  main_window_ = view.get();
  return view;
}

std::unique_ptr<ITextViewerView> QtFrontEnd::CreateTextViewerView(TInstF2& form) {
  auto view = std::make_unique<QtTextViewerView>(form, *this);
  text_viewer_ = view.get();
  return view;
}

std::unique_ptr<IProgressWindowView> QtFrontEnd::CreateProgressWindowView(TInstF3& form) {
  auto view = std::make_unique<QtProgressWindowView>(form, *this);
  progress_window_ = view.get();
  return view;
}

std::unique_ptr<IEnvironmentDialogView> QtFrontEnd::CreateEnvironmentDialogView(TInstF4& form) {
  auto view = std::make_unique<QtEnvironmentDialogView>(form, *this);
  environment_dialog_ = view.get();
  return view;
}

void QtFrontEnd::Forget(const void* view) {
  if (view == main_window_) main_window_ = nullptr;
  if (view == text_viewer_) text_viewer_ = nullptr;
  if (view == progress_window_) progress_window_ = nullptr;
  if (view == environment_dialog_) environment_dialog_ = nullptr;
}

void QtFrontEnd::SetTitle(const std::string& title) {
  title_ = title;
  QGuiApplication::setApplicationDisplayName(ToQString(title));
}

int QtFrontEnd::Run() {
  if (terminated_) return exit_status_;
  running_ = true;
  const int result = QApplication::exec();
  running_ = false;
  return terminated_ ? exit_status_ : result;
}

QWidget* QtFrontEnd::DialogParent() const {
  if (QWidget* modal = QApplication::activeModalWidget(); CanParent(modal)) return modal;
  if (QWidget* active = QApplication::activeWindow(); CanParent(active)) return active;
  if (main_window_ != nullptr && CanParent(main_window_->Window())) return main_window_->Window();
  return nullptr;
}

int32_t QtFrontEnd::MessageDlg(const std::string& text, MsgDlgType type, const std::vector<MsgDlgBtn>& buttons) {
  return ShowMessageDlg(DialogParent(), text, type, buttons);
}

int32_t QtFrontEnd::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return ShowMessageBox(DialogParent(), text, caption, style);
}

bool QtFrontEnd::SelectDirectory(std::string& folder) { return ShowSelectDirectory(DialogParent(), folder); }

bool QtFrontEnd::OpenFileDialog(const std::string& title, const std::string& filter, std::string& file_name) {
  return ShowOpenFileDialog(DialogParent(), title, filter, file_name);
}

void QtFrontEnd::SetCursor(Cursor cursor) {
  if (cursor == cursor_) return;
  if (cursor == Cursor::HourGlass) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::restoreOverrideCursor();
  cursor_ = cursor;
}

void QtFrontEnd::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtFrontEnd::Terminate(int exit_status) {
  if (terminated_) return;
  terminated_ = true;
  exit_status_ = exit_status;
  if (running_) QCoreApplication::exit(exit_status);
  else if (progress_window_ != nullptr) progress_window_->EndModal();
}

}  // namespace corvina::qt
