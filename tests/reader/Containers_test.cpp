// Tests of the reader's containers: growth and limits of the object list, ownership, the sorted
// list's search and duplicate policies, the orders of the sorted directory, and list streaming.
#include "zip/Containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "zip/ZipRecords.h"

namespace corvina {
namespace {

// A small keyed object that counts the live instances, so a test sees what a list freed.
class Item : public TPersistent {
public:
  // Every construction and destruction moves the live count, so a test can see which objects a
  // list freed. The key defaults to 0 so the registry's factory in the Streaming fixture can make
  // an Item before LoadProc reads the key into it.
  explicit Item(int32_t k = 0) : key(k) { ++live; }
  ~Item() override { --live; }
  // The list's error texts use this name ("tObject TTestItem not in item list"), and the Streaming
  // fixture registers the class under it.
  const char* ClassName() const override { return "TTestItem"; }
  int32_t key;
  static int live;
};
// Tests that check the count reset it to 0 first, so only their own objects are counted.
int Item::live = 0;

// A sorted list that orders Items by key alone. Two objects with equal keys therefore count as
// duplicates under its policy.
class ItemList : public TSortedObjectList {
public:
  explicit ItemList(TDuplicates duplicates) : TSortedObjectList(duplicates) {}
  // Returns the difference of the keys: negative when the item sorts before the key, zero when
  // they are equal, positive after. For example, keys 3 and 5 give -2.
  int32_t Compare(const TPersistent* item_key, const TPersistent* key) const override {
    return static_cast<const Item*>(item_key)->key - static_cast<const Item*>(key)->key;
  }
};

// Reads the keys in list order. Every element must be an Item, because the cast is unchecked.
std::vector<int32_t> Keys(const TObjectList& list) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(static_cast<Item*>(list.Get(i))->key);
  return keys;
}

// Runs f and returns the Message of the Exception it raises, or "(no exception)" when nothing is
// raised, so a failed expectation shows what happened. Throws of any other type pass through.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message;
  }
  return "(no exception)";
}

// ---- TObjectList ----

TEST(ObjectList, CapacityGrowsByFourThenEightThenSixteen) {
  TObjectList list;
  // The same stack Item is added many times, so the list must not free it.
  list.OwnsObjects = false;
  Item item;
  // Each distinct capacity is recorded as it appears. Starting from 0, the 64 adds give 4, 8, 16
  // and then steps of 16 up to 64.
  std::vector<int32_t> capacities{list.Capacity()};
  for (int i = 0; i < 64; ++i) {
    list.Add(&item);
    if (list.Capacity() != capacities.back()) capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{0, 4, 8, 16, 32, 48, 64}));
  EXPECT_EQ(list.Count(), 64);
}

TEST(ObjectList, HoldsExactly65534Objects) {
  TObjectList list;
  list.OwnsObjects = false;
  Item item;
  // Start a few growth steps below the limit: 65500 + 16 + 16 reaches 65532, and the next step of
  // 16 would pass 65534.
  list.SetCapacity(65500);
  // Add returns the new index each time. The growth steps are clamped at the limit rather than
  // going past it.
  for (int32_t i = 0; i < kMaxListSize; ++i) ASSERT_EQ(list.Add(&item), i);
  // 65532 + 16 would be 65548, so the last growth stops at exactly kMaxListSize.
  EXPECT_EQ(list.Capacity(), kMaxListSize);
  // Once the list is full, both Add and Insert are refused and leave the list as it was.
  EXPECT_EQ(MessageOf([&] { list.Add(&item); }), "ListIndexError");
  EXPECT_EQ(MessageOf([&] { list.Insert(0, &item); }), "ListIndexError");
  EXPECT_EQ(list.Count(), kMaxListSize);
  EXPECT_EQ(list.Get(kMaxListSize - 1), &item);
}

// A raised limit (the directory of a ZIP64 archive) lets the list grow past 65534, by a quarter
// at a time, up to the new limit and not beyond.
TEST(ObjectList, ARaisedLimitIsTheNewBound) {
  TObjectList list;
  list.OwnsObjects = false;
  // Limit replaces kMaxListSize as the list's bound.
  list.Limit = 100000;
  Item item;
  // Starting at 65534, the first growth adds a quarter (16383), giving 81917. The next quarter
  // (20479) would give 102396, so the capacity is clamped to 100000.
  list.SetCapacity(kMaxListSize);
  int grew = 0;
  for (int32_t i = 0; i < 100000; ++i) {
    const int32_t before = list.Capacity();
    ASSERT_EQ(list.Add(&item), i);
    if (list.Capacity() != before) ++grew;
  }
  EXPECT_EQ(grew, 2);  // 65534 -> 81917 -> 100000
  EXPECT_EQ(list.Capacity(), 100000);
  EXPECT_EQ(MessageOf([&] { list.Add(&item); }), "ListIndexError");
  // SetCapacity is checked against Limit too, not just Add.
  EXPECT_EQ(MessageOf([&] { list.SetCapacity(100001); }), "ListIndexError");
  EXPECT_EQ(list.Count(), 100000);
}

TEST(ObjectList, RangeViolationsRaiseAndLeaveTheListUnchanged) {
  Item a(1), b(2), c(3);
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer.
    void (*act)(TObjectList&, Item&);
  };
  const Case cases[] = {
      {"Get(-1)", [](TObjectList& l, Item&) { l.Get(-1); }},
      {"Get(Count)", [](TObjectList& l, Item&) { l.Get(l.Count()); }},
      {"Put(Count)", [](TObjectList& l, Item& x) { l.Put(l.Count(), &x); }},
      {"Put(-1)", [](TObjectList& l, Item& x) { l.Put(-1, &x); }},
      {"Insert(Count + 1)", [](TObjectList& l, Item& x) { l.Insert(l.Count() + 1, &x); }},
      {"Insert(-1)", [](TObjectList& l, Item& x) { l.Insert(-1, &x); }},
      {"SetCapacity below Count", [](TObjectList& l, Item&) { l.SetCapacity(1); }},
      {"SetCapacity above the limit", [](TObjectList& l, Item&) { l.SetCapacity(kMaxListSize + 1); }},
      {"SetCount(-1)", [](TObjectList& l, Item&) { l.SetCount(-1); }},
      {"SetCount above the limit", [](TObjectList& l, Item&) { l.SetCount(kMaxListSize + 1); }},
  };
  // Each case gets a fresh list holding a and b, with the capacity of 4 that the first growth
  // gives.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TObjectList list;
    list.OwnsObjects = false;
    list.Add(&a);
    list.Add(&b);
    EXPECT_EQ(MessageOf([&] { test.act(list, c); }), "ListIndexError");
    EXPECT_EQ(list.Count(), 2);
    // The capacity is unchanged too, so a refused call neither grew nor shrank the storage.
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(list.Get(0), &a);
    EXPECT_EQ(list.Get(1), &b);
  }
  // An empty list has no first or last element, so First, Last and Neighbour from nullptr all
  // raise.
  TObjectList empty;
  EXPECT_EQ(MessageOf([&] { empty.First(); }), "ListIndexError");
  EXPECT_EQ(MessageOf([&] { empty.Last(); }), "ListIndexError");
  EXPECT_EQ(MessageOf([&] { empty.Neighbour(nullptr, true); }), "ListIndexError");
  EXPECT_EQ(MessageOf([&] { empty.Neighbour(nullptr, false); }), "ListIndexError");
}

TEST(ObjectList, InsertPutIndexOfAndNeighbour) {
  Item a(1), b(2), c(3), d(4);
  TObjectList list;
  list.OwnsObjects = false;
  list.Add(&a);
  list.Add(&c);
  list.Insert(1, &b);  // between
  // Inserting at Count appends. Only Count + 1 and beyond are out of range.
  list.Insert(3, &d);  // at the end
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(list.IndexOf(&c), 2);
  Item twin(3);  // equal key, other object: identity counts in a plain list
  EXPECT_EQ(list.IndexOf(&twin), -1);
  EXPECT_EQ(list.First(), &a);
  EXPECT_EQ(list.Last(), &d);
  // With nullptr, Neighbour gives the first element when the flag is true and the last when it is
  // false. From an element, true steps forward and false steps back, and nullptr marks the ends.
  EXPECT_EQ(list.Neighbour(nullptr, true), &a);
  EXPECT_EQ(list.Neighbour(nullptr, false), &d);
  EXPECT_EQ(list.Neighbour(&b, true), &c);
  EXPECT_EQ(list.Neighbour(&b, false), &a);
  EXPECT_EQ(list.Neighbour(&d, true), nullptr);
  EXPECT_EQ(list.Neighbour(&a, false), nullptr);
  // An object the list does not hold raises rather than returning nullptr. Identity counts here,
  // so an equal key is not enough.
  EXPECT_EQ(MessageOf([&] { list.Neighbour(&twin, true); }), "tObject TTestItem not in item list");
  list.Put(0, &twin);
  EXPECT_EQ(list.Get(0), &twin);
  // Growing the count fills the new slots with nullptr.
  list.SetCount(6);
  EXPECT_EQ(list.Get(5), nullptr);
}

TEST(ObjectList, OwnershipDecidesWhatIsFreed) {
  Item::live = 0;
  {
    // OwnsObjects is left at its default here, and the list frees its elements when it is
    // destroyed.
    TObjectList owning;
    owning.Add(new Item(1));
    owning.Add(new Item(2));
    auto* replaced = new Item(3);
    owning.Add(replaced);
    auto* replacement = new Item(4);
    // Put does not free the replaced object, so the test deletes it itself. Items 1, 2 and 4 are
    // freed by the list at the end of the scope.
    owning.Put(2, replacement);  // the replaced object stays the caller's
    EXPECT_EQ(Item::live, 4);
    delete replaced;
  }
  EXPECT_EQ(Item::live, 0);

  Item kept(5);
  {
    TObjectList sharing;
    sharing.OwnsObjects = false;
    sharing.Add(&kept);
    // On a list that does not own its objects, FreeAll empties the list without deleting, so kept
    // stays alive.
    sharing.FreeAll();
    EXPECT_EQ(sharing.Count(), 0);
  }
  EXPECT_EQ(Item::live, 1);

  auto* loose = new Item(6);
  {
    TObjectList owning;
    owning.Add(loose);
    // Clear also drops the storage (capacity 0). The live count of 2 is kept plus loose, which the
    // test then deletes.
    owning.Clear();  // Clear forgets, it does not free
    EXPECT_EQ(owning.Capacity(), 0);
  }
  EXPECT_EQ(Item::live, 2);
  delete loose;
}

// ---- TSortedObjectList ----

TEST(SortedObjectList, SearchFindsTheFirstEqualItemOnlyWhenDuplicatesAreAccepted) {
  ItemList list(TDuplicates::AcceptDuplicates);
  for (int32_t k : {5, 3, 1, 3, 3}) list.Add(new Item(k));
  // Add places each item by key whatever the order it was given in.
  ASSERT_EQ(Keys(list), (std::vector<int32_t>{1, 3, 3, 3, 5}));
  struct Case {
    TDuplicates policy;
    int32_t key;
    bool found;
    int32_t position;
  };
  const Case cases[] = {
      {TDuplicates::AcceptDuplicates, 0, false, 0}, {TDuplicates::AcceptDuplicates, 1, true, 0},
      {TDuplicates::AcceptDuplicates, 2, false, 1}, {TDuplicates::AcceptDuplicates, 3, true, 1},
      {TDuplicates::AcceptDuplicates, 4, false, 4}, {TDuplicates::AcceptDuplicates, 5, true, 4},
      {TDuplicates::AcceptDuplicates, 6, false, 5},
      // The other policies stop at the first equal item the halving meets: the middle one.
      {TDuplicates::IgnoreDuplicates, 3, true, 2}, {TDuplicates::RejectDuplicates, 3, true, 2},
      {TDuplicates::IgnoreDuplicates, 1, true, 0}, {TDuplicates::RejectDuplicates, 6, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << static_cast<int>(c.policy) << " key " << c.key);
    // The policy is changed on the same filled list, so Search reads Duplicates on each call.
    list.Duplicates = c.policy;
    Item key(c.key);
    // Preset to a value Search never gives, so a Search that left it alone shows up.
    int32_t position = -7;
    // When the key is not found, position is where it would be inserted. For example, key 2 gives
    // 1 and key 6 gives Count, which is 5.
    EXPECT_EQ(list.Search(&key, position), c.found);
    EXPECT_EQ(position, c.position);
  }
}

TEST(SortedObjectList, DuplicatePolicies) {
  Item::live = 0;
  {
    ItemList ignore(TDuplicates::IgnoreDuplicates);
    ignore.Add(new Item(1));
    Item twin(1);
    // Ignore returns the index of the equal item already there, and the twin is not stored.
    EXPECT_EQ(ignore.Add(&twin), 0);
    EXPECT_EQ(ignore.Count(), 1);
    // IndexOf in a sorted list searches by key, unlike the plain list's identity test.
    EXPECT_EQ(ignore.IndexOf(&twin), 0);  // any object with an equal key counts
    EXPECT_NE(ignore.Get(0), &twin);
  }
  EXPECT_EQ(Item::live, 0);  // the refused object was left alone, the list freed its own

  ItemList reject(TDuplicates::RejectDuplicates);
  reject.Add(new Item(1));
  reject.Add(new Item(2));
  // Held by a unique_ptr because the refused Add raises and the list does not take the object.
  auto twin = std::make_unique<Item>(2);
  EXPECT_EQ(MessageOf([&] { reject.Add(twin.get()); }), "Duplicate Object index");
  EXPECT_EQ(Keys(reject), (std::vector<int32_t>{1, 2}));

  // Accepted duplicates go in front of their equals.
  ItemList accept(TDuplicates::AcceptDuplicates);
  accept.OwnsObjects = false;
  Item first(7), second(7), third(7), low(1);
  // The three 7s come in as first, second, third. Each goes in front of its equals, so they end in
  // reverse order after low.
  for (Item* item : {&first, &second, &low, &third}) accept.Add(item);
  EXPECT_EQ(accept.Get(0), &low);
  EXPECT_EQ(accept.Get(1), &third);
  EXPECT_EQ(accept.Get(2), &second);
  EXPECT_EQ(accept.Get(3), &first);
}

TEST(SortedObjectList, AddReturnsZeroAndPutIsRefused) {
  ItemList list(TDuplicates::AcceptDuplicates);
  EXPECT_EQ(list.Add(new Item(1)), 0);
  // Add returns 0 wherever the item lands, so its position must be read from the list.
  EXPECT_EQ(list.Add(new Item(9)), 0);  // went to the end
  EXPECT_EQ(list.Add(new Item(5)), 0);
  // Insert also places the item by key. 7 lands between 5 and 9, not at 0.
  list.Insert(0, new Item(7));  // the index is ignored
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 5, 7, 9}));
  Item other(3);
  // Put would break the order, so a sorted list refuses it and leaves the list unchanged.
  EXPECT_EQ(MessageOf([&] { list.Put(0, &other); }), "Cannot <Put> an Object in a sorted list!");
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 5, 7, 9}));
  Item missing(4);
  EXPECT_EQ(list.IndexOf(&missing), -1);
  // Nothing to compare: refused rather than dereferenced.
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  // A null object is refused with ListIndexError and the count stays 4.
  EXPECT_EQ(MessageOf([&] { list.Add(nullptr); }), "ListIndexError");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(MessageOf([&] { list.Neighbour(&missing, true); }), "tObject TTestItem not in item list");
}

// ---- TSortedZip ----

struct EntrySpec {
  // The cases build these positionally, in the order dir, name, date, packed, unpacked, disk,
  // offset. Fields a case leaves out keep these defaults.
  std::string dir;
  std::string name;
  uint32_t date = 0x3A214C63;
  int32_t packed = 10;
  int32_t unpacked = 10;
  uint16_t disk = 0;
  uint32_t offset = 0;
};

// Fills the fields the sort modes read. Callers release the pointer when an owning list takes the
// entry.
std::unique_ptr<TZipHeaderInfo> MakeEntry(const EntrySpec& s) {
  auto entry = std::make_unique<TZipHeaderInfo>();
  entry->SetEntryDir(s.dir);
  entry->SetEntryName(s.name);
  entry->DosDateTime = s.date;
  entry->PackedSize = s.packed;
  entry->UnpackedSize = s.unpacked;
  entry->StartDisk = s.disk;
  entry->LocalOffset = s.offset;
  return entry;
}

// Packs a date into the high 16 bits (year since 1980 from bit 9, month from bit 5, day) and a
// time into the low 16 (hour from bit 11, minute from bit 5, seconds halved). For example,
// Dos(1980, 1, 1) is 0x00210000. Nothing is range-checked, so impossible dates such as 30 February
// can be built.
constexpr uint32_t Dos(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return (static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST(SortedZip, EveryModeOrdersAndBreaksTiesAsDocumented) {
  struct Case {
    const char* what;
    TZipSortMode mode;
    std::vector<EntrySpec> added;  // in this order; each entry's name doubles as its label
    std::vector<std::string> expected;
  };
  // By name, "A\z" and "a\Z" fold to the same full name. Added in that order, they come out
  // reversed. By rate, half (50/100) and half2 (1/2) tie at 50, and the later half2 comes first.
  const Case cases[] = {
      {"full name, equal names in reverse insertion, ASCII case folded",
       TZipSortMode::ByName,
       {{"b\\", "x"}, {"A\\", "z"}, {"a\\", "Z"}, {"", "c"}, {"b\\", "w"}},
       {"Z", "z", "w", "x", "c"}},
      {"file name", TZipSortMode::ByFileName, {{"z\\", "b"}, {"a\\", "c"}, {"q\\", "A"}, {"", "a"}}, {"a", "A", "b", "c"}},
      {"directory", TZipSortMode::ByDirectoryName, {{"b\\", "1"}, {"a\\", "2"}, {"B\\", "3"}, {"", "4"}}, {"4", "2", "3", "1"}},
      {"date: newest first, equal dates in insertion order, a rejected date last",
       TZipSortMode::ByDate,
       {{"", "old", Dos(1999, 5, 1)},
        {"", "bad", Dos(2001, 2, 30)},
        {"", "new", Dos(2005, 1, 1, 12, 0, 2)},
        {"", "new2", Dos(2005, 1, 1, 12, 0, 2)},
        {"", "newer", Dos(2005, 1, 1, 12, 0, 4)}},
       {"newer", "new", "new2", "old", "bad"}},
      {"packed size: largest first, equal in insertion order",
       TZipSortMode::ByCompressedSize,
       {{"", "s", 0, 5}, {"", "l1", 0, 50}, {"", "l2", 0, 50}, {"", "m", 0, 20}},
       {"l1", "l2", "m", "s"}},
      {"unpacked size: largest first, equal in insertion order",
       TZipSortMode::ByUnCompressedSize,
       {{"", "s", 0, 1, 5}, {"", "l1", 0, 1, 50}, {"", "m", 0, 1, 20}, {"", "l2", 0, 1, 50}},
       {"l1", "l2", "m", "s"}},
      {"rate: highest first, equal in reverse insertion; empty is 0, grown is 100",
       TZipSortMode::ByRate,
       {{"", "half", 0, 50, 100},
        {"", "empty", 0, 7, 0},
        {"", "grown", 0, 150, 100},
        {"", "full", 0, 100, 100},
        {"", "half2", 0, 1, 2}},
       {"full", "grown", "half2", "half", "empty"}},
      {"rate: a negative packed size far below every other rate",
       TZipSortMode::ByRate,
       {{"", "damaged", 0, INT32_MIN, 1}, {"", "full", 0, 100, 100}, {"", "half", 0, 50, 100}},
       {"full", "half", "damaged"}},
      {"archive order: disk, then signed local offset",
       TZipSortMode::ByNone,
       {{"", "d1o0", 0, 0, 0, 1, 0},
        {"", "d0o9", 0, 0, 0, 0, 9},
        {"", "d0o2", 0, 0, 0, 0, 2},
        {"", "d0neg", 0, 0, 0, 0, 0x80000000u}},
       {"d0neg", "d0o2", "d0o9", "d1o0"}},
      {"a mode outside the enumeration keeps insertion order",
       static_cast<TZipSortMode>(9),
       {{"", "3"}, {"", "1"}, {"", "2"}},
       {"3", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSortedZip list(TDuplicates::AcceptDuplicates);
    list.SortMode = c.mode;
    // Each Add returns 0 in every mode. release() hands each entry to the owning list.
    for (const EntrySpec& s : c.added) EXPECT_EQ(list.Add(MakeEntry(s).release()), 0);
    std::vector<std::string> order;
    // The name alone serves as the case's label.
    for (int32_t i = 0; i < list.Count(); ++i) order.push_back(list.Entry(i)->EntryName());
    EXPECT_EQ(order, c.expected);
  }
}

// Sorting a whole directory at once must give exactly the order that adding its entries one by
// one gives, ties included, in every mode.
TEST(SortedZip, AddingAllAtOnceGivesTheOrderOfAddingOneByOne) {
  // A fixed seed makes the same 400 entries on every run.
  std::mt19937 random(20261213);
  auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const char* const dirs[] = {"", "a\\", "A\\", "b\\c\\", "B\\"};
  // The names include an empty one and one with a backslash, to stress the name and file-name
  // orders.
  const char* const names[] = {"x", "X", "y", "ab", "c\\d", ""};
  const uint32_t dates[] = {Dos(1999, 5, 1), Dos(2005, 1, 1, 12, 0, 2), Dos(2001, 2, 30), Dos(2005, 1, 1, 12, 0, 3)};
  std::vector<std::unique_ptr<TZipHeaderInfo>> owned;
  TObjectList entries;
  entries.OwnsObjects = false;
  for (int i = 0; i < 400; ++i) {
    // Packed sizes 0–3, unpacked sizes -1 to 2, two disks and 30 offsets give many ties, plus
    // empty, negative and grown rates.
    owned.push_back(MakeEntry({dirs[pick(5)], names[pick(6)], dates[pick(4)], static_cast<int32_t>(pick(4)),
                               static_cast<int32_t>(pick(4)) - 1, static_cast<uint16_t>(pick(2)), pick(30)}));
    entries.Add(owned.back().get());
  }
  // The modes include 9, which the previous test shows to be outside the enumeration.
  for (const int mode : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
    SCOPED_TRACE(mode);
    TSortedZip one_by_one(TDuplicates::AcceptDuplicates);
    TSortedZip at_once(TDuplicates::AcceptDuplicates);
    // The entries belong to owned, so neither list may free them.
    one_by_one.OwnsObjects = at_once.OwnsObjects = false;
    one_by_one.SortMode = at_once.SortMode = static_cast<TZipSortMode>(mode);
    for (int32_t i = 0; i < entries.Count(); ++i) one_by_one.Add(entries.Get(i));
    at_once.AddAll(entries);
    ASSERT_EQ(at_once.Count(), one_by_one.Count());
    // Equal capacities show that AddAll grows the storage as repeated Adds do.
    EXPECT_EQ(at_once.Capacity(), one_by_one.Capacity());
    // Pointers are compared, so even tied entries must sit in the same places.
    for (int32_t i = 0; i < at_once.Count(); ++i) ASSERT_EQ(at_once.Get(i), one_by_one.Get(i)) << "position " << i;
  }
}

// Appending copies and sorting once must give the order of adding them one by one, ties included,
// in every mode; a full list refuses the next copy and keeps what it holds.
TEST(SortedZip, AppendingCopiesAndSortingOnceGivesTheOrderOfAddingOneByOne) {
  std::mt19937 random(19);
  auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const char* const names[] = {"x", "X", "y", "ab", ""};
  const uint32_t dates[] = {Dos(1999, 5, 1), Dos(2005, 1, 1, 12, 0, 2), Dos(2001, 2, 30)};
  std::vector<std::unique_ptr<TZipHeaderInfo>> entries;
  for (uint32_t i = 0; i < 300; ++i) {
    entries.push_back(MakeEntry({pick(2) ? "a\\" : "", names[pick(5)], dates[pick(3)],
                                 static_cast<int32_t>(pick(4)), static_cast<int32_t>(pick(4)) - 1, 0, pick(40)}));
    entries.back()->CentralOffset = i;  // tells the copies apart
  }
  // Reads the CentralOffset labels in list order to compare the two lists.
  auto order_of = [](const TSortedZip& list) {
    std::vector<uint64_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list.Entry(i)->CentralOffset);
    return ids;
  };
  for (const int mode : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
    SCOPED_TRACE(mode);
    TSortedZip one_by_one(TDuplicates::AcceptDuplicates);
    TSortedZip appended(TDuplicates::AcceptDuplicates);
    one_by_one.SortMode = appended.SortMode = static_cast<TZipSortMode>(mode);
    for (const auto& entry : entries) {
      // AddCopy places each copy at once. AppendCopy only appends until SortAppended sorts the
      // lot.
      one_by_one.AddCopy(*entry);
      appended.AppendCopy(*entry);
    }
    appended.SortAppended();
    EXPECT_EQ(order_of(appended), order_of(one_by_one));
  }

  TSortedZip full(TDuplicates::RejectDuplicates);
  full.Limit = 20;
  // Offsets 100 down to 81 fill the limit of 20. Each temporary entry dies right after its copy is
  // made.
  for (uint32_t i = 0; i < 20; ++i) full.AppendCopy(*MakeEntry({"", "n", 0, 1, 1, 0, 100 - i}));
  EXPECT_EQ(full.Capacity(), 20);
  EXPECT_EQ(MessageOf([&] { full.AppendCopy(*MakeEntry({"", "n", 0, 1, 1, 0, 1000})); }), "ListIndexError");
  // The default ByNone mode orders by offset, so 81 comes first and 100 last.
  full.SortAppended();
  ASSERT_EQ(full.Count(), 20);
  EXPECT_EQ(full.Entry(0)->LocalOffset, 81u);
  EXPECT_EQ(full.Entry(19)->LocalOffset, 100u);
}

// The copies in a directory's arena keep their own names and comments, whatever the lengths of
// the names (none, short, one longer than a block) and however many blocks they fill; a name or
// comment changed later, and the list's end, leave the others alone.
TEST(SortedZip, ArenaCopiesKeepTheirNamesAndComments) {
  // Entry 7's name of 70000 characters is longer than a 64 KB block. Other names run from empty to
  // 22 characters.
  auto name_of = [](uint32_t i) { return i == 7 ? std::string(70000, 'n') : std::string(i % 23, char('a' + i % 26)); };
  auto dir_of = [](uint32_t i) { return i % 3 == 0 ? std::string() : "d" + std::to_string(i % 50) + "\\"; };
  auto comment_of = [](uint32_t i) { return "comment " + std::to_string(i); };
  constexpr uint32_t kEntries = 3000;  // several 64 KB blocks
  {
    TSortedZip list(TDuplicates::AcceptDuplicates);
    for (uint32_t i = 0; i < kEntries; ++i) {
      std::unique_ptr<TZipHeaderInfo> entry = MakeEntry({dir_of(i), name_of(i), 0, 1, 1, 0, i});
      if (i % 5 == 0) entry->SetComment(comment_of(i));
      // Copies go in alternately through AppendCopy and AddCopy. Each original is destroyed at the
      // end of its loop pass.
      i % 2 ? list.AppendCopy(*entry) : list.AddCopy(*entry);
    }  // the originals are gone: what the copies hold is their own
    list.SortAppended();
    // Entries 1 and 2 are changed after the sort. The other copies must keep their own texts.
    list.Entry(1)->SetEntryName("renamed");
    list.Entry(2)->SetComment(std::string("new comment"));
    ASSERT_EQ(list.Count(), static_cast<int32_t>(kEntries));
    for (int32_t k = 0; k < list.Count(); ++k) {
      const TZipHeaderInfo& entry = *list.Entry(k);
      // LocalOffset was set to i, so it tells which entry now sits at position k.
      const uint32_t i = static_cast<uint32_t>(entry.LocalOffset);
      SCOPED_TRACE(i);
      EXPECT_EQ(entry.DirView(), dir_of(i));
      // A name and directory together are kept within UINT16_MAX. For entry 7 the directory is
      // "d7\" (3 characters), so 65532 of its 70000 characters remain.
      EXPECT_EQ(entry.NameView(), k == 1 ? std::string("renamed") : name_of(i).substr(0, UINT16_MAX - dir_of(i).size()));
      const std::optional<std::string> expected = k == 2 ? std::optional<std::string>("new comment")
                                                  : i % 5 == 0 ? std::optional<std::string>(comment_of(i))
                                                               : std::nullopt;
      EXPECT_EQ(entry.Comment(), expected);
    }
  }
  // A record made where one with a comment was destroyed has none.
  alignas(TZipHeaderInfo) unsigned char room[sizeof(TZipHeaderInfo)];
  // The second record is built in the same storage as the first. It must start without a comment,
  // so the first one's comment does not outlive its destructor.
  auto* first = new (room) TZipHeaderInfo();
  first->SetComment(std::string("gone"));
  first->~TZipHeaderInfo();
  auto* second = new (room) TZipHeaderInfo();
  EXPECT_FALSE(second->Comment().has_value());
  second->~TZipHeaderInfo();
}

// In ByNone with RejectDuplicates, disk and offset together identify a record, so only a record
// with the same disk and the same offset is refused.
TEST(SortedZip, DirectoryRejectsTwoRecordsAtTheSamePlace) {
  TSortedZip directory(TDuplicates::RejectDuplicates);
  EXPECT_EQ(directory.SortMode, TZipSortMode::ByNone);
  directory.Add(MakeEntry({"", "a", 0, 1, 1, 0, 100}).release());
  directory.Add(MakeEntry({"", "b", 0, 1, 1, 1, 100}).release());  // same offset, other disk
  auto same_place = MakeEntry({"", "c", 0, 1, 1, 0, 100});
  EXPECT_EQ(MessageOf([&] { directory.Add(same_place.get()); }), "Duplicate Object index");
  EXPECT_EQ(directory.Count(), 2);
}

// The rate is packed * 100 / unpacked, with halves rounded to even and a cap of 100. For example,
// 2/3 gives 66.67, so 67, and 3/200 gives 1.5, so 2. An unpacked size of 0 or below gives 0, and a
// negative packed size gives a negative rate, with INT32_MIN/1 staying INT32_MIN.
TEST(SortedZip, CompressionRateRoundsHalvesToEvenAndCaps) {
  struct Case {
    int32_t packed, unpacked, rate;
  };
  const Case cases[] = {
      {0, 0, 0},     {5, 0, 0},        {5, -3, 0},          {1, 200, 0},  // 0.5 -> 0
      {3, 200, 2},   {5, 200, 2},      {7, 200, 4},         // 1.5 -> 2, 2.5 -> 2, 3.5 -> 4
      {1, 3, 33},    {2, 3, 67},       {101, 100, 100},     {2000000000, 1, 100},
      {2147483647, 2147483647, 100},   {1073741823, 2147483646, 50},
      {-5, 100, -5},  {INT32_MIN, 1, INT32_MIN},  // a damaged record's negative packed size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.packed << "/" << c.unpacked);
    EXPECT_EQ(CompressionRate(*MakeEntry({"", "x", 0, c.packed, c.unpacked})), c.rate);
  }
}

TEST(SortedZip, DosDatesBecomeDaysSince1899) {
  struct Case {
    uint32_t dos;
    bool valid;
    double days;
  };
  const Case cases[] = {
      {Dos(1980, 1, 1), true, 29221.0},
      {Dos(2000, 2, 29, 12), true, 36585.5},
      {Dos(2009, 1, 1, 9, 35, 6), true, 39814.0 + (9 * 3600 + 35 * 60 + 6) / 86400.0},
      {Dos(2001, 2, 29), false, 0},  // not a leap year
      {Dos(2100, 2, 29), false, 0},  // nor is 2100
      {Dos(2001, 2, 30), false, 0},
      {Dos(2001, 4, 31), false, 0},
      {Dos(2001, 0, 1), false, 0},
      {Dos(2001, 13, 1), false, 0},
      {Dos(2001, 1, 0), false, 0},
      {Dos(2001, 1, 1, 24), false, 0},
      {Dos(2001, 1, 1, 0, 60), false, 0},
      {Dos(2001, 1, 1, 0, 0, 60), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dos);
    // Preset to -1. The value is only checked when the conversion reports success.
    double days = -1;
    EXPECT_EQ(DosDateTimeToDateTime(c.dos, days), c.valid);
    if (c.valid) {
      EXPECT_DOUBLE_EQ(days, c.days);
    }
  }
}

// ---- Class registry and streaming ----

// Registers TTestItem (its key as four bytes) for one test.
class Streaming : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test registers a factory that makes an Item, plus a load and a store that read and
    // write its key as four raw bytes. TearDown unregisters the row so the next test registers it
    // again.
    tRegisterRec row;
    row.ClassRef = [] { return std::make_unique<Item>(); };
    row.LoadProc = [](TPersistent& object, TStream& stream) {
      stream.ReadBuffer(&static_cast<Item&>(object).key, 4);
    };
    row.StoreProc = [](const TPersistent& object, TStream& stream) {
      stream.WriteBuffer(&static_cast<const Item&>(object).key, 4);
    };
    // Register returns true only for a name not yet in the registry.
    ASSERT_TRUE(ClassRegistry().Register("TTestItem", row));
    Item::live = 0;
  }
  void TearDown() override { ClassRegistry().Unregister("TTestItem"); }

  // Returns the bytes SaveData writes into a fresh memory stream.
  static std::vector<uint8_t> Saved(const TObjectList& list) {
    TMemoryStream stream;
    list.SaveData(stream);
    return stream.Data();
  }
};

TEST_F(Streaming, RegistryIgnoresASecondRowOfTheSameNameInAnyCase) {
  tRegisterRec other;
  // The second row has an empty factory. Finding a row whose ClassRef is set shows the first row
  // survived. Find ignores case as well.
  EXPECT_FALSE(ClassRegistry().Register("ttestitem", other));
  const tRegisterRec* row = ClassRegistry().Find("TTESTITEM");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(static_cast<bool>(row->ClassRef));  // still the first row
  EXPECT_EQ(ClassRegistry().Find("TNobody"), nullptr);
}

TEST_F(Streaming, SortedListRoundTripsThroughItsStreamFormat) {
  ItemList list(TDuplicates::AcceptDuplicates);
  for (int32_t k : {0x0102, -1}) list.Add(new Item(k));
  const std::vector<uint8_t> bytes = Saved(list);
  // The layout is a policy byte (1 here, for AcceptDuplicates), an owns-objects byte, the count in
  // four bytes, and then each object as a length-prefixed class name followed by its data. The
  // objects come in sorted order, so -1 is first.
  std::vector<uint8_t> expected = {1, 1, 2, 0, 0, 0};
  for (int32_t k : {-1, 0x0102}) {
    expected.push_back(9);
    for (char ch : std::string("TTestItem")) expected.push_back(static_cast<uint8_t>(ch));
    uint8_t raw[4];
    // StoreProc writes the key's raw memory, so the expected bytes are built the same way.
    std::memcpy(raw, &k, 4);
    expected.insert(expected.end(), raw, raw + 4);
  }
  EXPECT_EQ(bytes, expected);

  ItemList loaded(TDuplicates::RejectDuplicates);
  loaded.OwnsObjects = false;
  // LoadData replaces the policy and the ownership flag with the stream's values and adds the
  // loaded items sorted among those already there. Because OwnsObjects ends up true, the list also
  // frees Item 5.
  loaded.Add(new Item(5));  // loading adds to what is there, in order
  TMemoryStream in(bytes);
  loaded.LoadData(in);
  EXPECT_EQ(loaded.Duplicates, TDuplicates::AcceptDuplicates);
  EXPECT_TRUE(loaded.OwnsObjects);
  EXPECT_EQ(Keys(loaded), (std::vector<int32_t>{-1, 5, 0x0102}));
  // The whole stream is consumed.
  EXPECT_EQ(in.Position(), static_cast<int64_t>(bytes.size()));

  // A plain list writes no policy byte.
  TObjectList plain;
  plain.OwnsObjects = false;
  Item item(3);
  plain.Add(&item);
  const std::vector<uint8_t> plain_bytes = Saved(plain);
  ASSERT_GE(plain_bytes.size(), 5u);
  // A plain list starts with the ownership byte (0 here) and then the count of 1.
  EXPECT_EQ(std::vector<uint8_t>(plain_bytes.begin(), plain_bytes.begin() + 5), (std::vector<uint8_t>{0, 1, 0, 0, 0}));
  TObjectList plain_loaded;
  TMemoryStream plain_in(plain_bytes);
  plain_loaded.LoadData(plain_in);
  EXPECT_FALSE(plain_loaded.OwnsObjects);
  ASSERT_EQ(plain_loaded.Count(), 1);
  EXPECT_EQ(static_cast<Item*>(plain_loaded.Get(0))->key, 3);
  // The stream said the list does not own its objects, so the test frees the loaded one.
  delete plain_loaded.Get(0);
}

TEST_F(Streaming, ARefusedDuplicateIsFreedWhileLoading) {
  // The two objects both have key 4. Under IgnoreDuplicates the second is refused.
  std::vector<uint8_t> bytes = {0, 1, 2, 0, 0, 0};  // IgnoreDuplicates, owning, two objects
  for (int rep = 0; rep < 2; ++rep) {
    bytes.push_back(9);
    for (char ch : std::string("TTestItem")) bytes.push_back(static_cast<uint8_t>(ch));
    bytes.insert(bytes.end(), {4, 0, 0, 0});
  }
  {
    ItemList list(TDuplicates::AcceptDuplicates);
    TMemoryStream in(bytes);
    list.LoadData(in);
    EXPECT_EQ(list.Count(), 1);
    // LoadData freed the refused object itself, and the list frees the other when it goes.
    EXPECT_EQ(Item::live, 1);
  }
  EXPECT_EQ(Item::live, 0);
}

TEST_F(Streaming, ErrorsOfBadStreamsAndUnregisteredClasses) {
  // Builds an object header: a length byte followed by the class name.
  auto record = [](const std::string& name) {
    std::vector<uint8_t> r{static_cast<uint8_t>(name.size())};
    r.insert(r.end(), name.begin(), name.end());
    return r;
  };
  // Appends body after head.
  auto list_of = [](std::vector<uint8_t> head, const std::vector<uint8_t>& body) {
    head.insert(head.end(), body.begin(), body.end());
    return head;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const std::string long_name(70, 'N');
  // A count of 0xFFFF is 65535, one more than a list holds. Every case must leave the list empty
  // and no Item alive.
  const Case cases[] = {
      {"unregistered class", list_of({1, 1, 1, 0, 0, 0}, record("TNobody")), "Class <TNobody> not registered"},
      {"long name cut to 63", list_of({1, 1, 1, 0, 0, 0}, record(long_name)),
       "Class <" + long_name.substr(0, 63) + "> not registered"},
      {"policy byte out of range", {3, 1, 0, 0, 0, 0}, "Stream read error"},
      {"cut in the count", {1, 1, 0, 0}, "Stream read error"},
      {"cut in an object", list_of({1, 1, 1, 0, 0, 0}, {9, 'T', 'T', 'e'}), "Stream read error"},
      {"cut in the object's data", list_of({1, 1, 1, 0, 0, 0}, list_of(record("TTestItem"), {1, 2})),
       "Stream read error"},
      {"more objects than a list holds", {1, 1, 0xFF, 0xFF, 0, 0}, "ListIndexError"},
      {"count near the 32-bit limit", {1, 1, 0xFF, 0xFF, 0xFF, 0x7F}, "ListIndexError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemList list(TDuplicates::AcceptDuplicates);
    TMemoryStream in(c.bytes);
    EXPECT_EQ(MessageOf([&] { list.LoadData(in); }), c.message);
    EXPECT_EQ(list.Count(), 0);
  }
  EXPECT_EQ(Item::live, 0);

  TObjectList sources;
  sources.OwnsObjects = false;
  // Saving needs every element's class to be registered. TZipHeaderInfo is not, and a null element
  // fails with its own message.
  TZipHeaderInfo entry;
  sources.Add(&entry);
  EXPECT_EQ(MessageOf([&] { Saved(sources); }), "Source Class <TZipHeaderInfo> not registered");
  TObjectList holes;
  holes.Add(nullptr);
  EXPECT_EQ(MessageOf([&] { Saved(holes); }), "Nil Source Class!");
}

TEST_F(Streaming, ObjectContainerIsDeclaredOnlyForAListWithObjects) {
  // Records what DefineProperties declares, so the test can call the read and write functions
  // itself.
  struct RecordingFiler : TFiler {
    void DefineBinaryProperty(const std::string& property, const std::function<void(TStream&)>& read,
                              const std::function<void(TStream&)>& write, bool data) override {
      name = property;
      reader = read;
      writer = write;
      has_data = data;
    }
    std::string name;
    std::function<void(TStream&)> reader, writer;
    bool has_data = true;
  };
  ItemList list(TDuplicates::RejectDuplicates);
  RecordingFiler empty_filer;
  // An empty list still declares ObjectContainer, but with no data to store.
  list.DefineProperties(empty_filer);
  EXPECT_EQ(empty_filer.name, "ObjectContainer");
  EXPECT_FALSE(empty_filer.has_data);

  list.Add(new Item(42));
  RecordingFiler filer;
  list.DefineProperties(filer);
  EXPECT_TRUE(filer.has_data);
  TMemoryStream stream;
  filer.writer(stream);
  // The declared writer produces exactly the bytes of SaveData.
  EXPECT_EQ(stream.Data(), Saved(list));

  ItemList copy(TDuplicates::AcceptDuplicates);
  RecordingFiler copy_filer;
  copy.DefineProperties(copy_filer);
  stream.SetPosition(0);
  // The reader loads into copy and takes the stream's RejectDuplicates policy in place of copy's
  // own.
  copy_filer.reader(stream);
  EXPECT_EQ(Keys(copy), (std::vector<int32_t>{42}));
  EXPECT_EQ(copy.Duplicates, TDuplicates::RejectDuplicates);
}

}  // namespace
}  // namespace corvina
