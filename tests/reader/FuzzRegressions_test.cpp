// Replays the recorded inputs of the reader's fuzz targets through the same entry functions the
// fuzzers run (fuzz/FuzzTargets.h), the way fuzz/FuzzReplay.h describes, and proves that the
// archive target's guards fire on every kind of escape from the destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "../../fuzz/FuzzReplay.h"
#include "../../fuzz/FuzzTargets.h"
#include "support/WineRoot.h"

namespace corvina::fuzz {

// Names the target in test failures instead of dumping its bytes.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

namespace {

namespace fs = std::filesystem;

class FuzzRegressions : public ::testing::TestWithParam<Target> {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ChildTempFolder temp_;
};

TEST_P(FuzzRegressions, RecordedInputsPass) { ReplayRecordedInputs(GetParam()); }

TEST_P(FuzzRegressions, OpenFindingsStillFault) { ReplayOpenFindings(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

// The archive target's checks must be able to fire, or a clean replay would prove nothing.
struct EscapeCase {
  const char* what;
  void (*act)(ArchiveSandbox& sandbox);
  bool faults;
};

void WriteThroughReader(const std::string& windows_path) {
  std::string error;
  auto file = FileSystem().Open(windows_path, OpenMode::Create, error);
  if (file) file->Write("x", 1);
}

const EscapeCase kEscapeCases[] = {
    {"a file written inside the destination",
     [](ArchiveSandbox& s) {
       s.CleanDestination();
       WriteThroughReader(FileSystem().WindowsPath(s.DestHost()) + "\\inner.txt");
       s.CheckNothingEscaped();
     },
     false},
    {"a file opened for writing beside the destination",
     [](ArchiveSandbox& s) { WriteThroughReader(FileSystem().WindowsPath(s.DestHost()) + "\\..\\beside.txt"); },
     true},
    {"a folder made outside the destination",
     [](ArchiveSandbox& s) { FileSystem().CreateDirectory(FileSystem().WindowsPath(s.Root() + "/drive_c") + "\\x"); },
     true},
    {"a file left in the root by other means",
     [](ArchiveSandbox& s) {
       std::ofstream(s.Root() + "/drive_c/stray.txt") << "x";
       s.CheckNothingEscaped();
     },
     true},
    {"a file left beside the root",
     [](ArchiveSandbox& s) {
       s.CleanDestination();
       std::ofstream(s.Outer() + "/beside-root.txt") << "x";
       s.CheckNothingEscaped();
     },
     true},
    {"a symbolic link inside the destination",
     [](ArchiveSandbox& s) {
       s.CleanDestination();
       fs::create_symlink("/", s.DestHost() + "/link");
       s.CheckNothingEscaped();
     },
     true},
};

TEST(FuzzArchiveSandbox, GuardsCatchEveryEscape) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ChildTempFolder temp;
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.what);
    auto run = [&c] {
      c.act(ArchiveSandbox::Get());
      std::exit(0);
    };
    if (c.faults) EXPECT_EXIT(run(), DidNotExitCleanly, "outside the destination|other than a file");
    else EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
}

TEST(FuzzOracles, PlainCrc32MatchesTheCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(PlainCrc32(std::vector<uint8_t>(check.begin(), check.end())), 0xCBF43926u);
  EXPECT_EQ(PlainCrc32({}), 0u);
}

}  // namespace
}  // namespace corvina::fuzz
