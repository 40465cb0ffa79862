// Small text helpers of the actions and widgets.
#pragma once

#include <cstring>
#include <new>

namespace kv::panels {

inline bool IsBlankText(const char* text) {
  for (; text && *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// An owned copy (null for null, or when memory runs out).
inline char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace kv::panels
