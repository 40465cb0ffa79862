#include "audio/base/clipplacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/base/auddocument.h"
#include "audio/base/seqclip.h"
#include "audio/engine/audtransport.h"
#include "automation/timeconvert.h"

CAudEventInTrack::CAudEventInTrack(const CAudEventInTrack& other)
    : m_pClip(other.m_pClip), m_lPosition(other.m_lPosition), m_lSampsToNext(other.m_lSampsToNext) {
  SetClip(other.m_pSeqClip);
}

const CAudEventInTrack& CAudEventInTrack::operator=(const CAudEventInTrack& other) {
  m_pClip = other.m_pClip;
  m_lPosition = other.m_lPosition;
  m_lSampsToNext = other.m_lSampsToNext;
  SetClip(other.m_pSeqClip);
  return *this;
}

CAudEventInTrack::~CAudEventInTrack() {
  if (m_pSeqClip != nullptr) m_pSeqClip->Release();
}

LONG CAudEventInTrack::GetStartSample() const {
  if (m_pClip == nullptr) return m_lPosition;
  return m_lPosition - m_pClip->GetAnchorPoint() - m_pClip->GetHotSpot();
}

LONG CAudEventInTrack::GetDuration(int stretched) const {
  if (m_pClip == nullptr) return 0;
  const LONG own = m_pClip->GetDuration();
  CAudDocument* playing = CAudTransport::GetPlayDocument();
  if (playing == nullptr || stretched == 0 || m_pClip->GetStretchable() == 0) return own;
  if (m_lSampsToNext != 0) return m_lSampsToNext;
  // The clip's beats, in UTicks, last from its start as long as the project tempo makes them.
  ITimeConvert* converter = playing->GetTimeConverter();
  const double rate = playing->GetSampleRate();
  if (converter == nullptr || rate <= 0) return own;
  if (own <= 0) return 0;
  const double d = own;
  const LONGLONG start = converter->ToUTicks(GetStartSample() / rate, 0.0);
  const double seconds = converter->ToSeconds(static_cast<LONGLONG>(d * m_pClip->GetUTicksPerSample()), start);
  const double samples = d * (seconds / (d / rate)) + 0.5;
  return static_cast<LONG>(std::clamp(samples, 0.0, static_cast<double>(std::numeric_limits<LONG>::max())));
}

int CAudEventInTrack::GetCroppedExtent(LONG* start, LONG* end) const {
  if (start == nullptr || end == nullptr) return FALSE;
  LONG a = GetStartSample();
  LONG b = a + GetDuration(TRUE);
  if (m_pSeqClip != nullptr) {
    LONG c = 0;
    LONG d = 0;
    m_pSeqClip->GetExtent(&c, &d);
    if (c < b && d > a) {
      a = std::max(a, c);
      b = std::min(b, d);
    } else if (c >= b) {
      a = b = c;
    } else {
      a = b = d;
    }
  }
  *start = a;
  *end = b;
  return TRUE;
}

LONG CAudEventInTrack::GetCroppedStartSample() const {
  LONG start = 0;
  LONG end = 0;
  GetCroppedExtent(&start, &end);
  return start;
}

HRESULT CAudEventInTrack::SetClip(IClip* clip) {
  if (clip != m_pSeqClip) {
    // Take the new reference first: the old one may be the only thing keeping it alive.
    if (clip != nullptr) clip->AddRef();
    if (m_pSeqClip != nullptr) m_pSeqClip->Release();
    m_pSeqClip = clip;
  }
  return S_OK;
}

HRESULT CAudEventInTrack::GetClip(IClip** out) const {
  if (out == nullptr) return E_POINTER;
  *out = m_pSeqClip;
  if (m_pSeqClip == nullptr) return S_FALSE;
  m_pSeqClip->AddRef();
  return S_OK;
}

GUID CAudEventInTrack::GetClipGuid() const {
  GUID guid{};
  if (m_pSeqClip != nullptr) m_pSeqClip->GetGuid(&guid);
  return guid;
}

HRESULT CAudEventInTrack::GetAudParamCollection(IAudParamCollection** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_pSeqClip == nullptr) return E_UNEXPECTED;
  return m_pSeqClip->GetParamCollection(out);
}
