#include "panels/dialogs/valuetext.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/properties/pitchstr.h"
#include "base/strres.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "panels/dialogs/messagebox.h"
#include "panels/library/panelstrings.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

struct TimeMaps {
  const CMeterMap* meter = nullptr;
  const CTempoMap* tempo = nullptr;
};

TimeMaps& Maps() {
  static TimeMaps maps;
  return maps;
}

int Canonical(int kind) {
  if (kind == kValTimeCurrent) return kValTime;
  if (kind == kValInt2) return kValInt;
  return kind;
}

// The leading decimal integer as C's conversion reads it, widened so that a number past 32 bits
// fails a range check instead of wrapping into it.
long long LeadingInteger(const char* text) {
  long long n = std::strtoll(text, nullptr, 10);
  if (n > INT_MAX) return static_cast<long long>(INT_MAX) + 1;
  if (n < INT_MIN) return static_cast<long long>(INT_MIN) - 1;
  return n;
}

// A whole number (optional sign, digits, trailing blanks) in *out; false for anything else.
bool StrictInteger(const char* begin, const char* end, long long* out) {
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  const char* p = begin;
  if (p < end && (*p == '-' || *p == '+')) ++p;
  if (p == end) return false;
  long long n = 0;
  for (const char* q = p; q < end; ++q) {
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    if (n < 100000) n = n * 10 + (*q - '0');
  }
  *out = *begin == '-' ? -n : n;
  return true;
}

// Up to two fraction digits; one digit counts as tens.
int Hundredths(const char* fraction) {
  int value = 0;
  int digits = 0;
  for (; digits < 2 && std::isdigit(static_cast<unsigned char>(fraction[digits])); ++digits)
    value = value * 10 + (fraction[digits] - '0');
  return digits == 1 ? value * 10 : value;
}

void Refuse(UINT id) { ShowPanelWarning(::GetActiveWindow(), id); }

int ParseSysx(const char* text, unsigned char* value, int capacity) {
  if (capacity > 255) capacity = 255;
  std::vector<unsigned char> bytes;
  for (const char* p = text; *p;) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    unsigned byte = 0;
    for (; *p && !std::isspace(static_cast<unsigned char>(*p)); ++p) {
      if (!std::isxdigit(static_cast<unsigned char>(*p))) {
        Refuse(kIdsSysxNotHex);
        return 0;
      }
      const int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
      byte = (byte * 16 + digit) & 0xFF;
    }
    bytes.push_back(static_cast<unsigned char>(byte));
  }
  if (!bytes.empty() && bytes.front() != 0xF0) bytes.insert(bytes.begin(), 0xF0);
  if (static_cast<int>(bytes.size()) > capacity) bytes.resize(capacity < 0 ? 0 : capacity);
  for (unsigned char b : bytes)
    if (b > 0x7F && b != 0xF0 && b != 0xF7) {
      Refuse(kIdsSysxDataTooBig);
      return 0;
    }
  if (!bytes.empty() && bytes.back() != 0xF7 && bytes.size() <= 254 && static_cast<int>(bytes.size()) < capacity)
    bytes.push_back(0xF7);
  if (!bytes.empty()) {
    int starts = 0;
    int ends = 0;
    for (unsigned char b : bytes) {
      starts += b == 0xF0;
      ends += b == 0xF7;
    }
    UINT why = 0;
    if (bytes.front() != 0xF0)
      why = kIdsSysxNoF0;
    else if (bytes.back() != 0xF7)
      why = kIdsSysxNoF7;
    else if (starts != 1 || ends != 1)
      why = kIdsSysxOneMessage;
    if (why) {
      Refuse(why);
      return 0;
    }
  }
  value[0] = static_cast<unsigned char>(bytes.size());
  std::memcpy(value + 1, bytes.data(), bytes.size());
  return 1;
}

int ParsePair(const char* text, std::int32_t* value, int arg1) {
  const char* begin = text;
  const char* end = text + std::strlen(text);
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  const char* separator = begin;
  while (separator < end && *separator != ':' && *separator != ' ') ++separator;
  long long first = 0;
  long long second = 0;
  if (!StrictInteger(begin, separator, &first)) return 0;
  if (separator == end) {
    if (arg1 == -1 && first == -1) {
      *value = -1;
      return 1;
    }
    if (first < 0 || first > 127) return 0;
    *value = static_cast<std::int32_t>(first);
    return 1;
  }
  if (!StrictInteger(separator + 1, end, &second)) return 0;
  if (arg1 == -1 && first == -1 && (second == 0 || second == -1)) {
    *value = -1;
    return 1;
  }
  if (first < 0 || first > 127 || second < 0 || second > 127) return 0;
  *value = static_cast<std::int32_t>(first * 128 + second);
  return 1;
}

long long Up(long long value, long long step, long long high) { return value > high - step ? high : value + step; }
long long Down(long long value, long long step, long long low) { return value > low + step ? value - step : low; }

TIME MbtTicks(int measure, int beat) {
  TIME t = 0;
  if (Maps().meter) Maps().meter->MBTToTicks(&t, measure, beat, 0);
  return t;
}

}  // namespace

void SetValueTimeMaps(const CMeterMap* meter, const CTempoMap* tempo) {
  Maps().meter = meter;
  Maps().tempo = tempo;
}

int FormatValue(const void* value, int kind, char* out, std::size_t size, int arg1) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  const auto i32 = [&] { return *static_cast<const std::int32_t*>(value); };
  const auto u16 = [&] { return static_cast<unsigned>(*static_cast<const std::uint16_t*>(value)); };
  switch (Canonical(kind)) {
    case kValText:
      std::snprintf(out, size, "%s", static_cast<const char*>(value));
      return 1;
    case kValInt:
    case kValLong:
    case kValOctaves:
    case kValHundreds:
      std::snprintf(out, size, "%d", i32());
      return 1;
    case kValTime:
      if (!Maps().meter) return 0;
      Maps().meter->FormatMBT(static_cast<TIME>(i32()), out, size, 0);
      return 1;
    case kValSmpte:
      if (!Maps().tempo) return 0;
      Maps().tempo->FormatSmpte(static_cast<TIME>(i32()), out, size);
      return 1;
    case kValNote: {
      CString text;
      GetPitchStr().PitchToString(i32() & 0xFF, arg1, text, (i32() >> 8) & 0xFF);
      std::snprintf(out, size, "%s", static_cast<const char*>(text));
      return 1;
    }
    case kValHex:
      std::snprintf(out, size, "%x", u16());
      return 1;
    case kValWord:
      std::snprintf(out, size, "%u", u16());
      return 1;
    case kValHundredths:
      std::snprintf(out, size, "%d.%02d", i32() / 100, i32() % 100);
      return 1;
    case kValFixed26:
      std::snprintf(out, size, "%d.%02d", (i32() & 192) / 64, ((i32() & 63) * 100 + 32) / 64);
      return 1;
    case kValDuration:
      if (u16() >= 960)
        std::snprintf(out, size, "%u:%03u", u16() / 960, u16() % 960);
      else
        std::snprintf(out, size, "%u", u16());
      return 1;
    case kValTimeOffset:
      if (i32() >= 960) {
        if (!Maps().meter) return 0;
        Maps().meter->FormatMBT(i32(), out, size, 0);
      } else if (i32() > 0) {
        std::snprintf(out, size, "+%d", i32());
      } else {
        std::snprintf(out, size, "%d", i32());
      }
      return 1;
    case kValMultiLine: {
      std::size_t n = 0;
      for (const char* p = static_cast<const char*>(value); *p && n + 1 < size; ++p)
        out[n++] = *p == '\n' ? static_cast<char>(0xB6) : *p;
      out[n] = '\0';
      return 1;
    }
    case kValSysx: {
      const auto* bytes = static_cast<const unsigned char*>(value);
      std::size_t n = 0;
      for (int k = 0; k < bytes[0]; ++k) {
        if (n + (k ? 3 : 2) >= size) break;
        n += std::snprintf(out + n, size - n, k ? " %02X" : "%02X", bytes[k + 1]);
      }
      return 1;
    }
    case kValPair14:
      if (i32() == -1)
        std::snprintf(out, size, "-1");
      else
        std::snprintf(out, size, "%d:%d", i32() / 128, i32() % 128);
      return 1;
    default:
      return 0;
  }
}

int ParseValue(const char* text, int kind, void* value, int arg1, int arg2) {
  if (text == nullptr || value == nullptr) return 0;
  auto* i32 = static_cast<std::int32_t*>(value);
  auto* u16 = static_cast<std::uint16_t*>(value);
  switch (Canonical(kind)) {
    case kValText:
    case kValMultiLine: {
      if (arg2 < 1) return 0;
      char* out = static_cast<char*>(value);
      int n = 0;
      for (; text[n] && n < arg2 - 1; ++n)
        out[n] = kind == kValMultiLine && static_cast<unsigned char>(text[n]) == 0xB6 ? '\n' : text[n];
      out[n] = '\0';
      return 1;
    }
    case kValInt:
    case kValOctaves:
    case kValHundreds: {
      const long long n = LeadingInteger(text);
      if (n < arg1 || n > arg2) return 0;
      *i32 = static_cast<std::int32_t>(n);
      return 1;
    }
    case kValLong: {
      long long n = std::strtoll(text, nullptr, 10);
      n = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : n;
      if (n == 0 && text[0] != '0') return 0;
      *i32 = static_cast<std::int32_t>(n);
      return 1;
    }
    case kValTime: {
      if (!Maps().meter) return 0;
      int m = 1, b = 1, t = 0;
      Maps().meter->ParseMBT(text, &m, &b, &t);
      TIME tick = 0;
      Maps().meter->MBTToTicks(&tick, m, b, t);
      *i32 = tick;
      return 1;
    }
    case kValSmpte: {
      if (!Maps().meter || !Maps().tempo) return 0;
      int m = 1, b = 1, t = 0;
      Maps().tempo->SmpteTextToMBT(text, &m, &b, &t);
      TIME tick = 0;
      Maps().meter->MBTToTicks(&tick, m, b, t);
      *i32 = tick;
      return 1;
    }
    case kValNote: {
      int spelling = 0;
      const int pitch = GetPitchStr().StringToPitch(text, false, arg1, &spelling);
      if (pitch < 0) return 0;
      *i32 = (spelling << 8) | pitch;
      return 1;
    }
    case kValHex: {
      *u16 = static_cast<std::uint16_t>(std::strtoul(text, nullptr, 16));
      return 1;
    }
    case kValWord: {
      const auto n = static_cast<std::uint16_t>(std::strtoll(text, nullptr, 10));
      if (n < static_cast<std::uint16_t>(arg1) || n > static_cast<std::uint16_t>(arg2)) return 0;
      *u16 = n;
      return 1;
    }
    case kValHundredths: {
      const char* dot = std::strchr(text, '.');
      const long long whole = LeadingInteger(text);
      const long long n = whole * 100 + (dot ? Hundredths(dot + 1) : 0);
      if (n < arg1 || n > arg2) return 0;
      *i32 = static_cast<std::int32_t>(n);
      return 1;
    }
    case kValFixed26: {
      int digit = 0;
      if (std::isdigit(static_cast<unsigned char>(text[0])))
        digit = text[0] - '0';
      else if (text[0] != '.')
        return 0;
      const char* dot = std::strchr(text, '.');
      const int n = (digit * 64) | ((dot ? Hundredths(dot + 1) : 0) * 64 + 50) / 100;
      if (n < arg1 || n > arg2) return 0;
      *i32 = n;
      return 1;
    }
    case kValDuration: {
      const char* sep = std::strpbrk(text, ":|. ");
      long long n = std::strtoll(text, nullptr, 10);
      if (sep) n = n * 960 + std::strtoll(sep + 1, nullptr, 10);
      *u16 = static_cast<std::uint16_t>(n);
      return 1;
    }
    case kValTimeOffset: {
      if (std::strpbrk(text, "+-")) {
        long long n = std::strtoll(text, nullptr, 10);
        *i32 = static_cast<std::int32_t>(n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : n);
        return 1;
      }
      return ParseValue(text, kValTime, value, arg1, arg2);
    }
    case kValSysx:
      return ParseSysx(text, static_cast<unsigned char*>(value), arg2);
    case kValPair14:
      return ParsePair(text, i32, arg1);
    default:
      return 0;
  }
}

int StepValue(char step, int kind, int arg1, int arg2, void* value) {
  if (step != '+' && step != '-' && step != ']' && step != '[') return 0;
  const bool up = step == '+' || step == ']';
  const bool big = step == ']' || step == '[';
  auto* i32 = static_cast<std::int32_t*>(value);
  auto* u16 = static_cast<std::uint16_t*>(value);
  const auto signedStep = [&](long long small, long long large) {
    const long long s = big ? large : small;
    *i32 = static_cast<std::int32_t>(up ? Up(*i32, s, arg2) : Down(*i32, s, arg1));
  };
  const auto wordStep = [&](long long small, long long large) {
    const long long s = big ? large : small;
    const long long low = static_cast<std::uint16_t>(arg1);
    const long long high = static_cast<std::uint16_t>(arg2);
    *u16 = static_cast<std::uint16_t>(up ? Up(*u16, s, high) : Down(*u16, s, low));
  };
  switch (Canonical(kind)) {
    case kValInt:
      signedStep(1, 10);
      return 1;
    case kValLong: {
      const std::int32_t v = *i32;
      if (step == '+' && v != INT_MAX) *i32 = v + 1;
      if (step == '-' && v != INT_MIN) *i32 = v - 1;
      if (step == ']' && v < 2147483637) *i32 = v + 10;
      if (step == '[' && v >= -2147483637) *i32 = v - 10;
      return 1;
    }
    case kValTime: {
      const std::uint32_t v = static_cast<std::uint32_t>(*i32);
      const std::uint32_t s = static_cast<std::uint32_t>(big ? arg2 : (arg1 ? arg1 : 1));
      if (big && arg2 == 0) {
        if (!Maps().meter) return 1;
        TIME t = static_cast<TIME>(v);
        if (up)
          Maps().meter->GetNextBeatTick(static_cast<TIME>(v), &t);
        else
          Maps().meter->GetPrevBeatTick(static_cast<TIME>(v), &t);
        *i32 = t;
      } else if (up) {
        if (static_cast<std::uint64_t>(v) + s <= 4294967294u) *i32 = static_cast<std::int32_t>(v + s);
      } else if (v >= s) {
        *i32 = static_cast<std::int32_t>(v - s);
      }
      return 1;
    }
    case kValSmpte: {
      const CTempoMap* tempo = Maps().tempo;
      if (!tempo) return 1;
      std::int32_t frames = tempo->TicksToFrames(*i32);
      if (!big) {
        if (up)
          ++frames;
        else if (frames > tempo->TicksToFrames(0))
          --frames;
        else
          return 1;
      } else {
        int h = 0, m = 0, s = 0, f = 0;
        tempo->FramesToHMSF(frames, &h, &m, &s, &f);
        if (up) {
          ++s;
        } else if (s > 0) {
          --s;
        } else if (m > 0) {
          --m;
          s = 59;
        } else if (h > 0) {
          --h;
          m = 59;
          s = 59;
        } else {
          return 1;
        }
        frames = tempo->HMSFToFrames(h, m, s, 0, 1);
      }
      *i32 = tempo->FramesToTicks(frames, 2);
      return 1;
    }
    case kValNote: {
      int note = *i32 & 0xFF;
      if (step == '+' && note < 127) ++note;
      if (step == '-' && note > 0) --note;
      if (step == ']' && note <= 115) note += 12;
      if (step == '[' && note >= 12) note -= 12;
      *i32 = note;
      return 1;
    }
    case kValOctaves:
      if (!big)
        signedStep(1, 1);
      else if (up && static_cast<long long>(*i32) + 12 <= arg2)
        *i32 += 12;
      else if (!up && static_cast<long long>(*i32) - 12 >= arg1)
        *i32 -= 12;
      return 1;
    case kValHundreds:
      signedStep(1, 100);
      return 1;
    case kValHex:
      wordStep(1, 16);
      return 1;
    case kValWord:
      wordStep(1, 10);
      return 1;
    case kValHundredths:
      signedStep(100, 1000);
      return 1;
    case kValFixed26:
      signedStep(1, 10);
      return 1;
    case kValDuration:
      if (!big)
        wordStep(1, 1);
      else
        *u16 = static_cast<std::uint16_t>(up ? (*u16 > 65535 - 240 ? 65535 : *u16 + 240) : (*u16 < 240 ? 0 : *u16 - 240));
      return 1;
    case kValTimeOffset: {
      const std::int32_t v = *i32;
      if (step == '+' && v < 16777215) *i32 = v + 1;
      if (step == '-' && v > -16777215) *i32 = v - 1;
      if (big && Maps().meter) {
        TIME t = v;
        if (up) {
          if (v + 10 < MbtTicks(1, 2))
            t = v + 10;
          else
            Maps().meter->GetNextBeatTick(v, &t);
        } else {
          if (v < MbtTicks(1, 3))
            t = v - 10;
          else
            Maps().meter->GetPrevBeatTick(v, &t);
        }
        *i32 = t;
      }
      return 1;
    }
    case kValPair14:
      signedStep(1, 128);
      return 1;
    default:
      return 0;
  }
}

int IsValueChar(char c, int kind) {
  kind = Canonical(kind);
  const auto uc = static_cast<unsigned char>(c);
  if (kind == kValText || kind == kValMultiLine) return 1;
  if (kind == kValSysx) return std::isxdigit(uc) || std::isspace(uc) ? 1 : 0;
  if (std::isdigit(uc)) return 1;
  const char lower = static_cast<char>(std::tolower(uc));
  const char* extra = "";
  switch (kind) {
    case kValInt:
    case kValLong:
    case kValOctaves:
      extra = "-+";
      break;
    case kValTime:
    case kValSmpte:
      extra = ": |.";
      break;
    case kValTimeOffset:
      extra = ": |.-+";
      break;
    case kValHex:
      extra = "abcdef";
      break;
    case kValHundredths:
      extra = "-+.";
      break;
    case kValNote:
      extra = "\"b #xabcdefg?";
      break;
    case kValHundreds:
    case kValWord:
    case kValFixed26:
    case kValDuration:
    case kValPair14:
      return 1;
    default:
      return 0;
  }
  return lower != '\0' && std::strchr(extra, lower) ? 1 : 0;
}

}  // namespace kv::panels
