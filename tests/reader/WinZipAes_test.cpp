// WinZip AES entries (method 99 with the 0x9901 extra field): finding the field, the cipher's
// counter and authentication code over any chunking, and the component's outcomes: the password
// check with its retries on archives made by 7-Zip, and on crafted entries the authentication
// code over data a decoder leaves unread, a damaged code, the CRC of AE-1 and the decoder's own
// end for AE-2, which stores no CRC.
//
// Archives live on drive D: (a folder of the temporary Wine root); everything is extracted to C:.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/WinZipAes.h"
#include "platform/AppServices.h"
#include "support/InfoZipArchive.h"
#include "support/WineRoot.h"
#include "support/ZipWriter.h"
#include "zip/AesExtraField.h"
#include "zip/UnZipper.h"

namespace corvina {
namespace {

namespace fs = std::filesystem;
using testing::ZipBuilder;
using testing::ZipEntrySpec;

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The 0x9901 record: AE version, vendor "AE", strength, the real method.
std::string AesExtra(uint16_t version, uint8_t strength, uint16_t method, const char* vendor = "AE") {
  return Le16(kAesExtraFieldId) + Le16(7) + Le16(version) + vendor + std::string(1, static_cast<char>(strength)) +
         Le16(method);
}

std::optional<AesExtraField> Find(const std::string& extra) {
  return FindAesExtraField(reinterpret_cast<const uint8_t*>(extra.data()), extra.size());
}

// The data of an AES entry as a writer makes it: salt, verifier, the packed bytes encrypted, code.
std::string AesData(const std::string& password, uint8_t strength, std::string packed, char salt_byte = 's') {
  std::string header(static_cast<size_t>(AesHeaderSize(strength)), salt_byte);
  WinZipAesCipher cipher(strength);
  auto* bytes = reinterpret_cast<uint8_t*>(header.data());
  cipher.Start(password, bytes);  // fails on the placeholder verifier but derives the right one
  header.replace(static_cast<size_t>(AesSaltSize(strength)), kAesVerifierSize,
                 reinterpret_cast<const char*>(cipher.Verifier()), kAesVerifierSize);
  EXPECT_TRUE(cipher.Start(password, bytes));
  cipher.Encrypt(reinterpret_cast<uint8_t*>(packed.data()), packed.size());
  uint8_t code[kAesAuthCodeSize];
  cipher.AuthCode(code);
  return header + packed + std::string(reinterpret_cast<const char*>(code), kAesAuthCodeSize);
}

// A deflate stream of one stored block (final or not) holding data.
std::string DeflateStored(const std::string& data, bool final_block = true) {
  const uint16_t n = static_cast<uint16_t>(data.size());
  return std::string(1, final_block ? '\x01' : '\x00') + Le16(n) + Le16(static_cast<uint16_t>(~n)) + data;
}

ZipEntrySpec AesEntry(const std::string& name, const std::string& plain, const std::string& packed,
                      uint16_t version, uint16_t method, uint8_t strength = 3) {
  ZipEntrySpec e;
  e.name = name;
  e.flags = 1;
  e.method = kAesMethod;
  e.data = AesData("secret", strength, packed);
  e.crc = version == 1 ? testing::SimpleCrc32(plain) : 0;
  e.unpacked_size = static_cast<uint32_t>(plain.size());
  e.local_extra = e.central_extra = AesExtra(version, strength, method);
  return e;
}

TEST(AesExtraField, IsFoundWholeAmongOtherRecordsAndOnlyThere) {
  const std::string other = Le16(0x000A) + Le16(4) + "abcd";
  const std::string valid = AesExtra(2, 3, 12);
  struct Case {
    const char* what;
    std::string extra;
    bool found;
  };
  const Case cases[] = {
      {"alone", valid, true},
      {"after another record", other + valid, true},
      {"empty", "", false},
      {"another vendor", AesExtra(2, 3, 12, "XY"), false},
      {"strength 0", AesExtra(2, 0, 12), false},
      {"strength 4", AesExtra(2, 4, 12), false},
      {"cut short", valid.substr(0, valid.size() - 1), false},
      {"a record running past the end before it", Le16(0x000A) + Le16(200) + valid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto field = Find(c.extra);
    ASSERT_EQ(field.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(field->Version, 2);
      EXPECT_EQ(field->Strength, 3);
      EXPECT_EQ(field->Method, 12);
    }
  }
}

TEST(WinZipAesCipher, DecryptsAndAuthenticatesTheSameInAnyChunks) {
  const std::string plain = testing::PseudoRandom(70001, 7, 256);
  for (uint8_t strength = 1; strength <= 3; ++strength) {
    SCOPED_TRACE(static_cast<int>(strength));
    const std::string data = AesData("pass", strength, plain);
    const size_t header = static_cast<size_t>(AesHeaderSize(strength));
    std::string body = data.substr(header, plain.size());
    EXPECT_NE(body, plain);

    WinZipAesCipher cipher(strength);
    ASSERT_TRUE(cipher.Start("pass", reinterpret_cast<const uint8_t*>(data.data())));
    const size_t pieces[] = {1, 15, 16, 17, 4095, 16000};
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
      const size_t n = std::min(pieces[i % std::size(pieces)], body.size() - at);
      cipher.Decrypt(reinterpret_cast<uint8_t*>(body.data() + at), n);
      at += n;
      if (i == 3) {  // reading the code on the way does not disturb it
        uint8_t early[kAesAuthCodeSize];
        cipher.AuthCode(early);
      }
    }
    EXPECT_EQ(body, plain);
    const auto* code = reinterpret_cast<const uint8_t*>(data.data() + header + plain.size());
    EXPECT_TRUE(cipher.AuthCodeMatches(code));
    std::string damaged(reinterpret_cast<const char*>(code), kAesAuthCodeSize);
    damaged[9] ^= 1;
    EXPECT_FALSE(cipher.AuthCodeMatches(reinterpret_cast<const uint8_t*>(damaged.data())));

    WinZipAesCipher other(strength);
    EXPECT_FALSE(other.Start("Pass", reinterpret_cast<const uint8_t*>(data.data())));
    EXPECT_FALSE(other.Start("", reinterpret_cast<const uint8_t*>(data.data())));
  }
}

// Answers every message box with OK and counts them.
class CountingServices : public IAppServices {
public:
  int32_t MessageDlg(const std::string&, MsgDlgType, const std::vector<MsgDlgBtn>&) override { return mrCancel; }
  int32_t MessageBox(const std::string&, const std::string&, uint32_t) override {
    ++boxes;
    return IDOK;
  }
  bool SelectDirectory(std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override { return false; }
  void SetCursor(Cursor) override {}
  Cursor GetCursor() override { return Cursor::Default; }
  void ProcessMessages() override {}
  void Terminate(int) override {}
  int boxes = 0;
};

class AesExtraction : public ::testing::Test {
protected:
  void SetUp() override {
    services_ = std::make_shared<CountingServices>();
    SetAppServices(services_);
  }
  void TearDown() override { SetAppServices(nullptr); }

  std::string Put(const std::string& name, ZipBuilder builder) {
    return root_.Put(name, builder.Build());
  }

  // A component extracting everything to C:\out, logging its per-entry outcomes.
  std::unique_ptr<TUnZipper> Zipper(const std::string& archive, const std::string& password) {
    testing::RemoveTree(root_.DriveC() + "/out");
    log_.clear();
    auto zip = std::make_unique<TUnZipper>(nullptr);
    zip->SetZipName(archive);
    zip->SetDestDir("C:\\out");
    zip->DoAll = true;
    zip->RecreateDirs = true;
    zip->OverwriteMode = TUZOverwriteMode::Always;
    zip->DoProcessMessages = false;
    zip->Password = password;
    zip->OnEndUnZip = [this](TComponent*, int32_t i, const std::string&) { log_.push_back("end " + std::to_string(i)); };
    zip->OnSkippingFile = [this](TComponent*, TSkipReason reason, const std::string&, int32_t i) {
      log_.push_back("skip " + std::to_string(i) + " " + std::to_string(reason));
    };
    zip->OnBadCRC = [this](TComponent*, int32_t, int32_t, int32_t i) { log_.push_back("crc " + std::to_string(i)); };
    zip->OnBadAuthCode = [this](TComponent*, int32_t i) { log_.push_back("auth " + std::to_string(i)); };
    return zip;
  }
  std::map<std::string, std::string> Out() const { return testing::HostTree(root_.DriveC() + "/out"); }

  testing::ArchiveRoot root_;
  const std::string archives_ = root_.Archives();
  std::shared_ptr<CountingServices> services_;
  std::vector<std::string> log_;
};

TEST_F(AesExtraction, AWrongPasswordTakesTheBadPasswordPathWithItsRetries) {
  if (std::system("7zz i >/dev/null 2>&1") != 0) GTEST_SKIP() << "7-Zip (7zz) is not installed";
  const std::string src = archives_ + "/src";
  fs::create_directory(src);
  const std::map<std::string, std::string> texts = {{"a.txt", testing::PseudoRandom(40000, 3, 5)},
                                                    {"b.txt", "short"}};
  for (const auto& [name, text] : texts) testing::WriteHostFile(src + "/" + name, text);
  ASSERT_EQ(std::system(("cd '" + src + "' && 7zz a -tzip -mm=Deflate -mem=AES256 -psecret ../aes.zip a.txt b.txt"
                         " >/dev/null 2>&1").c_str()),
            0);

  enum Handler { kNone, kGivesRight, kKeepsPassword };
  struct Case {
    const char* password;
    Handler handler;
    int calls;
    int32_t extracted;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"secret", kNone, 0, 2, {"end 0", "end 1"}},
      {"wrong", kNone, 0, 0, {"skip 0 0", "skip 1 0"}},
      {"wrong", kGivesRight, 1, 2, {"end 0", "end 1"}},  // the salt is read again after the retry
      {"wrong", kKeepsPassword, 2, 0, {"skip 0 0", "skip 1 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " handler " + std::to_string(c.handler));
    auto zip = Zipper("D:\\aes.zip", c.password);
    int calls = 0;
    if (c.handler != kNone) {
      zip->OnBadPassword = [&](TComponent*, int32_t, std::string& password) {
        ++calls;
        if (c.handler == kGivesRight) password = "secret";
      };
    }
    EXPECT_EQ(zip->UnZip(), c.extracted);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(log_, c.log);
    std::map<std::string, std::string> expected = {{"", ""}};
    if (c.extracted == 2)
      for (const auto& [name, text] : texts) expected[name] = text;
    std::map<std::string, std::string> out = Out();
    out[""] = "";
    EXPECT_EQ(out, expected);
  }
}

TEST_F(AesExtraction, TheCodeCoversAllTheDataAndAe1KeepsItsCrc) {
  const std::string text = "hello, aes";
  const std::string stream = DeflateStored(text);
  // Inflate's output leaves in 16000-byte pieces of its 32768-byte window; at a multiple of both
  // everything decoded is out.
  const std::string long_text = testing::PseudoRandom(32768 * 125, 9, 256);
  std::string failing_stream;
  for (size_t at = 0; at < long_text.size(); at += 65535)
    failing_stream += DeflateStored(long_text.substr(at, 65535), false);
  failing_stream += '\x07';
  struct Case {
    const char* what;
    ZipEntrySpec entry;
    std::vector<std::string> log;
    bool with_auth_handler = true;
  };
  auto damaged_code = AesEntry("t.txt", text, stream, 2, 8);
  damaged_code.data.back() ^= 1;
  auto damaged_data = AesEntry("t.txt", text, stream, 2, 8);
  damaged_data.data[20] ^= 1;
  auto wrong_crc = AesEntry("t.txt", text, stream, 1, 8);
  wrong_crc.crc = 0x12345678;
  auto short_sizes = AesEntry("t.txt", text, stream, 2, 8);
  short_sizes.packed_size = 11;  // less than salt, verifier and code
  const Case cases[] = {
      {"AE-2, stored", AesEntry("t.txt", text, text, 2, 0), {"end 0"}},
      // More than one input chunk after the end: the decoder never reads it, the code covers it.
      {"AE-2, data after the deflate stream's end",
       AesEntry("t.txt", text, stream + std::string(40000, 't'), 2, 8), {"end 0"}},
      {"AE-1 with its CRC, AES-128", AesEntry("t.txt", text, stream, 1, 8, 1), {"end 0"}},
      {"AES-192", AesEntry("t.txt", text, stream, 2, 8, 2), {"end 0"}},
      {"AE-1 with a wrong CRC", wrong_crc, {"crc 0"}},
      {"a damaged code", damaged_code, {"auth 0"}},
      {"damaged data", damaged_data, {"auth 0"}},
      {"a damaged code, no OnBadAuthCode handler", damaged_code, {"crc 0"}, false},
      {"sizes too small for the header and code", short_sizes, {"auth 0"}},
      // AE-2 has no CRC: a stream that fails after all of its bytes are out (stored blocks, then
      // a block of the reserved type 3) fails the entry although the code matches and the size
      // is reached.
      {"AE-2, a deflate stream that fails after the data", AesEntry("t.txt", long_text, failing_stream, 2, 8),
       {"crc 0"}},
      {"AE-2, unknown inner method", AesEntry("t.txt", text, text, 2, 98), {"crc 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder builder;
    builder.entries = {c.entry};
    auto zip = Zipper(Put("crafted.zip", builder), "secret");
    if (!c.with_auth_handler) zip->OnBadAuthCode = nullptr;
    const int32_t extracted = zip->UnZip();
    EXPECT_EQ(log_, c.log);
    const auto out = Out();
    if (c.log[0] == "end 0") {
      EXPECT_EQ(extracted, 1);
      EXPECT_EQ(out, (std::map<std::string, std::string>{{"t.txt", text}}));
    } else {
      EXPECT_EQ(extracted, 0);
      EXPECT_TRUE(out.empty()) << out.size() << " files left, the first " << out.begin()->first;
    }
  }
}

}  // namespace
}  // namespace corvina
