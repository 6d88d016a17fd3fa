// WinZip's AES encryption of ZIP entries (AE-1 and AE-2; the reader finds them by their extra
// field, zip/AesExtraField.h). The key strength is 1 to 3 (AES-128, -192 or -256). An entry's data
// is a salt (8, 12 or 16 bytes by strength), a 2-byte password verifier, the encrypted compressed
// data and a 10-byte authentication code.
//
// PBKDF2 with HMAC-SHA1 over 1000 iterations turns the password and the salt into the AES key, the
// HMAC key (both of the strength's key size) and the verifier. The data is AES in counter mode
// with a 16-byte little-endian counter that starts at 1; the authentication code is the first 10
// bytes of HMAC-SHA1 over the encrypted data. AE-1 keeps the CRC-32 of the plain data; AE-2 stores
// 0 there and the authentication code is the only check. The cryptography is libgcrypt's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "decode/ChunkCipher.h"

namespace corvina {

inline constexpr int32_t kAesVerifierSize = 2;
inline constexpr int32_t kAesAuthCodeSize = 10;

// Salt bytes for a strength of 1 to 3: 8, 12, 16.
inline int32_t AesSaltSize(uint8_t strength) { return 4 + 4 * strength; }
// What comes before the encrypted data: salt and verifier.
inline int32_t AesHeaderSize(uint8_t strength) { return AesSaltSize(strength) + kAesVerifierSize; }

class WinZipAesCipher : public IChunkCipher {
public:
  explicit WinZipAesCipher(uint8_t strength);
  ~WinZipAesCipher() override;
  WinZipAesCipher(const WinZipAesCipher&) = delete;
  WinZipAesCipher& operator=(const WinZipAesCipher&) = delete;

  // Derives the keys from the password and the header (salt, then verifier: AesHeaderSize bytes)
  // and starts the counter and the authentication code afresh. False when the verifier differs:
  // a wrong password (or one time in 65,536 a wrong password passes, and the code tells later).
  bool Start(const std::string& password, const uint8_t* header);

  // Takes the encrypted bytes into the authentication code and decrypts them in place.
  void Decrypt(uint8_t* data, size_t size) override;
  // The inverse, for tests and tools: encrypts in place, then takes the result into the code.
  void Encrypt(uint8_t* data, size_t size);

  // The first 10 bytes of the code over everything passed so far.
  void AuthCode(uint8_t* code) const;
  // True when code (10 bytes) equals AuthCode; compared without stopping at the first difference.
  bool AuthCodeMatches(const uint8_t* code) const;

  // The verifier that Start expects, after the keys were derived (for tests and tools).
  const uint8_t* Verifier() const { return verifier_; }

private:
  struct Library;
  void ApplyKeyStream(uint8_t* data, size_t size);

  uint8_t strength_;
  std::unique_ptr<Library> lib_;
  uint8_t verifier_[kAesVerifierSize] = {};
  uint8_t counter_[16] = {};   // the counter of the block the key stream came from
  uint8_t stream_[16] = {};    // key stream of the current block
  size_t stream_used_ = 16;    // bytes of stream_ already used
};

}  // namespace corvina
