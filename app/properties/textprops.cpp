#include "app/properties/textprops.h"

#include <cstring>
#include <string>
#include <typeinfo>

#include "app/framework/appsettings.h"

namespace {

// The line-break mark of a one-line lyric field.
constexpr const char* kBreakMark = "\xC2\xB6";

// Characters (code points) of UTF-8 text.
int CharCount(const char* text) {
  int n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if ((*p & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool ReadBstr(const VARIANT& value, HRESULT* error, std::string* out) {
  VARIANT v;
  if (!kv::props::ConvertVariant(value, VT_BSTR, &v, error)) return false;
  *out = kv::BstrToUtf8(v.bstrVal);
  VariantClear(&v);
  return true;
}

void SetBstr(VARIANT* out, const CString& text) {
  VariantClear(out);
  *out = kv::VariantFromUtf8(text.GetString());
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

// ---- CPropText ----

void CPropText::GetValue(VARIANT* out) const { SetBstr(out, m_text); }

bool CPropText::SetValue(const VARIANT& value, HRESULT* error) {
  std::string text;
  if (!ReadBstr(value, error, &text)) return false;
  m_text = text.c_str();
  return true;
}

bool CPropText::Parse(const char* text, CSeq*) {
  if (text == nullptr || CharCount(text) > m_maxLength) return false;
  m_text = text;
  return true;
}

// ---- CPropLyric ----

void CPropLyric::GetValue(VARIANT* out) const { SetBstr(out, m_text); }

bool CPropLyric::SetValue(const VARIANT& value, HRESULT* error) {
  std::string text;
  if (!ReadBstr(value, error, &text)) return false;
  m_text = text.c_str();
  return true;
}

void CPropLyric::Format(CString& out, CSeq*) const {
  const auto& s = kv::app::Settings();
  const bool mark = !s.IsJapanese() || (s.IsShiftJisCharset() && s.viewFontCharset == kv::app::kShiftJisCharset);
  if (mark) {
    out = ReplaceAll(m_text.GetString(), "\n", kBreakMark).c_str();
  } else {
    out = m_text;
  }
}

bool CPropLyric::Parse(const char* text, CSeq*) {
  if (text == nullptr || CharCount(text) > m_maxLength) return false;
  const auto& s = kv::app::Settings();
  std::string t = text;
  if (!s.IsJapanese()) {
    t = ReplaceAll(t, kBreakMark, "\n");
  } else if (!s.IsShiftJisCharset()) {
    // One walk: marks become line feeds and each space is dropped; the position then moves on,
    // so of two adjacent spaces the second stays.
    std::string walked;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t.compare(i, 2, kBreakMark) == 0) {
        walked += '\n';
        ++i;
      } else if (t[i] == ' ') {
        if (i + 1 < t.size()) walked += t[++i];
      } else {
        walked += t[i];
      }
    }
    t = walked;
  } else if (s.viewFontCharset == kv::app::kShiftJisCharset) {
    t = ReplaceAll(t, kBreakMark, "\n");
  }
  m_text = t.c_str();
  return true;
}

// ---- CPropHexText ----

CPropHexText::CPropHexText(int length, const BYTE* bytes) { SetData(bytes, length); }

bool CPropHexText::Assign(const CProperty& other) {
  if (typeid(other) != typeid(CPropHexText)) return false;
  *this = static_cast<const CPropHexText&>(other);
  return true;
}

void CPropHexText::SetData(const BYTE* bytes, int length) {
  if (length < 0) length = 0;
  if (length > kCapacity) length = kCapacity;
  m_length = length;
  if (bytes != nullptr) {
    std::memmove(m_data, bytes, static_cast<std::size_t>(length));
  } else {
    std::memset(m_data, 0, static_cast<std::size_t>(length));
  }
}

void CPropHexText::GetValue(VARIANT* out) const {
  CString text;
  Format(text, nullptr);
  SetBstr(out, text);
}

bool CPropHexText::SetValue(const VARIANT& value, HRESULT* error) {
  std::string text;
  if (!ReadBstr(value, error, &text)) return false;
  return Parse(text.c_str(), nullptr);
}

void CPropHexText::Format(CString& out, CSeq*) const {
  std::string text;
  char pair[4];
  for (int i = 0; i < m_length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", m_data[i]);
    if (i > 0) text += ' ';
    text += pair;
  }
  out = text.c_str();
}

bool CPropHexText::Parse(const char* text, CSeq*) {
  if (text == nullptr) return false;
  // The parse runs over the object's own fields; a failure puts the old bytes back.
  BYTE saved[kCapacity];
  std::memcpy(saved, m_data, sizeof saved);
  const std::int32_t savedLength = m_length;
  auto fail = [&] {
    std::memcpy(m_data, saved, sizeof saved);
    m_length = savedLength;
    return false;
  };
  ResetCounts();
  m_parsePos = 0;
  const char* p = text;
  while (m_parsePos < 255) {
    if (*p == '\0') break;
    m_data[m_parsePos] = 0;
    while (IsBlank(*p)) ++p;
    int digits = 0;
    while (*p != '\0' && !IsBlank(*p)) {
      const int d = HexDigit(*p);
      if (d < 0) return fail();
      m_data[m_parsePos] = static_cast<BYTE>(m_data[m_parsePos] * 16 + d);
      ++digits;
      ++p;
    }
    if (digits > 0) {
      if (!AcceptByte()) return fail();
      ++m_parsePos;
    }
  }
  if (!Validate()) return fail();
  m_length = m_parsePos;
  return true;
}

// ---- CPropSysx ----

bool CPropSysx::Assign(const CProperty& other) {
  if (typeid(other) != typeid(CPropSysx)) return false;
  *this = static_cast<const CPropSysx&>(other);
  return true;
}

void CPropSysx::ResetCounts() {
  m_f0Count = 0;
  m_f7Count = 0;
}

bool CPropSysx::AcceptByte() {
  if (m_parsePos == 0 && m_data[0] != 0xF0) {
    m_data[1] = m_data[0];
    m_data[0] = 0xF0;
    m_parsePos = 1;
  }
  const BYTE b = m_data[m_parsePos];
  if (b == 0xF0) {
    ++m_f0Count;
    return true;
  }
  if (b == 0xF7) {
    ++m_f7Count;
    return true;
  }
  return !(m_strict != 0 && b >= 0x80);
}

bool CPropSysx::Validate() {
  if (m_parsePos > 0 && m_data[m_parsePos - 1] != 0xF7 && m_parsePos < 255) {
    m_data[m_parsePos++] = 0xF7;
    ++m_f7Count;
  }
  if (m_parsePos == 0) return true;
  return m_data[0] == 0xF0 && m_data[m_parsePos - 1] == 0xF7 && m_f0Count <= 1 && m_f7Count <= 1;
}

// ---- CleanName ----

void CleanName(CString& text) {
  std::string s = text.GetString();
  const std::size_t first = s.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) {
    text.Empty();
    return;
  }
  const std::size_t last = s.find_last_not_of(" \t\r\n\v\f");
  s = s.substr(first, last - first + 1);
  for (char& c : s) {
    if (c == '=') c = '-';
    else if (c == ';') c = ',';
    else if (c == '"') c = '\'';
  }
  text = s.c_str();
}
