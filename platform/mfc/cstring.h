// CString: the framework's 8-bit string, holding UTF-8 text.
//
// A value type (copies are independent). Positions and lengths count bytes, as callers
// count the bytes of a code page; case operations (MakeUpper, CompareNoCase, ...) fold ASCII letters
// only and leave every other byte alone, so UTF-8 sequences are never split or changed.
// Positions out of range are clamped as described at each operation, never read past the end.
#pragma once

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/win/types.h"

class CString {
 public:
  CString() = default;
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString(LPCSTR text);  // null gives the empty string
  CString(LPCSTR text, int length);  // the first length bytes of text (it must hold that many)
  CString(char ch, int repeat = 1);
  CString(LPCWSTR text);  // UTF-16 converted to UTF-8; null gives the empty string
  explicit CString(std::string_view text) : s_(text) {}
  ~CString() = default;

  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(LPCSTR text);
  CString& operator=(char ch);

  int GetLength() const noexcept { return static_cast<int>(s_.size()); }
  BOOL IsEmpty() const noexcept { return s_.empty() ? TRUE : FALSE; }
  void Empty() noexcept { s_.clear(); }

  // '\0' for a position out of range; SetAt ignores one.
  char GetAt(int index) const noexcept;
  void SetAt(int index, char ch) noexcept;
  char operator[](int index) const noexcept { return GetAt(index); }

  operator LPCSTR() const noexcept { return s_.c_str(); }
  LPCSTR GetString() const noexcept { return s_.c_str(); }
  const std::string& str() const noexcept { return s_; }

  CString& operator+=(const CString& text);
  CString& operator+=(LPCSTR text);
  CString& operator+=(char ch);

  // strcmp/_stricmp order on bytes: < 0, 0, > 0.
  int Compare(LPCSTR text) const noexcept;
  int CompareNoCase(LPCSTR text) const noexcept;

  // Substrings; a negative start counts as 0, counts are clamped to what is there.
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;

  // The index of the first match at or after start, or -1.
  int Find(char ch, int start = 0) const noexcept;
  int Find(LPCSTR sub, int start = 0) const noexcept;
  int ReverseFind(char ch) const noexcept;
  int FindOneOf(LPCSTR chars) const noexcept;

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();

  // Without an argument white space (space, \t, \n, \v, \f, \r) is trimmed.
  CString& TrimLeft();
  CString& TrimLeft(char target);
  CString& TrimLeft(LPCSTR targets);
  CString& TrimRight();
  CString& TrimRight(char target);
  CString& TrimRight(LPCSTR targets);
  CString& Trim();

  // Each returns the number of replacements or removals.
  int Replace(char oldCh, char newCh);
  int Replace(LPCSTR oldText, LPCSTR newText);  // an empty or null oldText replaces nothing
  int Remove(char ch);
  // index is clamped to [0, length]; both return the new length.
  int Insert(int index, char ch);
  int Insert(int index, LPCSTR text);
  // Deletes up to count bytes at index; returns the new length.
  int Delete(int index, int count = 1);

  // A writable buffer of at least minLength bytes plus a terminator, holding the current text.
  // After writing, ReleaseBuffer sets the length: -1 up to the first NUL, else newLength.
  LPSTR GetBuffer(int minLength = 0);
  LPSTR GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // The text of string resource `id` (see strsource.h); FALSE, and unchanged, when there is none.
  BOOL LoadString(UINT id);
  void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(LPCSTR format, va_list args) __attribute__((format(printf, 2, 0)));
  void AppendFormat(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormatV(LPCSTR format, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  std::string s_;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCSTR b);
CString operator+(LPCSTR a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

bool operator==(const CString& a, const CString& b) noexcept;
bool operator==(const CString& a, LPCSTR b) noexcept;
std::strong_ordering operator<=>(const CString& a, const CString& b) noexcept;
std::strong_ordering operator<=>(const CString& a, LPCSTR b) noexcept;
