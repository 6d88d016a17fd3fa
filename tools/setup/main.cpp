// The setup program: makes the application object with a front end, creates the main window (whose
// creation runs start-up) and runs the message loop until the application is terminated. It reads
// no command line. The Qt front end draws real windows when a display is available (DISPLAY or
// WAYLAND_DISPLAY set, or a Qt platform named by QT_QPA_PLATFORM, such as offscreen); otherwise,
// and where no graphical front end is built in, the console front end serves. Exit status 2 means
// the program ended without installing (Exit, or a missing data volume).
#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/AppServices.h"
#include "platform/Console.h"
#include "platform/Exception.h"
#include "platform/FaultInjectingFileSystem.h"
#include "ui/Application.h"
#include "ui/console/ConsoleFrontEnd.h"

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
  try {
    InstallFaultsFromEnvironment();
  } catch (const Exception& e) {
    StandardError() << "setup: " << e.what() << std::endl;
    return 1;
  }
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
