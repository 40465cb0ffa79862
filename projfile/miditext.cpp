#include <iconv.h>

#include <cstring>

#include "projfile/midifile.h"

namespace {

// One conversion descriptor per direction for the process; the reader and writer run on one
// thread.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts what it can; an input sequence the target cannot hold becomes "?" and is stepped
  // over by `step` bytes (at least one).
  std::string Run(const char* bytes, size_t length, size_t (*step)(const char*, size_t)) const {
    std::string out;
    if (m_cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes, length);
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes);
    size_t left = length;
    char buffer[512];
    while (left > 0) {
      char* to = buffer;
      size_t room = sizeof buffer;
      const size_t result = iconv(m_cd, &in, &left, &to, &room);
      out.append(buffer, static_cast<size_t>(to - buffer));
      if (result == static_cast<size_t>(-1) && errno != E2BIG) {
        out.push_back('?');
        const size_t skip = std::max<size_t>(1, std::min(left, step(in, left)));
        in += skip;
        left -= skip;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t m_cd;
};

size_t OneByte(const char*, size_t) { return 1; }

size_t Utf8Step(const char* text, size_t left) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t n = 1;
  if (lead >= 0xF0) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = 3;
  } else if (lead >= 0xC0) {
    n = 2;
  }
  // A broken sequence is stepped over up to its first byte that is no continuation byte.
  size_t i = 1;
  while (i < n && i < left && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

std::string MidiTextToUtf8(const char* bytes, size_t length, bool oem) {
  static const Converter ansi("UTF-8", "WINDOWS-1252");
  static const Converter dos("UTF-8", "CP437");
  return (oem ? dos : ansi).Run(bytes, length, OneByte);
}

std::string Utf8ToMidiText(const std::string& text) {
  static const Converter ansi("WINDOWS-1252", "UTF-8");
  return ansi.Run(text.data(), text.size(), Utf8Step);
}

void CMidiText::NormalizeLineBreaks() {
  std::string out;
  out.reserve(m_text.size() + 8);
  for (size_t i = 0; i < m_text.size(); ++i) {
    const char c = m_text[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < m_text.size() && (m_text[i + 1] == '\r' || m_text[i + 1] == '\n') && m_text[i + 1] != c) ++i;
    out += "\r\n";
  }
  m_text.swap(out);
}
