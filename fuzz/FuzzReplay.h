// The replay of recorded fuzz inputs inside the normal tests (tests/reader/FuzzRegressions_test.cpp
// for the reader's targets, tests/app/AppFuzzRegressions_test.cpp for the setup program's), so that
// both replay the same way. tests/fixtures/fuzz/<target>/ holds inputs that must pass: seeds that
// reach deep into the code under test and every finding once it is fixed. Its open/ subfolder
// holds findings whose fix lies in code another change owns; they are replayed expecting the fault,
// so the fix shows up as a failure and the input then moves up into the target's folder. Each input
// runs in a child process (a death test): a target aborts on a fault, and the file-reading targets
// turn the process into a sandboxed Wine-style root that must not outlive it. Needs GoogleTest and
// tests/support/WineRoot.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "support/WineRoot.h"

namespace corvina::fuzz {

inline const std::filesystem::path& FixturesFolder() {
  static const std::filesystem::path folder = std::filesystem::path(CORVINA_SOURCE_DIR) / "tests" / "fixtures" / "fuzz";
  return folder;
}

inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one input in the current process and ends it with 0 when the target came back.
[[noreturn]] inline void RunAndExit(const Target& target, const std::vector<uint8_t>& input) {
  target.run(input.data(), input.size());
  std::exit(0);
}

inline bool DidNotExitCleanly(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

// The children make their sandbox under TMPDIR; one that aborts cannot remove it, so TMPDIR points
// into a folder of this process for the test's duration, removed afterwards.
class ChildTempFolder {
public:
  ChildTempFolder() : folder_(testing::MakeTempFolder()) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~ChildTempFolder() {
    if (old_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_.c_str(), 1);
    testing::RemoveTree(folder_);
  }
  ChildTempFolder(const ChildTempFolder&) = delete;
  ChildTempFolder& operator=(const ChildTempFolder&) = delete;

private:
  std::string folder_;
  std::string old_;
};

// Every recorded input of the target must come back without a fault.
inline void ReplayRecordedInputs(const Target& target) {
  const std::vector<std::filesystem::path> inputs = FilesIn(FixturesFolder() / target.name);
  // Without inputs the replay would pass without running the target.
  ASSERT_FALSE(inputs.empty()) << "no recorded inputs in " << (FixturesFolder() / target.name);
  for (const std::filesystem::path& file : inputs) {
    SCOPED_TRACE(file.string());
    const std::vector<uint8_t> input = ReadAll(file);
    EXPECT_EXIT(RunAndExit(target, input), ::testing::ExitedWithCode(0), "");
  }
}

// Every open finding of the target must still fault.
inline void ReplayOpenFindings(const Target& target) {
  for (const std::filesystem::path& file : FilesIn(FixturesFolder() / target.name / "open")) {
    SCOPED_TRACE(file.string() + ": no longer faults; move it up into " + (FixturesFolder() / target.name).string());
    const std::vector<uint8_t> input = ReadAll(file);
    EXPECT_EXIT(RunAndExit(target, input), DidNotExitCleanly, "");
  }
}

}  // namespace corvina::fuzz
