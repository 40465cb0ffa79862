#include "app/framework/crunchstring.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <string>

int g_nCrunchStrings = 0;

namespace {

locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l != static_cast<locale_t>(nullptr) ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

// The character at `pos` and its length in bytes; a byte that starts no valid sequence is a
// character of its own (-1), passed through unchanged.
char32_t Decode(const std::string& s, size_t pos, size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (b0 < 0x80) return b0;
  int extra = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, minimum = 0x10000;
  } else {
    return static_cast<char32_t>(-1);
  }
  if (pos + extra >= s.size()) return static_cast<char32_t>(-1);
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return static_cast<char32_t>(-1);
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return static_cast<char32_t>(-1);
  length = static_cast<size_t>(extra) + 1;
  return c;
}

void Encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

CCrunchString::CCrunchString(const char* text) : m_strSource(text != nullptr ? text : "") {
  ++g_nCrunchStrings;
  Crunch();
}

CCrunchString::~CCrunchString() { --g_nCrunchStrings; }

void CCrunchString::Crunch() {
  const std::string source = m_strSource.GetString();
  std::string out;
  out.reserve(source.size());
  bool afterBlank = true;  // the start of the text counts as following a blank
  bool previousBlank = false;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t length = 1;
    const char32_t c = Decode(source, pos, length);
    if (c == U' ') {
      if (previousBlank) out += ' ';
      previousBlank = true;
      afterBlank = true;
    } else {
      if (c == static_cast<char32_t>(-1)) {
        out.append(source, pos, length);
      } else if (afterBlank) {
        Encode(static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), Utf8Locale())), out);
      } else if (c > U'Z') {
        Encode(static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), Utf8Locale())), out);
      } else {
        Encode(c, out);
      }
      previousBlank = false;
      afterBlank = false;
    }
    pos += length;
  }
  m_strCrunched = out.c_str();
}
