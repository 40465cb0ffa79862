// CStream: the fade points of a clip's streams, the fade lengths of the clip, and the automatic
// crossfade of overlapping audio clips on one track.
#include "core/clip.h"
#include "core/stream.h"
#include "core/track.h"

namespace {

void ToFormOf(CXTime& time, const CXTime& form, const CXTime* reference) {
  if (form.IsSeconds()) {
    time.ConvertToSeconds(reference);
  } else {
    time.ConvertToUTicks(reference);
  }
}

// A sample position or count as a time on the converter.
CXTime SampleTime(ITimeConvert* converter, LONGLONG samples) {
  CXTime time(converter);
  time.SetSamples(samples, 0);
  return time;
}

LONGLONG Samples(const CXTime& time) { return time.GetSamples(nullptr, 0); }

}  // namespace

void CStream::SetFadeTimes(const CXTime& fadeIn, const CXTime& fadeOut) {
  m_fadeIn = fadeIn;
  m_fadeOut = fadeOut;
}

void CStream::SyncFadesFromClip(int all) {
  const CXTime start(GetStart());
  if (m_pClip == nullptr) {
    SetFadeTimes(GetOffsetStart() - start, GetEnd() - start);
    return;
  }
  LONG inEnd = 0;
  LONG outStart = 0;
  m_pClip->GetFadeTimes(&inEnd, &outStart);
  ITimeConvert* converter = GetTimeConverter();
  CXTime fadeIn = SampleTime(converter, inEnd) - start;
  CXTime fadeOut = SampleTime(converter, outStart) - start;
  ToFormOf(fadeIn, GetStartOffset(), &start);
  ToFormOf(fadeOut, GetStartOffset(), &start);
  if (all == 0) {
    SetFadeTimes(fadeIn, fadeOut);
    return;
  }
  KVArray<CStream*>& streams = GetClipStreams();
  for (int i = 0; i < streams.GetCount(); ++i) {
    if (CStream* stream = streams.GetItem(i)) stream->SetFadeTimes(fadeIn, fadeOut);
  }
}

HRESULT CStream::GetFadeLengths(CXTime* fadeIn, CXTime* fadeOut) {
  if (fadeIn == nullptr || fadeOut == nullptr) return E_POINTER;
  if (m_pClip == nullptr) return E_FAIL;
  LONG in = 0;
  LONG out = 0;
  m_pClip->GetFades(&in, &out);
  ITimeConvert* converter = GetTimeConverter();
  fadeIn->ComPtrAssign(converter);
  fadeOut->ComPtrAssign(converter);
  *fadeIn = SampleTime(converter, in);
  *fadeOut = SampleTime(converter, out);
  const CXTime visibleStart(GetOffsetStart());
  ToFormOf(*fadeIn, GetStartOffset(), &visibleStart);
  if (GetStartOffset().IsUTicks()) {
    // Measured back from the visible end, where the tempo there applies.
    const CXTime visibleEnd(GetEnd());
    const CXTime point = visibleEnd - *fadeOut;
    CXTime length(converter);
    length.SetUTicks(visibleEnd.GetUTicks() - point.GetUTicks());
    *fadeOut = length;
  }
  return S_OK;
}

HRESULT CStream::SetFadeLengths(const CXTime& fadeIn, const CXTime& fadeOut) {
  const CXTime start(GetStart());
  const CXTime visibleStart(GetOffsetStart());
  const CXTime visibleEnd(GetEnd());
  CXTime inTime = visibleStart + fadeIn - start;
  const CXTime outPoint = visibleEnd - fadeOut;
  CXTime outTime = outPoint - start;
  ToFormOf(inTime, GetStartOffset(), &start);
  ToFormOf(outTime, GetStartOffset(), &start);
  KVArray<CStream*>& streams = GetClipStreams();
  if (streams.GetCount() == 0) SetFadeTimes(inTime, outTime);
  for (int i = 0; i < streams.GetCount(); ++i) {
    if (CStream* stream = streams.GetItem(i)) stream->SetFadeTimes(inTime, outTime);
  }
  if (m_pClip == nullptr) return E_FAIL;
  const LONGLONG inSamples = fadeIn.GetSamples(&visibleStart, 0);
  LONGLONG outSamples = 0;
  if (fadeOut.IsUTicks()) {
    CXTime point(outPoint);
    point.ConvertToUTicks();
    outSamples = fadeOut.GetSamples(&point, 0);
  } else {
    outSamples = fadeOut.GetSamples(nullptr, 0);
  }
  return m_pClip->SetFades(static_cast<LONG>(inSamples), static_cast<LONG>(outSamples));
}

int CStream::HasCrossfadeOverlap() {
  CTrack* track = GetTrack();
  if (track == nullptr) return 0;
  KVArray<CStream*>* streams = track->GetStreams();
  const LONGLONG startA = GetOffsetStart().GetUTicks();
  const LONGLONG endA = GetEnd().GetUTicks();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* b = streams->GetItem(i);
    if (b == nullptr) return 0;
    if (b == this || b->GetAudioEventCount() == 0) continue;
    const LONGLONG startB = b->GetOffsetStart().GetUTicks();
    const LONGLONG endB = b->GetEnd().GetUTicks();
    if ((startB < startA && startA < endB && endB < endA) || (startA < startB && startB < endA && endA < endB)) return 1;
  }
  return 0;
}

void CStream::CrossfadeOverlaps(int fadeInCurve, int fadeOutCurve, CStream** laterOut, CStream** earlierOut,
                                CTrack* track, int mode, int* otherFadeIn, int* otherFadeOut,
                                CDict<CStream*, CStream*>* excluded) {
  if (GetAudioEventCount() == 0) return;
  if (laterOut != nullptr) *laterOut = nullptr;
  if (earlierOut != nullptr) *earlierOut = nullptr;
  if (track == nullptr) track = GetTrack();
  if (track == nullptr) return;
  ITimeConvert* converter = GetTimeConverter();
  bool headSeen = false;
  bool tailSeen = false;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* b = streams->GetItem(i);
    if (b == nullptr) return;
    if (b->GetAudioEventCount() == 0 || b == this) continue;
    if (excluded != nullptr && excluded->Lookup(b, nullptr)) continue;

    const LONGLONG startA = Samples(GetOffsetStart());
    const LONGLONG endA = Samples(GetEnd());
    const LONGLONG startB = Samples(b->GetOffsetStart());
    const LONGLONG endB = Samples(b->GetEnd());
    CStream* earlier = nullptr;
    CStream* later = nullptr;
    const CXTime* fadeFrom = nullptr;
    const CXTime* fadeTo = nullptr;
    bool head = false;
    if (endB > startA && startA > startB && endA > endB) {
      earlier = b;
      later = this;
      fadeFrom = &GetOffsetStart();
      fadeTo = &b->GetEnd();
      head = true;
    } else if (startB > startA && startB < endA && endB > endA) {
      earlier = this;
      later = b;
      fadeFrom = &b->GetOffsetStart();
      fadeTo = &GetEnd();
    } else {
      continue;
    }
    if ((mode == 1 && !head) || (mode == 2 && head)) continue;
    if (head) {
      headSeen = true;
    } else {
      tailSeen = true;
    }
    CXTime from(converter);
    from.SetSeconds(static_cast<double>(fadeFrom->GetRefTime()) * 1e-7);
    CXTime to(converter);
    to.SetSeconds(static_cast<double>(fadeTo->GetRefTime()) * 1e-7);

    if (earlierOut != nullptr && earlier != this) *earlierOut = earlier;
    if (laterOut != nullptr && later != this) *laterOut = later;
    if (mode == 3) return;

    const CXTime overlap = SampleTime(converter, Samples(to) - Samples(from));
    IClip* otherClip = b->GetClipPtr();
    if (otherClip != nullptr) {
      LONG in = 0;
      LONG out = 0;
      otherClip->GetFades(&in, &out);
      if (otherFadeIn != nullptr) *otherFadeIn = in;
      if (otherFadeOut != nullptr) *otherFadeOut = out;
    }

    IClip* laterClip = later->GetClipPtr();
    IClip* earlierClip = earlier->GetClipPtr();
    if (laterClip != nullptr) {
      LONG in = 0;
      LONG out = 0;
      laterClip->GetFades(&in, &out);
      if (in == 0) {
        LONG curveIn = 0;
        LONG curveOut = 0;
        laterClip->GetFadeCurves(&curveIn, &curveOut);
        laterClip->SetFadeCurves(fadeInCurve, curveOut);
      }
    }
    if (earlierClip != nullptr) {
      LONG in = 0;
      LONG out = 0;
      earlierClip->GetFades(&in, &out);
      if (out == 0) {
        LONG curveIn = 0;
        LONG curveOut = 0;
        earlierClip->GetFadeCurves(&curveIn, &curveOut);
        earlierClip->SetFadeCurves(curveIn, fadeOutCurve);
      }
    }

    CXTime earlierIn(converter);
    CXTime earlierOutLength(converter);
    CXTime laterIn(converter);
    CXTime laterOutLength(converter);
    earlier->GetFadeLengths(&earlierIn, &earlierOutLength);
    later->GetFadeLengths(&laterIn, &laterOutLength);
    // The other fade keeps its length unless it no longer fits beside the overlap.
    const CXTime earlierRoom = earlier->GetLength() - overlap;
    if (earlierIn > earlierRoom) earlierIn = earlierRoom;
    const CXTime laterRoom = later->GetLength() - overlap;
    if (laterOutLength > laterRoom) laterOutLength = laterRoom;
    earlier->SetFadeLengths(earlierIn, overlap);
    later->SetFadeLengths(overlap, laterOutLength);

    if (headSeen && tailSeen) return;
  }
}
