// Texts between the program and Qt: the program holds code page 1251 bytes, Qt holds UTF-16.
#pragma once

#include <QString>
#include <string>

#include "platform/CodePage.h"

namespace corvina::qt {

inline QString ToQString(const std::string& ansi) {
  const std::u16string utf16 = AnsiToUtf16(ansi);
  return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size()));
}

inline std::string FromQString(const QString& text) {
  return Utf16ToAnsi(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

}  // namespace corvina::qt
