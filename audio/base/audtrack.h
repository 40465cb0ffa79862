// CAudTrack: the audio engine's track, as the model's track strip calls it.
//
// The engine stores one engine track per audio track of the model, under the model track's index;
// the model reaches it through CTrack::GetAudTrack (null without an engine track). The audio
// engine completes this class; what is here is what the strip relies on. Called on the
// user-interface thread.
#pragma once

#include "platform/win/types.h"

class CAudEvent;
class IClip;

class CAudTrack {
 public:
  virtual ~CAudTrack() = default;

  // Placements, kept in the order of their start samples. The defaults are an engine without
  // tracks: nothing is held and every add is refused.
  // Inserts the placement (relink: realign the nearest placements of the same clip); 1 when held.
  virtual int Add(LONG /*sample*/, CAudEvent* /*event*/, IClip* /*clip*/, int* /*outIndex*/, int /*relink*/) {
    return 0;
  }
  // Removes the placement of that event and clip starting at the sample; 0 when there is none.
  virtual int Remove(LONG /*sample*/, CAudEvent* /*event*/, IClip* /*clip*/) { return 0; }
  // Forgets every placement without destroying the events.
  virtual void RemoveAll() {}
  // Destroys every event (CAudEvent::Destroy) and empties the list.
  virtual void DestroyAndRemoveAll() {}
  virtual int GetLength() { return 0; }
  // The placement's position (less the event's anchor and hot spot) and its event.
  virtual void GetAt(int /*index*/, LONG* /*sample*/, CAudEvent** /*event*/) {}
  // The end of the last placement in samples, as last computed; RecalcDuration computes it again
  // from the placements' clips.
  virtual LONG GetDuration() const { return 0; }
  virtual LONG RecalcDuration() { return 0; }

  // Properties mirrored from the model's strip.
  virtual void SetName(const char* /*name*/) {}
  virtual void SetSolo(int /*flag*/) {}
  virtual void SetArchive(int /*flag*/) {}
  virtual void SetArm(int /*flag*/) {}
  virtual void SetOverMute(int /*flag*/) {}
  virtual void SetTrimDB(float /*dB*/) {}
  // The phase (0 inverts) and the EQ auto-patch option; the defaults keep neither.
  virtual void SetInPhase(int /*flag*/) {}
  virtual int GetInPhase() { return 1; }
  virtual void SetEQAutoPatch(int /*flag*/) {}
  virtual int GetEQAutoPatch() { return 0; }
  virtual int SetOutputChannel(int /*output*/) { return 1; }
  virtual int GetOutputChannel() { return -1; }
  virtual int SetInputChannel(int /*input*/) { return 1; }
  // One bit per aux index (index modulo 32): whether the track sends to the aux bus.
  virtual void SetUseAuxBus(int /*aux*/, int /*flag*/) {}
  virtual int GetUseAuxBus(int /*aux*/) { return 0; }
  // The playback interleave its effect chain reports; 1 without a document or insert.
  virtual int GetPlaybackInterleave() { return 1; }
  // Every property (not the placements, document or index) into the destination.
  virtual void CopyPropsTo(CAudTrack* /*destination*/, int /*flag*/) {}

  // Hands mode and flag to the track's effect chain (creating the track's effect insert); 1 only
  // when the chain accepts them, 0 otherwise and when the track has no document.
  virtual int SetUserInterleaveMode(int mode, int flag) = 0;
  // One bit per aux index (index modulo 32): whether the aux send is taken after the fader.
  virtual void SetPostFaderSend(int aux, int flag) = 0;
  virtual int GetPostFaderSend(int aux) = 0;

 protected:
  CAudTrack() = default;
  CAudTrack(const CAudTrack&) = default;
  CAudTrack& operator=(const CAudTrack&) = default;
};
