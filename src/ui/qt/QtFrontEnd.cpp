#include "ui/qt/QtFrontEnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {
// Connects a stream socket to the address within a couple of seconds; true when it was accepted.
bool Accepts(const sockaddr* address, socklen_t length, int family) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool connected = connect(fd, address, length) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t error_length = sizeof error;
    connected = poll(&waiting, 1, 2000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) == 0 &&
                error == 0;
  }
  close(fd);
  return connected;
}

// A local socket by path; abstract names (as X servers also offer) start with '@'.
bool LocalSocketAccepts(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@') address.sun_path[0] = '\0';
  return Accepts(reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size()), AF_UNIX);
}

// DISPLAY is [host]:number[.screen]; no host (or "unix") is the local socket of that number, a host
// is TCP port 6000 + number there (as forwarded displays are).
bool XServerAccepts(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 5) return false;
  if (host.empty() || host == "unix")
    return LocalSocketAccepts("/tmp/.X11-unix/X" + number) || LocalSocketAccepts("@/tmp/.X11-unix/X" + number);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + std::stoi(number));
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool accepted = false;
  for (const addrinfo* at = found; at != nullptr && !accepted; at = at->ai_next)
    accepted = Accepts(at->ai_addr, at->ai_addrlen, at->ai_family);
  freeaddrinfo(found);
  return accepted;
}
}  // namespace

bool DisplayServerReachable(const char* display, const char* wayland_display, const char* runtime_dir) {
  if (Set(wayland_display)) {
    const std::string name = wayland_display;
    if (name[0] == '/' ? LocalSocketAccepts(name)
                       : Set(runtime_dir) && LocalSocketAccepts(std::string(runtime_dir) + "/" + name))
      return true;
  }
  return Set(display) && XServerAccepts(display);
}

bool QtPlatformStarts() {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Qt ends the process when no platform it was named can start; that happens here, in a
    // child, whose messages would only repeat what the fallback says.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    int argc = 1;
    char name[] = "setup";
    char* argv[] = {name, nullptr};
    QGuiApplication probe(argc, argv);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool DisplayAvailable() {
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); Set(platform)) {
    if (QtPlatformStarts()) return true;
    std::fprintf(stderr, "setup: the Qt platform \"%s\" cannot start; the console serves instead.\n", platform);
    return false;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  return DisplayAvailable(display, wayland_display, nullptr) &&
         DisplayServerReachable(display, wayland_display, std::getenv("XDG_RUNTIME_DIR"));
}

QtFrontEnd::QtFrontEnd() {
  InstallFontSubstitutes();
  // Only Terminate ends the application, not a dialog that happens to close last.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

QtFrontEnd::~QtFrontEnd() {
  if (GetCursor() == Cursor::HourGlass) QGuiApplication::restoreOverrideCursor();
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
  // The application's name, which the taskbar and a dialog without a caption of its own show. Not
  // its display name: Qt appends that to every title bar ("Ошибка — Corvina Install"), and the
  // title bars read the windows' captions exactly.
  FrontEnd::SetTitle(title);
  QCoreApplication::setApplicationName(ToQString(title));
}

int QtFrontEnd::Run() {
  if (Terminated()) return ExitStatus();
  running_ = true;
  const int result = QApplication::exec();
  running_ = false;
  return Terminated() ? ExitStatus() : result;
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

bool QtFrontEnd::SelectDirectory(std::string& folder, bool create_new_folder) {
  return ShowSelectDirectory(DialogParent(), folder, create_new_folder);
}

bool QtFrontEnd::OpenFileDialog(const std::string& title, const std::string& filter, std::string& file_name) {
  return ShowOpenFileDialog(DialogParent(), title, filter, file_name);
}

void QtFrontEnd::SetCursor(Cursor cursor) {
  if (cursor == GetCursor()) return;
  if (cursor == Cursor::HourGlass) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::restoreOverrideCursor();
  FrontEnd::SetCursor(cursor);
}

void QtFrontEnd::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtFrontEnd::OnTerminate() {
  if (running_) QCoreApplication::exit(ExitStatus());
  else if (progress_window_ != nullptr) progress_window_->EndModal();
}

}  // namespace corvina::qt
