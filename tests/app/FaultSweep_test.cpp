// Injected faults during a complete unattended installation. A first run with the fault log learns
// how many file-system changes the installation makes; then the installation is run once per change
// k with exactly change k failing ("nth=k"), and once per k with every change from k on failing
// ("from=k"); both sweeps are run on a fresh base package and again with version 2 installed over
// version 1, where the links and the uninstall log are there before the run too. Every run must end
// on its own with status 0, 1 or 3 and leave the machine sound:
//
// - files that were there before and are no entry's destination keep content, date and mode;
// - after status 0 every destination holds its new content and date, the links and the log exist,
//   and nothing is left of the staging folder or of the kept copies unless removing them failed;
// - after status 3 each destination is new or named in the final message, each link exists or is
//   named (or the group's failure is);
// - after status 1 each destination is back as it was before (content, date, mode), new files are
//   gone, and with a single fault the whole tree is exactly as before the run;
// - a pre-existing destination that does not hold its earlier or its new content has its earlier
//   content in UNINST\KEPT and is named in the message: nothing is ever lost.
//
// The sweeps are split into shards (one test each) so that the test runner spreads them over the
// cores; each shard learns the number of changes from a logged run of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/InstallMachine.h"

namespace corvina {
namespace {

using testing::Contains;
using testing::HostExists;
using testing::kNewTime;
using testing::kOldTime;
using testing::PayloadFile;
using testing::ReadHostFile;
using testing::RunResult;
using testing::WriteHostFile;

// One host file or folder as it stands: kind, content, modification time and permission bits.
struct NodeState {
  bool folder = false;
  bool link = false;
  std::string content;  // file content, or a symbolic link's target
  int64_t time = 0;
  unsigned mode = 0;
  bool operator==(const NodeState&) const = default;
};
using Snapshot = std::map<std::string, NodeState>;  // relative to the root, "/" separated

Snapshot TakeSnapshot(const std::string& root) {
  namespace fs = std::filesystem;
  Snapshot tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string path = it->path().string();
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) continue;
    NodeState node;
    node.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      node.folder = true;  // a folder's time changes with its entries; it is not compared
    } else if (S_ISLNK(st.st_mode)) {
      node.link = true;
      node.content = fs::read_symlink(it->path(), error).string();
    } else {
      // The program itself is the only large file; its size and date stand for its content.
      node.content = st.st_size > (1 << 20) ? "<" + std::to_string(st.st_size) + " bytes>"
                                            : ReadHostFile(path).value_or("<unreadable>");
      node.time = static_cast<int64_t>(st.st_mtime);
    }
    tree[fs::relative(it->path(), root).string()] = node;
  }
  return tree;
}

std::string Describe(const std::optional<NodeState>& node) {
  if (!node) return "missing";
  if (node->folder) return "folder";
  return "\"" + node->content + "\" time " + std::to_string(node->time) + " mode " + std::to_string(node->mode);
}

// One line of the fault log: "<number> <Kind> <path>[ -> <path>] ok|FAILED".
struct LoggedChange {
  int64_t number = 0;
  std::string kind;
  std::string paths;
  bool failed = false;
};

std::vector<LoggedChange> ReadFaultLog(const std::string& host_path) {
  std::vector<LoggedChange> changes;
  const std::string text = ReadHostFile(host_path).value_or("");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    const size_t last = line.rfind(' ');
    if (second == std::string::npos || last <= second) continue;
    LoggedChange change;
    change.number = std::stoll(line.substr(0, first));
    change.kind = line.substr(first + 1, second - first - 1);
    change.paths = line.substr(second + 1, last - second - 1);
    change.failed = line.substr(last + 1) == "FAILED";
    changes.push_back(change);
  }
  return changes;
}

// An archive entry's destination on the host, relative to the root, and its Windows name.
struct Destination {
  std::string host;
  std::string windows;
  std::string content;  // what it holds after a successful run
  int64_t time;
};

const char* const kTf4 = "drive_c/Program Files/TF4/";
const char* const kTf4Windows = "C:\\Program Files\\TF4\\";
const char* const kSys = "drive_c/windows/system32/";
const char* const kSysWindows = "C:\\windows\\system32\\";
const char* const kGroup = "drive_c/users/tester/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Corvina/";
const char* const kGroupWindows = "C:\\users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Corvina\\";

// Small but covering: a new file in a new folder (a link target), a new file two folders deep
// below a configured folder, a read-only base file replaced, a new system file (the uninstaller,
// the target of two links), a system file replaced by a newer one and one left for being older.
// Version 2 is the next release of the same files, later in time, installed over version 1: then
// every destination, the links and the uninstall log are there before the run.
constexpr int64_t kLaterTime = kNewTime + 7200;

std::string Versioned(const char* content, int version) {
  return version == 1 ? content : std::string(content) + " " + std::to_string(version);
}

std::vector<PayloadFile> SweepPayload(int version = 1) {
  const int64_t time = version == 1 ? kNewTime : kLaterTime;
  return {
      {"Corvina/ReadMe.txt", Versioned("readme", version), time},
      {"MPICH1/Include/MpiCorv.H", Versioned("mpi header", version), time},
      {"journal.dat", Versioned("new journal", version), time},
      {"SYSTEM/purgekit.exe", Versioned("uninstaller", version), time},
      {"system/Stale.dll", Versioned("newer dll", version), time},
      {"SYSTEM/Kept.dll", Versioned("older dll", version), kOldTime},
  };
}

std::vector<Destination> SweepDestinations(int version = 1) {
  const int64_t time = version == 1 ? kNewTime : kLaterTime;
  return {
      {std::string(kTf4) + "Corvina/ReadMe.txt", std::string(kTf4Windows) + "Corvina\\ReadMe.txt",
       Versioned("readme", version), time},
      {std::string(kTf4) + "MPICH1/Include/MpiCorv.H", std::string(kTf4Windows) + "MPICH1\\Include\\MpiCorv.H",
       Versioned("mpi header", version), time},
      {std::string(kTf4) + "journal.dat", std::string(kTf4Windows) + "journal.dat", Versioned("new journal", version),
       time},
      {std::string(kSys) + "purgekit.exe", std::string(kSysWindows) + "purgekit.exe", Versioned("uninstaller", version),
       time},
      {std::string(kSys) + "Stale.dll", std::string(kSysWindows) + "Stale.dll", Versioned("newer dll", version), time},
      // Not later than the file there: a successful run leaves it as it was.
      {std::string(kSys) + "Kept.dll", std::string(kSysWindows) + "Kept.dll", "kept dll", kOldTime},
  };
}

// The links the finishing step makes, and the names a failure gives them (without ".lnk").
struct LinkFile {
  std::string host;
  std::string failure_name;
  bool in_group;
  std::string target;  // host path of the link's target, relative to the root
};

std::vector<LinkFile> SweepLinks() {
  return {
      {std::string(kGroup) + "Corvina Readme.lnk", std::string(kGroupWindows) + "Corvina Readme", true,
       std::string(kTf4) + "Corvina/ReadMe.txt"},
      {std::string(kGroup) + "Corvina Uninstall.lnk", std::string(kGroupWindows) + "Corvina Uninstall", true,
       std::string(kSys) + "purgekit.exe"},
      {std::string(kTf4) + "UNINST/CorvinaUninstall.lnk", std::string(kTf4Windows) + "UNINST\\CorvinaUninstall",
       false, std::string(kSys) + "purgekit.exe"},
  };
}

const char* const kLog = "drive_c/Program Files/TF4/UNINST/corvina1_0.log";
const char* const kFaultLog = "faults.log";

enum class Sweep {
  Nth,    // exactly change k fails
  From,   // every change from k on fails
  Again,      // exactly change k fails, installing version 2 over version 1
  AgainFrom,  // every change from k on fails, installing version 2 over version 1
};
constexpr int kShards = 3;

const char* SweepName(Sweep sweep) {
  switch (sweep) {
    case Sweep::Nth: return "Nth";
    case Sweep::From: return "From";
    case Sweep::Again: return "Again";
    case Sweep::AgainFrom: return "AgainFrom";
  }
  return "?";
}

class FaultSweepTest : public ::testing::TestWithParam<std::tuple<Sweep, int>>, protected testing::InstallMachine {
protected:
  void SetUp() override {
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    CORVINA_REQUIRE_FAULT_INJECTION();
  }

  // A fresh machine with the sweep's payload, and its snapshot. The archive is packed once and
  // then written back as it was. For a run over an earlier installation, version 1 is installed
  // once, its folders are copied aside (content, dates and modes), and each run starts from them.
  Snapshot Fresh() {
    const std::string archive = Dist() + "/setup.dat";
    if (packed_.empty()) {
      Prepare();
      Pack(SweepPayload(1));
      if (again_) {
        const RunResult first = RunSetup("");
        EXPECT_EQ(first.status, 0) << first.output;
        MakeTemplate();
        Pack(SweepPayload(2));
      }
      packed_ = ReadHostFile(archive).value_or("");
    } else if (again_) {
      for (const char* folder : {"Program Files", "windows", "users"}) testing::RemoveTree(C() + "/" + folder);
      const std::string command = "cp -a '" + At("template") + "'/. '" + C() + "/'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      WriteHostFile(archive, packed_);
    } else {
      Prepare();
      WriteHostFile(archive, packed_);
    }
    return Capture();
  }

  void MakeTemplate() {
    testing::MakeHostDirs(At("template"));
    const std::string command = "cp -a '" + C() + "/Program Files' '" + C() + "/windows' '" + C() + "/users' '" +
                                At("template") + "/'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  Snapshot Capture() {
    Snapshot tree = TakeSnapshot(root_.Root());
    // What the test itself writes around the program.
    for (const char* own : {"drive_c/dist/input.txt", "drive_c/dist/output.txt", kFaultLog}) tree.erase(own);
    return tree;
  }

  std::string packed_;
  bool again_ = false;

  std::string At(const std::string& relative) const { return root_.Root() + "/" + relative; }

  RunResult Run(const std::string& faults, const std::string& input = "") {
    std::remove(At(kFaultLog).c_str());
    std::string environment = "CORVINA_FAULT_LOG='" + At(kFaultLog) + "'";
    if (!faults.empty()) environment += " CORVINA_FAULTS='" + faults + "'";
    return RunSetup(input, environment);
  }

  // Every problem of one run, as readable lines; empty when the run left the machine sound.
  std::vector<std::string> Check(const Snapshot& before, const RunResult& run, bool single_fault) {
    std::vector<std::string> problems;
    auto problem = [&](const std::string& text) { problems.push_back(text); };
    const Snapshot after = Capture();
    const std::vector<LoggedChange> changes = ReadFaultLog(At(kFaultLog));
    // Something left in a folder the program cleans up is excused only where the file system
    // refused a change there (a failed deletion, or a failed attribute change that kept a file
    // read-only and so undeletable).
    auto removal_failed_under = [&](const std::string& windows_folder) {
      for (const LoggedChange& change : changes)
        if (change.failed && Contains(change.paths, windows_folder)) return true;
      return false;
    };
    auto find = [](const Snapshot& tree, const std::string& key) -> std::optional<NodeState> {
      auto it = tree.find(key);
      if (it == tree.end()) return std::nullopt;
      return it->second;
    };
    const int status = run.status;
    // A failure before the installation starts (the options file cannot be read, the target folder
    // fails its write test) leaves the main window waiting; at the end of input the program is left
    // without installing (status 2). That is sound only when nothing at all was changed.
    if (status == 2) {
      if (after != before) problem("status 2 with the machine changed");
      return problems;
    }
    if (status != 0 && status != 1 && status != 3) {
      problem("exit status " + std::to_string(status) + (status == 124 ? " (timed out)" : ""));
      return problems;
    }
    const std::string& message = run.output;

    const int version = again_ ? 2 : 1;
    std::set<std::string> destinations;
    for (const Destination& d : SweepDestinations(version)) destinations.insert(d.host);
    // Over an earlier installation the links and the log are there before the run, and the run
    // rewrites them: they are checked below.
    if (again_) {
      for (const LinkFile& link : SweepLinks()) destinations.insert(link.host);
      destinations.insert(kLog);
    }

    // Files that were there before and are no destination: unchanged.
    for (const auto& [path, node] : before) {
      if (destinations.count(path) || node.folder) continue;
      const std::optional<NodeState> now = find(after, path);
      if (now != node) problem("not a destination, changed: " + path + ": " + Describe(node) + " -> " + Describe(now));
    }

    // Copies kept in UNINST\KEPT, by content.
    std::multiset<std::string> kept_contents;
    for (const auto& [path, node] : after)
      if (path.rfind(std::string(kTf4) + "UNINST/KEPT/", 0) == 0 && !node.folder) kept_contents.insert(node.content);

    for (const Destination& d : SweepDestinations(version)) {
      const std::optional<NodeState> was = find(before, d.host);
      const std::optional<NodeState> now = find(after, d.host);
      const bool named = Contains(message, "\"" + d.windows + "\"");
      const bool unchanged = now == was;
      const bool is_new = now && !now->folder && now->content == d.content && now->time == d.time;
      if (was && !unchanged && !(status != 1 && is_new)) {
        // Neither as before nor (for a finished run) replaced: the earlier file must be kept and named.
        if (!named || !kept_contents.count(was->content))
          problem("earlier file lost: " + d.host + ": " + Describe(was) + " -> " + Describe(now) +
                  (named ? "" : " (not named)"));
        continue;
      }
      switch (status) {
        case 0:
          if (!is_new) problem("status 0 with a destination not installed: " + d.host + ": " + Describe(now));
          break;
        case 3:
          if (!is_new && !named) problem("status 3, destination neither new nor named: " + d.host + ": " + Describe(now));
          break;
        case 1:
          if (!unchanged && !named && !(was == std::nullopt && is_new && !single_fault))
            problem("rolled back, destination not as before: " + d.host + ": " + Describe(was) + " -> " +
                    Describe(now));
          break;
      }
    }

    // The links and the log of an earlier installation: a rollback puts them back as they were; a
    // finished run leaves each link in place (made again) or has its earlier file kept and named.
    if (again_) {
      for (const LinkFile& link : SweepLinks()) {
        const std::optional<NodeState> was = find(before, link.host);
        const std::optional<NodeState> now = find(after, link.host);
        if (!was || now == was) continue;
        const bool kept_and_named = kept_contents.count(was->content) && Contains(message, link.failure_name);
        if (status == 1 && !kept_and_named)
          problem("rolled back, link not as before: " + link.host + ": " + Describe(was) + " -> " + Describe(now));
        if (status != 1 && !now && !kept_and_named) problem("earlier link lost: " + link.host);
      }
      const std::optional<NodeState> old_log = find(before, kLog);
      const bool log_kept_and_named = old_log && kept_contents.count(old_log->content) &&
                                      Contains(message, "\"C:\\Program Files\\TF4\\UNINST\\corvina1_0.log\"");
      if (status == 1 && find(after, kLog) != old_log && !log_kept_and_named)
        problem("rolled back, the earlier log neither as before nor kept and named");
    }

    // What the program says matches how it ended.
    const bool says_read_failure = Contains(message, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat.");
    if ((status == 1) != says_read_failure) problem("status " + std::to_string(status) + " and the read-failure message "
                                                    + (says_read_failure ? "shown" : "not shown"));
    if (status == 0 && Contains(message, "Не удалось")) problem("status 0 with failures in the message");
    if (status == 3 && !Contains(message, "Из-за указанных проблем")) problem("status 3 without the problems message");

    const bool staging_left = after.count(std::string(kTf4) + "TEMP") > 0;
    const bool kept_left = after.count(std::string(kTf4) + "UNINST/KEPT") > 0;
    if (status == 0 || status == 3) {
      const std::optional<std::string> log = ReadHostFile(At(kLog));
      if (!log) problem("finished without an uninstall log");
      // The log names exactly the installed files of the installation folder (over an earlier
      // installation it names them already, and keeps its earlier lines as they were).
      for (const Destination& d : SweepDestinations(version)) {
        if (!log || d.host.rfind(kTf4, 0) != 0) continue;
        const std::optional<NodeState> now = find(after, d.host);
        const bool installed = now && now->content == d.content;
        if (installed != Contains(*log, d.windows) && (installed || !again_))
          problem(std::string(installed ? "placed file missing from the log: " : "log names a file not installed: ") +
                  d.windows);
      }
      const std::optional<NodeState> old_log = find(before, kLog);
      if (log && old_log && log->rfind(old_log->content, 0) != 0) problem("the earlier log's lines were not kept");
      for (const LinkFile& link : SweepLinks()) {
        const bool there = find(after, link.host).has_value();
        if (log && there != Contains(*log, link.failure_name + ".lnk") && (there || !again_))
          problem(std::string(there ? "link not in the log: " : "log names a link not made: ") + link.host);
        if (there) continue;
        // A link whose target is not there is not made and not reported; the target is then a
        // destination named in the message (checked above).
        const std::optional<NodeState> target = find(after, link.target);
        if (!target || target->folder) continue;
        if (status == 0) problem("status 0 without the link " + link.host);
        else if (!Contains(message, "\"" + link.failure_name + "\"") &&
                 !(link.in_group && Contains(message, "Не удалось создать программную группу")))
          problem("status 3, link neither made nor named: " + link.host);
      }
      if (staging_left && !removal_failed_under(std::string(kTf4Windows) + "TEMP"))
        problem("staging folder left although nothing failed to be removed there");
      if (kept_left && !removal_failed_under(std::string(kTf4Windows) + "UNINST\\KEPT") &&
          !Contains(message, "UNINST\\KEPT\\"))
        problem("kept copies left although nothing failed to be removed there and none is named");
    }
    if (status == 1) {
      // Nothing the run made may stay when only one change failed: the rollback itself ran clean.
      if (single_fault) {
        for (const auto& [path, node] : after)
          if (!before.count(path)) problem("left after the rollback: " + path + " " + Describe(node));
      } else {
        for (const auto& [path, node] : after)
          if (!before.count(path) && path.rfind(std::string(kTf4) + "UNINST/KEPT", 0) != 0 && !node.folder &&
              !destinations.count(path) && !removal_failed_under("\\"))
            problem("left after the rollback although no removal failed: " + path);
      }
    }
    return problems;
  }

  // The logged run without faults: the number of changes, and the changes themselves.
  std::vector<LoggedChange> LearnChanges() {
    const Snapshot before = Fresh();
    const RunResult run = Run("");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& p : Check(before, run, true)) ADD_FAILURE() << "without faults: " << p;
    return ReadFaultLog(At(kFaultLog));
  }
};

TEST_P(FaultSweepTest, EveryRunEndsWithTheMachineSound) {
  const auto [sweep, shard] = GetParam();
  again_ = sweep == Sweep::Again || sweep == Sweep::AgainFrom;
  const bool from = sweep == Sweep::From || sweep == Sweep::AgainFrom;
  const std::vector<LoggedChange> changes = LearnChanges();
  ASSERT_FALSE(changes.empty());
  const int64_t total = static_cast<int64_t>(changes.size());
  int runs = 0;
  int64_t injected = 0;
  std::map<int, int> statuses;
  const auto started = std::chrono::steady_clock::now();
  for (int64_t k = 1 + shard; k <= total; k += kShards) {
    const LoggedChange& change = changes[static_cast<size_t>(k - 1)];
    // A failed deletion asks the retry question: the console answers "Далее" at the end of input;
    // in the first sweep such a run is repeated once answering "Повтор".
    std::vector<std::string> inputs{""};
    if (!from && change.kind == "DeleteFile") inputs.push_back("Повтор\n");
    for (const std::string& input : inputs) {
      const Snapshot before = Fresh();
      const std::string rule = (from ? "from=" : "nth=") + std::to_string(k);
      const RunResult run = Run(rule, input);
      ++runs;
      int64_t failed = 0;
      for (const LoggedChange& c : ReadFaultLog(At(kFaultLog))) failed += c.failed ? 1 : 0;
      injected += failed;
      ++statuses[run.status];
      const std::vector<std::string> problems = Check(before, run, !from);
      if (!problems.empty()) {
        std::string all;
        for (const std::string& p : problems) all += "\n  " + p;
        ADD_FAILURE() << rule << (input.empty() ? "" : " answering Повтор") << " (change " << k << ": "
                      << change.kind << " " << change.paths << "), exit " << run.status << ":" << all
                      << "\noutput:\n" << run.output << "\nchanges:\n" << ReadHostFile(At(kFaultLog)).value_or("");
      }
    }
  }
  std::string by_status;
  for (const auto& [status, count] : statuses) by_status += " " + std::to_string(status) + ":" + std::to_string(count);
  RecordProperty("changes", static_cast<int>(total));
  RecordProperty("runs", runs);
  RecordProperty("faults_injected", static_cast<int>(injected));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[ sweep    ] %s shard %d: %lld changes per run, %d runs, %lld faults injected, exits%s, %.1f s\n",
              SweepName(sweep), shard, static_cast<long long>(total), runs,
              static_cast<long long>(injected), by_status.c_str(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultSweepTest,
                         ::testing::Combine(::testing::Values(Sweep::Nth, Sweep::From, Sweep::Again, Sweep::AgainFrom),
                                            ::testing::Range(0, kShards)),
                         [](const ::testing::TestParamInfo<std::tuple<Sweep, int>>& info) {
                           return std::string(SweepName(std::get<0>(info.param))) + "Shard" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Focused runs for what the sweeps found, and for the two failures named beside them.
class InstallFaultTest : public ::testing::Test, protected testing::InstallMachine {
protected:
  void SetUp() override {
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    CORVINA_REQUIRE_FAULT_INJECTION();
    Prepare();
  }
  std::string At(const std::string& relative) const { return root_.Root() + "/" + relative; }
};

// The component dates a staged file through the open file once it is written; a failure there is
// not reported. The placement still dates the file and still compares by the entry's own date, so
// an older system file never replaces a later one. The change numbers come from a logged run.
TEST_F(InstallFaultTest, AStagedFileThatWasNotDatedIsPlacedWithTheEntrysDate) {
  struct Case {
    const char* staged;  // Windows path of the staged file
    const char* destination;
    const char* content;
    int64_t time;
  };
  const Case cases[] = {
      {"C:\\Program Files\\TF4\\TEMP\\SYSTEM\\Kept.dll", "drive_c/windows/system32/Kept.dll", "kept dll", kOldTime},
      {"C:\\Program Files\\TF4\\TEMP\\system\\Stale.dll", "drive_c/windows/system32/Stale.dll", "newer dll", kNewTime},
      {"C:\\Program Files\\TF4\\TEMP\\journal.dat", "drive_c/Program Files/TF4/journal.dat", "new journal", kNewTime},
  };
  Pack(SweepPayload());
  ASSERT_EQ(RunSetup("", "CORVINA_FAULT_LOG='" + At(kFaultLog) + "'").status, 0);
  const std::vector<LoggedChange> changes = ReadFaultLog(At(kFaultLog));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    // The file's changes: Open (create), its writes, the date (a Write through the same handle),
    // then its attributes; the date is the last Write.
    std::vector<const LoggedChange*> of_file;
    for (const LoggedChange& change : changes)
      if (change.paths == c.staged) of_file.push_back(&change);
    ASSERT_FALSE(of_file.empty()) << ReadHostFile(At(kFaultLog)).value_or("");
    EXPECT_EQ(of_file.front()->kind, "Open");
    int64_t number = 0;
    for (const LoggedChange* change : of_file)
      if (change->kind == "Write") number = change->number;
    ASSERT_NE(number, 0) << ReadHostFile(At(kFaultLog)).value_or("");
    Prepare();
    Pack(SweepPayload());
    const RunResult run = RunSetup("", "CORVINA_FAULTS=nth=" + std::to_string(number));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadHostFile(At(c.destination)), std::optional<std::string>(c.content));
    EXPECT_EQ(testing::HostTime(At(c.destination)), c.time);
  }
}

// A rollback after the finishing step made the Start-menu group removes the group folder it made,
// and leaves one that was there before.
TEST_F(InstallFaultTest, RollbackRemovesTheStartMenuGroupItMade) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "group folder there before" : "group folder made by the run");
    Prepare();
    Pack(SweepPayload());
    if (existed) testing::MakeHostDirs(Programs() + "/Corvina");
    const RunResult run = RunSetup("", "CORVINA_FAULTS='write=*\\UNINST\\corvina1_0.log*'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(HostExists(Programs() + "/Corvina/Corvina Readme.lnk"));
    EXPECT_EQ(HostExists(Programs() + "/Corvina"), existed);
    EXPECT_FALSE(HostExists(Tf4() + "/UNINST"));
    EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), std::optional<std::string>("base journal.dat"));
  }
}

// Over an earlier installation, a link whose save fails part-way gives way to the earlier link
// kept before the save; when what the save left cannot even be removed, the earlier link stays
// kept and the final message says where.
TEST_F(InstallFaultTest, AFailedLinkSaveGivesTheEarlierLinkBack) {
  struct Case {
    const char* faults;
    bool given_back;
  };
  const Case cases[] = {
      {"write=*\\Corvina Readme.lnk", true},
      {"write=*\\Corvina Readme.lnk;delete=*\\Corvina Readme.lnk", false},
  };
  const std::string link = Programs() + "/Corvina/Corvina Readme.lnk";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    Prepare();
    Pack(SweepPayload(1));
    ASSERT_EQ(RunSetup("").status, 0);
    const std::optional<std::string> earlier = ReadHostFile(link);
    ASSERT_TRUE(earlier.has_value());
    Pack(SweepPayload(2));
    const RunResult run = RunSetup("", std::string("CORVINA_FAULTS='") + c.faults + "'");
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Contains(run.output, "Не удалось создать следующие ярлыки: \n\"" + std::string(kGroupWindows) +
                                         "Corvina Readme\""))
        << run.output;
    EXPECT_EQ(ReadHostFile(Tf4() + "/journal.dat"), std::optional<std::string>("new journal 2"));
    if (c.given_back) {
      EXPECT_EQ(ReadHostFile(link), earlier);
      EXPECT_FALSE(Contains(run.output, "Не удалось восстановить")) << run.output;
      EXPECT_FALSE(HostExists(Tf4() + "/UNINST/KEPT"));
    } else {
      EXPECT_TRUE(Contains(run.output, "Не удалось восстановить прежние версии следующих файлов: \n\"" +
                                           std::string(kGroupWindows) + "Corvina Readme.lnk\" (сохранён как \"" +
                                           kTf4Windows + "UNINST\\KEPT\\"))
          << run.output;
      bool kept = false;
      for (const auto& [name, content] : testing::HostTree(Tf4() + "/UNINST/KEPT")) kept |= content == *earlier;
      EXPECT_TRUE(kept);
    }
  }
}

// A post-install program that cannot be started is reported after the final message (when shown,
// the plain success with the note about the program): one error message naming it, and the run
// ends with status 3. (A missing program cannot be met here: the install command refuses a base
// package without it.)
TEST_F(InstallFaultTest, PostInstallProgramThatCannotBeStartedIsReported) {
  struct Case {
    const char* what;
    std::string program;  // TF4Setup.exe's content
    mode_t mode;
  };
  const Case cases[] = {
      {"neither a host nor a Windows program", "base TF4Setup.exe", 0755},
      {"a script without execute permission", "#!/bin/sh\ntouch started.txt\n", 0644},
      {"a script whose interpreter does not exist", "#!/nonexistent/shell\ntouch started.txt\n", 0755},
  };
  for (const Case& c : cases) {
    for (const bool final_message : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (final_message ? ", final message" : ", no final message"));
      Prepare();
      Pack({{"Corvina/ReadMe.txt", "readme"}});
      WriteHostFile(Tf4() + "/TF4Setup.exe", c.program);
      chmod((Tf4() + "/TF4Setup.exe").c_str(), c.mode);
      WriteHostFile(Dist() + "/setup.ini", std::string("[Main]\r\nAutoRun=1\r\nSelectDialog=0\r\nFinalMessage=") +
                                               (final_message ? "1" : "0") + "\r\n[Setup]\r\nRun=1\r\n");
      const RunResult run = RunSetup("", "PATH=/usr/bin:/bin");
      EXPECT_EQ(run.status, 3) << run.output;
      EXPECT_TRUE(Contains(run.output, "Ошибка\nНе удалось запустить программу \"C:\\Program Files\\TF4\\tf4setup.exe\"."))
          << run.output;
      EXPECT_EQ(run.output.find("Ошибка"), run.output.rfind("Ошибка")) << "one error message\n" << run.output;
      EXPECT_FALSE(Contains(run.output, "Предупреждение")) << run.output;
      EXPECT_EQ(Contains(run.output, "Информация"), final_message) << run.output;
      if (final_message) {
        EXPECT_TRUE(Contains(run.output, "Установка задачника Corvina успешно завершена.")) << run.output;
        EXPECT_TRUE(Contains(run.output, "будет запущена программа TF4Setup")) << run.output;
      }
      EXPECT_FALSE(HostExists(Tf4() + "/started.txt"));
      EXPECT_EQ(ReadHostFile(Tf4() + "/Corvina/ReadMe.txt"), std::optional<std::string>("readme"));
    }
  }
}

}  // namespace
}  // namespace corvina
