// The built setup program on a setup.dat whose entry names try to leave the installation or to
// trip the host: climbing ("..") names, absolute host paths, names with a drive, components and
// paths longer than the host allows, two names that differ only in letter case, and names that
// collide with what the base package already has (a file entry where a folder is, a folder path
// through a file). Each setup.dat is crafted byte by byte (stored entries, no password needed)
// with a harmless first entry and a harmless last one, so that the finishing step can run.
//
// The engine's rules decide the outcome, and the table says which: a name the reader refuses to
// write, or a file it cannot create, ends the run as a read failure with a rollback (exit 1, the
// whole environment root as before); a name the reader keeps below the staging folder but that
// placement will not place (a drive, a leading backslash), and a destination that cannot be made,
// is named in the final message (exit 3). Either way nothing may change outside the installation,
// system and profile folders, and no file anywhere may hold the hostile entry's bytes except the
// one destination the table allows. The absolute names point into the environment root itself,
// so that honouring one would be seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/InstallMachine.h"
#include "support/ZipWriter.h"

namespace corvina {
namespace {

using testing::Contains;
using testing::ReadHostFile;
using testing::RunResult;
using testing::WriteHostFile;

constexpr const char* kHostile = "hostile entry bytes";

struct FileState {
  std::string content;
  mode_t mode = 0;
  int64_t time = 0;
  bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

// Every file and folder of the environment root except the distribution folder (where the
// program runs and writes its input and output) and the payload folder.
Snapshot TakeSnapshot(const std::string& root) {
  namespace fs = std::filesystem;
  Snapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().string().substr(root.size() + 1);
    if (rel == "drive_c/dist") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st{};
    lstat(it->path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) snapshot[rel + "/"] = {"", st.st_mode, 0};
    else snapshot[rel] = {ReadHostFile(it->path().string()).value_or(""), st.st_mode, static_cast<int64_t>(st.st_mtime)};
  }
  return snapshot;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Case {
  const char* what;
  std::vector<std::string> names;  // hostile entries, each holding kHostile ("{root}": the environment root)
  int status;
  std::string named;  // exit 3: a part of the final message's list of files
  std::set<std::string> allowed;  // paths below the root that may hold kHostile afterwards
};

class HostileEntryNamesTest : public ::testing::Test, protected testing::InstallMachine {
protected:
  void SetUp() override {
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  }
};

TEST_F(HostileEntryNamesTest, NothingLeavesTheInstallationAndEveryRefusalIsReported) {
  const std::string long_part(300, 'n');
  const std::string deep = Replace(std::string(25, '/'), "/", std::string(200, 'd') + "/");  // > 4096 bytes
  const std::string tf4 = "drive_c/Program Files/TF4/";
  const std::vector<Case> cases = {
      {"a climbing folder", {"../evil.txt"}, 1, "", {}},
      {"a climb inside the path", {"Corvina/../../../evil.txt"}, 1, "", {}},
      {"a climb out of the system folder", {"SYSTEM/../../evil.dll"}, 1, "", {}},
      {"a name that is ..", {".."}, 1, "", {}},
      {"an absolute host path", {"{root}/drive_c/evil.txt"}, 3, "evil.txt", {}},
      {"a leading backslash", {"\\evil.txt"}, 3, "evil.txt", {}},
      {"a system name with a leading backslash", {"SYSTEM\\\\evil.dll"}, 3, "evil.dll", {}},
      {"a drive-relative name", {"C:evil.txt"}, 3, "evil.txt", {}},
      {"a drive and a root", {"C:\\evil.txt"}, 3, "evil.txt", {}},
      {"a file name over 255 bytes", {long_part + ".txt"}, 1, "", {}},
      {"a folder name over 255 bytes", {long_part + "/x.txt"}, 1, "", {}},
      {"a path over 4096 bytes", {deep + "x.txt"}, 1, "", {}},
      {"names that differ only in case", {"Corvina/Dup.txt", "Corvina/DUP.TXT"}, 0, "",
       {tf4 + "Corvina/Dup.txt", tf4 + "Corvina/DUP.TXT"}},
      {"a file entry where a base folder is", {"DELPHI7"}, 3, "DELPHI7", {}},
      // The staging folder already holds the archive's Corvina folder: the file cannot be made.
      {"a file entry where an archive folder is", {"Corvina"}, 1, "", {}},
      {"a folder path through a base file", {"TF4Demo.exe/inner.txt"}, 3, "inner.txt", {}},
      // Folder entries are made in the staging folder only; placement never sees them.
      {"a folder entry named like a base file", {"TF4Demo.exe/"}, 0, "", {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare();
    WriteHostFile(Tf4() + "/DELPHI7/Old.pas", "old unit");
    testing::ZipBuilder zip;
    zip.entries.push_back(testing::StoredEntry("Corvina/ReadMe.txt", "readme"));
    for (const std::string& name : c.names) zip.entries.push_back(testing::StoredEntry(Replace(name, "{root}", root_.Root()), kHostile));
    zip.entries.push_back(testing::StoredEntry("LIB/corvina.lib", "library"));
    testing::WriteBytes(Dist() + "/setup.dat", zip.Build());

    const Snapshot before = TakeSnapshot(root_.Root());
    const RunResult run =
        RunSetup("", "ASAN_OPTIONS=\"${ASAN_OPTIONS}:exitcode=99\" UBSAN_OPTIONS=\"${UBSAN_OPTIONS}:exitcode=99\"");
    const Snapshot after = TakeSnapshot(root_.Root());
    EXPECT_EQ(run.status, c.status) << run.output;

    if (c.status == 1) {
      EXPECT_TRUE(Contains(run.output, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat.")) << run.output;
      for (const auto& [path, state] : after) {
        const auto b = before.find(path);
        EXPECT_TRUE(b != before.end() && b->second == state) << "changed by a rolled-back run: " << path;
      }
      for (const auto& [path, state] : before) EXPECT_EQ(after.count(path), 1u) << "lost: " << path;
      continue;
    }

    // A completed run: the harmless entries are in place, the refused one is named.
    EXPECT_EQ(ReadHostFile(Tf4() + "/Corvina/ReadMe.txt"), "readme");
    EXPECT_EQ(ReadHostFile(Tf4() + "/LIB/corvina.lib"), "library");
    if (c.status == 3) {
      EXPECT_TRUE(Contains(run.output, "Не удалось")) << run.output;
      EXPECT_TRUE(Contains(run.output, c.named)) << run.output;
    }
    for (const auto& [path, state] : after) {
      const auto b = before.find(path);
      if (b != before.end() && b->second == state) continue;
      const bool inside = path.rfind(tf4, 0) == 0 || path.rfind("drive_c/windows/system32/", 0) == 0 ||
                          path.rfind("drive_c/users/tester/", 0) == 0 || path == "system.reg" || path == "user.reg";
      EXPECT_TRUE(inside) << "written outside the installation: " << path;
      if (state.content == kHostile) {
        EXPECT_EQ(c.allowed.count(path), 1u) << "hostile entry written at " << path;
      }
    }
    // Names that differ only in case are one file, as on Windows.
    size_t hostile_files = 0;
    for (const auto& [path, state] : after) hostile_files += state.content == kHostile ? 1 : 0;
    EXPECT_EQ(hostile_files, c.allowed.empty() ? 0u : 1u);
    for (const auto& [path, state] : before) {
      if (path.rfind(tf4 + "TEMP/", 0) == 0) continue;
      EXPECT_EQ(after.count(path), 1u) << "lost: " << path;
      if (path.back() != '/' && after.count(path) == 1) {
        EXPECT_EQ(after.at(path).content, state.content) << "changed: " << path;
      }
    }
  }
}

}  // namespace
}  // namespace corvina
