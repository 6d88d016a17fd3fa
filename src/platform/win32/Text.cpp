/*
 * Converts text between code page 1251, UTF-8 and UTF-16 through MultiByteToWideChar and
 * WideCharToMultiByte, and turns system error codes into text. Each conversion makes two calls:
 * the first measures the result, the second fills it.
 */
#include "platform/win32/WindowsApi.h"

namespace corvina::win32 {

namespace {

// A fixed code page rather than CP_ACP, so the results do not depend on the machine's settings.
constexpr UINT kAnsiCodePage = 1251;

std::wstring ToWide(UINT code_page, const std::string& text) {
  if (text.empty()) return std::wstring();
  // A conversion failure gives length 0, which turns into an empty string.
  const int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0)
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string FromWide(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length =
      WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length), '\0');
  if (length > 0)
    WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                        nullptr);
  return text;
}

}  // namespace

std::wstring Wide(const std::string& ansi) { return ToWide(kAnsiCodePage, ansi); }
std::string Narrow(const std::wstring& wide) { return FromWide(kAnsiCodePage, wide); }
std::wstring WideFromUtf8(const std::string& utf8) { return ToWide(CP_UTF8, utf8); }
std::string Utf8FromWide(const std::wstring& wide) { return FromWide(CP_UTF8, wide); }

// The system allocates the buffer, so it is freed with LocalFree. Trailing CR, LF and spaces are
// trimmed. Only when no text remains does it fall back, for example error 2 becoming "System error
// 2".
std::string ErrorMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "System error " + std::to_string(error);
  return Narrow(text);
}

}  // namespace corvina::win32
