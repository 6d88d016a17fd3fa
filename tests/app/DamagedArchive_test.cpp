// The built setup program on a damaged setup.dat: a payload of twenty entries (folders, stored and
// deflated files, files that replace base-package and system-folder files, an excluded
// environment, a system file that is older than the one there) is packed once with Info-ZIP
// `zip -P` and the program's password; then every byte of every local header, encryption header,
// data descriptor, central record and the end record is corrupted in turn, and a spread of data
// bytes, and the archive is cut at a spread of lengths. Each damaged archive is installed
// unattended.
//
// What each run must end with:
// - exit 1 (read failure): the read-failure message, and every file and folder of drive C (the
//   installation, system, group and desktop folders) exactly as before the run: content, mode and
//   time;
// - exit 0 (or 3, a completed run that names what it could not place): every file as after an
//   installation of the undamaged archive (content and mode), except where the damaged byte
//   belongs to an entry's own records. A damaged name or date may legitimately change where or
//   whether that one entry lands (a renamed entry is a new file, a changed date decides whether
//   a system file is newer). So for that entry only, a destination may keep its earlier state, and
//   a file may appear elsewhere, but only holding exactly that entry's original bytes; folders,
//   the uninstall log and the links may then differ too. Every other file must match. No file may
//   ever hold anything but its earlier content or the original content of an entry (contents are
//   unique per entry, so a file's content tells which entry it came from).
// - never another status: a sanitizer report exits with 99, a hang is cut by the time-out.
//
// The sweep is split into shards, each its own test with its own machine, so that ctest runs them
// side by side; a shard takes every kShards-th damage of the full list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "support/InstallMachine.h"

namespace corvina {
namespace {

using testing::Contains;
using testing::kNewTime;
using testing::kOldTime;
using testing::kPassword;
using testing::Le;
using testing::MakeHostDirs;
using testing::ReadBytes;
using testing::ReadHostFile;
using testing::RemoveTree;
using testing::RunResult;
using testing::RunZip;
using testing::SetHostTime;
using testing::WriteBytes;
using testing::WriteHostFile;

constexpr int kShards = 8;

struct PayloadEntry {
  std::string path;     // "/" separated; a folder ends in "/"
  std::string content;  // unique among the entries
  int64_t time = kNewTime;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Twenty entries, in the order packed. Repetitive contents deflate; short ones are stored. Names
// are short, since every byte of them is damaged twice (local and central copy).
std::vector<PayloadEntry> Payload() {
  return {
      {"Corvina/", ""},
      {"Corvina/Corvina.chm", Repeat("help page, ", 30)},
      {"Corvina/ReadMe.txt", "readme"},
      {"Corvina/G/", ""},
      {"Corvina/G/Guide.txt", Repeat("guide line\r\n", 20)},
      {"MPICH1/Inc/mpi.h", Repeat("#define MPI_CORV 1\n", 12)},
      {"LIB/cv.lib", "lib32"},
      {"LIB/cv64.lib", Repeat("\x01\x02\x03\x04 sixty-four ", 15)},
      {"DELPHI7/Unit.pas", Repeat("unit TF4Unit; ", 16)},
      {"DELPHI7/Form.dfm", "dfm7"},
      {"DELPHI10/Unit.pas", "excluded unit"},
      {"VC6/cv.h", Repeat("#pragma once // vc6\n", 10)},
      {"journal.dat", "new journal"},
      {"TF4Demo.exe", Repeat("MZ demo ", 25)},
      {"Ex/", ""},
      {"Ex/1.txt", "first example"},
      {"Ex/2.txt", Repeat("second example ", 14)},
      {"SYSTEM/purgekit.exe", Repeat("uninstaller ", 20)},
      {"system/Stale.dll", "newer dll", kNewTime},
      {"SYSTEM/Kept.dll", "older dll", kOldTime},
  };
}

// Where the bytes of one entry lie in the packed archive.
struct EntryLayout {
  // [local, data) local header, [data, descriptor) encryption header and data, [descriptor, end)
  // the data descriptor (empty when there is none)
  size_t local = 0, data = 0, descriptor = 0, end = 0;
  size_t central = 0, central_end = 0;
  bool encrypted = false;
};

std::vector<EntryLayout> LayoutOf(const std::vector<uint8_t>& zip) {
  const size_t end = zip.size() - 22;
  const uint32_t count = Le(zip, end + 10, 2);
  size_t at = Le(zip, end + 16, 4);
  std::vector<EntryLayout> layouts;
  for (uint32_t i = 0; i < count; ++i) {
    EntryLayout e;
    e.central = at;
    e.central_end = at + 46 + Le(zip, at + 28, 2) + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
    e.encrypted = (Le(zip, at + 8, 2) & 1) != 0;
    e.local = Le(zip, at + 42, 4);
    e.data = e.local + 30 + Le(zip, e.local + 26, 2) + Le(zip, e.local + 28, 2);
    e.descriptor = e.data + Le(zip, at + 20, 4);
    e.end = e.descriptor;
    if ((Le(zip, at + 8, 2) & 8) != 0) e.end += Le(zip, e.descriptor, 4) == 0x08074B50u ? 16 : 12;
    layouts.push_back(e);
    at = e.central_end;
  }
  return layouts;
}

// One damaged archive: the byte at `at` XORed with `mask`, or the archive cut to `at` bytes (or
// grown to them with zero bytes, as a transfer that pads to whole blocks leaves it).
struct Damage {
  bool truncate = false;
  size_t at = 0;
  uint8_t mask = 0;
  int entry = -1;  // the entry whose records hold the byte; -1 for the end record or a cut
  std::string where;
  std::string kind;  // "local header", "data", ... "cut"
};

// Masks vary with the position so that each field sees small and large changes.
uint8_t MaskFor(size_t at) {
  static const uint8_t masks[] = {0xFF, 0x01, 0x80, 0x5A, 0x10, 0x04};
  return masks[at % (sizeof masks)];
}

std::vector<Damage> AllDamages(const std::vector<uint8_t>& zip, const std::vector<EntryLayout>& layouts) {
  std::vector<Damage> damages;
  auto flip = [&](size_t at, int entry, const std::string& kind) {
    const std::string owner = entry < 0 ? "" : "entry " + std::to_string(entry) + " ";
    damages.push_back({false, at, MaskFor(at), entry, owner + kind + " byte " + std::to_string(at), kind});
  };
  for (size_t i = 0; i < layouts.size(); ++i) {
    const EntryLayout& e = layouts[i];
    const int entry = static_cast<int>(i);
    for (size_t at = e.local; at < e.data; ++at) flip(at, entry, "local header");
    const size_t data = e.encrypted ? e.data + 12 : e.data;
    for (size_t at = e.data; at < data && at < e.descriptor; ++at) flip(at, entry, "encryption header");
    // A spread of data bytes: first, middle and last.
    std::set<size_t> spread;
    if (data < e.descriptor) spread = {data, data + (e.descriptor - data) / 2, e.descriptor - 1};
    for (size_t at : spread) flip(at, entry, "data");
    // The descriptor repeats what the central record holds: its signature, CRC and sizes.
    for (size_t at = e.descriptor; at < e.end; at += 4) flip(at, entry, "data descriptor");
    for (size_t at = e.central; at < e.central_end; ++at) flip(at, entry, "central record");
  }
  for (size_t at = zip.size() - 22; at < zip.size(); ++at) flip(at, -1, "end record");

  // Cuts: inside the end record and just before it, at every record start, and a spread between.
  std::set<size_t> cuts = {0, 1, 4, 21, 22, 23};
  for (size_t back = 1; back <= 23; back += 2) cuts.insert(zip.size() - back);
  for (const EntryLayout& e : layouts) cuts.insert({e.local + 1, e.data, e.descriptor, e.central + 10});
  for (size_t at = 0; at < zip.size(); at += zip.size() / 24) cuts.insert(at);
  for (size_t at : cuts)
    if (at < zip.size()) damages.push_back({true, at, 0, -1, "cut at " + std::to_string(at), "cut"});
  for (size_t grown : {zip.size() + 1, (zip.size() / 512 + 1) * 512})
    damages.push_back({true, grown, 0, -1, "padded to " + std::to_string(grown), "padding"});
  return damages;
}

struct FileState {
  std::string content;
  mode_t mode = 0;
  int64_t time = 0;
  bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;  // relative path ("dir/" for folders) -> state

// Every file and folder of drive C except the distribution folder, where the program runs.
Snapshot TakeSnapshot(const std::string& c) {
  Snapshot snapshot;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(c); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().string().substr(c.size() + 1);
    if (rel == "dist") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st{};
    lstat(it->path().c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      snapshot[rel + "/"] = {"", st.st_mode, 0};
    } else {
      snapshot[rel] = {ReadHostFile(it->path().string()).value_or("<unreadable>"), st.st_mode,
                       static_cast<int64_t>(st.st_mtime)};
    }
  }
  return snapshot;
}

std::string Describe(const Snapshot& snapshot, const std::string& path) {
  const auto it = snapshot.find(path);
  if (it == snapshot.end()) return "absent";
  std::ostringstream out;
  out << "\"" << it->second.content.substr(0, 40) << "\" mode " << std::oct << it->second.mode << std::dec << " time "
      << it->second.time;
  return out.str();
}

// Puts drive C back to a snapshot (the distribution folder aside): everything else is removed and
// made again with its content, mode and time, so that the snapshot stays the state to compare with.
void RestoreSnapshot(const std::string& c, const Snapshot& snapshot) {
  namespace fs = std::filesystem;
  for (const fs::directory_entry& e : fs::directory_iterator(c))
    if (e.path().filename() != "dist") RemoveTree(e.path().string());
  for (const auto& [rel, state] : snapshot) {  // a folder sorts before what it holds
    const std::string path = c + "/" + rel;
    if (rel.back() == '/') mkdir(path.c_str(), 0700);
    else WriteHostFile(path, state.content);
  }
  for (const auto& [rel, state] : snapshot) {
    const std::string path = c + "/" + rel;
    if (rel.back() != '/') {
      struct utimbuf times{static_cast<time_t>(state.time), static_cast<time_t>(state.time)};
      utime(path.c_str(), &times);
    }
    chmod(path.c_str(), state.mode & 07777);
  }
}

// Empty when the run ended as it may; otherwise what is wrong.
std::string Judge(const Damage& d, const RunResult& run, const Snapshot& before, const Snapshot& expected,
                  const Snapshot& after) {
  std::ostringstream problems;
  if (run.status == 1) {
    if (!Contains(run.output, "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat."))
      problems << "exit 1 without the read-failure message\n";
    std::set<std::string> paths;
    for (const Snapshot* s : {&before, &after})
      for (const auto& [path, state] : *s) paths.insert(path);
    for (const std::string& path : paths) {
      const auto b = before.find(path), a = after.find(path);
      if (b == before.end() || a == after.end() || !(b->second == a->second))
        problems << "not as before: " << path << ": " << Describe(before, path) << " -> " << Describe(after, path)
                 << "\n";
    }
    return problems.str();
  }
  if (run.status != 0 && run.status != 3) return "exit status " + std::to_string(run.status) + "\n";
  if (run.status == 3 && !Contains(run.output, "Не удалось")) problems << "exit 3 without naming a failure\n";

  const std::string own = d.entry < 0 ? std::string() : Payload()[static_cast<size_t>(d.entry)].content;
  std::set<std::string> paths;
  for (const Snapshot* s : {&before, &expected, &after})
    for (const auto& [path, state] : *s) paths.insert(path);
  auto same = [](const Snapshot& ps, const std::string& path, const Snapshot& qs) {
    const auto p = ps.find(path), q = qs.find(path);
    if (p == ps.end() || q == qs.end()) return p == ps.end() && q == qs.end();
    return p->second.content == q->second.content && p->second.mode == q->second.mode;
  };
  for (const std::string& path : paths) {
    if (same(after, path, expected)) continue;
    if (d.entry >= 0) {
      const auto x = expected.find(path), a = after.find(path);
      const bool derived = path.back() == '/' || Contains(path, "/UNINST/") || path.ends_with(".lnk");
      const bool kept_earlier = x != expected.end() && x->second.content == own && same(after, path, before);
      const bool holds_own = a != after.end() && a->second.content == own;
      if (derived || kept_earlier || holds_own) continue;
    }
    problems << "wrong after exit " << run.status << ": " << path << ": " << Describe(after, path) << ", expected "
             << Describe(expected, path) << "\n";
  }
  return problems.str();
}

// One machine of a shard, with the damages it runs and what it found.
class Worker : public testing::InstallMachine {
public:
  std::vector<const Damage*> damages;
  std::string failures;
  std::map<std::string, std::map<int, int>> outcomes;  // kind of damage -> exit status -> runs

  void Setup() {
    Prepare();
    before_ = TakeSnapshot(C());
  }

  RunResult Install(const std::vector<uint8_t>& archive) {
    WriteBytes(Dist() + "/setup.dat", archive);
    return RunSetup("", "ASAN_OPTIONS=\"${ASAN_OPTIONS}:exitcode=99\" UBSAN_OPTIONS=\"${UBSAN_OPTIONS}:exitcode=99\"");
  }

  // The undamaged archive first (it must install), then each damage, each from the same state.
  void Sweep(const std::vector<uint8_t>& archive) {
    const RunResult clean = Install(archive);
    expected_ = TakeSnapshot(C());
    const auto journal = expected_.find("Program Files/TF4/journal.dat");
    if (clean.status != 0 || journal == expected_.end() || journal->second.content != "new journal" ||
        expected_.count("Program Files/TF4/DELPHI10/") != 0) {
      failures += "the undamaged archive does not install:\n" + clean.output;
      return;
    }
    RestoreSnapshot(C(), before_);
    for (const Damage* d : damages) {
      std::vector<uint8_t> damaged = archive;
      if (d->truncate) damaged.resize(d->at);
      else damaged[d->at] ^= d->mask;
      const RunResult run = Install(damaged);
      const Snapshot after = TakeSnapshot(C());
      ++outcomes[d->kind][run.status];
      const std::string problems = Judge(*d, run, before_, expected_, after);
      if (!problems.empty())
        failures += d->where + " (mask " + std::to_string(d->mask) + "):\n" + problems + run.output + "\n";
      if (!(after == before_)) RestoreSnapshot(C(), before_);
    }
  }

private:
  Snapshot before_, expected_;
};

// Runs are mostly waiting (the unattended start comes after a timer), so each shard keeps a few
// machines busy at once.
constexpr int kWorkersPerShard = 4;

class DamagedArchiveTest : public ::testing::TestWithParam<int> {};

std::vector<uint8_t> PackPayload(const std::string& folder) {
  const std::string payload = folder + "/payload";
  std::string names;
  for (const PayloadEntry& e : Payload()) {
    const std::string path = payload + "/" + e.path;
    if (e.path.back() == '/') {
      MakeHostDirs(path);
    } else {
      MakeHostDirs(path.substr(0, path.rfind('/')));
      WriteHostFile(path, e.content);
      SetHostTime(path, e.time);
    }
    names += " '" + e.path + "'";
  }
  const std::string archive = folder + "/setup.dat";
  if (!RunZip(payload, std::string("-P ") + kPassword + " '" + archive + "'" + names)) return {};
  return ReadBytes(archive);
}

TEST_P(DamagedArchiveTest, EveryRunEndsInstalledOrRolledBack) {
  if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
  testing::TempDir pack;
  const std::vector<uint8_t> archive = PackPayload(pack.Path().string());
  ASSERT_FALSE(archive.empty());
  const std::vector<EntryLayout> layouts = LayoutOf(archive);
  ASSERT_EQ(layouts.size(), Payload().size());
  const std::vector<Damage> damages = AllDamages(archive, layouts);

  // Machines are made one after the other: each one sets the process's environment root.
  std::vector<std::unique_ptr<Worker>> workers;
  for (int w = 0; w < kWorkersPerShard; ++w) {
    workers.push_back(std::make_unique<Worker>());
    workers.back()->Setup();
  }
  size_t next = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < damages.size(); i += kShards)
    workers[next++ % workers.size()]->damages.push_back(&damages[i]);
  std::vector<std::thread> threads;
  for (auto& worker : workers) threads.emplace_back([&worker, &archive] { worker->Sweep(archive); });
  for (std::thread& t : threads) t.join();

  std::map<std::string, std::map<int, int>> outcomes;
  int runs = 0;
  for (const auto& worker : workers) {
    EXPECT_EQ(worker->failures, "");
    for (const auto& [kind, statuses] : worker->outcomes)
      for (const auto& [status, count] : statuses) {
        outcomes[kind][status] += count;
        runs += count;
      }
  }
  size_t cuts = 0;
  for (const Damage& d : damages) cuts += d.kind == "cut" ? 1 : 0;
  std::printf("shard %d: %d runs of the %zu damages of a %zu-byte archive (%zu bytes corrupted one at a time, %zu cuts, 2 paddings)\n",
              GetParam(), runs, damages.size(), archive.size(), damages.size() - cuts - 2, cuts);
  for (const auto& [kind, statuses] : outcomes) {
    std::printf("  %s:", kind.c_str());
    for (const auto& [status, count] : statuses) std::printf(" exit %d x%d", status, count);
    std::printf("\n");
  }
  // Destroyed in reverse order, so each puts back the environment root it found.
  while (!workers.empty()) workers.pop_back();
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedArchiveTest, ::testing::Range(0, kShards));

// The judgement itself, on made-up outcomes: it must refuse what the sweep is there to catch.
TEST(DamagedArchiveJudge, RefusesWrongFilesLostFilesAndOtherStatuses) {
  const std::string readme = "Program Files/TF4/Corvina/ReadMe.txt";  // entry 2 holds "readme"
  const Snapshot before = {{"Program Files/TF4/journal.dat", {"base journal.dat", 0100444, 1}}};
  Snapshot expected = {{"Program Files/TF4/journal.dat", {"new journal", 0100644, 2}}, {readme, {"readme", 0100644, 2}}};
  auto with = [](Snapshot s, const std::string& path, const std::string& content) {
    if (content.empty()) s.erase(path);
    else s[path] = {content, 0100644, 3};
    return s;
  };
  const Damage in_end_record{false, 0, 1, -1, "end record", "end record"};
  const Damage in_readme_name{false, 0, 1, 2, "entry 2 central record", "central record"};
  const Snapshot renamed = with(with(expected, readme, ""), "Program Files/TF4/Corvina/ReadMe.tx~", "readme");
  struct Case {
    const char* what;
    const Damage& damage;
    int status;
    Snapshot after;
    bool accepted;
  };
  const Case cases[] = {
      {"installed as expected", in_end_record, 0, expected, true},
      {"a wrong file", in_end_record, 0, with(expected, readme, "readmf"), false},
      {"a file missing", in_end_record, 0, with(expected, readme, ""), false},
      {"the damaged entry renamed", in_readme_name, 0, renamed, true},
      {"a rename without a damaged entry", in_end_record, 0, renamed, false},
      {"the damaged entry holding other bytes", in_readme_name, 0, with(renamed, readme, "other"), false},
      {"rolled back", in_end_record, 1, before, true},
      {"a rollback that left a file", in_end_record, 1, with(before, readme, "readme"), false},
      {"a rollback that lost the earlier file", in_end_record, 1, Snapshot{}, false},
      {"a crash", in_end_record, 99, expected, false},
      {"a hang", in_end_record, 124, before, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run{c.status, c.status == 1 ? "Ошибка при чтении данных. Вероятно, испорчен файл setup.dat." : ""};
    EXPECT_EQ(Judge(c.damage, run, before, expected, c.after).empty(), c.accepted);
  }
  // A rollback without its message is no rollback.
  EXPECT_NE(Judge(in_end_record, RunResult{1, ""}, before, expected, before), "");
}

}  // namespace
}  // namespace corvina
