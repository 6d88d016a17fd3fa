// The setup program: makes the application object with a front end, creates the main window (whose
// creation runs start-up) and runs the message loop until the application is terminated. It reads
// no command line. On Windows the native windows serve unless standard input is a pipe or a file,
// which gives the console front end (so the program can be driven by a script). Elsewhere the Qt
// front end draws real windows when a display is available (DISPLAY or WAYLAND_DISPLAY set, or a
// Qt platform named by QT_QPA_PLATFORM, such as offscreen, that can start); otherwise, and where
// no graphical front end is built in, the console front end serves. Exit status 2 means the
// program ended without installing (Exit, or a missing data volume). Only a build made for the
// tests (CORVINA_FAULT_INJECTION) reads CORVINA_FAULTS and CORVINA_FAULT_LOG.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/AppServices.h"
#include "platform/Console.h"
#include "platform/Exception.h"
#include "platform/FaultInjectingFileSystem.h"
#include "platform/Process.h"
#include "ui/Application.h"
#include "ui/console/ConsoleFrontEnd.h"

#ifdef CORVINA_WITH_WIN32
#include "ui/win32/Win32FrontEnd.h"
#endif

#ifdef CORVINA_WITH_QT
#include <QApplication>

#include "ui/qt/QtFrontEnd.h"
#endif

namespace {

// The program with a front end that also serves as the application services.
template <typename FrontEnd>
int RunWith(const std::shared_ptr<FrontEnd>& front_end) {
  using namespace corvina;
  SetAppServices(front_end);
  int status = 1;
  try {
    TApplication application(*front_end);
    application.CreateMainForm();
    status = application.Run();
  } catch (const std::exception& e) {
    StandardError() << "setup: " << e.what() << std::endl;
    status = 1;
  }
  SetAppServices(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvina;
  KeepFreedMemoryForReuse();
#ifdef CORVINA_FAULT_INJECTION
  // Only the build made for the tests reads the fault variables.
  try {
    InstallFaultsFromEnvironment();
  } catch (const Exception& e) {
    StandardError() << "setup: " << e.what() << std::endl;
    return 1;
  }
#endif
#ifdef CORVINA_WITH_WIN32
  if (StandardInputIsInteractive()) return RunWith(std::make_shared<win32ui::Win32FrontEnd>());
#endif
#ifdef CORVINA_WITH_QT
  if (qt::DisplayAvailable()) {
    // Qt reads its own options from the arguments it is given; the program reads none, so Qt is
    // given the program's name alone.
    int qt_argc = argc > 0 ? 1 : 0;
    char* qt_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication qt_application(qt_argc, qt_argv);
    return RunWith(std::make_shared<qt::QtFrontEnd>());
  }
#else
  (void)argc;
  (void)argv;
#endif
  return RunWith(std::make_shared<ConsoleFrontEnd>(std::cin, StandardOutput(), !StandardInputIsInteractive()));
}
