// The reader's containers. TObjectList is a growable array of object references that may own
// its objects and can stream itself through the class registry; TSortedObjectList keeps its
// objects ordered by a virtual comparison and finds them by binary search, with a policy for equal
// keys; TSortedZip is the sorted list of archive entries whose order a TZipSortMode chooses. The
// unzip component keeps its directory (archive order, owning) and its sorted view (sharing the
// entries) in two TSortedZip lists.
//
// Choices a reader would not guess:
// - Capacity grows in steps of 4, 8 and then 16 slots (0, 4, 8, 16, 32, 48, ...) and never
//   beyond 65534 slots, one fewer than the end record's 16-bit entry count. The last step is
//   shortened to end exactly at 65534, so a list really holds 65534 objects before an Add fails.
//   The directory of a ZIP64 archive raises that limit (Limit) up to the largest int32_t; past
//   65534 the list grows by a quarter at a time.
// - A directory keeps its entries in an arena of its own (AddCopy): the records and their names
//   are packed into large blocks, freed with the list, instead of two heap blocks per entry; the
//   records fill a block from its front, their names from its back.
// - Search is the one binary search every sorted operation uses. Under AcceptDuplicates it stops
//   at the first of the equal items, so a new item goes in front of the items equal to it; the
//   tie orders of the sort modes (reverse insertion for names, insertion order for dates and sizes)
//   follow from that and from comparisons that never answer 0.
// - Every failure leaves the list as it was, and an object a list refused stays the caller's. A
//   sorted list refuses an empty (null) slot, which it could not compare.
// - The stream format ("ObjectContainer") names each object's class; a class must be entered in
//   the process-wide ClassRegistry to be streamed. The program enters none, so only an empty list
//   streams without an error; tests register their own classes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "zip/ZipRecords.h"

namespace corvina {

// The streaming side of DefineProperties: a list declares its binary property through it.
class TFiler {
public:
  virtual ~TFiler() = default;
  // Declares a binary property; read and write move its bytes, has_data says whether there is
  // anything to store.
  virtual void DefineBinaryProperty(const std::string& name, const std::function<void(TStream&)>& read,
                                    const std::function<void(TStream&)>& write, bool has_data) = 0;
};

// One row of the class registry: how to make an object of the class and how to move its data.
struct tRegisterRec {
  std::function<std::unique_ptr<TPersistent>()> ClassRef;
  std::function<void(TPersistent& object, TStream& stream)> LoadProc;
  std::function<void(const TPersistent& object, TStream& stream)> StoreProc;
};

// The process-wide table of streamable classes, keyed by class name without regard to ASCII case.
class TClassRegistry {
public:
  // Enters a class; a second row under the same name is ignored (false).
  bool Register(const std::string& class_name, tRegisterRec record);
  // Removes a class; false when it was not there.
  bool Unregister(const std::string& class_name);
  // The row of a class, or nullptr.
  const tRegisterRec* Find(const std::string& class_name) const;
  size_t Size() const { return rows_.size(); }

private:
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, tRegisterRec, NameLess> rows_;
};

TClassRegistry& ClassRegistry();

// The longest class name the stream format holds.
inline constexpr size_t kMaxStreamedClassName = 63;
// The most objects a list holds.
inline constexpr int32_t kMaxListSize = 65534;

inline constexpr const char* SListIndexErrorText = "ListIndexError";
inline constexpr const char* SSortedPutError = "Cannot <Put> an Object in a sorted list!";
inline constexpr const char* SDuplicateObjectIndex = "Duplicate Object index";
inline constexpr const char* SObjectNotInList = "tObject %s not in item list";
inline constexpr const char* SClassNotRegistered = "Class <%s> not registered";
inline constexpr const char* SSourceClassNotRegistered = "Source Class <%s> not registered";
inline constexpr const char* SNilSourceClass = "Nil Source Class!";

class TObjectList : public TPersistent {
public:
  TObjectList() = default;
  ~TObjectList() override;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  const char* ClassName() const override { return "TObjectList"; }
  // Declares "ObjectContainer" (LoadData / SaveData), present only when the list is not empty.
  void DefineProperties(TFiler& filer) override;

  // EListError "ListIndexError".
  [[noreturn]] virtual void Error() const;
  virtual void Grow();
  // Replaces the object at index; the replaced one is neither freed nor returned.
  virtual void Put(int32_t index, TPersistent* item);
  // Frees the object when the list owns its objects.
  virtual void FreeObject(TPersistent* item);
  virtual int32_t Add(TPersistent* item);
  // Empties the list and releases the slots; the objects are not freed.
  virtual void Clear();
  // First index holding that very object, else -1.
  virtual int32_t IndexOf(const TPersistent* item) const;
  virtual void Insert(int32_t index, TPersistent* item);
  virtual void LoadData(TStream& stream);
  virtual void SaveData(TStream& stream) const;
  virtual TPersistent* First() const;
  virtual TPersistent* Last() const;
  // The item after (forward) or before the given one, or nullptr past either end; for a null
  // item the first or the last item.
  virtual TPersistent* Neighbour(const TPersistent* item, bool forward) const;

  TPersistent* Get(int32_t index) const;
  void SetCapacity(int32_t capacity);
  void SetCount(int32_t count);
  // FreeObject on every item in index order, then Clear.
  void FreeAll();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }

  bool OwnsObjects = true;
  // The most objects the list may hold: kMaxListSize unless raised (the directory of a ZIP64
  // archive).
  int32_t Limit = kMaxListSize;

protected:
  // The object records after the header bytes: OwnsObjects, the count, then each object.
  void LoadObjects(TStream& stream);
  void SaveObjects(TStream& stream) const;

private:
  std::unique_ptr<TPersistent*[]> items_;  // capacity_ slots; [0, count_) in use
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

enum class TDuplicates : uint8_t { IgnoreDuplicates = 0, AcceptDuplicates = 1, RejectDuplicates = 2 };

class TSortedObjectList : public TObjectList {
public:
  explicit TSortedObjectList(TDuplicates duplicates) : Duplicates(duplicates) {}

  const char* ClassName() const override { return "TSortedObjectList"; }

  // Always EListError: a sorted list decides the positions itself.
  void Put(int32_t index, TPersistent* item) override;
  // Inserts in order; returns 0 whatever position the object took.
  int32_t Add(TPersistent* item) override;
  // The position of an item with an equal key, else -1.
  int32_t IndexOf(const TPersistent* item) const override;
  // The index is ignored: the object goes to its sorted position, subject to Duplicates.
  void Insert(int32_t index, TPersistent* item) override;
  void LoadData(TStream& stream) override;
  void SaveData(TStream& stream) const override;

  virtual const TPersistent* KeyOf(const TPersistent* item) const { return item; }
  // Negative, zero or positive as the item sorts before, with or after the searched key.
  virtual int32_t Compare(const TPersistent* item_key, const TPersistent* key) const = 0;
  // Binary search for key; position is where it is or would go.
  virtual bool Search(const TPersistent* key, int32_t& position) const;

  TDuplicates Duplicates;
};

enum class TZipSortMode : uint8_t {
  ByName = 0,
  ByFileName = 1,
  ByDirectoryName = 2,
  ByDate = 3,
  ByCompressedSize = 4,
  ByUnCompressedSize = 5,
  ByRate = 6,
  ByNone = 7,
};

// The sorted list of archive entries (TZipHeaderInfo objects).
class TSortedZip : public TSortedObjectList {
public:
  explicit TSortedZip(TDuplicates duplicates) : TSortedObjectList(duplicates) {}
  // Frees the entries before the arena they may live in.
  ~TSortedZip() override;

  const char* ClassName() const override { return "TSortedZip"; }
  int32_t Compare(const TPersistent* item_key, const TPersistent* key) const override;
  // Adds every entry of another list, in the order that adding them one after another gives, with
  // one stable sort instead of an insertion each (which moves the whole tail every time).
  void AddAll(const TObjectList& entries);

  TZipHeaderInfo* Entry(int32_t index) const { return static_cast<TZipHeaderInfo*>(Get(index)); }

  // Adds a copy of the entry made in this list's arena (the record and its name in one piece) and
  // returns it. The list must own its objects: the copy lives only as long as the list. When Add
  // refuses it (a duplicate, a full list) the copy is destroyed and the exception passes on.
  TZipHeaderInfo* AddCopy(const TZipHeaderInfo& entry);
  // The same for loading a whole directory: the copy goes to the end, without looking for its
  // place, and the slots grow by doubling (up to Limit) instead of in steps; SortAppended then puts
  // the list in order once. A list that holds Limit objects refuses the copy as Add would.
  TZipHeaderInfo* AppendCopy(const TZipHeaderInfo& entry);
  // Gives the entries added by AppendCopy the order adding them one by one would have given: one
  // stable sort, and only when some entry came in out of order (an archive's own order usually is
  // the order already). Under RejectDuplicates two entries with equal keys are the list's
  // "Duplicate Object index"; the list is then in order, with both in it.
  void SortAppended();
  // Bytes the arena holds (for the figures of the directory's cost).
  size_t ArenaBytes() const { return arena_blocks_.size() * kArenaBlockSize; }

  TZipSortMode SortMode = TZipSortMode::ByNone;

private:
  static constexpr size_t kArenaBlockSize = 64 * 1024;
  // AddCopy and AppendCopy: append puts the copy at the end (see AppendCopy).
  TZipHeaderInfo* AddCopy(const TZipHeaderInfo& entry, bool append);
  // Room for a record of record_size bytes, 8-aligned, from the front of the current arena block
  // (or a new one), and for its name of text_size bytes from the block's back, which arena_end_
  // then points at: names of any length leave no padding between the records.
  char* ArenaAllocate(size_t record_size, size_t text_size);

  // a goes before b in the order that adding one by one gives (see AddAll).
  bool SortsBefore(const TPersistent* a, const TPersistent* b, bool later_first) const;
  // Whether equal entries added one by one go in front of the ones already there.
  bool LaterFirst() const;
  // Sorts entries, given in the order they were added, into the order that adding them one by one
  // gives.
  void SortInAddingOrder(std::vector<TPersistent*>& entries) const;

  std::vector<std::unique_ptr<uint8_t[]>> arena_blocks_;
  uint8_t* arena_next_ = nullptr;  // the free part of the last block: [arena_next_, arena_end_)
  uint8_t* arena_end_ = nullptr;
  bool appended_out_of_order_ = false;  // AppendCopy added an entry that sorts before the last one
};

// Packed size as a percentage of the unpacked size, rounded half to even, at most 100; 0 for an
// entry whose unpacked size is not positive.
int32_t CompressionRate(const TZipHeaderInfo& entry);

// A DOS date-time (date in the high word) as days since 30 December 1899; false for a value
// whose fields are out of range (30 February, hour 24, ...).
bool DosDateTimeToDateTime(uint32_t dos_date_time, double& date_time);

}  // namespace corvina
