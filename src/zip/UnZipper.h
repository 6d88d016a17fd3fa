// TUnZipper, the ZIP reader as the rest of the program sees it: a non-visual component configured
// through properties, driven by UnZip, reporting through events. This header declares the whole
// component; its members are implemented in several files:
//   zip/UnZipper.cpp          construction, the property setters, the index and comment
//                             accessors, the default volume request;
//   zip/DirectoryLoader.cpp   OpenArchive, CloseArchive, ClearArchive, ReadDirectory,
//                             ScanLocalHeaders, SortDirectory, SurveyDirectory, LoadBatch;
//   zip/ExtractionDriver.cpp  UnZip and ExtractSelection, and the extraction run's view of
//                             the component (ExtractionHost);
//   zip/ExtractEntry.cpp      ExtractEntry;
//   zip/EntryPreDecoder.cpp   decoding entries ahead on the run's second thread;
//   zip/SpannedArchive.cpp    OpenVolume, NextVolume and CheckVolumeLabel.
//
// Choices a reader would not guess:
// - The directory owns the entries; the sorted view is either the directory itself (SortMode
//   ByNone) or a second, non-owning list in SeparateView. SortedView() tells which, so the two can
//   never disagree about who frees what.
// - The "?" values of ZipName and DestDir open dialogs through the application services, so a
//   test answers them with a double. The file dialog gets its initial folder in the name it is
//   handed.
// - Comments are read on demand. ReadEntryComment and ReadArchiveComment do the reading on the
//   open archive and leave its position as it was, so the directory loader can use them in the
//   middle of the central directory; FileComment and ZipComment open and close the archive around
//   them.
// - The internal state (archive stream, directory, current entry, CRC register, keys, totals) is
//   public: entry extraction works on it directly, as on the fields of a record. The decoders
//   reach it only through ExtractionHost, which the component implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decode/DecodeErrors.h"
#include "decode/ExtractionState.h"
#include "platform/Exception.h"
#include "zip/BufferStream.h"
#include "zip/Containers.h"
#include "zip/ZipRecords.h"

namespace corvina {

class EntryPreDecoder;

// The component framework's base as far as the reader needs it: an owner, the designing state of
// the form designer and the notification that the stored properties have been read.
class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* owner) : owner_(owner) {}
  const char* ClassName() const override { return "TComponent"; }
  TComponent* Owner() const { return owner_; }
  // True while the component sits in the form designer (csDesigning).
  bool Designing() const { return designing_; }
  void SetDesigning(bool designing) { designing_ = designing; }
  // Called once the stored properties of the form have been read.
  virtual void Loaded() {}

private:
  TComponent* owner_;
  bool designing_ = false;
};

// The reader's exceptions; each carries only its message.
class EBadZipFile : public Exception {
public:
  explicit EBadZipFile(std::string message) : Exception(std::move(message)) {}
};
class EIncompleteZip : public Exception {
public:
  explicit EIncompleteZip(std::string message) : Exception(std::move(message)) {}
};
class EUserCanceled : public Exception {
public:
  explicit EUserCanceled(std::string message) : Exception(std::move(message)) {}
};
// EFatalUnzipError and EBiggerThanUncompressed come from the decoders (decode/DecodeErrors.h).

inline constexpr const char* SBadZipFile = "Not a valid zip file!";
inline constexpr const char* SIncompleteZip = "Incomplete Zip File";
inline constexpr const char* SPrematureEnd = "Premature end of file reached";
inline constexpr const char* SBiggerThanUncompressed = "File is larger than uncompressed size!";
inline constexpr const char* SCanceledZipName = "User canceled setting zip file name.";
inline constexpr const char* SCanceledDestDir = "User canceled Set Desination Directory";
inline constexpr const char* SCanceledNewDisk = "User canceled loading new disk.";
inline constexpr const char* SMissingSplitPart = "Missing part of the split archive: %s";
inline constexpr const char* SIndexOutOfRange = "Index %d is out of range";
// The reader's own message boxes (the system's, in English): the overwrite question, followed by
// the entry's name and "?", and the error for an entry of an unknown method.
inline constexpr const char* SReplaceQuestion = "Replace existing file ";
inline constexpr const char* SFileExistsCaption = "File Exists Alert";
inline constexpr const char* SUnknownMethod = "Unknown Compression Method";
inline constexpr const char* SZipErrorCaption = "Zip Error";
inline constexpr const char* SOpenZipTitle = "Open a Zip File";
inline constexpr const char* SOpenZipFilter =
    "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|All Files (*.*)|*.*";

enum class TUZOverwriteMode : uint8_t { Prompt = 0, Always = 1, Never = 2 };
enum TIncompleteZipMode : uint8_t { izAssumeMulti = 0, izAssumeBad = 1 };
enum TSkipReason : uint8_t { srBadPassword = 0, srNoOverwrite = 1, srFileOpenError = 2 };
enum TVolumeMode : uint8_t { vmSingle = 0, vmDisks = 1, vmFiles = 2 };

// Events. Sender is the component that raises the event; var parameters are references.
using TStartUnZipInfoEvent =
    std::function<void(TComponent* Sender, int32_t NumFiles, int64_t TotalBytes, bool& StopNow)>;
using TPercentDoneEvent = std::function<void(TComponent* Sender, int32_t Percent)>;
using TStartUnZipEvent =
    std::function<void(TComponent* Sender, int32_t FileIndex, const std::string& FName, bool& Skip)>;
using TEndUnZipEvent = std::function<void(TComponent* Sender, int32_t FileIndex, const std::string& FName)>;
using TPromptForOverwriteEvent =
    std::function<void(TComponent* Sender, bool& OverWriteIt, int32_t FileIndex, std::string& FName)>;
using TSkippingFileEvent =
    std::function<void(TComponent* Sender, TSkipReason Reason, const std::string& FName, int32_t FileIndex)>;
using TBadPasswordEvent = std::function<void(TComponent* Sender, int32_t FileIndex, std::string& NewPassword)>;
using TBadCRCEvent =
    std::function<void(TComponent* Sender, int32_t CalcCRC, int32_t StoredCRC, int32_t FileIndex)>;
// A WinZip AES entry whose authentication code does not match its data (damaged or altered).
using TBadAuthCodeEvent = std::function<void(TComponent* Sender, int32_t FileIndex)>;
using TInCompleteZipEvent = std::function<void(TComponent* Sender, TIncompleteZipMode& IncompleteMode)>;
using TGetNextDiskEvent = std::function<void(TComponent* Sender, int32_t NextDisk, std::string& FName)>;

class TUnZipper : public TComponent, public ExtractionHost {
public:
  static constexpr int32_t kThisVersion = 217;

  explicit TUnZipper(TComponent* owner);
  ~TUnZipper() override;
  TUnZipper(const TUnZipper&) = delete;
  TUnZipper& operator=(const TUnZipper&) = delete;

  const char* ClassName() const override { return "TUnZipper"; }
  void Loaded() override;

  // --- Published properties ---------------------------------------------------------------------
  int32_t ThisVersion() const { return this_version_; }
  // Ignores the value: the version is the component's own.
  void SetThisVersion(int32_t value);

  const std::string& ZipName() const { return zip_name_; }
  // A different name (ignoring case by the ANSI rules) forgets the loaded archive without reading
  // the new one; a name ending in "?" asks for the file (EUserCanceled when the user cancels).
  virtual void SetZipName(const std::string& value);

  const std::string& DestDir() const { return dest_dir_; }
  // "?" asks for the folder (EUserCanceled when the user cancels); one trailing "\" is dropped.
  void SetDestDir(const std::string& value);

  const std::string& RootDir() const { return root_dir_; }
  // Empty clears it; otherwise it is stored with a trailing "\".
  void SetRootDir(const std::string& value);

  TZipSortMode SortMode = TZipSortMode::ByNone;  // takes effect at the next load
  bool RecreateDirs = false;
  TUZOverwriteMode OverwriteMode = TUZOverwriteMode::Prompt;

  const std::vector<std::string>& FilesList() const { return files_list_; }
  std::vector<std::string>& FilesList() { return files_list_; }
  // The component keeps its own copy of the lines.
  void SetFilesList(const std::vector<std::string>& lines) { files_list_ = lines; }

  bool DoAll = false;
  TIncompleteZipMode IncompleteZipMode = izAssumeMulti;
  bool KeepZipOpen = false;
  bool DoProcessMessages = true;
  bool RetainAttributes = true;
  // A second thread decrypts encrypted entries one chunk ahead and writes each full buffer of an
  // output file while the decoder fills the next (see ExtractionState.h); false does both on the
  // extraction thread when they are due.
  bool SecondThread = true;
  // When positive, OpenArchive of an archive whose entries can be extracted a batch at a time
  // (see SurveyDirectory) loads no directory, and UnZip then holds at most this many entries at
  // once: it loads a batch, extracts its selected entries, frees it and loads the next, so that
  // memory does not grow with the number of entries. What the events, files and counts show is
  // what extracting from the whole directory shows, except that during the run the directory (and
  // so Count, every accessor and each event's FileIndex) covers the batch in hand, whose first entry
  // is entry DirectoryBase of the whole directory; before and after the run none is loaded (Count
  // is 0). 0 always loads the whole directory.
  int32_t DirectoryBatch = 0;
  // The bytes of decoded output the second thread may be ahead of the extraction thread when it
  // decodes entries ahead (see EntryPreDecoder.h; rounded up to a power of two, at least 64 KB).
  // More lets the thread go on through a stretch where the file-system work is the slower side
  // (many small files, or a client whose events do much with each), at the cost of that much
  // memory.
  int32_t DecodeAheadRoom = 512 * 1024;

  // --- Published events -------------------------------------------------------------------------
  TStartUnZipInfoEvent OnStartUnZipInfo;
  TPercentDoneEvent OnFilePercentDone;
  TPercentDoneEvent OnTotalPercentDone;
  TStartUnZipEvent OnStartUnZip;
  TEndUnZipEvent OnEndUnZip;
  TPromptForOverwriteEvent OnPromptForOverwrite;
  TSkippingFileEvent OnSkippingFile;
  TBadPasswordEvent OnBadPassword;
  TBadCRCEvent OnBadCRC;
  // Without a handler here, a failed authentication code raises OnBadCRC instead, so that a client
  // watching CRC failures alone still sees the entry fail.
  TBadAuthCodeEvent OnBadAuthCode;
  TInCompleteZipEvent OnInCompleteZip;
  TGetNextDiskEvent OnGetNextDisk;  // DefaultGetNextDisk unless another handler is installed

  // --- Public members ---------------------------------------------------------------------------
  std::string Password;

  // Loads the directory if needed and extracts the selection; the number of entries extracted.
  int32_t UnZip();

  // Number of entries in the directory, 0 when none is loaded. At most 65,534 for an archive that is
  // not ZIP64 (one more is the containers' "ListIndexError"); a ZIP64 archive may hold up to
  // 2,147,483,647, and Count and every FileIndex cover all of them.
  int32_t Count() const { return Directory ? Directory->Count() : 0; }
  // Entry Index of the sorted view; EListError "Index %d is out of range" outside 0..Count-1.
  std::string Filename(int32_t Index) const;
  std::string FullName(int32_t Index) const;
  // The entry's comment, read from the archive the first time it is asked for.
  std::string FileComment(int32_t Index);
  // The archive comment, read from the archive the first time it is asked for.
  std::string ZipComment();

  virtual bool GetCheckVolumeLabels() const { return check_volume_labels_; }
  virtual void SetCheckVolumeLabels(bool value) { check_volume_labels_ = value; }
  virtual TVolumeMode GetVolumeMode() const { return volume_mode_; }
  virtual void SetVolumeMode(TVolumeMode value) { volume_mode_ = value; }

  // The default OnGetNextDisk: prompts for disk NextDisk of a disk set, or names volume NextDisk
  // of a numbered file set (extension ".001", ".002", ...) or of an Info-ZIP split archive
  // (".z01", ".z02", ..., and the last one under the name given, ".zip").
  void DefaultGetNextDisk(TComponent* Sender, int32_t NextDisk, std::string& FName);
  // Volume n of an Info-ZIP split archive, named after any volume of it.
  std::string InfoZipVolumeName(const std::string& name, int32_t n) const;

  // --- Directory loading (DirectoryLoader.cpp) --------------------------------------------------
  void OpenArchive();
  void CloseArchive();
  void ClearArchive();
  void ReadDirectory();
  bool ScanLocalHeaders();
  // Moves the stream to the next local header signature at or after its position; false when the
  // archive ends first.
  bool SkipToSignature(TStream& stream);
  void SortDirectory(TZipSortMode mode);

  // Frees the separate sorted view (when there is one) and the directory; both become none.
  void FreeDirectory();
  // The entries in the order of SortMode: the separate view when there is one, else the
  // directory itself; nullptr when nothing is loaded.
  TSortedZip* SortedView() const { return SeparateView ? SeparateView.get() : Directory.get(); }

  // Reads the entry's comment from its central record on the open archive (the position is put
  // back afterwards), stores it in the entry and returns it up to its first zero byte.
  std::string ReadEntryComment(TZipHeaderInfo& entry);
  // Reads the archive comment at the end record's CommentOffset on the open archive (the position
  // is put back afterwards), stores it and returns it up to its first zero byte.
  std::string ReadArchiveComment();

  // --- Extraction in batches (see DirectoryBatch) -----------------------------------------------
  // Reads the central directory once without keeping its entries, to find out whether a batch at a
  // time gives exactly what the whole directory gives: one volume, the directory where the end
  // record says, every record readable, the records in strictly increasing order of their data
  // (the order the loaded directory keeps and extraction follows, so no sort and no duplicate), no
  // more entries than a directory may hold, and SortMode ByNone. When so, the end record is taken,
  // DirectoryInBatches is set, the Survey holds the selection of the current options, and true
  // comes back; otherwise nothing is loaded and the caller reads the whole directory as before.
  bool SurveyDirectory();
  // Loads entries [first, first + count) as the directory, reading on from central record
  // position, which it moves past them. A record that no longer reads (the file changed since the
  // survey) raises EBadZipFile.
  void LoadBatch(uint64_t first, int32_t count, int64_t& position);

  // What the survey found: the entry count, where the first record is, and the selection made with
  // the options it keeps (FilesList, DoAll, RecreateDirs) as ExtractSelection would mark it.
  struct BatchSurvey {
    uint64_t Entries = 0;
    int64_t DirectoryStart = 0;
    std::vector<std::string> FilesList;
    bool DoAll = false;
    bool RecreateDirs = false;
    std::vector<bool> Taken;  // per entry, in directory order
    int32_t TakenCount = 0;
    int64_t TakenBytes = 0;
    // Per FilesList line: whether it matches the full name of any entry (folder entries included).
    std::vector<bool> PatternMatched;
    // Starts a selection with the component's current options.
    void Begin(const TUnZipper& zip);
    // Adds the next entry of the directory to the selection.
    void Add(const TZipHeaderInfo& entry);
    // True when it was made with the component's current options.
    bool Fits(const TUnZipper& zip) const;

  private:
    std::vector<std::string> lowered_;  // the patterns as the matcher takes them
  };
  bool DirectoryInBatches = false;
  BatchSurvey Survey;
  int32_t DirectoryBase = 0;  // index of the loaded batch's first entry in the whole directory

  // --- Extraction and spanned archives ---------------------------------------------------------
  int32_t ExtractSelection(TStream* stream);
  void ExtractEntry(int32_t FileIndex);
  // Makes volume n (1-based) the current archive and returns its stream.
  TLFNFileStream* OpenVolume(int32_t n);
  // The next-volume handler handed to TZipHeaderInfo::ReadCentral.
  void NextVolume(TZipHeaderInfo& entry, TStream*& stream);
  // True when the disk in the drive of ZipName is labelled as volume n (always for non-disk sets).
  bool CheckVolumeLabel(int32_t n);

  // --- Internal state ---------------------------------------------------------------------------
  std::unique_ptr<TLFNFileStream> ArchiveStream;  // the open archive or volume, or none
  double ArchiveDate = 0.0;  // modification time of that file when loaded; 0 when nothing is loaded
  std::unique_ptr<TSortedZip> Directory;     // archive order, owns the entries
  std::unique_ptr<TSortedZip> SeparateView;  // the sorted view when SortMode is not ByNone; shares them
  TEndCentral EndRecord;
  int32_t CurrentDisk = 0;                   // 0-based disk of ArchiveStream
  // The volume set on files is an Info-ZIP split archive (name.z01, name.z02, ..., name.zip): set
  // by loading when the archive given ends in ".zip" and its first part is there, with the
  // extension of the last volume as given. A request for a missing part then names it.
  bool InfoZipSplit = false;
  std::string InfoZipLastExtension;
  TZipHeaderInfo CurrentEntry;               // copy of the entry being extracted
  uint8_t LocalHeader[kLocalHeaderSize] = {};  // the local header of the entry being extracted
  uint32_t RunningCrc = 0xFFFFFFFFu;
  bool EntryDated = false;  // the file of the last entry was given the entry's date
  uint32_t Key0 = 0;
  uint32_t Key1 = 0;
  uint32_t Key2 = 0;
  int64_t TotalBytes = 0;  // unpacked bytes of the selection
  int64_t TotalDone = 0;   // bytes written in this run (retries counted again)
  ExtractionState* Run = nullptr;  // the extraction run in progress, or none
  EntryPreDecoder* DecodedAhead = nullptr;  // the run's decoding ahead, or none

private:
  // The extraction run's view of the component (ExtractionDriver.cpp).
  ExtractionHost::Entry DecodedEntry() const override;
  int64_t& PackedLeft() override { return CurrentEntry.PackedSize; }
  uint32_t& CrcRegister() override { return RunningCrc; }
  CipherKeys Keys() const override { return CipherKeys{Key0, Key1, Key2}; }
  void SetKeys(const CipherKeys& keys) override;
  bool AsksForVolumes() const override { return EndRecord.ThisDisk != 0 && OnGetNextDisk != nullptr; }
  int32_t NextVolumeNumber() const override { return CurrentDisk + 2; }
  void BeforeRead() override;
  bool UsesSecondThread() const override { return SecondThread; }
  void ReportWritten(int32_t count, int64_t entry_done) override;

  // The reading of SurveyDirectory: the end record and the survey of the central records; false
  // at the first thing that rules batches out, with the stream left anywhere.
  bool SurveyCentralRecords(TStream& stream, TEndCentral& end, BatchSurvey& survey) const;
  // Index check of the accessors; the entry of the sorted view at Index.
  TZipHeaderInfo& EntryAt(int32_t Index) const;

  int32_t this_version_ = kThisVersion;
  std::string zip_name_;
  std::string dest_dir_;
  std::string root_dir_;
  std::vector<std::string> files_list_;
  bool check_volume_labels_ = true;
  // Set when the user answered the disk prompt with OK during the current pass of a volume request.
  bool disk_prompt_answered_ = false;
  TVolumeMode volume_mode_ = vmSingle;
};

}  // namespace corvina
