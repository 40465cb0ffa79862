// CAudEventInTrack: one clip placed on an engine track, held by value in the track's placement
// array. It records the track position of the clip's anchor point, the samples to the next event
// of the same stream (the tempo-following length once set) and the sequencer's clip object with
// the clip's extent, fades and automation. The track owns the clip; the placement holds one
// reference on the sequencer clip.
//
// Used on the document's thread and read by the engine's play preparation.
#pragma once

#include "audio/base/audevent.h"
#include "platform/win/types.h"

class IAudParamCollection;
class IClip;

class CAudEventInTrack {
 public:
  CAudEventInTrack() = default;
  CAudEventInTrack(LONG position, CAudEvent* clip) : m_pClip(clip), m_lPosition(position) {}
  CAudEventInTrack(const CAudEventInTrack& other);
  const CAudEventInTrack& operator=(const CAudEventInTrack& other);
  ~CAudEventInTrack();

  CAudEvent* GetEvent() const { return m_pClip; }
  LONG GetPosition() const { return m_lPosition; }
  LONG GetSampsToNextEvtInStm() const { return m_lSampsToNext; }
  void SetSampsToNextEvtInStm(LONG samples) { m_lSampsToNext = samples; }

  // position - anchor point - hot spot.
  LONG GetStartSample() const;
  LONG GetEndSample(int stretched) const { return GetStartSample() + GetDuration(stretched); }
  // Stretched and stretchable while a document plays: the samples to the next event when set,
  // else the clip's length at the project tempo; otherwise the clip's own length.
  LONG GetDuration(int stretched) const;
  // The placement cut to the sequencer clip's extent; FALSE for a null pointer.
  int GetCroppedExtent(LONG* start, LONG* end) const;
  LONG GetCroppedStartSample() const;

  HRESULT SetClip(IClip* clip);
  // S_FALSE and null without a sequencer clip.
  HRESULT GetClip(IClip** out) const;
  GUID GetClipGuid() const;
  // E_UNEXPECTED without a sequencer clip.
  HRESULT GetAudParamCollection(IAudParamCollection** out) const;

 private:
  CAudEvent* m_pClip = nullptr;
  LONG m_lPosition = 0;
  LONG m_lSampsToNext = 0;
  IClip* m_pSeqClip = nullptr;
};
