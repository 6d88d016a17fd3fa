// The extraction driver: UnZip loads the directory, ExtractSelection marks the entries to extract
// (DoAll, directory entries with RecreateDirs, the FilesList patterns), announces the selection
// with OnStartUnZipInfo, has each marked entry extracted by ExtractEntry (again when a new password
// asks for a retry) and returns how many entries counted as extracted.
//
// Choices a reader would not guess:
// - The run (work buffers, counters, the output file of the entry in progress) is an
//   ExtractionState on the stack, published to ExtractEntry and the decoders through Run for the
//   duration of the call; Run is cleared and a changed sort order put back on every way out.
// - A volume set is extracted in archive order whatever SortMode says, so each volume is asked for
//   once; during the call every FileIndex refers to that order.
// - An archive surveyed for batches (DirectoryBatch) is extracted a batch at a time with the
//   survey's selection, announced once for the whole archive: the survey already checked that the
//   batches, one after another, are the whole directory in its order.
// - While entries are extracted, the deflated ones selected after them may be decrypted and
//   decoded ahead on the run's second thread (EntryPreDecoder); an entry then takes the bytes
//   instead of decoding them.
// - The patterns and the names are lowered by the ASCII rule only, as the matcher folds only ASCII
//   letters: Cyrillic names match by their exact case.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/ExtractionState.h"
#include "decode/JobThread.h"
#include "zip/Support.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "zip/EntryPreDecoder.h"
#include "zip/UnZipper.h"
#include "zip/Wildcard.h"

namespace corvina {
namespace {

std::vector<std::string> LoweredPatterns(const std::vector<std::string>& lines) {
  std::vector<std::string> patterns;
  patterns.reserve(lines.size());
  for (const std::string& line : lines) patterns.push_back(LowerCase(line));
  return patterns;
}

// The full name as the patterns are matched against it; empty when there are no patterns.
std::string MatchedName(const TZipHeaderInfo& entry, const std::vector<std::string>& patterns) {
  return patterns.empty() ? std::string() : LowerCase(std::string(entry.FullNameView()));
}

// Whether a run with these options takes the entry: a folder entry only with RecreateDirs; any
// other with DoAll or when a pattern matches its full name (name, from MatchedName).
bool Takes(const TZipHeaderInfo& entry, bool do_all, bool recreate_dirs, const std::vector<std::string>& patterns,
           const std::string& name) {
  if (entry.EntryName().empty() && !recreate_dirs) return false;
  if (do_all) return true;
  for (const std::string& pattern : patterns)
    if (IsMatch(pattern, name)) return true;
  return false;
}

// Decoding ahead needs the run's second thread and a one-volume archive read from
// a file that allows positioned reads; none otherwise.
std::unique_ptr<EntryPreDecoder> MakePreDecoder(TUnZipper& zip, ExtractionState& run) {
  JobThread* thread = run.OutputThread();
  if (thread == nullptr || zip.EndRecord.ThisDisk != 0 || zip.ArchiveStream == nullptr ||
      run.ArchiveStream != zip.ArchiveStream.get() || !thread->RunsBeside())
    return nullptr;
  FileHandle& archive = zip.ArchiveStream->Handle();
  uint8_t probe = 0;
  if (archive.ReadAt(&probe, 1, 0) != 1) return nullptr;
  return std::make_unique<EntryPreDecoder>(archive, *thread, static_cast<uint32_t>(std::max(zip.DecodeAheadRoom, 0)));
}

// Publishes the run's decoding ahead to entry extraction for the loop, and clears it on every way out.
struct DecodedAheadScope {
  TUnZipper& zip;
  DecodedAheadScope(TUnZipper& z, EntryPreDecoder* ahead) : zip(z) { zip.DecodedAhead = ahead; }
  ~DecodedAheadScope() { zip.DecodedAhead = nullptr; }
  DecodedAheadScope(const DecodedAheadScope&) = delete;
  DecodedAheadScope& operator=(const DecodedAheadScope&) = delete;
};

// Extracts the marked entries of the directory loaded now (every entry under DoAll). A decode
// ahead never outlives the call, so it never crosses to another batch.
void ExtractLoaded(TUnZipper& zip, ExtractionState& run) {
  const int32_t count = zip.Count();
  auto selected = [&zip](int32_t i) { return zip.DoAll || zip.SortedView()->Entry(i)->Marked; };
  std::unique_ptr<EntryPreDecoder> ahead = MakePreDecoder(zip, run);
  DecodedAheadScope published(zip, ahead.get());
  int32_t plan_from = 0;  // the first entry not yet looked at for decoding ahead
  for (int32_t i = 0; i < count; ++i) {
    if (!selected(i)) continue;
    if (ahead) {
      ahead->Reach(i);
      for (plan_from = std::max(plan_from, i); plan_from < count && ahead->HasRoom(); ++plan_from) {
        const TZipHeaderInfo& entry = *zip.SortedView()->Entry(plan_from);
        if (selected(plan_from) && EntryPreDecoder::Suits(entry)) ahead->Plan(plan_from, entry, zip.Password);
      }
    }
    do {
      zip.ExtractEntry(i);
    } while (run.RetryEntry);
  }
}

// Announces the selection of count entries and bytes; true when the run goes on to extract.
bool Announce(TUnZipper& zip, ExtractionState& run, int32_t count, int64_t bytes) {
  zip.TotalBytes = bytes;
  zip.TotalDone = 0;
  run.ExtractedCount = count;
  bool stop = false;
  if (zip.OnStartUnZipInfo) zip.OnStartUnZipInfo(&zip, run.ExtractedCount, zip.TotalBytes, stop);
  return run.ExtractedCount > 0 && !stop;
}

// Marks the selection, announces it and extracts it; the number of entries that count as extracted.
int32_t ExtractMarked(TUnZipper& zip, ExtractionState& run) {
  const int32_t count = zip.Count();
  const std::vector<std::string> patterns = LoweredPatterns(zip.FilesList());
  int32_t taken = 0;
  int64_t bytes = 0;
  for (int32_t i = 0; i < count; ++i) {
    TZipHeaderInfo& entry = *zip.SortedView()->Entry(i);
    entry.Marked = Takes(entry, zip.DoAll, zip.RecreateDirs, patterns, MatchedName(entry, patterns));
    if (!entry.Marked) continue;
    ++taken;
    bytes += entry.UnpackedSize;
  }
  if (Announce(zip, run, taken, bytes)) ExtractLoaded(zip, run);
  return run.ExtractedCount;
}

// The same a batch of DirectoryBatch entries at a time, with the survey's selection; no directory
// stays loaded afterwards.
int32_t ExtractInBatches(TUnZipper& zip, ExtractionState& run) {
  if (!zip.Survey.Fits(zip)) throw Exception("the batches' selection was made with other options");
  const TUnZipper::BatchSurvey& survey = zip.Survey;
  struct BatchRelease {
    TUnZipper& zip;
    ~BatchRelease() {
      zip.FreeDirectory();
      zip.DirectoryBase = 0;
    }
  } release{zip};
  if (Announce(zip, run, survey.TakenCount, survey.TakenBytes)) {
    int64_t position = survey.DirectoryStart;
    for (uint64_t first = 0; first < survey.Entries; first += static_cast<uint64_t>(zip.DirectoryBatch)) {
      zip.LoadBatch(first, static_cast<int32_t>(std::min<uint64_t>(survey.Entries - first, zip.DirectoryBatch)),
                    position);
      ExtractLoaded(zip, run);
    }
  }
  return run.ExtractedCount;
}

}  // namespace

void TUnZipper::BatchSurvey::Begin(const TUnZipper& zip) {
  FilesList = zip.FilesList();
  DoAll = zip.DoAll;
  RecreateDirs = zip.RecreateDirs;
  lowered_ = LoweredPatterns(FilesList);
  Taken.clear();
  TakenCount = 0;
  TakenBytes = 0;
  PatternMatched.assign(FilesList.size(), false);
}

void TUnZipper::BatchSurvey::Add(const TZipHeaderInfo& entry) {
  const std::string name = MatchedName(entry, lowered_);
  const bool taken = Takes(entry, DoAll, RecreateDirs, lowered_, name);
  Taken.push_back(taken);
  if (taken) {
    ++TakenCount;
    TakenBytes += entry.UnpackedSize;
  }
  for (size_t i = 0; i < lowered_.size(); ++i)
    if (!PatternMatched[i] && IsMatch(lowered_[i], name)) PatternMatched[i] = true;
}

bool TUnZipper::BatchSurvey::Fits(const TUnZipper& zip) const {
  return FilesList == zip.FilesList() && DoAll == zip.DoAll && RecreateDirs == zip.RecreateDirs;
}

int32_t TUnZipper::UnZip() {
  if (DestDir() == "?") return 0;
  OpenArchive();
  // A survey made with other options is made again (or, should the archive no longer suit
  // batches, the whole directory loaded).
  if (DirectoryInBatches && !Survey.Fits(*this) && !SurveyDirectory()) ReadDirectory();
  const int32_t result = ExtractSelection(ArchiveStream.get());
  CloseArchive();
  return result;
}

int32_t TUnZipper::ExtractSelection(TStream* stream) {
  ExtractionState run(*this);
  run.ArchiveStream = stream;
  run.OpenNextVolume = [this](int32_t volume) -> TStream* { return OpenVolume(volume); };

  // Run is published for the call and cleared on every way out.
  struct RunScope {
    TUnZipper& zip;
    RunScope(TUnZipper& z, ExtractionState& r) : zip(z) { zip.Run = &r; }
    ~RunScope() { zip.Run = nullptr; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
  } scope(*this, run);

  if (!DestDir().empty() && !DirIsPresent(DestDir()) && !ForceDirectories(DestDir()))
    throw EInOutError(Format("Unable to create directory %s", {DestDir()}));

  if (DirectoryInBatches) return ExtractInBatches(*this, run);
  if (EndRecord.ThisDisk == 0 || SortMode == TZipSortMode::ByNone) return ExtractMarked(*this, run);
  // A volume set goes in archive order; the caller's order comes back afterwards, also when an
  // exception passes.
  const TZipSortMode remembered = SortMode;
  SortDirectory(TZipSortMode::ByNone);
  int32_t result = 0;
  try {
    result = ExtractMarked(*this, run);
  } catch (...) {
    SortDirectory(remembered);
    throw;
  }
  SortDirectory(remembered);
  return result;
}

// The extraction run's view of the component: the entry being extracted, the CRC register and
// keys it keeps, the messages between chunks and the percentages of the progress events.
ExtractionHost::Entry TUnZipper::DecodedEntry() const {
  return ExtractionHost::Entry{CurrentEntry.Method, CurrentEntry.BitFlags, CurrentEntry.UnpackedSize,
                               CurrentEntry.IsEncrypted()};
}

void TUnZipper::SetKeys(const CipherKeys& keys) {
  Key0 = keys.Key0;
  Key1 = keys.Key1;
  Key2 = keys.Key2;
}

void TUnZipper::BeforeRead() {
  if (DoProcessMessages) AppServices().ProcessMessages();
}

void TUnZipper::ReportWritten(int32_t count, int64_t entry_done) {
  if (OnFilePercentDone) {
    OnFilePercentDone(this, CurrentEntry.Zip64 ? BigPercentage(CurrentEntry.UnpackedSize, entry_done)
                                               : Percentage(static_cast<int32_t>(CurrentEntry.UnpackedSize),
                                                            static_cast<int32_t>(entry_done)));
  }
  if (OnTotalPercentDone) {
    TotalDone += count;
    OnTotalPercentDone(this, BigPercentage(TotalBytes, TotalDone));
  }
}

}  // namespace corvina
