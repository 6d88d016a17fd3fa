// The built setup program on real display servers and on Qt platforms that cannot start. On a
// virtual X server (Xvfb) the title bars read exactly the windows' captions, as the desktop shows
// them (_NET_WM_NAME, read with xprop); a Qt platform named in QT_QPA_PLATFORM that cannot start
// leaves the program to the console front end instead of ending it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/InstallMachine.h"

namespace corvina {
namespace {

using testing::Contains;

bool OnPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// A process started with /bin/sh -c, ended and reaped when the object goes: asked first (an X
// server then removes its lock and socket, so the next one can take the display number), killed
// when it does not end within two seconds.
class Background {
public:
  explicit Background(const std::string& command) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 40; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

private:
  pid_t pid_ = -1;
};

// Xvfb on the first free display number, which it writes to a file once it accepts connections.
// -noreset: by default the server resets whenever its last client leaves (each xprop below), and a
// client connecting during the reset is refused.
class VirtualDisplay {
public:
  VirtualDisplay() : folder_(testing::MakeTempFolder()) {
    const std::string number_file = folder_ + "/display";
    server_ = std::make_unique<Background>("exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>'" +
                                           number_file + "' 2>/dev/null");
    for (int i = 0; i < 200 && display_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string number = testing::ReadHostFile(number_file).value_or("");
      if (number.find('\n') != std::string::npos) display_ = ":" + number.substr(0, number.find('\n'));
    }
  }
  ~VirtualDisplay() {
    server_.reset();
    testing::RemoveTree(folder_);
  }
  const std::string& Display() const { return display_; }

  // The _NET_WM_NAME of every top-level window.
  std::vector<std::string> TitleBars() const {
    std::vector<std::string> titles;
    const std::string tree = CommandOutput("xwininfo -display " + display_ + " -root -children 2>/dev/null");
    size_t at = 0;
    while ((at = tree.find("0x", at)) != std::string::npos) {
      const size_t end = tree.find_first_not_of("0123456789abcdefx", at);
      const std::string id = tree.substr(at, end - at);
      at = end;
      const std::string line = CommandOutput("LC_ALL=C.UTF-8 xprop -display " + display_ + " -id " + id +
                                             " _NET_WM_NAME 2>/dev/null");
      const size_t open = line.find(" = \"");
      const size_t close = line.rfind('"');
      if (open != std::string::npos && close > open + 3) titles.push_back(line.substr(open + 4, close - open - 4));
    }
    return titles;
  }

private:
  std::string folder_;
  std::unique_ptr<Background> server_;
  std::string display_;
};

class Machine : public testing::InstallMachine {
public:
  using InstallMachine::root_;
};

// The title bar of the window whose title begins with caption (the caption the program gave it),
// waited for up to 30 seconds; "" when none came.
std::string TitleBarOf(const VirtualDisplay& display, const std::string& caption) {
  for (int i = 0; i < 300; ++i) {
    for (const std::string& title : display.TitleBars())
      if (title.compare(0, caption.size(), caption) == 0) return title;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

TEST(SetupOnX, TitleBarsReadExactlyTheCaptions) {
  if (!OnPath("Xvfb") || !OnPath("xprop") || !OnPath("xwininfo"))
    GTEST_SKIP() << "Xvfb or x11-utils (xprop, xwininfo) is not installed";
  const struct {
    const char* name;
    bool data_volume;
    std::string caption;
  } cases[] = {
      {"main window", true, "Corvina Install - Программа установки"},
      {"missing data volume message", false, "Ошибка"},
  };
  for (const auto& c : cases) {
    VirtualDisplay display;
    ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
    Machine machine;
    machine.Prepare();
    if (c.data_volume) machine.Pack(testing::StandardPayload());
    // Without AutoRun the main window waits for the user.
    testing::WriteHostFile(machine.Dist() + "/setup.ini", "[Main]\r\nAutoRun=0\r\n");
    Background setup("cd '" + machine.Dist() + "' && exec env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=" +
                     display.Display() + " USER=tester WINEPREFIX='" + machine.root_.Root() +
                     "' ./setup </dev/null >output.txt 2>&1");
    EXPECT_EQ(TitleBarOf(display, c.caption), c.caption)
        << c.name << "\n" << testing::ReadHostFile(machine.Dist() + "/output.txt").value_or("");
  }
}

// A Qt platform that cannot start (xcb without a reachable X server, a platform that does not
// exist) leaves the program to the console front end: the missing data volume is reported as text
// and the program ends with its own status, not with Qt's abort.
TEST(SetupOnUnstartablePlatform, FallsBackToTheConsole) {
  for (const char* platform : {"xcb", "no-such-platform", "xcb:nonsense-option"}) {
    Machine machine;
    machine.Prepare();  // no data volume
    const testing::RunResult run = machine.RunSetup("", std::string("QT_QPA_PLATFORM=") + platform);
    EXPECT_EQ(run.status, 2) << platform << "\n" << run.output;
    EXPECT_TRUE(Contains(run.output, "Ошибка\nНе найден файл setup.dat.")) << platform << "\n" << run.output;
  }
}

}  // namespace
}  // namespace corvina
