#include "core/smpte.h"

#include <cstdio>

#include "audio/engine/transport_services.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/timeserver.h"

namespace {

constexpr LONGLONG kTimePerFrameUnit = 96000000000LL;  // tempo-map time units per frame at rate x100 = 1

int EffectiveFormat(int code) { return code == kSmpte24 || code == kSmpte25 || code == kSmpte2997Drop ? code : kSmpte30; }

int WholeFramesPerSecond(int code) {
  switch (EffectiveFormat(code)) {
    case kSmpte24:
      return 24;
    case kSmpte25:
      return 25;
    default:
      return 30;
  }
}

// Counts that overflow 32 bits are cut to them, as the frame counts are 32-bit.
std::int32_t Cut32(LONGLONG value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value))); }

}  // namespace

std::int32_t DropFrameRealToLabel(std::int32_t real) {
  const LONGLONG q = real / 17982;
  const LONGLONG r = real - 17982 * q;
  int k = 0;
  for (int j = 0; j < 9; ++j) {
    if (r >= 1800 + 1798 * j) ++k;
  }
  return Cut32(18000 * q + r + 2 * k);
}

std::int32_t DropFrameLabelToReal(std::int32_t label) {
  const LONGLONG q = label / 18000;
  const LONGLONG r = label - 18000 * q;
  int k = 0;
  for (int j = 0; j < 9; ++j) {
    if (r >= 1802 + 1800 * j) ++k;
  }
  return Cut32(17982 * q + r - 2 * k);
}

void CTempoMap::SetSmpteFormat(int code) {
  m_smpteFormat = code;
  kv::audio::AudTransportServices().SetSmpteFormat(code);
}

void CTempoMap::SetSmpteOffset(std::int32_t frames) {
  m_smpteOffset = frames;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int rest = 0;
  FramesToHMSF(frames, &hours, &minutes, &seconds, &rest);
  kv::audio::AudTransportServices().SetSmpteOffset(hours, minutes, seconds, rest, 0);
}

int CTempoMap::GetSmpteFps100() const {
  switch (EffectiveFormat(m_smpteFormat)) {
    case kSmpte24:
      return 2400;
    case kSmpte25:
      return 2500;
    case kSmpte2997Drop:
      return 2997;
    default:
      return 3000;
  }
}

BYTE CTempoMap::GetMtcRateBits() const { return static_cast<BYTE>(EffectiveFormat(m_smpteFormat) << 5); }

std::int32_t CTempoMap::TicksToFrames(TIME tick) const {
  const __int128 scaled = static_cast<__int128>(GetSmpteFps100()) * TickToTime(tick) + kTimePerFrameUnit / 2;
  return Cut32(kv::ClampWideToInt64(m_smpteOffset + scaled / kTimePerFrameUnit));
}

LONGLONG CTempoMap::FrameToTime(std::int32_t frames) const {
  const int rate = GetSmpteFps100();
  const __int128 time = (static_cast<__int128>(static_cast<LONGLONG>(frames) - m_smpteOffset) * kTimePerFrameUnit + rate / 2) / rate;
  return kv::ClampWideToInt64(time);
}

int CTempoMap::FindIndexAtFrame(std::int32_t frames) const { return FindIndexAtTime(FrameToTime(frames)); }

TIME CTempoMap::FramesToTicks(std::int32_t frames, int mode) const {
  const int rate = GetSmpteFps100();
  const TempoEntry& e = EntryAtTime(FrameToTime(frames));
  const __int128 d = static_cast<__int128>(rate) * UsPerQuarterFromTempo(e.tempo);
  if (d == 0) return e.tick;
  const __int128 n = static_cast<__int128>(static_cast<LONGLONG>(frames) - m_smpteOffset) * kTimePerFrameUnit -
                     static_cast<__int128>(rate) * e.time;
  __int128 q;
  switch (mode) {
    case 1:
      q = (n + (d >> 1)) / d;
      break;
    case 2:
      q = (n + d - 1) / d;
      break;
    default:
      q = n / d;
      break;
  }
  return kv::ClampWideToInt32(e.tick + q);
}

void CTempoMap::FramesToHMSF(std::int32_t frames, int* hours, int* minutes, int* seconds, int* outFrames) const {
  LONGLONG n = frames;
  int perSecond;
  if (EffectiveFormat(m_smpteFormat) == kSmpte2997Drop) {
    n = DropFrameRealToLabel(frames);
    perSecond = 30;
  } else {
    perSecond = GetSmpteFps100() / 100;
  }
  const LONGLONG f = n % perSecond;
  n /= perSecond;
  const LONGLONG s = n % 60;
  n /= 60;
  const LONGLONG m = n % 60;
  const LONGLONG h = (n / 60) % 24;
  if (outFrames != nullptr) *outFrames = static_cast<int>(f);
  if (seconds != nullptr) *seconds = static_cast<int>(s);
  if (minutes != nullptr) *minutes = static_cast<int>(m);
  if (hours != nullptr) *hours = static_cast<int>(h);
}

std::int32_t CTempoMap::HMSFToFrames(int hours, int minutes, int seconds, int frames, int clamp) const {
  const bool drop = EffectiveFormat(m_smpteFormat) == kSmpte2997Drop;
  const std::uint32_t perSecond = drop ? 30u : static_cast<std::uint32_t>(GetSmpteFps100() / 100);
  // 32-bit arithmetic, wrapping as the stored counts do.
  const std::uint32_t total =
      ((static_cast<std::uint32_t>(hours) * 60u + static_cast<std::uint32_t>(minutes)) * 60u +
       static_cast<std::uint32_t>(seconds)) * perSecond + static_cast<std::uint32_t>(frames);
  std::int32_t n = static_cast<std::int32_t>(total);
  if (drop) n = DropFrameLabelToReal(n);
  if (clamp && n < m_smpteOffset) n = m_smpteOffset;
  return n;
}

int CTempoMap::FormatSmpte(TIME tick, char* text, std::size_t size) const {
  if (text == nullptr || size == 0) return 0;
  int h = 0;
  int m = 0;
  int s = 0;
  int f = 0;
  FramesToHMSF(TicksToFrames(tick), &h, &m, &s, &f);
  const int n = std::snprintf(text, size, "%02u:%02u:%02u:%02u", static_cast<unsigned>(h), static_cast<unsigned>(m),
                              static_cast<unsigned>(s), static_cast<unsigned>(f));
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1);
}

void CTempoMap::ParseHMSF(const char* text, int* hours, int* minutes, int* seconds, int* frames) const {
  int values[4] = {0, 0, 0, 0};
  kv::ParseTimeFields(text, values, 4);
  if (values[0] > 23) values[0] = 23;
  if (hours != nullptr) *hours = values[0];
  if (minutes != nullptr) *minutes = values[1];
  if (seconds != nullptr) *seconds = values[2];
  if (frames != nullptr) *frames = values[3];
}

void CTempoMap::SmpteTextToMBT(const char* text, int* measure, int* beat, int* tick) const {
  int h = 0;
  int m = 0;
  int s = 0;
  int f = 0;
  ParseHMSF(text, &h, &m, &s, &f);
  const TIME position = FramesToTicks(HMSFToFrames(h, m, s, f, 1), 1);
  const CMeterMap* meters = m_owner != nullptr ? m_owner->GetMeterMap() : nullptr;
  if (meters == nullptr) {
    if (measure != nullptr) *measure = 1;
    if (beat != nullptr) *beat = 1;
    if (tick != nullptr) *tick = 0;
    return;
  }
  meters->TicksToMBT(position, measure, beat, tick);
}

std::int32_t CTempoMap::RefTimeToFrames(REFERENCE_TIME refTime) const {
  const LONGLONG count =
      kv::ClampWideToInt64(static_cast<__int128>(WholeFramesPerSecond(m_smpteFormat)) * refTime / kRefTimePerSecond);
  if (EffectiveFormat(m_smpteFormat) == kSmpte2997Drop) return DropFrameLabelToReal(Cut32(count));
  return Cut32(count);
}

REFERENCE_TIME CTempoMap::FramesToRefTime(std::int32_t frames) const {
  LONGLONG count = frames;
  if (EffectiveFormat(m_smpteFormat) == kSmpte2997Drop) count = DropFrameRealToLabel(frames);
  return count * kRefTimePerSecond / WholeFramesPerSecond(m_smpteFormat);
}

std::int32_t CTempoMap::SamplesToFrames(LONGLONG samples) const {
  const int rate = OwnerRate();
  if (rate == 0) return 0;
  const LONGLONG count = kv::ClampWideToInt64(static_cast<__int128>(WholeFramesPerSecond(m_smpteFormat)) * samples / rate);
  if (EffectiveFormat(m_smpteFormat) == kSmpte2997Drop) return DropFrameLabelToReal(Cut32(count));
  return Cut32(count);
}
