// Wine's registry text files: parsing, the in-memory hive, and saving it back.
//
// A hive is the file's preamble (header lines up to the first key) and its keys in file order.
// Each key keeps its header line "[Path] <seconds>" and its body lines as read: values are parsed
// (name, and the text of string values) but keep their original lines until they are written, so
// an untouched key is saved byte for byte as it was. Names and data are held as UTF-16, as the file
// escapes them; case-insensitive matching folds ASCII, Latin-1 and Cyrillic letters.
//
// File syntax (as Wine writes it): strings in double quotes with C-like escapes, "\x" + up to four
// hex digits for a UTF-16 unit above 127 (four digits when a hex digit follows), "\\" and "\"" in
// value texts and "\[" "\]" in key names; hexadecimal data may continue on lines ending in "\".
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "platform/CodePage.h"
#include "platform/linux/Environment.h"

namespace corvina {

namespace {

// ---- text <-> UTF-16 ----

// Reads one UTF-8 character at text[pos] (advancing pos) as UTF-16 units; a bad byte is U+FFFD.
void DecodeUtf8Char(const std::string& text, size_t& pos, std::u16string& out) {
  // Reading bytes as unsigned lets lead bytes above 0x7F compare as the numbers 0x80 to 0xFF.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  // The lead byte gives the count of continuation bytes: 0xC0–0xDF one, 0xE0–0xEF two, 0xF0–0xF7
  // three; a stray continuation byte 0x80–0xBF gives -1.
  int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (lead < 0x80) {
    out += static_cast<char16_t>(lead);
    ++pos;
    return;
  }
  if (extra < 0) {
    out += u'\uFFFD';
    ++pos;
    return;
  }
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07. Example: C3 A9 gives 0xC3 &
  // 0x1F = 3, then (3 << 6) | 0x29 = U+00E9.
  char32_t code = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    // Only the lead byte is replaced and pos moves by one, so the following bytes are read again
    // as characters of their own.
    if (pos + i >= text.size() || (byte(pos + i) & 0xC0) != 0x80) {
      out += u'\uFFFD';
      ++pos;
      return;
    }
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  pos += extra + 1;
  // Code points above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is 0xF600,
  // giving 0xD83D then 0xDE00.
  if (code >= 0x10000) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

bool IsHexDigit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The -1 for a non-hex character is what ends the digit loop in ParseEscaped.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an escaped text from line[pos] up to the unescaped terminator (not included; pos ends on
// it). False when the line ends first.
bool ParseEscaped(const std::string& line, size_t& pos, char terminator, std::u16string& out) {
  // Unescaped characters are UTF-8 decoded; each escape yields exactly one UTF-16 unit. A
  // backslash as the last character makes the parse fail.
  while (pos < line.size()) {
    char c = line[pos];
    if (c == terminator) return true;
    if (c != '\\') {
      DecodeUtf8Char(line, pos, out);
      continue;
    }
    if (++pos >= line.size()) return false;
    char e = line[pos];
    // Takes at most four hex digits, so "\x41g" is 'A' then 'g' and "\x00e9a" is U+00E9 then 'a'.
    if (e == 'x') {
      ++pos;
      char16_t code = 0;
      int digits = 0;
      while (digits < 4 && pos < line.size() && HexValue(line[pos]) >= 0) {
        code = static_cast<char16_t>(code * 16 + HexValue(line[pos++]));
        ++digits;
      }
      // "\x" with no hex digit after it stands for the letter x itself.
      out += digits == 0 ? u'x' : code;
      continue;
    }
    // Up to three octal digits: "\101" is 65 ('A') and "\0" alone is 0.
    if (e >= '0' && e <= '7') {
      char16_t code = 0;
      for (int digits = 0; digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++digits)
        code = static_cast<char16_t>(code * 8 + (line[pos++] - '0'));
      out += code;
      continue;
    }
    switch (e) {
      case 'a': out += u'\a'; break;
      case 'b': out += u'\b'; break;
      case 't': out += u'\t'; break;
      case 'n': out += u'\n'; break;
      case 'v': out += u'\v'; break;
      case 'f': out += u'\f'; break;
      case 'r': out += u'\r'; break;
      case 'e': out += static_cast<char16_t>(0x1B); break;
      // Any other escaped character stands for itself, which covers "\\", "\"", "\[" and "\]".
      default: out += static_cast<char16_t>(static_cast<unsigned char>(e)); break;
    }
    ++pos;
  }
  return false;
}

// Writes a text with the file's escapes; the characters of `specials` are preceded by "\".
std::string Escape(const std::u16string& text, const char* specials) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A hex digit after a non-ASCII unit forces the four-digit form so the reader does not absorb
    // it: U+00E9 then 'a' is written "\x00e9a", but U+00E9 then 'z' is written "\xe9z".
    bool next_hex = i + 1 < text.size() && IsHexDigit(text[i + 1]);
    char buffer[16];
    if (c > 127) {
      std::snprintf(buffer, sizeof buffer, next_hex ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
      out += buffer;
    } else if (c < 32) {
      static const char kLetters[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
      // Control characters with a letter escape use it; the rest are written in octal.
      if (kLetters[c] != 0) {
        out += '\\';
        out += kLetters[c];
      } else {
        // The same padding trick for octal: unit 1 before '5' becomes "\0015", and unit 1 alone
        // becomes "\1".
        bool next_octal = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
        std::snprintf(buffer, sizeof buffer, next_octal ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
        out += buffer;
      }
    } else {
      char a = static_cast<char>(c);
      // A backslash is always escaped, whatever the specials are, so it cannot be read back as the
      // start of an escape.
      if (a == '\\' || std::string_view(specials).find(a) != std::string_view::npos) out += '\\';
      out += a;
    }
  }
  return out;
}

// Maps lowercase to uppercase: a–z by -32, 0xE0–0xFE except 0xF7 by -32, 0x430–0x44F by -32, and
// 0x450–0x45F by -80 (0x451 becomes 0x401). Anything else is unchanged.
char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}
// Every key and value comparison goes through these folded copies; the original spelling is kept
// for writing.
std::u16string Folded(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out) c = Fold(c);
  return out;
}

std::string TimeLine(time_t now) {
  // Adds a fixed offset to the Unix seconds, then multiplies by 10,000,000, and prints the result
  // as lowercase hex after "#time=".
  unsigned long long filetime = (static_cast<unsigned long long>(now) + 11644473600ull) * 10000000ull;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "#time=%llx", filetime);
  return buffer;
}

// ---- the hive ----

struct BodyLine {
  // Meta covers comments, "#time=" lines and any line that did not parse as a value. Only
  // StringValue data can be read as a string.
  enum Kind : uint8_t { Meta, StringValue, OtherValue } kind = Meta;
  std::vector<std::string> raw;  // the original lines; empty once the value was rewritten
  std::u16string name;           // value name ("" = default value)
  // FindValue compares against this field, so it must be kept equal to Folded(name).
  std::u16string folded_name;
  std::u16string data;           // text of a string value
};

// When changed is set, the save writes a fresh header and time line for this key and drops its old
// "#time=" lines.
struct RegKey {
  std::u16string path;    // relative to the hive, components joined by "\"
  std::u16string folded;  // Folded(path)
  std::string header;     // original "[...] <seconds>" line; regenerated when changed
  std::vector<BodyLine> body;
  bool changed = false;
};

// The keys stay in file order. Create inserts new keys in component order, and Find and Exists
// scan them linearly.
struct Hive {
  std::vector<std::string> preamble;
  std::vector<RegKey> keys;

  // Matches only a key stored with exactly this path; parent keys that exist only through their
  // subkeys are not found.
  RegKey* Find(const std::u16string& folded) {
    for (RegKey& key : keys)
      if (key.folded == folded) return &key;
    return nullptr;
  }
  // The empty path is the hive root and always exists. A key also exists when some stored key lies
  // below it: "A\B\C" makes "A" and "A\B" exist, but "A\BC" does not make "A\B" exist.
  bool Exists(const std::u16string& folded) const {
    if (folded.empty()) return true;
    for (const RegKey& key : keys)
      if (key.folded == folded ||
          (key.folded.size() > folded.size() && key.folded.compare(0, folded.size(), folded) == 0 &&
           key.folded[folded.size()] == u'\\'))
        return true;
    return false;
  }
  // Adds only this key; its parents need no entries because Exists finds them by prefix.
  RegKey& Create(const std::u16string& path) {
    RegKey key;
    key.path = path;
    key.folded = Folded(path);
    key.changed = true;
    size_t at = keys.size();
    for (size_t i = 0; i < keys.size(); ++i)
      if (LessByComponents(key.folded, keys[i].folded)) {
        at = i;
        break;
      }
    // Inserting into the vector can move the other keys, so RegKey pointers taken before this call
    // are no longer valid.
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), std::move(key));
    return keys[at];
  }
  static bool LessByComponents(const std::u16string& a, const std::u16string& b) {
    // "\" sorts before every other character, so a key's subkeys follow it directly.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      if (a[i] == b[i]) continue;
      // Example: "A\B" sorts before "A B" even though ' ' is below '\', and "A" sorts before "A\B"
      // because it is shorter.
      if (a[i] == u'\\') return true;
      if (b[i] == u'\\') return false;
      return a[i] < b[i];
    }
    return a.size() < b.size();
  }
};

// Fails only when the name part is malformed. Values that are not strings still succeed, as
// OtherValue, and keep only their raw lines.
bool ParseValueLine(const std::string& text, BodyLine& line) {
  size_t pos = 0;
  // "@" is the default value, whose name stays empty. Otherwise the name is quoted from index 1,
  // and pos ends on its closing quote.
  if (text[0] == '@') {
    pos = 1;
  } else {
    pos = 1;
    if (!ParseEscaped(text, pos, '"', line.name)) return false;
    ++pos;
  }
  if (pos >= text.size() || text[pos] != '=') return false;
  ++pos;
  line.folded_name = Folded(line.name);
  std::string rest = text.substr(pos);
  size_t start = std::string::npos;
  // Both plain quoted data and str(2):"..." data are string values.
  if (rest.rfind("\"", 0) == 0) start = 1;
  else if (rest.rfind("str(2):\"", 0) == 0) start = 8;
  if (start == std::string::npos) {
    line.kind = BodyLine::OtherValue;
    return true;
  }
  line.kind = BodyLine::StringValue;
  size_t at = start;
  // A string whose closing quote is missing is demoted to OtherValue, so it is never read or
  // rewritten as a string.
  if (!ParseEscaped(rest, at, '"', line.data)) line.kind = BodyLine::OtherValue;
  return true;
}

// Lines before the first "[" form the preamble, each "[" line opens a key, and the other lines
// become that key's body.
Hive ParseHive(const std::string& content) {
  Hive hive;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    // CRLF files are accepted, but the saved file always uses bare LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  RegKey* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == '[') {
      RegKey key;
      size_t pos = 1;
      // The path runs up to the first unescaped "]"; without one, path holds what was read to the
      // end of the line.
      ParseEscaped(line, pos, ']', key.path);
      key.folded = Folded(key.path);
      key.header = line;
      hive.keys.push_back(std::move(key));
      current = &hive.keys.back();
      continue;
    }
    if (current == nullptr) {
      hive.preamble.push_back(line);
      continue;
    }
    // Blank lines inside keys are dropped, because the serializer writes one blank line before
    // each key.
    if (line.empty()) continue;
    BodyLine body;
    body.raw.push_back(line);
    if (line[0] == '"' || line[0] == '@') {
      // Hexadecimal data continues on the following lines while a line ends in "\".
      std::string joined = line;
      // raw keeps every physical line so an untouched value is saved as it was, while joined,
      // without the trailing backslashes, is what gets parsed.
      while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
        joined.pop_back();
        body.raw.push_back(lines[++i]);
        joined += lines[i];
      }
      // A value line that fails to parse is kept as a Meta line and written back unchanged.
      if (!ParseValueLine(joined, body)) body.kind = BodyLine::Meta;
    }
    current->body.push_back(std::move(body));
  }
  while (!hive.preamble.empty() && hive.preamble.back().empty()) hive.preamble.pop_back();
  return hive;
}

std::string SerializeHive(const Hive& hive, time_t now) {
  std::string out;
  // Trailing blank preamble lines were dropped on parsing, so the "\n" before each key gives
  // exactly one blank line between sections.
  for (const std::string& line : hive.preamble) out += line + "\n";
  for (const RegKey& key : hive.keys) {
    out += "\n";
    // Changed keys get a fresh "[path] seconds" header, with "[" and "]" escaped in the path.
    if (key.changed || key.header.empty()) {
      out += "[" + Escape(key.path, "[]") + "] " + std::to_string(static_cast<long long>(now)) + "\n";
    } else {
      out += key.header + "\n";
    }
    bool time_written = false;
    if (key.changed) {
      out += TimeLine(now) + "\n";
      time_written = true;
    }
    for (const BodyLine& line : key.body) {
      // The fresh time line replaces the key's old ones, so a key never carries two.
      if (time_written && line.kind == BodyLine::Meta && !line.raw.empty() && line.raw[0].rfind("#time=", 0) == 0)
        continue;
      if (!line.raw.empty()) {
        for (const std::string& raw : line.raw) out += raw + "\n";
        continue;
      }
      // Values whose raw lines were cleared by WriteString are written out again as string values.
      std::string name = line.name.empty() ? "@" : "\"" + Escape(line.name, "\"") + "\"";
      out += name + "=\"" + Escape(line.data, "\"") + "\"\n";
    }
  }
  return out;
}

// ---- files and the cache ----

struct CachedHive {
  std::shared_ptr<Hive> hive;
  // existed false records that the file was absent at load; the other fields are compared only
  // when it existed.
  bool existed = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
};

// Keyed by hive file path and shared by every TRegistry call. Callers change the cached hive in
// place.
std::map<std::string, CachedHive>& Cache() {
  static std::map<std::string, CachedHive> cache;
  return cache;
}

// An absent file that is still absent counts as unchanged; otherwise device, inode, size and
// nanosecond mtime must all match.
bool SameIdentity(const CachedHive& cached, bool exists, const struct stat& st) {
  if (cached.existed != exists) return false;
  if (!exists) return true;
  return cached.device == st.st_dev && cached.inode == st.st_ino && cached.size == st.st_size &&
         cached.modified.tv_sec == st.st_mtim.tv_sec && cached.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Stats the file after loading or saving, so the next LoadHive sees the file as unchanged and
// reuses this hive.
void Remember(const std::string& file, std::shared_ptr<Hive> hive) {
  CachedHive entry;
  entry.hive = std::move(hive);
  struct stat st;
  entry.existed = stat(file.c_str(), &st) == 0;
  if (entry.existed) {
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.size = st.st_size;
    entry.modified = st.st_mtim;
  }
  Cache()[file] = std::move(entry);
}

// A new hive starts with the user or the machine header, depending on the root.
std::vector<std::string> NewPreamble(HKEY root) {
  if (root == HKEY_CURRENT_USER)
    return {"WINE REGISTRY Version 2", ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000", "", "#arch=win32"};
  return {"WINE REGISTRY Version 2", ";; All keys relative to \\\\Machine", "", "#arch=win32"};
}

// HKEY_CURRENT_USER maps to user.reg and every other root to system.reg. A root of "/" avoids
// writing "//user.reg".
std::string HiveFile(HKEY root) {
  const std::string& folder = Environment().Root();
  std::string name = root == HKEY_CURRENT_USER ? "user.reg" : "system.reg";
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The hive of a root; nullptr when its file exists but cannot be read.
std::shared_ptr<Hive> LoadHive(HKEY root) {
  const std::string file = HiveFile(root);
  struct stat st;
  bool exists = stat(file.c_str(), &st) == 0;
  auto& cache = Cache();
  // A cache hit returns the same shared hive object, so changes made through it are seen by later
  // loads until the file changes on disk.
  if (auto it = cache.find(file); it != cache.end() && SameIdentity(it->second, exists, st)) return it->second.hive;
  auto hive = std::make_shared<Hive>();
  if (!exists) {
    // stat failing for any reason other than a missing file, such as a permission error, counts as
    // unreadable.
    if (errno != ENOENT) return nullptr;
    hive->preamble = NewPreamble(root);
  } else {
    if (!S_ISREG(st.st_mode)) return nullptr;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::string content;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(got));
    close(fd);
    // A read error discards the partial content and caches nothing.
    if (got < 0) return nullptr;
    *hive = ParseHive(content);
    // A file with no header lines gets the default preamble, so saving it adds one.
    if (hive->preamble.empty()) hive->preamble = NewPreamble(root);
  }
  Remember(file, hive);
  return hive;
}

// Writes the hive beside its file and renames it over the file; false (old file intact) on failure.
bool SaveHive(HKEY root, const std::shared_ptr<Hive>& saved) {
  // The key updates below run only after the rename succeeds; on any failure the cache is cleared
  // instead.
  Hive& hive = *saved;
  const std::string file = HiveFile(root);
  const time_t now = std::time(nullptr);
  const std::string text = SerializeHive(hive, now);
  // The temporary file sits in the same folder, so the rename replaces the hive in one step.
  std::string temp = file + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    ForgetRegistryCache();  // the in-memory hive holds the unsaved change: read the file again
    return false;
  }
  struct stat st;
  // The new file takes the permission bits of the existing one, or 0644 when there is none.
  fchmod(fd, stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  size_t done = 0;
  // Short writes are continued and EINTR is retried; any other error stops the loop, and the size
  // check then fails.
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  bool ok = done == text.size();
  // close is checked too, since a failed close can mean the data was not written.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    ForgetRegistryCache();  // the in-memory hive holds the unsaved change: read the file again
    return false;
  }
  // What was saved is now the file's text: keep the hive in step with it.
  for (RegKey& key : hive.keys) {
    // Each changed key is rebuilt to match what was just written, so it can be marked unchanged
    // and copied raw next time.
    if (!key.changed) continue;
    key.changed = false;
    // This is the same header text SerializeHive wrote, without the newline.
    key.header = "[" + Escape(key.path, "[]") + "] " + std::to_string(static_cast<long long>(now));
    std::vector<BodyLine> body;
    BodyLine time_line;
    // The fresh time line goes first and the old "#time=" lines are dropped, as in the serializer.
    time_line.raw.push_back(TimeLine(now));
    body.push_back(time_line);
    for (BodyLine& line : key.body) {
      if (line.kind == BodyLine::Meta && !line.raw.empty() && line.raw[0].rfind("#time=", 0) == 0) continue;
      // Rewritten values get back the exact line that was saved.
      if (line.raw.empty())
        line.raw.push_back((line.name.empty() ? "@" : "\"" + Escape(line.name, "\"") + "\"") + "=\"" +
                           Escape(line.data, "\"") + "\"");
      body.push_back(std::move(line));
    }
    key.body = std::move(body);
  }
  // Records the new file's identity under the same hive object.
  Remember(file, saved);
  return true;
}

// HKEY_CLASSES_ROOT is stored below Software\Classes: "txtfile" becomes
// "Software\Classes\txtfile", and "" becomes "Software\Classes".
std::u16string HivePath(HKEY root, const std::string& path) {
  std::string full = path;
  if (root == HKEY_CLASSES_ROOT) full = path.empty() ? "Software\\Classes" : "Software\\Classes\\" + path;
  return AnsiToUtf16(full);
}

}  // namespace

// Drops every cached hive, so the next access reads the files again.
void ForgetRegistryCache() { Cache().clear(); }

// A missing key is created only when can_create is set, and is saved at once. The current path
// changes only on success.
bool TRegistry::OpenKey(const std::string& key, bool can_create) {
  if (!KnownRoot()) return false;
  std::string path = ResolveKey(key);
  std::shared_ptr<Hive> hive = LoadHive(root_key_);
  if (!hive) return false;
  std::u16string folded = Folded(HivePath(root_key_, path));
  if (!hive->Exists(folded)) {
    if (!can_create) return false;
    hive->Create(HivePath(root_key_, path));
    if (!SaveHive(root_key_, hive)) return false;
  }
  current_path_ = path;
  key_open_ = true;
  read_only_ = false;
  return true;
}

// Opens nothing; the key counts as existing either when stored or when it has stored subkeys.
bool TRegistry::KeyExists(const std::string& key) {
  if (!KnownRoot()) return false;
  std::shared_ptr<Hive> hive = LoadHive(root_key_);
  if (!hive) return false;
  return hive->Exists(Folded(HivePath(root_key_, ResolveKey(key))));
}

namespace {
// The first value line whose folded name matches wins, and Meta lines never match. A null key
// gives null.
BodyLine* FindValue(RegKey* key, const std::u16string& folded_name) {
  if (key == nullptr) return nullptr;
  for (BodyLine& line : key->body)
    if (line.kind != BodyLine::Meta && line.folded_name == folded_name) return &line;
  return nullptr;
}
}  // namespace

// A key that exists only through its subkeys has no RegKey, so it has no values.
bool TRegistry::ValueExists(const std::string& name) {
  if (!key_open_) return false;
  std::shared_ptr<Hive> hive = LoadHive(root_key_);
  if (!hive) return false;
  return FindValue(hive->Find(Folded(HivePath(root_key_, current_path_))), Folded(AnsiToUtf16(name))) != nullptr;
}

std::string TRegistry::ReadString(const std::string& name) {
  if (!key_open_) return "";
  std::shared_ptr<Hive> hive = LoadHive(root_key_);
  if (!hive) return "";
  BodyLine* value = FindValue(hive->Find(Folded(HivePath(root_key_, current_path_))), Folded(AnsiToUtf16(name)));
  if (value == nullptr) return "";
  // A value that exists but is not a parsed string throws, while a missing value gives "".
  if (value->kind != BodyLine::StringValue)
    throw ERegistryException(Format("Invalid data type for '%s'", {name}));
  return Utf16ToAnsi(value->data);
}

// Loads, changes and saves the whole hive on every call; any failure throws the same message.
void TRegistry::WriteString(const std::string& name, const std::string& value) {
  const std::string failure = Format("Failed to set data for '%s'", {name});
  if (!key_open_ || read_only_) throw ERegistryException(failure);
  std::shared_ptr<Hive> hive = LoadHive(root_key_);
  if (!hive) throw ERegistryException(failure);
  std::u16string path = HivePath(root_key_, current_path_);
  RegKey* key = hive->Find(Folded(path));
  // Recreates the key when it has no entry, for instance when it exists only through its subkeys.
  if (key == nullptr) key = &hive->Create(path);
  BodyLine* line = FindValue(key, Folded(AnsiToUtf16(name)));
  if (line == nullptr) {
    key->body.emplace_back();
    line = &key->body.back();
    line->name = AnsiToUtf16(name);
    line->folded_name = Folded(line->name);
  }
  line->kind = BodyLine::StringValue;
  // Clearing raw makes the save write the new text, and also turns a value of another type into a
  // string value.
  line->raw.clear();
  line->data = AnsiToUtf16(value);
  key->changed = true;
  if (!SaveHive(root_key_, hive)) throw ERegistryException(failure);
}

// Gives false when no key is open, when the value is missing, or when the save fails.
bool TRegistry::DeleteValue(const std::string& name) {
  if (!key_open_ || read_only_) return false;
  std::shared_ptr<Hive> hive = LoadHive(root_key_);
  if (!hive) return false;
  RegKey* key = hive->Find(Folded(HivePath(root_key_, current_path_)));
  BodyLine* line = FindValue(key, Folded(AnsiToUtf16(name)));
  if (line == nullptr) return false;
  // The value's index is its offset from the start of the body array.
  key->body.erase(key->body.begin() + (line - key->body.data()));
  key->changed = true;
  return SaveHive(root_key_, hive);
}

}  // namespace corvina
