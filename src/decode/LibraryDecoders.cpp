/*
 * Maps a method number to its library decoder: 12 to Bunzip2 and 14 to Unlzma, each only when
 * built with its library.
 */
#include "decode/LibraryDecoders.h"

namespace corvina {

EntryDecoder LibraryDecoder(uint16_t method) {
  switch (method) {
#ifdef CORVINA_WITH_BZIP2
    case 12:
      return Bunzip2;
#endif
#ifdef CORVINA_WITH_LZMA
    case 14:
      return Unlzma;
#endif
    default:
      return nullptr;
  }
}

}  // namespace corvina
