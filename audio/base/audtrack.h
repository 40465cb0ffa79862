// CAudTrack: the audio engine's track, as the model's track strip calls it.
//
// The engine stores one engine track per audio track of the model, under the model track's index;
// the model reaches it through CTrack::GetAudTrack (null without an engine track). The audio
// engine completes this class; what is here is what the strip relies on. Called on the
// user-interface thread.
#pragma once

class CAudTrack {
 public:
  virtual ~CAudTrack() = default;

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
