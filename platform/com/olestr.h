// Conversions between the program's UTF-8 text and the object model's UTF-16 strings.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/unknown.h"

namespace kv {
// Invalid sequences become U+FFFD; never throws except std::bad_alloc.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The length of a null-terminated UTF-16 string.
std::size_t OleStrLen(LPCOLESTR s);
// A task-allocated (CoTaskMemAlloc), null-terminated UTF-16 copy of text; null when out of memory.
LPOLESTR TaskStrDupUtf8(std::string_view text);
}  // namespace kv
