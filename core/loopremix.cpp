#include "core/loopremix.h"

#include "audio/base/audevent.h"
#include "core/clip.h"
#include "core/stream.h"

void CStreamLoopRemix::SetGrooveClip(int flag) {
  if (flag != m_bGrooveClip && m_pStream != nullptr) {
    if (IClip* clip = m_pStream->GetClipPtr()) clip->SetGrooveClip(flag);
  }
  m_bGrooveClip = flag;
}

void CStreamLoopRemix::CopyFrom(const CStreamLoopRemix& source, CStream* newStream) {
  m_pStream = newStream;
  SetLoopEnabled(source.m_bLoopEnabled);
  SetGrooveClip(source.m_bGrooveClip);
  m_bTransposable = source.m_bTransposable;
  m_nFlag1 = source.m_nFlag1;
  m_nFlag2 = source.m_nFlag2;
  m_nBeats = source.m_nBeats;
  m_dOrigBPM = source.m_dOrigBPM;
  m_nRefPitch = source.m_nRefPitch;
  m_dFinePitch = source.m_dFinePitch;
  m_nSliceDivision = source.m_nSliceDivision;
  m_nTransientSensitivity = source.m_nTransientSensitivity;
}

double CStreamLoopRemix::GetUTicksPerSample() const {
  if (m_pStream == nullptr || m_pStream->GetEventCount() < 1) return 0.0;
  const CEvent* first = m_pStream->GetChildAt(0);
  if (first->GetKind() != CEvent::kAudio || first->GetAudEvent() == nullptr) return 0.0;
  return first->GetAudEvent()->GetUTicksPerSample();
}

LONGLONG CStreamLoopRemix::GetLengthSamples(int flag) const {
  if (m_pStream == nullptr) return 0;
  const bool firstLoopOnly = flag != 0 && m_pStream->IsLoopEnabled() && m_nBeats > 0;
  const LONGLONG loop = static_cast<LONGLONG>(m_nBeats) * kUTicksPerBeat;
  LONGLONG sum = 0;
  bool haveFirst = false;
  LONGLONG firstTime = 0;
  const int n = m_pStream->GetEventCount();
  for (int i = 0; i < n; ++i) {
    LONGLONG time = 0;
    const CEvent* event = m_pStream->GetEventAtUTicks(i, &time);
    if (event->GetKind() != CEvent::kAudio || event->GetAudEvent() == nullptr) continue;
    if (!haveFirst) {
      haveFirst = true;
      firstTime = time;
    } else if (firstLoopOnly && time - firstTime >= loop) {
      break;
    }
    sum += event->GetAudEvent()->GetDuration();
  }
  return sum;
}

LONGLONG CStreamLoopRemix::GetLengthUTicks() const {
  if (m_pStream != nullptr && m_pStream->IsLoopEnabled()) return static_cast<LONGLONG>(m_nBeats) * kUTicksPerBeat;
  if (m_bGrooveClip) {
    return kv::TruncToInt64(static_cast<double>(GetLengthSamples(0)) * GetUTicksPerSample());
  }
  return 0;
}
