#include "app/framework/crunchstring.h"

#include <locale.h>
#include <wctype.h>

#include <climits>
#include <cwchar>
#include <cwctype>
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

// Switches the calling thread to the UTF-8 character rules for its lifetime.
class Utf8Scope {
 public:
  Utf8Scope() : previous_(::uselocale(Utf8Locale())) {}
  ~Utf8Scope() { ::uselocale(previous_); }
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  locale_t previous_;
};

void Append(wchar_t c, std::string& out) {
  char buffer[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(buffer, c, &state);
  if (n != static_cast<size_t>(-1)) out.append(buffer, n);
}

}  // namespace

CCrunchString::CCrunchString(const char* text) : m_strSource(text != nullptr ? text : "") {
  ++g_nCrunchStrings;
  Crunch();
}

CCrunchString::~CCrunchString() { --g_nCrunchStrings; }

void CCrunchString::Crunch() {
  const Utf8Scope utf8;
  const std::string source = m_strSource.GetString();
  std::string out;
  out.reserve(source.size());
  bool afterBlank = true;  // the start of the text counts as following a blank
  bool previousBlank = false;
  size_t pos = 0;
  while (pos < source.size()) {
    wchar_t c = 0;
    std::mbstate_t state{};
    size_t length = std::mbrtowc(&c, source.data() + pos, source.size() - pos, &state);
    const bool valid = length != static_cast<size_t>(-1) && length != static_cast<size_t>(-2) && length != 0;
    if (!valid) length = 1;
    if (valid && c == L' ') {
      if (previousBlank) out += ' ';
      previousBlank = true;
      afterBlank = true;
    } else {
      if (!valid) {
        out.append(source, pos, length);  // a byte that starts no character passes unchanged
      } else if (afterBlank) {
        Append(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))), out);
      } else if (c > L'Z') {
        Append(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))), out);
      } else {
        Append(c, out);
      }
      previousBlank = false;
      afterBlank = false;
    }
    pos += length;
  }
  m_strCrunched = out.c_str();
}
