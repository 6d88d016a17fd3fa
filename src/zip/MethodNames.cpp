/*
 * Turns a ZIP method number into a readable name followed by the number in parentheses, or into
 * "method N" when the number has no name here.
 */
#include "zip/MethodNames.h"

namespace corvina {

std::string CompressionMethodName(uint16_t method) {
  const char* name = nullptr;
  switch (method) {
    case 0: name = "stored"; break;
    case 1: name = "shrunk"; break;
    // Methods 2 to 5 all get the one name, so the number in parentheses is what tells them apart.
    case 2: case 3: case 4: case 5: name = "reduced"; break;
    case 6: name = "imploded"; break;
    case 7: name = "tokenized"; break;
    case 8: name = "deflated"; break;
    case 9: name = "Deflate64"; break;
    case 10: name = "PKWARE DCL imploded"; break;
    case 12: name = "bzip2"; break;
    case 14: name = "LZMA"; break;
    case 16: name = "IBM z/OS CMPSC"; break;
    case 18: name = "IBM TERSE"; break;
    case 19: name = "IBM LZ77"; break;
    case 20: case 93: name = "Zstandard"; break;
    case 94: name = "MP3"; break;
    case 95: name = "XZ"; break;
    case 96: name = "JPEG"; break;
    case 97: name = "WavPack"; break;
    case 98: name = "PPMd"; break;
    case 99: name = "AES-encrypted"; break;
    // An unnamed number returns at once without the parenthesised form.
    default: return "method " + std::to_string(method);
  }
  // For example, 8 gives "deflated (8)".
  return std::string(name) + " (" + std::to_string(method) + ")";
}

}  // namespace corvina
