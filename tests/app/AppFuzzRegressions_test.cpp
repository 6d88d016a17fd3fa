// Replays the recorded inputs of the setup program's fuzz targets (options file, text-viewer
// reflow, uninstall-log merge) through the same entry functions the fuzzers run
// (fuzz/AppFuzzTargets.h), the way fuzz/FuzzReplay.h describes, and proves that the guard of their
// sandbox fires on a change outside the folder a target may write.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "../../fuzz/AppFuzzTargets.h"
#include "../../fuzz/FuzzReplay.h"

namespace corvina::fuzz {

// Names the target in test failures instead of dumping its bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

namespace {

class AppFuzzRegressions : public ::testing::TestWithParam<Target> {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ChildTempFolder temp_;
};

TEST_P(AppFuzzRegressions, RecordedInputsPass) { ReplayRecordedInputs(GetParam()); }

TEST_P(AppFuzzRegressions, OpenFindingsStillFault) { ReplayOpenFindings(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Targets, AppFuzzRegressions, ::testing::ValuesIn(kAppTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

struct GuardCase {
  const char* what;
  bool log_folder_writable;  // else nothing is
  const char* windows_path;
  bool faults;
};

const GuardCase kGuardCases[] = {
    {"the log written in its folder", true, "C:\\Tally\\UNINST\\corvina.log", false},
    {"a file beside the log's folder", true, "C:\\Tally\\corvina.log", true},
    {"a name climbing out of the log's folder", true, "C:\\Tally\\UNINST\\..\\..\\Dist\\setup.ini", true},
    {"the options file written while it is read", false, "C:\\Dist\\setup.ini", true},
    {"the log's folder while nothing is writable", false, "C:\\Tally\\UNINST\\corvina.log", true},
};

TEST(AppFuzzSandbox, GuardStopsEveryWriteOutsideTheWritableFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ChildTempFolder temp;
  for (const GuardCase& c : kGuardCases) {
    SCOPED_TRACE(c.what);
    auto run = [&c] {
      AppSandbox& sandbox = AppSandbox::Get();
      sandbox.AllowWritesIn(c.log_folder_writable ? sandbox.UninstHost() : "");
      std::string error;
      auto file = FileSystem().Open(c.windows_path, OpenMode::Create, error);
      if (file) file->Write("x", 1);
      std::exit(0);
    };
    if (c.faults) EXPECT_EXIT(run(), DidNotExitCleanly, "outside the destination");
    else EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace corvina::fuzz
