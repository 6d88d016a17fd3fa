/*
 * Decrypts and encrypts WinZip AES entry data with libgcrypt. Start derives an AES key, an
 * HMAC-SHA1 key and a password verifier from the password and the entry's salt with PBKDF2, and
 * checks the verifier. Decrypt and Encrypt then run AES in counter mode, made from ECB encryptions
 * of a little-endian counter, while the HMAC covers the encrypted bytes for AuthCode. Start must
 * come before any data and resets counter and HMAC, so one cipher serves entry after entry.
 */
#include "decode/WinZipAes.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace corvina {
namespace {

constexpr int kIterations = 1000;
constexpr size_t kBlock = 16;
// Counter blocks encrypted per library call: one call for a whole input chunk.
constexpr size_t kBatchBlocks = 1024;

// libgcrypt wants its version checked (which initialises it) before any other call; no secure
// memory is asked for, so none is set up.
void InitialiseLibrary() {
  static const bool done = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)done;
}

// Strengths 1, 2 and 3 give keys of 16, 24 and 32 bytes.
int KeySize(uint8_t strength) { return 8 + 8 * strength; }

int CipherAlgorithm(uint8_t strength) {
  switch (strength) {
    case 1: return GCRY_CIPHER_AES128;
    case 2: return GCRY_CIPHER_AES192;
    default: return GCRY_CIPHER_AES256;
  }
}

// Treats the counter as a little-endian number: byte 0 gets the carry first, and the next byte is
// touched only when one wraps to 0.
void Increment(uint8_t* counter) {
  for (size_t i = 0; i < kBlock; ++i)
    if (++counter[i] != 0) return;
}

}  // namespace

struct WinZipAesCipher::Library {
  gcry_cipher_hd_t cipher = nullptr;
  gcry_md_hd_t mac = nullptr;
  ~Library() {
    if (cipher != nullptr) gcry_cipher_close(cipher);
    if (mac != nullptr) gcry_md_close(mac);
  }
};

WinZipAesCipher::WinZipAesCipher(uint8_t strength)
    : strength_(std::clamp<uint8_t>(strength, 1, 3)), lib_(std::make_unique<Library>()) {
  InitialiseLibrary();
  if (gcry_cipher_open(&lib_->cipher, CipherAlgorithm(strength_), GCRY_CIPHER_MODE_ECB, 0) != 0 ||
      gcry_md_open(&lib_->mac, GCRY_MD_SHA1, GCRY_MD_FLAG_HMAC) != 0)
    throw Exception("libgcrypt cannot provide AES and HMAC-SHA1");
}

WinZipAesCipher::~WinZipAesCipher() = default;

bool WinZipAesCipher::Start(const std::string& password, const uint8_t* header) {
  const int key_size = KeySize(strength_);
  const int salt_size = AesSaltSize(strength_);
  uint8_t derived[2 * 32 + kAesVerifierSize];
  const size_t derived_size = static_cast<size_t>(2 * key_size + kAesVerifierSize);
  std::memset(verifier_, 0, sizeof verifier_);
  std::memset(counter_, 0, sizeof counter_);
  // Marks the key stream block as used up, so the first data takes a fresh counter block; since
  // the counter was zeroed, the first counter encrypted is 1.
  stream_used_ = kBlock;
  gcry_md_reset(lib_->mac);
  // A password the library will not take (it refuses an empty one) cannot be the right one.
  if (gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, header,
                      static_cast<size_t>(salt_size), kIterations, derived_size, derived) != 0)
    return false;
  // The derived bytes are the AES key, then the HMAC key, then the verifier.
  std::memcpy(verifier_, derived + 2 * key_size, kAesVerifierSize);
  const bool keyed = gcry_cipher_setkey(lib_->cipher, derived, static_cast<size_t>(key_size)) == 0 &&
                     gcry_md_setkey(lib_->mac, derived + key_size, static_cast<size_t>(key_size)) == 0;
  std::memset(derived, 0, sizeof derived);
  return keyed && std::memcmp(verifier_, header + salt_size, kAesVerifierSize) == 0;
}

void WinZipAesCipher::ApplyKeyStream(uint8_t* data, size_t size) {
  // Unused bytes of the block from the last call come first; stream_used_ counts how many of its
  // 16 are gone.
  while (size > 0 && stream_used_ < kBlock) {
    *data++ ^= stream_[stream_used_++];
    --size;
  }
  uint8_t blocks[kBatchBlocks * kBlock];
  while (size >= kBlock) {
    // Whole blocks are encrypted up to kBatchBlocks per library call: 40000 bytes are 2500 blocks,
    // sent as 1024, 1024 and 452.
    const size_t count = std::min(size / kBlock, kBatchBlocks);
    for (size_t i = 0; i < count; ++i) {
      Increment(counter_);
      std::memcpy(blocks + i * kBlock, counter_, kBlock);
    }
    gcry_cipher_encrypt(lib_->cipher, blocks, count * kBlock, nullptr, 0);
    for (size_t i = 0; i < count * kBlock; ++i) data[i] ^= blocks[i];
    data += count * kBlock;
    size -= count * kBlock;
  }
  // A tail shorter than a block takes a whole new block into stream_: 20 bytes go 16 above and 4
  // here, leaving stream_used_ at 4 for the next call.
  if (size > 0) {
    Increment(counter_);
    std::memcpy(stream_, counter_, kBlock);
    gcry_cipher_encrypt(lib_->cipher, stream_, kBlock, nullptr, 0);
    for (size_t i = 0; i < size; ++i) data[i] ^= stream_[i];
    stream_used_ = size;
  }
}

void WinZipAesCipher::Decrypt(uint8_t* data, size_t size) {
  // The HMAC covers the encrypted form, so decryption feeds it before applying the key stream and
  // encryption after.
  gcry_md_write(lib_->mac, data, size);
  ApplyKeyStream(data, size);
}

void WinZipAesCipher::Encrypt(uint8_t* data, size_t size) {
  ApplyKeyStream(data, size);
  gcry_md_write(lib_->mac, data, size);
}

void WinZipAesCipher::AuthCode(uint8_t* code) const {
  // Read from a copy, so that more data may still follow.
  gcry_md_hd_t copy = nullptr;
  if (gcry_md_copy(&copy, lib_->mac) != 0) throw Exception("libgcrypt cannot copy an HMAC state");
  std::memcpy(code, gcry_md_read(copy, GCRY_MD_SHA1), kAesAuthCodeSize);
  gcry_md_close(copy);
}

bool WinZipAesCipher::AuthCodeMatches(const uint8_t* code) const {
  uint8_t mine[kAesAuthCodeSize];
  AuthCode(mine);
  // Every byte is compared, with no early return at the first difference.
  uint8_t difference = 0;
  for (int i = 0; i < kAesAuthCodeSize; ++i) difference |= static_cast<uint8_t>(mine[i] ^ code[i]);
  return difference == 0;
}

}  // namespace corvina
