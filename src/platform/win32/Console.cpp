#include "platform/Console.h"

#include <streambuf>

#include "platform/win32/WindowsApi.h"

#include <shellapi.h>

namespace corvina {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Collects UTF-8 text and hands it on at each line end and flush: as bytes to a pipe or a file, as
// UTF-16 characters to a console. A character split across two writes waits for its last byte.
class StandardBuffer : public std::streambuf {
public:
  explicit StandardBuffer(DWORD which) : which_(which) {}

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
    pending_.push_back(traits_type::to_char_type(c));
    if (c == '\n' || pending_.size() >= 4096) Send();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<size_t>(count));
    if (pending_.find('\n') != std::string::npos || pending_.size() >= 4096) Send();
    return count;
  }
  int sync() override {
    Send();
    return 0;
  }

private:
  // The length of the text less a UTF-8 sequence that its end cuts short.
  static size_t CompleteLength(const std::string& text) {
    size_t start = text.size();
    for (size_t back = 0; back < 4 && start > 0; ++back) {
      const unsigned char c = static_cast<unsigned char>(text[start - 1]);
      if ((c & 0xC0) != 0x80) {
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return back + 1 >= need ? text.size() : start - 1;
      }
      --start;
    }
    return text.size();
  }

  void Send() {
    if (pending_.empty()) return;
    HANDLE handle = GetStdHandle(which_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      pending_.clear();
      return;
    }
    if (IsConsole(handle)) {
      const size_t length = CompleteLength(pending_);
      const std::wstring wide = win32::WideFromUtf8(pending_.substr(0, length));
      DWORD written = 0;
      if (!wide.empty()) WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      pending_.erase(0, length);
      return;
    }
    size_t done = 0;
    while (done < pending_.size()) {
      DWORD written = 0;
      if (!WriteFile(handle, pending_.data() + done, static_cast<DWORD>(pending_.size() - done), &written, nullptr) ||
          written == 0)
        break;
      done += written;
    }
    pending_.clear();
  }

  DWORD which_;
  std::string pending_;
};

// A stream that flushes itself when the program ends.
class StandardStream : public std::ostream {
public:
  explicit StandardStream(DWORD which) : std::ostream(nullptr), buffer_(which) { rdbuf(&buffer_); }
  ~StandardStream() override { flush(); }

private:
  StandardBuffer buffer_;
};

}  // namespace

bool StandardInputIsInteractive() {
  const DWORD type = GetFileType(GetStdHandle(STD_INPUT_HANDLE));
  return type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK;
}

bool StandardErrorIsInteractive() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

std::ostream& StandardOutput() {
  static StandardStream stream(STD_OUTPUT_HANDLE);
  return stream;
}

std::ostream& StandardError() {
  static StandardStream stream(STD_ERROR_HANDLE);
  return stream;
}

// Through the streams above, which turn the text into characters for a console.
void WriteStandardOutput(std::string_view text) {
  StandardOutput().write(text.data(), static_cast<std::streamsize>(text.size()));
}
void FlushStandardOutput() { StandardOutput().flush(); }
void WriteStandardError(std::string_view text) {
  StandardError().write(text.data(), static_cast<std::streamsize>(text.size())).flush();
}

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace corvina
