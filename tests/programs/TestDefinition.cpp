// Linked beside the setup program's own entry into test builds of it: before main runs, it asks
// start-up to adjust the freshly filled setup definition, so an end-to-end test can install with
// more than one data volume or with desktop shortcut rows, which the package's compiled definition
// does not have. The shipped program never links this file and keeps its definition as compiled.
//
// What is adjusted comes from the build:
// - CORVINA_TEST_VOLUME_COUNT: the number of data volumes (setup.dat, setup.dat2, ...).
// - CORVINA_TEST_DESKTOP_LINKS: two more shortcut rows after the package's four, one whose folder
//   is the desktop itself and one whose folder is the desktop's subfolder "Corvina" (which the
//   test makes), both to the add-on's help file.
#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "ui/Startup.h"

namespace corvina {
namespace {

void AdjustDefinition() {
#ifdef CORVINA_TEST_VOLUME_COUNT
  VolumeCount = CORVINA_TEST_VOLUME_COUNT;
#endif
#ifdef CORVINA_TEST_DESKTOP_LINKS
  Shortcuts[ShortcutCount++] = {"%InstallDir%\\Corvina\\Corvina.chm", "", "%InstallDir%", DesktopDir,
                                "Corvina Desktop"};
  Shortcuts[ShortcutCount++] = {"%InstallDir%\\Corvina\\Corvina.chm", "", "%InstallDir%",
                                DesktopDir + "\\Corvina", "Corvina Desktop Folder"};
#endif
}

struct InstallAdjustment {
  InstallAdjustment() { SetDefinitionAdjustment(AdjustDefinition); }
} install_adjustment;

}  // namespace
}  // namespace corvina
