#include "platform/mfc/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/com/olestr.h"

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareBytes(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int r = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (r != 0) return Sign(r);
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string_view View(LPCSTR text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

std::size_t Clamp(int index, std::size_t size) {
  if (index < 0) return 0;
  return std::min(static_cast<std::size_t>(index), size);
}

void AppendV(std::string& out, LPCSTR format, va_list args) {
  if (format == nullptr) return;
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  out.append(big.data(), static_cast<std::size_t>(n));
}

}  // namespace

CString::CString(LPCSTR text) : s_(View(text)) {}

CString::CString(LPCSTR text, int length) {
  if (text != nullptr && length > 0) s_.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) s_.assign(static_cast<std::size_t>(repeat), ch);
}

CString::CString(LPCWSTR text) {
  if (text != nullptr) s_ = kv::Utf16ToUtf8(std::u16string_view(text, kv::OleStrLen(text)));
}

CString& CString::operator=(LPCSTR text) {
  s_.assign(View(text));
  return *this;
}

CString& CString::operator=(char ch) {
  s_.assign(1, ch);
  return *this;
}

char CString::GetAt(int index) const noexcept {
  return index >= 0 && static_cast<std::size_t>(index) < s_.size() ? s_[static_cast<std::size_t>(index)] : '\0';
}

void CString::SetAt(int index, char ch) noexcept {
  if (index >= 0 && static_cast<std::size_t>(index) < s_.size()) s_[static_cast<std::size_t>(index)] = ch;
}

CString& CString::operator+=(const CString& text) {
  s_ += text.s_;
  return *this;
}

CString& CString::operator+=(LPCSTR text) {
  s_ += View(text);
  return *this;
}

CString& CString::operator+=(char ch) {
  s_ += ch;
  return *this;
}

int CString::Compare(LPCSTR text) const noexcept { return CompareBytes(s_, View(text)); }

int CString::CompareNoCase(LPCSTR text) const noexcept {
  std::string_view other = View(text);
  std::size_t n = std::min(s_.size(), other.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto a = static_cast<unsigned char>(AsciiLower(s_[i]));
    auto b = static_cast<unsigned char>(AsciiLower(other[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return s_.size() < other.size() ? -1 : (s_.size() > other.size() ? 1 : 0);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  std::size_t start = Clamp(first, s_.size());
  std::size_t n = count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), s_.size() - start);
  return CString(std::string_view(s_).substr(start, n));
}

CString CString::Left(int count) const { return CString(std::string_view(s_).substr(0, Clamp(count, s_.size()))); }

CString CString::Right(int count) const {
  std::size_t n = Clamp(count, s_.size());
  return CString(std::string_view(s_).substr(s_.size() - n));
}

int CString::Find(char ch, int start) const noexcept {
  if (start < 0) start = 0;
  if (static_cast<std::size_t>(start) >= s_.size()) return -1;
  auto pos = s_.find(ch, static_cast<std::size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(LPCSTR sub, int start) const noexcept {
  if (sub == nullptr) return -1;
  if (start < 0) start = 0;
  if (static_cast<std::size_t>(start) > s_.size()) return -1;
  auto pos = s_.find(sub, static_cast<std::size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const noexcept {
  auto pos = s_.rfind(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(LPCSTR chars) const noexcept {
  if (chars == nullptr) return -1;
  auto pos = s_.find_first_of(chars);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = AsciiUpper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = AsciiLower(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
  return *this;
}

CString& CString::TrimLeft() {
  std::size_t i = 0;
  while (i < s_.size() && IsSpace(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimLeft(char target) {
  s_.erase(0, std::min(s_.find_first_not_of(target), s_.size()));
  return *this;
}

CString& CString::TrimLeft(LPCSTR targets) {
  if (targets != nullptr) s_.erase(0, std::min(s_.find_first_not_of(targets), s_.size()));
  return *this;
}

CString& CString::TrimRight() {
  std::size_t n = s_.size();
  while (n > 0 && IsSpace(s_[n - 1])) --n;
  s_.resize(n);
  return *this;
}

CString& CString::TrimRight(char target) {
  auto last = s_.find_last_not_of(target);
  s_.resize(last == std::string::npos ? 0 : last + 1);
  return *this;
}

CString& CString::TrimRight(LPCSTR targets) {
  if (targets == nullptr) return *this;
  auto last = s_.find_last_not_of(targets);
  s_.resize(last == std::string::npos ? 0 : last + 1);
  return *this;
}

CString& CString::Trim() {
  TrimRight();
  return TrimLeft();
}

int CString::Replace(char oldCh, char newCh) {
  int count = 0;
  for (char& c : s_) {
    if (c == oldCh) {
      c = newCh;
      ++count;
    }
  }
  return count;
}

int CString::Replace(LPCSTR oldText, LPCSTR newText) {
  std::string_view from = View(oldText);
  std::string_view to = View(newText);
  if (from.empty()) return 0;
  int count = 0;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t hit = s_.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s_, pos, hit - pos);
    out += to;
    pos = hit + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(s_, pos);
  s_ = std::move(out);
  return count;
}

int CString::Remove(char ch) {
  auto end = std::remove(s_.begin(), s_.end(), ch);
  int count = static_cast<int>(s_.end() - end);
  s_.erase(end, s_.end());
  return count;
}

int CString::Insert(int index, char ch) {
  s_.insert(Clamp(index, s_.size()), 1, ch);
  return GetLength();
}

int CString::Insert(int index, LPCSTR text) {
  s_.insert(Clamp(index, s_.size()), View(text));
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (count > 0 && index >= 0 && static_cast<std::size_t>(index) < s_.size())
    s_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  return GetLength();
}

LPSTR CString::GetBuffer(int minLength) {
  if (minLength > 0 && static_cast<std::size_t>(minLength) > s_.size()) s_.resize(static_cast<std::size_t>(minLength));
  return s_.data();
}

LPSTR CString::GetBufferSetLength(int length) {
  s_.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return s_.data();
}

void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    s_.resize(std::strlen(s_.c_str()));  // the buffer's own terminator bounds the scan
  } else {
    s_.resize(std::min(static_cast<std::size_t>(newLength), s_.size()));
  }
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(LPCSTR format, va_list args) {
  std::string out;
  AppendV(out, format, args);
  s_ = std::move(out);
}

void CString::AppendFormat(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void CString::AppendFormatV(LPCSTR format, va_list args) { AppendV(s_, format, args); }

namespace {
// Every operator+ is a copy of the left side with the right one appended.
template <class A, class B>
CString Concat(const A& a, const B& b) {
  CString r(a);
  r += b;
  return r;
}
}  // namespace

CString operator+(const CString& a, const CString& b) { return Concat(a, b); }
CString operator+(const CString& a, LPCSTR b) { return Concat(a, b); }
CString operator+(LPCSTR a, const CString& b) { return Concat(a, b); }
CString operator+(const CString& a, char b) { return Concat(a, b); }
CString operator+(char a, const CString& b) { return Concat(a, b); }

bool operator==(const CString& a, const CString& b) noexcept { return a.str() == b.str(); }
bool operator==(const CString& a, LPCSTR b) noexcept { return a.Compare(b) == 0; }
std::strong_ordering operator<=>(const CString& a, const CString& b) noexcept { return a.Compare(b) <=> 0; }
std::strong_ordering operator<=>(const CString& a, LPCSTR b) noexcept { return a.Compare(b) <=> 0; }
