// The Qt front end as the program uses it. A full installation with AutoRun, in-process: the
// program's own start-up, the main loop of Run, the timer's install command, the progress window
// below the main window with the main window disabled and the window refusing to close while the run
// works, the hourglass given back, and the final message answered by the test, after which Run
// returns the program's exit status and the files are in place. Start-up that ends the program
// before the loop (a missing data volume), the choice between the Qt and the console front end,
// letting pending events run, the hourglass, and an exception out of a window's handler. And the
// built program as a process on the offscreen platform, installing unattended.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QProgressBar>
#include <QTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/Exception.h"
#include "support/InstallMachine.h"
#include "support/ModalAnswer.h"
#include "ui/qt/QtControls.h"
#include "ui/qt/QtProgressWindow.h"
#include "WindowFixture.h"

namespace corvina::qt::test {
namespace {

TEST(DisplayAvailable, ADisplayOrAnExplicitQtPlatform) {
  const struct {
    const char* display;
    const char* wayland;
    const char* platform;
    bool expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, false}, {"", "", "", false},         {":0", nullptr, nullptr, true},
      {nullptr, "wayland-0", nullptr, true}, {nullptr, nullptr, "offscreen", true}, {"", nullptr, "xcb", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayAvailable(c.display, c.wayland, c.platform), c.expected)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " " << (c.platform ? c.platform : "-");
}

// A named display counts only when its server takes a connection; otherwise setup falls back to
// the console instead of letting Qt end the process.
TEST(DisplayServerReachable, OnlyAServerThatAcceptsAConnection) {
  const std::string runtime = corvina::testing::MakeTempFolder();
  const std::string socket_path = runtime + "/wayland-test";
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  const struct {
    const char* display;
    const char* wayland;
    const char* runtime_dir;
    bool expected;
  } cases[] = {
      {nullptr, "wayland-test", runtime.c_str(), true},
      {nullptr, socket_path.c_str(), nullptr, true},
      {nullptr, "wayland-none", runtime.c_str(), false},
      {nullptr, "wayland-test", nullptr, false},
      {":64999", nullptr, nullptr, false},
      {"no-display-number", nullptr, nullptr, false},
      {":x", nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayServerReachable(c.display, c.wayland, c.runtime_dir), c.expected)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  close(server);
  corvina::testing::RemoveTree(runtime);
}

// The machine of the end-to-end tests, used in-process: its root is the process's environment.
class Machine : public corvina::testing::InstallMachine {
public:
  using InstallMachine::root_;
};

class QtInstallationTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* user = std::getenv("USER")) old_user_ = user;
    setenv("USER", "tester", 1);
    ResetEnvironment();
    ForgetRegistryCache();
  }
  void TearDown() override {
    SetAppServices(nullptr);
    SetProgramFile("");
    SetupOptions = TSetupOptions();
    ExcludedCodes.reset();
    if (old_user_) setenv("USER", old_user_->c_str(), 1);
    else unsetenv("USER");
    ResetEnvironment();
  }
  std::optional<std::string> old_user_;
};

// What the test saw while the program ran.
struct RunTrace {
  bool progress_seen = false;
  bool main_enabled_meanwhile = true;
  bool progress_closed_on_request = false;
  QRect main_frame;
  QRect progress_frame;
  QRect bar;
  ModalRecord final_message;
  bool answered = false;
};

TEST_F(QtInstallationTest, FullInstallationWithAutoRunAndTheFinalMessageAnswered) {
  Machine machine;
  machine.Prepare();
  machine.Pack(corvina::testing::StandardPayload());
  SetProgramFile("C:\\dist\\setup");

  auto front_end = std::make_shared<QtFrontEnd>();
  SetAppServices(front_end);
  TApplication application(*front_end);
  application.CreateMainForm();
  ASSERT_FALSE(front_end->Terminated());

  // Watches every modal window while the program runs: the progress window is looked at and asked
  // to close; the first other modal window is the final message, answered with OK.
  RunTrace trace;
  QTimer watcher;
  int polls = 0;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (++polls > 6000) {  // a minute: the program is stuck, so end it rather than hang the test
      watcher.stop();
      front_end->Terminate(99);
      return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (modal->objectName() == "InstF3") {
      if (trace.progress_seen) return;
      trace.progress_seen = true;
      trace.main_enabled_meanwhile = front_end->MainWindow()->Window()->isEnabled();
      trace.main_frame = front_end->MainWindow()->Window()->frameGeometry();
      trace.progress_frame = modal->frameGeometry();
      trace.bar = front_end->ProgressWindow()->Bar()->geometry();
      trace.progress_closed_on_request = modal->close();
      return;
    }
    watcher.stop();
    RecordWidget(modal, trace.final_message);
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->isVisibleTo(modal) && WithoutAccelerator(button->text()) == "OK") {
        trace.answered = true;
        button->click();
        return;
      }
  });
  watcher.start();
  const int status = application.Run();

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(front_end->Terminated());
  ASSERT_TRUE(trace.progress_seen);
  EXPECT_FALSE(trace.main_enabled_meanwhile);
  EXPECT_FALSE(trace.progress_closed_on_request);
  // Directly below the main window, as wide; the bar 5 pixels in from either side.
  EXPECT_EQ(trace.progress_frame.topLeft(), trace.main_frame.bottomLeft() + QPoint(0, 1));
  EXPECT_EQ(trace.progress_frame.width(), trace.main_frame.width());
  EXPECT_EQ(trace.bar, QRect(5, 37, trace.progress_frame.width() - 10, 16));
  // The bar ends full: the volume's hundred and five for each shortcut row.
  QProgressBar* bar = front_end->ProgressWindow()->Bar();
  EXPECT_EQ(bar->maximum(), 100 + ShortcutCount * 5);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(front_end->GetCursor(), Cursor::Default);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass is given back";

  EXPECT_TRUE(trace.answered);
  EXPECT_EQ(trace.final_message.caption, Ru("Информация"));
  EXPECT_TRUE(trace.final_message.text.startsWith(Ru("Установка задачника Corvina успешно завершена.")))
      << trace.final_message.text.toStdString();
  EXPECT_EQ(trace.final_message.buttons, QStringList({"OK"}));

  const std::pair<const char*, const char*> placed[] = {
      {"Corvina/Corvina.chm", "help"},
      {"DELPHI7/TF4Unit.pas", "delphi 7 unit"},
      {"journal.dat", "new journal"},
  };
  for (const auto& [path, content] : placed)
    EXPECT_EQ(corvina::testing::ReadHostFile(machine.Tf4() + "/" + path), content) << path;
  EXPECT_FALSE(corvina::testing::HostExists(machine.Tf4() + "/DELPHI10"));
  EXPECT_FALSE(corvina::testing::HostExists(machine.Tf4() + "/TEMP"));
  EXPECT_TRUE(corvina::testing::HostExists(machine.Log()));
}

// The built program as a process on the offscreen platform: with a Qt platform named it draws its
// windows instead of writing the console's text, and an unattended run without a final message
// installs and ends by itself.
TEST(QtSetupProgram, UnattendedRunOnTheOffscreenPlatform) {
  Machine machine;
  machine.Prepare();
  machine.Pack(corvina::testing::StandardPayload());
  corvina::testing::WriteHostFile(machine.Dist() + "/setup.ini",
                                  "[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\nFinalMessage=0\r\n[Setup]\r\nRun=0\r\n");
  const corvina::testing::RunResult run = machine.RunSetup("", "QT_QPA_PLATFORM=offscreen");
  EXPECT_EQ(run.status, 0) << run.output;
  // The console front end would have written the progress window's label and percentages.
  EXPECT_FALSE(corvina::testing::Contains(run.output, "чтение данных")) << run.output;
  EXPECT_FALSE(corvina::testing::Contains(run.output, "100%")) << run.output;
  EXPECT_EQ(corvina::testing::ReadHostFile(machine.Tf4() + "/Corvina/Corvina.chm"), "help");
  EXPECT_TRUE(corvina::testing::HostExists(machine.Log()));
}

TEST_F(QtInstallationTest, MissingDataVolumeEndsTheProgramBeforeTheLoop) {
  Machine machine;
  machine.Prepare();  // no setup.dat packed
  SetProgramFile("C:\\dist\\setup");
  auto front_end = std::make_shared<QtFrontEnd>();
  SetAppServices(front_end);
  TApplication application(*front_end);
  auto message = AnswerNextModal("OK");
  application.CreateMainForm();
  ASSERT_TRUE(message->seen);
  EXPECT_EQ(message->caption, Ru("Ошибка"));
  EXPECT_TRUE(message->text.startsWith(Ru("Не найден файл setup.dat."))) << message->text.toStdString();
  EXPECT_TRUE(front_end->Terminated());
  EXPECT_EQ(application.Run(), 2) << "Run returns at once";
  EXPECT_FALSE(front_end->MainWindow()->Window()->isVisible());
  EXPECT_TRUE(front_end->MainWindow()->Window()->windowState() & Qt::WindowMinimized);
}

TEST(QtFrontEnd, ProcessMessagesRunsPendingEvents) {
  QtFrontEnd front_end;
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  front_end.ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST(QtFrontEnd, HourglassIsOneOverrideWhateverTheCalls) {
  {
    QtFrontEnd front_end;
    const struct {
      Cursor set;
      bool override_expected;
    } steps[] = {{Cursor::HourGlass, true}, {Cursor::HourGlass, true}, {Cursor::Default, false},
                 {Cursor::Default, false}, {Cursor::HourGlass, true}};
    for (const auto& step : steps) {
      front_end.SetCursor(step.set);
      EXPECT_EQ(front_end.GetCursor(), step.set);
      EXPECT_EQ(QGuiApplication::overrideCursor() != nullptr, step.override_expected);
    }
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a front end that goes gives the hourglass back";
}

TEST(QtFrontEnd, AnExceptionOutOfAHandlerIsReportedAndTheProgramGoesOn) {
  auto front_end = std::make_shared<QtFrontEnd>();
  SetAppServices(front_end);
  auto answer = AnswerNextModal("OK");
  int ran = 0;
  Guarded([&] {
    ++ran;
    throw Exception("Premature end of file reached");
  });
  Guarded([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  ASSERT_TRUE(answer->seen);
  EXPECT_EQ(answer->caption, Ru("Ошибка"));
  EXPECT_EQ(answer->text, QString("Premature end of file reached"));
  SetAppServices(nullptr);
}

}  // namespace
}  // namespace corvina::qt::test
