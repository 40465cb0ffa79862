// IClip: the sequencer's clip object as the audio engine holds it, one counted reference per clip
// placement: its extent, fades and curve kinds, groove flag, GUID and, for audio clips with clip
// automation, the engine's parameter collection. The sequence model implements it (core/clip.h);
// the engine only reads.
#pragma once

#include "audio/mix/audparamcollection.h"
#include "base/collections.h"
#include "platform/com/unknown.h"

class CAudDocument;
class CStream;
class CTrack;

KV_GUID(IID_IClip, 0x34CF3200, 0x81B3, 0x4113, 0x80, 0x83, 0x29, 0xEC, 0xF3, 0xB5, 0x8B, 0x0A);

class IClip : public IUnknown {
 public:
  virtual HRESULT GetGuid(GUID* out) = 0;
  virtual BOOL IsWithoutParamCollection() = 0;
  // The collection with a reference added and S_OK; S_FALSE without one.
  virtual HRESULT GetParamCollection(IAudParamCollection** out) = 0;
  // Makes the volume and pan automation targets of an audio clip on the document.
  virtual HRESULT CreateParamCollection(CAudDocument* document) = 0;
  virtual HRESULT SetExtent(LONG start, LONG end) = 0;
  virtual HRESULT GetExtent(LONG* start, LONG* end) = 0;
  // Fades that do not fit the extent are shortened alike; none becomes negative.
  virtual HRESULT SetFades(LONG fadeIn, LONG fadeOut) = 0;
  // The sample positions where the fade-in ends and the fade-out begins.
  virtual HRESULT GetFadeTimes(LONG* fadeInEnd, LONG* fadeOutStart) = 0;
  virtual HRESULT GetFades(LONG* fadeIn, LONG* fadeOut) = 0;
  // 1, 2 and -2 are taken; anything else becomes 1.
  virtual HRESULT SetFadeCurves(LONG in, LONG out) = 0;
  virtual HRESULT GetFadeCurves(LONG* in, LONG* out) = 0;
  virtual BOOL GetGrooveClip() = 0;
  virtual HRESULT SetGrooveClip(BOOL groove) = 0;
  // The content's start relative to the visible start, in samples (audio clips only).
  virtual HRESULT GetContentOffset(LONG* samples) = 0;
  virtual HRESULT SetContentOffset(LONG samples) = 0;
  virtual HRESULT AddStream(CStream* stream) = 0;
  virtual HRESULT RemoveStream(CStream* stream) = 0;
  // S_OK when the clip and the track agree on the clip's streams.
  virtual HRESULT CheckStreams(CTrack* track) = 0;
  virtual HRESULT GetStreamCount(int* out) = 0;
  // No reference is added.
  virtual HRESULT GetStream(int index, CStream** out) = 0;
  virtual HRESULT CopyExtentAndFadesTo(IClip* other) = 0;
  // Copies every stream of the clip onto the target into one new clip; the map receives each
  // (old stream, new stream) pair.
  virtual HRESULT Duplicate(CTrack* sourceTrack, CTrack* target, int mode, CDict<CStream*, CStream*>* map) = 0;
  // Exchanges everything but the reference count with the other clip; the streams are not told.
  virtual HRESULT SwapWith(IClip* other) = 0;
  // The sample of the clip's audio that its place on the track refers to; 0 for a new clip.
  virtual HRESULT SetAnchorSamples(LONG samples) = 0;
  virtual HRESULT GetAnchorSamples(LONG* samples) = 0;

 protected:
  ~IClip() = default;
};
KV_DEFINE_IID(IClip, IID_IClip)
