// Code page tables and conversions. Each code page is given by the Unicode character of its upper
// 128 bytes; everything else is derived from these two tables at first use: the reverse maps, and the
// 1251 case pairs from the Unicode letters. Byte 0x98, which 1251 leaves without a character, stands
// for the control character U+0098 (as Windows maps it), so that every 1251 byte survives a trip
// through UTF-8 or UTF-16 and two different names never become one. UTF-8 is decoded strictly: an
// overlong form, a surrogate or a value past U+10FFFF is invalid, so that no disguised "/" or "\"
// of a host name can turn into a separator of a Windows name. Each Unicode form (UTF-8, UTF-16)
// has one decoder and one encoder of code points, and one loop in each direction serves both
// forms, so the two conversions cannot drift apart on invalid input.
#include "platform/CodePage.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace corvina {
namespace {

constexpr std::array<char16_t, 128> kAnsiHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr std::array<char16_t, 128> kOemHigh = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

char16_t AnsiToUnicode(unsigned char c) { return c < 0x80 ? c : kAnsiHigh[c - 0x80]; }

// The byte of each character of a code page's upper half.
std::unordered_map<char32_t, unsigned char> ReverseOf(const std::array<char16_t, 128>& high) {
  std::unordered_map<char32_t, unsigned char> m;
  for (int i = 0; i < 128; ++i) m.emplace(high[i], static_cast<unsigned char>(0x80 + i));
  return m;
}

// Unicode -> 1251 byte, -1 when 1251 has no such character (or u is kNotACharacter).
int UnicodeToAnsi(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  static const std::unordered_map<char32_t, unsigned char> reverse = ReverseOf(kAnsiHigh);
  auto it = reverse.find(u);
  return it == reverse.end() ? -1 : it->second;
}

// Box-drawing and other OEM characters that 1251 lacks become their nearest 1251 look-alike.
int NearestAnsi(char32_t u) {
  int direct = UnicodeToAnsi(u);
  if (direct >= 0) return direct;
  if (u >= 0x2500 && u <= 0x257F) {
    // Lines: horizontal ones as '-', vertical ones as '|', corners and crossings as '+'.
    if (u == 0x2500 || u == 0x2550) return '-';
    if (u == 0x2502 || u == 0x2551) return '|';
    return '+';
  }
  if (u >= 0x2580 && u <= 0x259F) return '#';  // blocks and shades
  if (u == 0x221A) return 'v';                 // square root
  if (u == 0x2219) return 0xB7;                // bullet operator -> middle dot
  if (u == 0x00F7) return ':';
  return '?';
}

struct CaseTables {
  std::array<unsigned char, 256> upper{}, lower{};
};

// Upper and lower case of the 1251 letters: the Cyrillic block pairs U+0400-U+040F with
// U+0450-U+045F and U+0410-U+042F with U+0430-U+044F; Ґ/ґ are U+0490/U+0491.
const CaseTables& AnsiCase() {
  static const CaseTables tables = [] {
    CaseTables t;
    for (int i = 0; i < 256; ++i) t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      t.upper[c] = static_cast<unsigned char>(c - 32);
      t.lower[c - 32] = static_cast<unsigned char>(c);
    }
    for (int b = 0x80; b < 0x100; ++b) {
      char32_t u = AnsiToUnicode(static_cast<unsigned char>(b));
      char32_t up = 0;
      if (u >= 0x0430 && u <= 0x044F) up = u - 0x20;
      else if (u >= 0x0450 && u <= 0x045F) up = u - 0x50;
      else if (u == 0x0491) up = 0x0490;
      if (up == 0) continue;
      int ub = UnicodeToAnsi(up);
      if (ub < 0) continue;
      t.upper[b] = static_cast<unsigned char>(ub);
      t.lower[ub] = static_cast<unsigned char>(b);
    }
    return t;
  }();
  return tables;
}

// What a decoder returns for a unit that does not begin a valid character; that unit alone is
// consumed, so the text after it is read as it stands.
constexpr char32_t kNotACharacter = 0xFFFFFFFFu;

// Decodes the UTF-8 character at text[pos] and moves pos past it. Strict: a lead byte that cannot
// begin a character (C0, C1, F5 and up, a continuation byte), a sequence cut short, an overlong
// form, an encoded surrogate and a value past U+10FFFF are all kNotACharacter.
char32_t DecodeUtf8(const std::string& text, size_t& pos) {
  const unsigned char c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // Lead byte: the number of continuation bytes and the smallest value that needs this length.
  int extra = 0;
  char32_t smallest = 0;
  if (c >= 0xC2 && c <= 0xDF) extra = 1, smallest = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) extra = 2, smallest = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) extra = 3, smallest = 0x10000;
  char32_t u = c & (0x3F >> extra);
  bool valid = extra > 0;
  for (int k = 1; valid && k <= extra; ++k) {
    const size_t at = pos + static_cast<size_t>(k);
    valid = at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    if (valid) u = (u << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
  }
  if (!valid || u < smallest || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    ++pos;
    return kNotACharacter;
  }
  pos += static_cast<size_t>(extra) + 1;
  return u;
}

// Decodes the UTF-16 character at text[pos] and moves pos past it: a surrogate pair is one
// character, a lone surrogate is kNotACharacter and leaves the unit after it alone.
char32_t DecodeUtf16(const std::u16string& text, size_t& pos) {
  const char16_t u = text[pos++];
  if (u < 0xD800 || u >= 0xE000) return u;
  if (u < 0xDC00 && pos < text.size() && text[pos] >= 0xDC00 && text[pos] < 0xE000) {
    const char16_t low = text[pos++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
  }
  return kNotACharacter;
}

void EncodeUtf8(char32_t u, std::string& out) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

void EncodeUtf16(char32_t u, std::u16string& out) {
  if (u < 0x10000) {
    out += static_cast<char16_t>(u);
  } else {
    out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
  }
}

// The two directions of every conversion between 1251 and a Unicode form, given that form's
// encoder or decoder. Towards 1251, anything that is no character or that 1251 lacks becomes '?'.
template <typename Text, typename Encode>
Text AnsiToUnicodeText(const std::string& ansi, Encode encode) {
  Text out;
  out.reserve(ansi.size());
  for (unsigned char c : ansi) encode(AnsiToUnicode(c), out);
  return out;
}

template <typename Text, typename Decode>
std::string UnicodeTextToAnsi(const Text& text, Decode decode, char replacement = '?', size_t* replaced = nullptr) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const int b = UnicodeToAnsi(decode(text, pos));
    if (b < 0 && replaced != nullptr) ++*replaced;
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

// Each byte through map: the code page conversions and the case rules.
template <typename Map>
std::string MapBytes(const std::string& s, Map map) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(map(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string OemToChar(const std::string& oem) {
  return MapBytes(oem, [](unsigned char c) { return c < 0x80 ? c : NearestAnsi(kOemHigh[c - 0x80]); });
}

std::string CharToOem(const std::string& ansi) {
  static const std::unordered_map<char32_t, unsigned char> reverse = ReverseOf(kOemHigh);
  return MapBytes(ansi, [](unsigned char c) -> int {
    if (c < 0x80) return c;
    auto it = reverse.find(AnsiToUnicode(c));
    return it == reverse.end() ? '?' : it->second;
  });
}

std::string AnsiToUtf8(const std::string& ansi) { return AnsiToUnicodeText<std::string>(ansi, EncodeUtf8); }
std::string Utf8ToAnsi(const std::string& utf8) { return UnicodeTextToAnsi(utf8, DecodeUtf8); }
std::string Utf8ToAnsi(const std::string& utf8, char replacement, size_t& replaced) {
  replaced = 0;
  return UnicodeTextToAnsi(utf8, DecodeUtf8, replacement, &replaced);
}
std::u16string AnsiToUtf16(const std::string& ansi) { return AnsiToUnicodeText<std::u16string>(ansi, EncodeUtf16); }
std::string Utf16ToAnsi(const std::u16string& utf16) { return UnicodeTextToAnsi(utf16, DecodeUtf16); }

char UpCaseAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char LowCaseAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string UpperCase(const std::string& s) { return MapBytes(s, UpCaseAscii); }
std::string LowerCase(const std::string& s) { return MapBytes(s, LowCaseAscii); }

char AnsiUpChar(char c) { return static_cast<char>(AnsiCase().upper[static_cast<unsigned char>(c)]); }
char AnsiLowChar(char c) { return static_cast<char>(AnsiCase().lower[static_cast<unsigned char>(c)]); }

// The tables are fetched once per text, not once per byte: names are cased by the thousand.
std::string AnsiUpperCase(const std::string& s) {
  const auto& upper = AnsiCase().upper;
  return MapBytes(s, [&upper](unsigned char c) { return upper[c]; });
}
std::string AnsiLowerCase(const std::string& s) {
  const auto& lower = AnsiCase().lower;
  return MapBytes(s, [&lower](unsigned char c) { return lower[c]; });
}

namespace {
// The difference of two lengths, kept within int.
int LengthDifference(size_t a, size_t b) {
  const int64_t difference = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  return difference > INT32_MAX ? INT32_MAX : difference < -INT32_MAX ? -INT32_MAX : static_cast<int>(difference);
}

// Compares folded bytes; the first difference decides, else the difference of the lengths (so a text
// sorts after every prefix of it).
template <typename Fold>
int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int x = fold(static_cast<unsigned char>(a[i]));
    int y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return LengthDifference(a.size(), b.size());
}

// Weight of a byte for CompareText: a-z fold to A-Z, every other byte is its value.
int AsciiUpperWeight(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : static_cast<int>(c); }

// Sort weight of a 1251 byte for AnsiCompareText: the Unicode character of its upper-case form,
// doubled so that Ё fits between Е and Ж as the Russian alphabet has it.
int AnsiSortWeight(unsigned char c) {
  char16_t u = AnsiToUnicode(AnsiCase().upper[c]);
  if (u == 0x0401) return 0x0415 * 2 + 1;
  return u * 2;
}
}  // namespace

int CompareStr(const std::string& a, const std::string& b) {
  return CompareFolded(a, b, [](unsigned char c) { return static_cast<int>(c); });
}

int CompareText(std::string_view a, std::string_view b) { return CompareFolded(a, b, AsciiUpperWeight); }

int CompareTextJoined(std::string_view a_head, std::string_view a_tail, std::string_view b_head,
                      std::string_view b_tail) {
  const size_t a_size = a_head.size() + a_tail.size();
  const size_t b_size = b_head.size() + b_tail.size();
  const size_t n = a_size < b_size ? a_size : b_size;
  for (size_t i = 0; i < n; ++i) {
    const char ca = i < a_head.size() ? a_head[i] : a_tail[i - a_head.size()];
    const char cb = i < b_head.size() ? b_head[i] : b_tail[i - b_head.size()];
    const int x = AsciiUpperWeight(static_cast<unsigned char>(ca));
    const int y = AsciiUpperWeight(static_cast<unsigned char>(cb));
    if (x != y) return x - y;
  }
  return LengthDifference(a_size, b_size);
}

// Case-insensitive by the 1251 rules; letters then compare in alphabetical order whatever their
// byte values (the Cyrillic letters outside А-я by their Unicode order).
int AnsiCompareText(const std::string& a, const std::string& b) { return CompareFolded(a, b, AnsiSortWeight); }

bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool AnsiSameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const auto& upper = AnsiCase().upper;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

}  // namespace corvina
