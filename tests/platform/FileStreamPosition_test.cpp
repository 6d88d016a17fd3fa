// The file stream answers "where am I" from the position its own reads, writes and seeks left,
// without asking the file. These tests hold it to the file's real position after every kind of
// step: reads (also at and past the end), writes that grow the file, seeks from each origin (also
// a failed one), a size change, and a move of the file's position through the open handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "support/WineRoot.h"

namespace corvina {
namespace {

using testing::WineRoot;
using testing::WriteHostFile;

struct Step {
  const char* what;
  enum Kind { Read, Write, Seek, SetSize, MoveThroughHandle } kind;
  int64_t amount;
  uint16_t origin = soFromBeginning;
};

TEST(FileStreamPosition, PositionAlwaysMatchesTheFile) {
  WineRoot root;
  WriteHostFile(root.DriveC() + "/data.bin", std::string(100, 'a'));
  const Step steps[] = {
      {"read 10", Step::Read, 10},
      {"read 0", Step::Read, 0},
      {"read past the end", Step::Read, 500},
      {"read at the end", Step::Read, 5},
      {"seek to 20", Step::Seek, 20, soFromBeginning},
      {"seek 7 on", Step::Seek, 7, soFromCurrent},
      {"seek 3 back", Step::Seek, -3, soFromCurrent},
      {"write 50 (grows the file)", Step::Write, 50},
      {"seek 10 before the end", Step::Seek, -10, soFromEnd},
      {"failed seek before the start", Step::Seek, -1000, soFromCurrent},
      {"read 4", Step::Read, 4},
      {"seek past the end", Step::Seek, 300, soFromBeginning},
      {"write 1 after a gap", Step::Write, 1},
      {"shrink to 40", Step::SetSize, 40},
      {"read after the shrink", Step::Read, 8},
      {"move through the handle", Step::MoveThroughHandle, 33},
      {"read 2 after the handle moved", Step::Read, 2},
  };
  TFileStream stream("C:\\data.bin", fmOpenReadWrite);
  // Asking through this reference leaves the file where it is and does not tell the stream anything.
  FileHandle& file = stream.Handle();
  EXPECT_EQ(stream.Position(), 0);
  std::vector<uint8_t> buffer(1000, 'b');
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Read: stream.Read(buffer.data(), static_cast<int32_t>(step.amount)); break;
      case Step::Write: stream.Write(buffer.data(), static_cast<int32_t>(step.amount)); break;
      case Step::Seek: stream.Seek64(step.amount, step.origin); break;
      case Step::SetSize: stream.SetSize(step.amount); break;
      case Step::MoveThroughHandle: stream.Handle().Seek(step.amount, 0); break;
    }
    const int64_t real = file.Seek(0, 1);  // the system's answer
    EXPECT_EQ(stream.Position(), real) << step.what;
  }
}

}  // namespace
}  // namespace corvina
