#include "app/properties/timeprops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/framework/appsettings.h"
#include "base/growbuf.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/smpte.h"
#include "core/tempomap.h"
#include "core/timeserver.h"

using namespace kv::props;

namespace {

// What a time kind needs of the sequence; false without a sequence or time server.
struct SeqTime {
  ITimeServer* server = nullptr;
  CMeterMap* meters = nullptr;
  CTempoMap* tempo = nullptr;
  int timebase = 0;
};

bool GetSeqTime(CSeq* seq, SeqTime* out) {
  if (seq == nullptr) return false;
  ITimeServer* server = seq->GetTimeServer();
  if (server == nullptr || server->GetMeterMap() == nullptr || server->GetTempoMap() == nullptr) return false;
  out->server = server;
  out->meters = server->GetMeterMap();
  out->tempo = server->GetTempoMap();
  out->timebase = server->GetTimebase();
  return true;
}

TIME ToTick(LONGLONG v) { return kv::ClampToInt32(v); }

CString FormatMBTText(const CMeterMap* meters, TIME tick) {
  char text[64];
  meters->FormatMBT(tick, text, sizeof text, 1);
  return CString(text);
}

// Unlimited, so that a time past the 32-bit ticks is refused by the range, not cut to its end.
LONGLONG ParseMBTText(const CMeterMap* meters, const char* text) {
  int m = 1;
  int b = 1;
  int t = 0;
  meters->ParseMBT(text, &m, &b, &t);
  return meters->MBTToTicksWide(m, b, t);
}

// ']' and '[' of lengths and offsets: ten project ticks while below one (or two) beats, else the
// next or previous beat start.
LONGLONG BeatBracket(LONGLONG value, char key, const SeqTime& st, LONGLONG step) {
  if (key == ']') {
    TIME oneBeat = 0;
    st.meters->MBTToTicks(&oneBeat, 1, 2, 0);
    if (value + 10 * step < oneBeat) return value + 10 * step;
    TIME next = 0;
    st.meters->GetNextBeatTick(ToTick(value), &next);
    return next;
  }
  TIME twoBeats = 0;
  st.meters->MBTToTicks(&twoBeats, 1, 3, 0);
  if (value < twoBeats) return value - 10 * step;
  TIME previous = 0;
  st.meters->GetPrevBeatTick(ToTick(value), &previous);
  return previous;
}

bool IsDropFrame(const CTempoMap* tempo) { return tempo->GetSmpteFormat() == kSmpte2997Drop; }

LONGLONG TicksToSamples(const SeqTime& st, TIME tick) { return st.tempo->TicksToSamples(tick, 0); }

TIME SamplesToTicks(const SeqTime& st, LONGLONG samples) {
  TIME tick = 0;
  st.tempo->SamplesToTicks(&tick, samples, 0);
  return tick;
}

bool ReadLongVariant(const VARIANT& value, HRESULT* error, LONG* out) {
  VARIANT v;
  if (!ConvertVariant(value, VT_I4, &v, error)) return false;
  *out = v.lVal;
  return true;
}

}  // namespace

// ---- CPropDur ----

void CPropDur::GetValue(VARIANT* out) const { PutLong(out, m_value); }

bool CPropDur::SetValue(const VARIANT& value, HRESULT* error) {
  return SetWhole(value, error, 0, INT32_MAX, &m_value);
}

void CPropDur::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  const std::int32_t beats = m_value / 960;
  if (beats > 0) {
    const std::int32_t rest = MulDivTrunc(m_value % 960, st.timebase, 960);
    out.Format("%u:%03u", static_cast<unsigned>(beats), static_cast<unsigned>(rest));
  } else {
    out.Format("%u", static_cast<unsigned>(MulDivTrunc(m_value, st.timebase, 960)));
  }
}

bool CPropDur::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st) || st.timebase <= 0) return false;
  const char* separator = std::strpbrk(text, ":|. ");
  long long ticks;
  if (separator != nullptr) {
    long long beats = 0;
    long long projectTicks = 0;
    const std::string before(text, separator);
    const bool readBeats = ReadLong(before.c_str(), &beats);
    const bool readTicks = ReadLong(separator + 1, &projectTicks);
    if (!readBeats && !readTicks) return false;
    if (beats > INT32_MAX || beats < INT32_MIN || projectTicks > INT32_MAX || projectTicks < INT32_MIN) return false;
    ticks = beats * 960 + projectTicks * 960 / st.timebase;
  } else {
    long long number = 0;
    if (!ReadLong(text, &number) || number < 0 || number > INT32_MAX) return false;
    ticks = number * 960 / st.timebase;
  }
  if (ticks < 0 || ticks > INT32_MAX) return false;
  m_value = static_cast<std::int32_t>(ticks);
  return true;
}

void CPropDur::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (GetSeqTime(seq, &st)) {
    if (st.timebase <= 0) return;
    const LONGLONG step = 960 / st.timebase;
    LONGLONG v = m_value;
    switch (key) {
      case '+': v += step; break;
      case '-': v -= step; break;
      case ']': case '[': v = BeatBracket(v, key, st, step); break;
      default: break;
    }
    m_value = kv::ClampToInt32(v);
  }
  if (m_value < 0) m_value = 0;
}

// ---- CPropMBT ----

void CPropMBT::GetValue(VARIANT* out) const { PutLong(out, ToTick(RoundToTicks(m_value))); }

bool CPropMBT::SetValue(const VARIANT& value, HRESULT* error) {
  LONG ticks = 0;
  if (!ReadLongVariant(value, error, &ticks)) return false;
  const LONGLONG u = LONGLONG{ticks} << 16;
  if (u < m_min || u > m_max) return false;
  m_value = u;
  return true;
}

void CPropMBT::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) {
    out.Empty();
    return;
  }
  out = FormatMBTText(st.meters, ToTick(RoundToTicks(m_value)));
}

bool CPropMBT::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st)) return false;
  const LONGLONG ticks = ParseMBTText(st.meters, text);
  if (ticks < INT32_MIN || ticks > INT32_MAX) return false;
  const LONGLONG u = ticks << 16;
  if (u < m_min || u > m_max) return false;
  m_value = u;
  return true;
}

void CPropMBT::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (!GetSeqTime(seq, &st) || st.timebase <= 0) return;
  const TIME rounded = ToTick(RoundToTicks(m_value));
  TIME beat = 0;
  switch (key) {
    case '[':
      st.meters->GetPrevBeatTick(rounded, &beat);
      m_value = std::max(LONGLONG{beat} << 16, m_min);
      break;
    case ']':
      st.meters->GetNextBeatTick(rounded, &beat);
      m_value = std::min(LONGLONG{beat} << 16, m_max);
      break;
    case '+':
    case '-': {
      const LONGLONG step = 960LL * 65536 / st.timebase;
      m_value = StepRule(m_value, m_min, m_max, key, step, step);
      break;
    }
    default: break;
  }
}

void CPropMBT::FormatRaw(CString& out, CSeq*) const { out.Format("%d", ToTick(RoundToTicks(m_value))); }

// ---- CPropHMSF ----

void CPropHMSF::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) {
    out.Empty();
    return;
  }
  char text[64];
  st.tempo->FormatSmpte(m_value, text, sizeof text);
  out = text;
}

bool CPropHMSF::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st)) return false;
  int m = 1;
  int b = 1;
  int t = 0;
  st.tempo->SmpteTextToMBT(text, &m, &b, &t);
  TIME tick = 0;
  st.meters->MBTToTicks(&tick, m, b, t);
  if (tick < m_min || tick > m_max) return false;
  m_value = tick;
  return true;
}

void CPropHMSF::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  CTempoMap* tempo = st.tempo;
  const std::int32_t frame = tempo->TicksToFrames(m_value);
  switch (key) {
    case '+': {
      const TIME t = tempo->FramesToTicks(frame + 1, 2);
      m_value = t <= m_max ? t : m_max;
      break;
    }
    case '-': {
      if (frame <= tempo->GetSmpteOffset()) break;
      m_value = std::max(tempo->FramesToTicks(frame - 1, 2), m_min);
      break;
    }
    case ']': {
      int h = 0, m = 0, s = 0, f = 0;
      tempo->FramesToHMSF(frame, &h, &m, &s, &f);
      const TIME t = tempo->FramesToTicks(tempo->HMSFToFrames(h, m, s + 1, 0, 1), 1);
      m_value = std::min(t, m_max);
      break;
    }
    case '[': {
      int h = 0, m = 0, s = 0, f = 0;
      tempo->FramesToHMSF(frame, &h, &m, &s, &f);
      TIME t = 0;
      if (s >= 1) {
        t = tempo->FramesToTicks(tempo->HMSFToFrames(h, m, s - 1, 0, 1), 1);
      } else if (m >= 1) {
        t = tempo->FramesToTicks(tempo->HMSFToFrames(h, m - 1, 59, 0, 1), 1);
      } else if (h >= 1) {
        t = tempo->FramesToTicks(tempo->HMSFToFrames(h - 1, 59, 59, 0, 1), 1);
      }
      m_value = std::max(t, m_min);
      break;
    }
    default: break;
  }
}

void CPropHMSF::FormatRaw(CString& out, CSeq*) const { out.Format("%d", m_value); }

// ---- CPropTime ----

void CPropTime::Format(CString& out, CSeq* seq) const {
  if (kv::app::Settings().displayTimeMBT) {
    CPropMBT(LONGLONG{m_value} << 16, LONGLONG{kMinTick} << 16, LONGLONG{kMaxTick} << 16).Format(out, seq);
  } else {
    CPropHMSF(m_value, 0, kMaxTick).Format(out, seq);
  }
}

bool CPropTime::Parse(const char* text, CSeq* seq) {
  if (kv::app::Settings().displayTimeMBT) {
    CPropMBT p(&m_value, &m_min, &m_max);
    if (!p.Parse(text, seq)) return false;
    m_value = ToTick(RoundToTicks(p.m_value));
    return true;
  }
  CPropHMSF p(m_value, m_min, m_max);
  if (!p.Parse(text, seq)) return false;
  m_value = p.m_value;
  return true;
}

void CPropTime::Nudge(char key, CSeq* seq) {
  if (kv::app::Settings().displayTimeMBT) {
    CPropMBT p(&m_value, &m_min, &m_max);
    p.Nudge(key, seq);
    m_value = ToTick(RoundToTicks(p.m_value));
  } else {
    CPropHMSF p(m_value, m_min, m_max);
    p.Nudge(key, seq);
    m_value = p.m_value;
  }
}

void CPropTime::FormatRaw(CString& out, CSeq*) const { out.Format("%d", m_value); }

// ---- CPropFrames ----

bool CPropFrames::GetRange(std::unique_ptr<CProperty>* minimum, std::unique_ptr<CProperty>* maximum) const {
  *minimum = std::make_unique<CPropFrames>(m_min, 0, INT32_MAX);
  *maximum = std::make_unique<CPropFrames>(m_max, 0, INT32_MAX);
  return true;
}

void CPropFrames::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  int h = 0, m = 0, s = 0, f = 0;
  st.tempo->FramesToHMSF(m_value, &h, &m, &s, &f);
  out.Format("%02u:%02u:%02u:%02u", static_cast<unsigned>(h), static_cast<unsigned>(m), static_cast<unsigned>(s),
             static_cast<unsigned>(f));
}

bool CPropFrames::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st)) return false;
  int h = 0, m = 0, s = 0, f = 0;
  st.tempo->ParseHMSF(text, &h, &m, &s, &f);
  const std::int32_t frames = st.tempo->HMSFToFrames(h, m, s, f, 0);
  if (frames < m_min || frames > m_max) return false;
  m_value = frames;
  return true;
}

void CPropFrames::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  int h = 0, m = 0, s = 0, f = 0;
  st.tempo->FramesToHMSF(m_value, &h, &m, &s, &f);
  switch (key) {
    case '+': if (m_value < m_max) ++m_value; break;
    case '-': if (m_value > m_min) --m_value; break;
    case ']': m_value = std::min(st.tempo->HMSFToFrames(h, m, s + 1, f, 0), m_max); break;
    case '[': {
      if (s >= 1) {
        --s;
      } else if (m >= 1) {
        --m;
      } else if (h > 0) {
        --h;
      } else {
        break;
      }
      m_value = std::max(st.tempo->HMSFToFrames(h, m, s, f, 0), m_min);
      break;
    }
    default: break;
  }
}

// ---- CPropTimeOfs ----

void CPropTimeOfs::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  if (m_value > 960) {
    out = FormatMBTText(st.meters, m_value);
  } else if (m_value > 0) {
    out.Format("+%d", MulDivTrunc(m_value, st.timebase, 960));
  } else {
    out.Format("%d", MulDivTrunc(m_value, st.timebase, 960));
  }
}

bool CPropTimeOfs::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st) || st.timebase <= 0) return false;
  long long ticks;
  if (std::strpbrk(text, "-+") == nullptr) {
    ticks = ParseMBTText(st.meters, text);
  } else {
    long long number = 0;
    if (!ReadLong(text, &number) || number > INT32_MAX || number < INT32_MIN) return false;
    ticks = number * 960 / st.timebase;
  }
  if (ticks < m_min || ticks > m_max) return false;
  m_value = static_cast<std::int32_t>(ticks);
  return true;
}

void CPropTimeOfs::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (!GetSeqTime(seq, &st) || st.timebase <= 0) return;
  const LONGLONG step = 960 / st.timebase;
  LONGLONG v = m_value;
  switch (key) {
    case '+': if (v < m_max) v += step; break;
    case '-': if (v > m_min) v -= step; break;
    case ']':
    case '[':
      v = std::clamp<LONGLONG>(BeatBracket(v, key, st, step), m_min, m_max);
      break;
    default: break;
  }
  m_value = kv::ClampToInt32(v);
}

// ---- CPropSamples ----

void CPropSamples::GetValue(VARIANT* out) const {
  PutDouble(out, static_cast<double>(m_value));
}

bool CPropSamples::SetValue(const VARIANT& value, HRESULT* error) {
  VARIANT v;
  if (!ConvertVariant(value, VT_R8, &v, error)) return false;
  if (!(v.dblVal >= static_cast<double>(m_min) && v.dblVal <= static_cast<double>(m_max))) return false;
  m_value = kv::RoundHalfAwayToInt64(v.dblVal);
  return true;
}

void CPropSamples::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  switch (m_mode) {
    case kSmpte: {
      const std::int32_t frames = st.tempo->SamplesToFrames(m_value) + st.tempo->GetSmpteOffset();
      int h = 0, m = 0, s = 0, f = 0;
      st.tempo->FramesToHMSF(frames, &h, &m, &s, &f);
      out.Format(IsDropFrame(st.tempo) ? "%02d:%02d:%02d;%02d" : "%02d:%02d:%02d:%02d", h, m, s, f);
      break;
    }
    case kSampleCount: out.Format("%lld", static_cast<long long>(m_value)); break;
    case kMBT: out = FormatMBTText(st.meters, SamplesToTicks(st, m_value)); break;
    default: out.Empty(); break;
  }
}

bool CPropSamples::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st)) return false;
  switch (m_mode) {
    case kSmpte: {
      std::string copy(text);
      std::replace(copy.begin(), copy.end(), ';', ':');
      CPropHMSF p(0, 0, kMaxTick);
      if (!p.Parse(copy.c_str(), seq)) return false;
      LONGLONG samples = TicksToSamples(st, p.m_value);
      // The position passes through whole ticks; when the tick before the frame's start was
      // taken, the next tick keeps the text on the frame that was typed.
      int h = 0, m = 0, s = 0, f = 0;
      st.tempo->ParseHMSF(copy.c_str(), &h, &m, &s, &f);
      const std::int32_t typed = st.tempo->HMSFToFrames(h, m, s, f, 1);
      if (st.tempo->SamplesToFrames(samples) + st.tempo->GetSmpteOffset() < typed && p.m_value < kMaxTick) {
        samples = TicksToSamples(st, p.m_value + 1);
      }
      if (samples < m_min || samples > m_max) return false;
      m_value = samples;
      return true;
    }
    case kSampleCount: {
      long long v = 0;
      if (!ReadLong(text, &v)) return false;
      m_value = v;
      return true;
    }
    case kMBT: {
      CPropMBT p(0, LONGLONG{kMinTick} << 16, LONGLONG{kMaxTick} << 16);
      if (!p.Parse(text, seq)) return false;
      const LONGLONG samples = TicksToSamples(st, ToTick(RoundToTicks(p.m_value)));
      if (samples < m_min || samples > m_max) return false;
      m_value = samples;
      return true;
    }
    default: return false;
  }
}

void CPropSamples::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  switch (m_mode) {
    case kSmpte: {
      CPropHMSF p(SamplesToTicks(st, m_value), 0, kMaxTick);
      p.Nudge(key, seq);
      m_value = TicksToSamples(st, p.m_value);
      break;
    }
    case kSampleCount: {
      const auto rate = static_cast<LONGLONG>(st.server->GetSampleRate());
      m_value = StepRule(m_value, m_min, m_max, key, 1, rate);
      break;
    }
    case kMBT: {
      CPropMBT p(LONGLONG{SamplesToTicks(st, m_value)} << 16, LONGLONG{kMinTick} << 16, LONGLONG{kMaxTick} << 16);
      p.Nudge(key, seq);
      m_value = TicksToSamples(st, ToTick(RoundToTicks(p.m_value)));
      break;
    }
    default: break;
  }
}

void CPropSamples::FormatRaw(CString& out, CSeq*) const { out.Format("%lld", static_cast<long long>(m_value)); }

// ---- CPropXTime ----

namespace {
constexpr double kDaySeconds = 86400.0;
constexpr LONGLONG kLargestTickUTicks = LONGLONG{2147483647} << 16;
}  // namespace

CPropXTime::CPropXTime(const CXTime& value, const CXTime* minimum, const CXTime* maximum)
    : m_value(value), m_min(value.GetConverter()), m_max(value.GetConverter()),
      m_mode(kv::app::Settings().displayTimeMBT ? kMBT : kSmpte) {
  if (minimum != nullptr) {
    m_min.ComPtrAssign(minimum->GetConverter());
    m_min.SetValue(minimum->GetValue());
  } else {
    m_min.SetSeconds(0.0);
  }
  if (maximum != nullptr) {
    m_max.ComPtrAssign(maximum->GetConverter());
    m_max.SetValue(maximum->GetValue());
  } else {
    m_max.SetSeconds(kDaySeconds);
  }
}

CPropXTime::CPropXTime(CSeq* seq, LONGLONG value, LONGLONG minimum, LONGLONG maximum) : m_mode(kSamples) {
  ITimeConvert* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  m_value.ComPtrAssign(server);
  m_min.ComPtrAssign(server);
  m_max.ComPtrAssign(server);
  m_value.SetUTicks(value);
  m_min.SetUTicks(minimum);
  if (maximum == kLargestTickUTicks) {
    m_max.SetSeconds(kDaySeconds);
  } else {
    m_max.SetUTicks(maximum);
  }
}

CPropXTime& CPropXTime::operator=(const CPropXTime& other) {
  if (this == &other) return *this;
  // A CXTime assignment keeps its own converter; the property takes the other's.
  m_value.ComPtrAssign(other.m_value.GetConverter());
  m_value.SetValue(other.m_value.GetValue());
  m_min.ComPtrAssign(other.m_min.GetConverter());
  m_min.SetValue(other.m_min.GetValue());
  m_max.ComPtrAssign(other.m_max.GetConverter());
  m_max.SetValue(other.m_max.GetValue());
  m_mode = other.m_mode;
  return *this;
}

CPropXTime::~CPropXTime() = default;

void CPropXTime::UseSeq(CSeq* seq) const {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  if (server == nullptr) return;
  m_value.ComPtrAssign(server);
  m_min.ComPtrAssign(server);
  m_max.ComPtrAssign(server);
}

bool CPropXTime::IsValidChar(unsigned ch) const {
  if (ch == 0) return false;
  if (IsDigit(ch)) return true;
  switch (m_mode) {
    case kMBT:
    case kSmpte: return SeparatorChar(ch);
    case kSamples: return true;
    case kSeconds: return ch == ' ' || ch == '.';
    default: return false;
  }
}

void CPropXTime::GetValue(VARIANT* out) const {
  if (m_mode == kMBT) {
    PutLong(out, ToTick(RoundToTicks(m_value.GetUTicks())));
  } else if (m_mode == kSeconds) {
    PutDouble(out, m_value.GetSeconds());
  }
}

bool CPropXTime::SetValue(const VARIANT& value, HRESULT* error) {
  if (m_mode == kMBT) {
    LONG ticks = 0;
    if (!ReadLongVariant(value, error, &ticks)) return false;
    const LONGLONG u = LONGLONG{ticks} << 16;
    if (u < m_min.GetUTicks() || u > m_max.GetUTicks()) return false;
    m_value.SetUTicks(u);
    return true;
  }
  if (m_mode == kSeconds) {
    VARIANT v;
    if (!ConvertVariant(value, VT_R8, &v, error)) return false;
    if (!(v.dblVal >= m_min.GetSeconds() && v.dblVal <= m_max.GetSeconds())) return false;
    m_value.SetSeconds(v.dblVal);
    return true;
  }
  return false;
}

void CPropXTime::Format(CString& out, CSeq* seq) const {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  UseSeq(seq);
  if (m_mode == kSeconds) {
    out.Format("%4.6lf", m_value.GetSeconds());
    return;
  }
  CPropSamples samples(m_value.GetSamples(nullptr, 0), 0, INT64_MAX);
  switch (m_mode) {
    case kMBT: samples.m_mode = CPropSamples::kMBT; break;
    case kSamples: samples.m_mode = CPropSamples::kSampleCount; break;
    case kSmpte: samples.m_mode = CPropSamples::kSmpte; break;
    default: out.Empty(); return;
  }
  samples.Format(out, seq);
}

bool CPropXTime::Parse(const char* text, CSeq* seq) {
  SeqTime st;
  if (text == nullptr || !GetSeqTime(seq, &st)) return false;
  UseSeq(seq);
  switch (m_mode) {
    case kMBT: {
      CPropMBT p(RoundToTicks(m_value.GetUTicks()) << 16, LONGLONG{kMinTick} << 16, LONGLONG{kMaxTick} << 16);
      if (!p.Parse(text, seq)) return false;
      m_value.SetUTicks(p.m_value);
      return true;
    }
    case kSamples:
    case kSmpte: {
      const LONGLONG current = m_value.GetSamples(nullptr, 0);
      const LONGLONG minimum = m_min.GetSamples(nullptr, 0);
      if (m_mode == kSamples && (current < minimum || current > INT32_MAX)) return false;
      CPropSamples p(current, 0, INT64_MAX);
      p.m_mode = m_mode == kSamples ? CPropSamples::kSampleCount : CPropSamples::kSmpte;
      if (!p.Parse(text, seq)) return false;
      const LONGLONG count = std::max(std::min<LONGLONG>(p.m_value, INT32_MAX), minimum);
      m_value.SetSamples(count, 0);
      return true;
    }
    case kSeconds: {
      double seconds = 0.0;
      if (std::sscanf(text, "%lf", &seconds) != 1) return false;
      const double lo = m_min.GetSeconds();
      const double hi = m_max.GetSeconds();
      if (seconds > hi) seconds = hi;
      // Raised to the minimum as a number above the maximum is lowered to it.
      if (seconds < lo) seconds = lo;
      m_value.SetSeconds(seconds);
      return true;
    }
    default: return false;
  }
}

void CPropXTime::Nudge(char key, CSeq* seq) {
  SeqTime st;
  if (!GetSeqTime(seq, &st)) return;
  UseSeq(seq);
  switch (m_mode) {
    case kMBT: {
      CPropMBT p(m_value.GetUTicks(), m_min.GetUTicks(), m_max.GetUTicks());
      p.Nudge(key, seq);
      m_value.SetUTicks(RoundToTicks(p.m_value) << 16);
      break;
    }
    case kSamples: {
      CPropSamples p(m_value.GetSamples(nullptr, 0), m_min.GetSamples(nullptr, 0), m_max.GetSamples(nullptr, 0));
      p.m_mode = CPropSamples::kSampleCount;
      p.Nudge(key, seq);
      m_value.SetSamples(p.m_value, 0);
      break;
    }
    case kSmpte: {
      CPropHMSF p(m_value.GetTIME(), m_min.GetTIME(), m_max.GetTIME());
      p.Nudge(key, seq);
      m_value.SetUTicks(LONGLONG{p.m_value} << 16);
      break;
    }
    case kSeconds: {
      double seconds = m_value.GetSeconds();
      switch (key) {
        case '+': seconds += 0.001; break;
        case '-': seconds -= 0.001; break;
        case ']': seconds += 1.0; break;
        case '[': seconds -= 1.0; break;
        default: return;
      }
      seconds = std::clamp(seconds, m_min.GetSeconds(), m_max.GetSeconds());
      m_value.SetSeconds(seconds);
      break;
    }
    default: break;
  }
}

void CPropXTime::FormatRaw(CString& out, CSeq* seq) const {
  UseSeq(seq);
  out.Format("%d", ToTick(RoundToTicks(m_value.GetUTicks())));
}
