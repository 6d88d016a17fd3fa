// Traditional decryption: the key schedule, the check byte, the worker that decrypts on a second
// thread, and archives encrypted by Info-ZIP `zip -P` (stored entries), decrypted with the right
// and with wrong passwords.
#include "decode/Crypt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decode/Crc32.h"
#include "decode/DecryptWorker.h"
#include "platform/Stream.h"
#include "support/InfoZipArchive.h"

namespace corvina {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Crypt, EmptyPasswordKeepsTheInitialKeys) {
  CipherKeys keys;
  keys.Key0 = keys.Key1 = keys.Key2 = 0;
  InitKeys(keys, "");
  EXPECT_EQ(keys.Key0, 0x12345678u);
  EXPECT_EQ(keys.Key1, 0x23456789u);
  EXPECT_EQ(keys.Key2, 0x34567890u);
}

TEST(Crypt, KeyUpdateFollowsItsDefinition) {
  CipherKeys keys;
  InitKeys(keys, "");
  UpdateKeys(keys, 'a');
  const uint32_t k0 = UpdateCrc('a', 0x12345678u);
  const uint32_t k1 = (0x23456789u + (k0 & 0xFF)) * 134775813u + 1u;
  const uint32_t k2 = UpdateCrc(static_cast<uint8_t>(k1 >> 24), 0x34567890u);
  EXPECT_EQ(keys.Key0, k0);
  EXPECT_EQ(keys.Key1, k1);
  EXPECT_EQ(keys.Key2, k2);
  // DecryptByte uses only the low 16 bits of Key2, with bit 1 forced.
  for (uint32_t key2 : {0x00000000u, 0x0000FFFFu, 0xABCD1234u, 0xFFFF0001u}) {
    CipherKeys k;
    k.Key2 = key2;
    const uint32_t t = (key2 & 0xFFFF) | 2;
    EXPECT_EQ(DecryptByte(k), static_cast<uint8_t>(((t * (t ^ 1)) & 0xFFFF) >> 8)) << key2;
  }
}

TEST(Crypt, CheckByteComesFromTheTimeWhenSizesFollowTheData) {
  struct Case {
    uint16_t flags;
    uint8_t expected;
  } cases[] = {{0x0000, 0xAB}, {0x0001, 0xAB}, {0x0008, 0x6F}, {0x0009, 0x6F}};
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectedCheckByte(c.flags, /*dos_date_time=*/0x5A3C6F12u, /*crc=*/0xAB000000u), c.expected)
        << "flags " << c.flags;
  }
}

TEST(Crypt, DecryptingInPiecesEqualsDecryptingAtOnce) {
  Bytes plain(1000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 13 + 7);
  CipherKeys enc;
  InitKeys(enc, "pass word");
  Bytes cipher = plain;
  EncryptBuffer(enc, cipher.data(), static_cast<uint32_t>(cipher.size()));
  EXPECT_NE(cipher, plain);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{12}, size_t{999}}) {
    CipherKeys dec;
    InitKeys(dec, "pass word");
    Bytes buffer = cipher;
    DecryptBuffer(dec, buffer.data(), static_cast<uint32_t>(cut));
    DecryptBuffer(dec, buffer.data() + cut, static_cast<uint32_t>(buffer.size() - cut));
    EXPECT_EQ(buffer, plain) << "cut at " << cut;
  }
}

// DecryptBuffer computes the key chain in a rearranged form; byte by byte through DecryptByte and
// UpdateKeys it must give the same bytes and leave the same keys, from any keys: ones from
// passwords, and ones whose low Key2 bits sit at the edges of the "| 2" in the key-stream byte.
TEST(Crypt, DecryptBufferFollowsTheByteWiseDefinition) {
  CipherKeys from_password;
  InitKeys(from_password, "5837261049372617804938271650493827");
  const CipherKeys starts[] = {
      CipherKeys{},
      from_password,
      CipherKeys{0x00000000u, 0x00000000u, 0x00000000u},
      CipherKeys{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      CipherKeys{0x89ABCDEFu, 0x01234567u, 0x7654FFFDu},
      CipherKeys{0x00FF00FFu, 0xFF00FF00u, 0x12340002u},
  };
  Bytes data(4096);
  uint32_t x = 5;
  for (uint8_t& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  for (const CipherKeys& start : starts) {
    SCOPED_TRACE(::testing::Message() << std::hex << start.Key0 << " " << start.Key1 << " " << start.Key2);
    CipherKeys expected_keys = start;
    Bytes expected = data;
    for (uint8_t& b : expected) {
      b = static_cast<uint8_t>(b ^ DecryptByte(expected_keys));
      UpdateKeys(expected_keys, b);
    }
    CipherKeys keys = start;
    Bytes got = data;
    DecryptBuffer(keys, got.data(), static_cast<uint32_t>(got.size()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(keys.Key0, expected_keys.Key0);
    EXPECT_EQ(keys.Key1, expected_keys.Key1);
    EXPECT_EQ(keys.Key2, expected_keys.Key2);
  }
}

// The extraction hands the worker one chunk at a time, each from the keys the one before left;
// the chunks, of any sizes, must come out as one DecryptBuffer over the whole would give them.
// Every other chunk is collected only after a pause, so that both the thread and the taking back
// of a job it has not begun get their turn.
TEST(DecryptWorker, ChunksDecryptedInTurnEqualOneDecryptionOfTheWhole) {
  Bytes cipher(100000);
  uint32_t x = 11;
  for (uint8_t& b : cipher) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  CipherKeys start;
  InitKeys(start, "secret");
  CipherKeys expected_keys = start;
  Bytes expected = cipher;
  DecryptBuffer(expected_keys, expected.data(), static_cast<uint32_t>(expected.size()));

  const std::vector<std::vector<uint32_t>> chunkings = {
      {16000, 16000, 16000, 16000, 16000, 16000, 4000}, {0, 1, 99998, 1}, {100000}, {50000, 0, 0, 50000}};
  for (const auto& chunks : chunkings) {
    SCOPED_TRACE(::testing::Message() << chunks.size() << " chunks, the first " << chunks[0]);
    DecryptWorker worker;
    Bytes buffer = cipher;
    CipherKeys keys = start;
    uint32_t at = 0;
    bool pause = false;
    for (uint32_t length : chunks) {
      worker.Start(buffer.data() + at, length, keys);
      if ((pause = !pause)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      keys = worker.Finish();
      at += length;
    }
    ASSERT_EQ(at, buffer.size());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(keys.Key0, expected_keys.Key0);
    EXPECT_EQ(keys.Key1, expected_keys.Key1);
    EXPECT_EQ(keys.Key2, expected_keys.Key2);
  }
}

// A decoder that throws leaves a job in the worker's hands; destroying the worker must wait for
// it, so that the buffer is not freed or reused under the thread (the sanitizers watch that too).
TEST(DecryptWorker, DestroyedWithAJobInHandItFinishesTheJobFirst) {
  auto buffer = std::make_unique<Bytes>(1 << 20, uint8_t{0x5A});
  Bytes expected = *buffer;
  CipherKeys keys;
  InitKeys(keys, "secret");
  DecryptBuffer(keys, expected.data(), static_cast<uint32_t>(expected.size()));
  {
    DecryptWorker worker;
    CipherKeys start;
    InitKeys(start, "secret");
    worker.Start(buffer->data(), static_cast<uint32_t>(buffer->size()), start);
  }
  EXPECT_EQ(*buffer, expected);
  buffer.reset();
}

// An entry of an archive made by `zip -P secret`; zip sets bit 3 for encrypted entries, so the
// check byte is the high byte of the time word.
class InfoZipEncrypted : public ::testing::Test {
protected:
  void SetUp() override {
    if (!testing::InfoZipAvailable()) GTEST_SKIP() << "Info-ZIP zip is not installed";
    content_.clear();
    for (int i = 0; i < 3000; ++i) {
      const std::string line = "line " + std::to_string(i * 7 % 1000) + " of the licence\n";
      content_.insert(content_.end(), line.begin(), line.end());
    }
    testing::WriteBytes(dir_.Path() / "licence.txt", content_);
  }

  testing::RawEntry Make(const std::string& options) {
    const std::string name = "e" + std::to_string(counter_++) + ".zip";
    EXPECT_TRUE(testing::RunZip(dir_.Path(), options + " -P secret " + name + " licence.txt"));
    auto entries = testing::ReadRawEntries(testing::ReadBytes(dir_.Path() / name));
    EXPECT_EQ(entries.size(), 1u);
    return entries.at(0);
  }

  testing::TempDir dir_;
  Bytes content_;
  int counter_ = 0;
};

TEST_F(InfoZipEncrypted, RightPasswordPassesTheCheckAndDecryptsTheData) {
  const testing::RawEntry entry = Make("-0");
  ASSERT_EQ(entry.flags & 0x0001, 1);
  ASSERT_EQ(entry.flags & 0x0008, 8) << "this test expects zip to set bit 3";
  ASSERT_EQ(entry.packed_size, content_.size() + kEncryptionHeaderSize);

  TMemoryStream stream(entry.data);
  CipherKeys keys;
  const uint8_t check = DecryptHeader(keys, "secret", stream);
  EXPECT_EQ(check, static_cast<uint8_t>(entry.dos_date_time >> 8));
  EXPECT_EQ(stream.Position(), kEncryptionHeaderSize);

  Bytes data(entry.data.begin() + kEncryptionHeaderSize, entry.data.end());
  DecryptBuffer(keys, data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_TRUE(data == content_);
  EXPECT_EQ(Crc32Of(data.data(), data.size()), entry.crc);

  TMemoryStream again(entry.data);
  CipherKeys k2;
  EXPECT_TRUE(PasswordMatches(k2, "secret", again, entry.flags, entry.dos_date_time, entry.crc));
  // Read as if bit 3 were clear, the same header must match the CRC's high byte instead; the
  // time byte and the CRC byte differ here, so the check fails.
  if (static_cast<uint8_t>(entry.dos_date_time >> 8) != static_cast<uint8_t>(entry.crc >> 24)) {
    TMemoryStream third(entry.data);
    EXPECT_FALSE(PasswordMatches(k2, "secret", third, static_cast<uint16_t>(entry.flags & ~0x0008),
                                 entry.dos_date_time, entry.crc));
  }
}

TEST_F(InfoZipEncrypted, WrongPasswordsAreRefusedOrDecryptToNoise) {
  const testing::RawEntry entry = Make("-0");
  int refused = 0;
  for (const char* wrong : {"Secret", "secret ", "", "x", "secreT", "terces"}) {
    SCOPED_TRACE(std::string("password \"") + wrong + "\"");
    TMemoryStream stream(entry.data);
    CipherKeys keys;
    if (!PasswordMatches(keys, wrong, stream, entry.flags, entry.dos_date_time, entry.crc)) {
      ++refused;
      continue;
    }
    // One wrong password in 256 passes the check byte: then the data must not come out right.
    Bytes data(entry.data.begin() + kEncryptionHeaderSize, entry.data.end());
    DecryptBuffer(keys, data.data(), static_cast<uint32_t>(data.size()));
    EXPECT_NE(Crc32Of(data.data(), data.size()), entry.crc);
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace corvina
