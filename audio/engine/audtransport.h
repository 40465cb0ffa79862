// CAudTransport: the engine transport as the sequencer drives it: the play document, play, stop,
// pre-roll, position and loop, punch, record arming, scrubbing and the periodic pump.
//
// The engine's transport (CAudEngineTransport) is installed with SetAudPlayState. Until then
// nothing plays, there is no play document and requests change nothing. The state is read from
// the audio and clock threads without a lock.
#pragma once

#include <atomic>

#include "audio/engine/transport_services.h"
#include "platform/win/types.h"

class CAudDocument;
class CAudRefTimeSource;
class CAudTimeAdvise;
class CAudTimeMaster;

namespace kv::audio {

class IAudPlayState {
 public:
  virtual ~IAudPlayState() = default;
  // Non-zero while audio or video is playing.
  virtual int IsPlaying() const = 0;
  // The document being played (null: none) and whether loop play is on.
  virtual CAudDocument* GetPlayDocument() const { return nullptr; }
  virtual int IsLoopEnabled() const { return 0; }
  // The play position in samples.
  virtual LONG GetPosition() const { return 0; }
  // Makes the document the one the transport plays (null: none); 0 when a graph cannot be
  // switched, else 1.
  virtual int SetPlayDocument(CAudDocument* /*document*/, int /*flag*/) { return 1; }
  // Asks the device to loop between the samples; whether loop play is on afterwards.
  virtual int EnableLoopPlay(LONG /*from*/, LONG /*thru*/) { return 0; }

  // The rest of the transport; the defaults are an engine without device and play document.
  virtual int DisableLoopPlay() { return 1; }
  virtual LONG GetLoopFrom() const { return -1; }
  virtual LONG GetLoopThru() const { return -1; }
  virtual int LoopBack(LONGLONG /*delta*/) { return 1; }
  // FALSE for a negative position.
  virtual int SetPosition(LONG position) { return position < 0 ? 0 : 1; }
  virtual int IsPlayingAudio() const { return 0; }
  virtual int IsRecording() const { return 0; }
  virtual LONG GetAudioDuration() const { return 0; }
  virtual int PreRoll(LONG /*position*/, int /*flag*/) { return 0; }
  virtual int Start() { return 1; }
  virtual int Stop(int /*flag*/, int /*keepTakes*/) { return 1; }
  virtual int PumpData() { return 1; }
  virtual int IsMoreAudioRemaining() const { return 0; }
  virtual int EnableAutoPunch(LONG /*from*/, LONG /*thru*/) { return 1; }
  virtual int DisableAutoPunch() { return 1; }
  virtual void BeginStartRecord() {}
  virtual int IsRecordEnabled() const { return 0; }
  virtual int StartRecord() { return 1; }
  virtual int StopRecord() { return 1; }
  // Scrub positions are project samples, 64-bit so that long projects do not wrap.
  virtual int EnableScrubbing(int /*on*/, LONGLONG /*position*/) { return 0; }
  virtual int ScrubTo(LONGLONG /*position*/) { return 0; }
  // The sequencer's time sink and time master with their companion values for the devices.
  virtual void SetTimingCallbacks(CAudTimeAdvise* /*advise*/, DWORD /*adviseCompanion*/, CAudTimeMaster* /*master*/,
                                  DWORD /*masterCompanion*/, int /*sync*/) {}
  virtual void SetRefTimeSource(CAudRefTimeSource* /*source*/) {}
  virtual LONG GetVideoDuration() const { return 0; }
  virtual int IsPlayingVideo() const { return 0; }
  virtual int IsMoreVideoRemaining() const { return 0; }
  // Whether an offline mixdown renders instead of the hardware.
  virtual int IsRenderingToFile() const { return 0; }
};

namespace detail {
class NothingPlays final : public IAudPlayState {
 public:
  int IsPlaying() const override { return 0; }
};
inline NothingPlays g_nothingPlays;
inline std::atomic<IAudPlayState*> g_audPlayState{nullptr};
}  // namespace detail

inline IAudPlayState& AudPlayState() {
  IAudPlayState* state = detail::g_audPlayState.load(std::memory_order_acquire);
  return state != nullptr ? *state : detail::g_nothingPlays;
}

// Null: back to an engine where nothing plays. The object must outlive its installation.
inline void SetAudPlayState(IAudPlayState* state) { detail::g_audPlayState.store(state, std::memory_order_release); }

}  // namespace kv::audio

class CAudTransport {
 public:
  static int IsPlaying() { return kv::audio::AudPlayState().IsPlaying(); }
  static CAudDocument* GetPlayDocument() { return kv::audio::AudPlayState().GetPlayDocument(); }
  static int IsLoopEnabled() { return kv::audio::AudPlayState().IsLoopEnabled(); }
  static LONG GetPosition() { return kv::audio::AudPlayState().GetPosition(); }
  static int SetPlayDocument(CAudDocument* document, int flag) {
    return kv::audio::AudPlayState().SetPlayDocument(document, flag);
  }
  static int EnableLoopPlay(LONG from, LONG thru) { return kv::audio::AudPlayState().EnableLoopPlay(from, thru); }
  static int IsLoopPlayEnabled() { return IsLoopEnabled(); }
  static int DisableLoopPlay() { return kv::audio::AudPlayState().DisableLoopPlay(); }
  static LONG GetLoopFrom() { return kv::audio::AudPlayState().GetLoopFrom(); }
  static LONG GetLoopThru() { return kv::audio::AudPlayState().GetLoopThru(); }
  static int LoopBack(LONGLONG delta) { return kv::audio::AudPlayState().LoopBack(delta); }
  static int SetPosition(LONG position) { return kv::audio::AudPlayState().SetPosition(position); }
  static int IsPlayingAudio() { return kv::audio::AudPlayState().IsPlayingAudio(); }
  static int IsRecording() { return kv::audio::AudPlayState().IsRecording(); }
  static LONG GetAudioDuration() { return kv::audio::AudPlayState().GetAudioDuration(); }
  static int PreRoll(LONG position, int flag) { return kv::audio::AudPlayState().PreRoll(position, flag); }
  static int Start() { return kv::audio::AudPlayState().Start(); }
  static int Stop(int flag, int keepTakes) { return kv::audio::AudPlayState().Stop(flag, keepTakes); }
  static int PumpData() { return kv::audio::AudPlayState().PumpData(); }
  static int IsMoreAudioRemaining() { return kv::audio::AudPlayState().IsMoreAudioRemaining(); }
  static int EnableAutoPunch(LONG from, LONG thru) { return kv::audio::AudPlayState().EnableAutoPunch(from, thru); }
  static int DisableAutoPunch() { return kv::audio::AudPlayState().DisableAutoPunch(); }
  static void BeginStartRecord() { kv::audio::AudPlayState().BeginStartRecord(); }
  static int IsRecordEnabled() { return kv::audio::AudPlayState().IsRecordEnabled(); }
  static int StartRecord() { return kv::audio::AudPlayState().StartRecord(); }
  static int StopRecord() { return kv::audio::AudPlayState().StopRecord(); }
  static int EnableScrubbing(int on, LONGLONG position) {
    return kv::audio::AudPlayState().EnableScrubbing(on, position);
  }
  static int ScrubTo(LONGLONG position) { return kv::audio::AudPlayState().ScrubTo(position); }
  static void SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                                 DWORD masterCompanion, int sync) {
    kv::audio::AudPlayState().SetTimingCallbacks(advise, adviseCompanion, master, masterCompanion, sync);
  }
  static void SetRefTimeSource(CAudRefTimeSource* source) { kv::audio::AudPlayState().SetRefTimeSource(source); }
  static LONG GetVideoDuration() { return kv::audio::AudPlayState().GetVideoDuration(); }
  static int IsPlayingVideo() { return kv::audio::AudPlayState().IsPlayingVideo(); }
  static int IsMoreVideoRemaining() { return kv::audio::AudPlayState().IsMoreVideoRemaining(); }
  static int IsRenderingToFile() { return kv::audio::AudPlayState().IsRenderingToFile(); }

  // The time-code settings go to the engine's synchronisation object; the device object has none,
  // so they succeed without effect. The values pass through unchanged.
  enum SmpteMode : int {};
  enum FrameRate : int {};
  static int SetSmpteMode(SmpteMode) { return 1; }
  static int SetSmpteFormat(FrameRate rate) { return kv::audio::AudTransportServices().SetSmpteFormat(rate); }
  static int SetSmpteOffset(int hours, int minutes, int seconds, int frames, int subFrames) {
    return kv::audio::AudTransportServices().SetSmpteOffset(hours, minutes, seconds, frames, subFrames);
  }
};
