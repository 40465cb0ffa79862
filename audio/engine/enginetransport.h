// The engine's transport behind CAudTransport: it keeps the play document, its durations, the
// loop range, the record arming and a pending video loop-back, and forwards every request to the
// device object and the video player. It also answers the loop and clock questions of the
// sequencer core and the reference clock.
//
// Called from the sequencer's user-interface and transport threads; the audio and clock threads
// read the state, so every field is an atomic. No lock of its own.
#pragma once

#include <atomic>
#include <utility>

#include "audio/engine/audtransport.h"
#include "audio/engine/clockstate.h"
#include "audio/engine/looprange.h"
#include "audio/engine/wavetransport.h"

class CAudEngineTransport final : public kv::audio::IAudPlayState,
                                  public kv::audio::IAudLoopState,
                                  public kv::audio::IAudClockState {
 public:
  CAudEngineTransport() = default;
  ~CAudEngineTransport() override;
  CAudEngineTransport(const CAudEngineTransport&) = delete;
  CAudEngineTransport& operator=(const CAudEngineTransport&) = delete;

  // Makes this the transport CAudTransport and the clock read; Uninstall goes back to none.
  void Install();
  void Uninstall();
  // The device object's transport and scrub parts (null: none).
  void SetDevice(IWaveTransport* device, IScrub* scrub) {
    m_device.store(device);
    m_scrub.store(scrub);
  }
  void SetRefTimeSource(CAudRefTimeSource* source) override { m_refTimeSource.store(source); }
  void SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                          DWORD masterCompanion, int sync) override;
  CAudTimeAdvise* GetTimeAdvise() const { return m_timeAdvise.load(); }
  CAudTimeMaster* GetTimeMaster() const { return m_timeMaster.load(); }

  // ---- the transport ----
  int IsPlaying() const override;
  CAudDocument* GetPlayDocument() const override { return m_playDoc.load(); }
  int SetPlayDocument(CAudDocument* document, int flag) override;
  int IsLoopEnabled() const override { return m_loopEnabled.load(); }
  int EnableLoopPlay(LONG from, LONG thru) override;
  int DisableLoopPlay() override;
  LONG GetLoopFrom() const override { return m_loopFrom.load(); }
  LONG GetLoopThru() const override { return m_loopThru.load(); }
  int LoopBack(LONGLONG delta) override;
  int SetPosition(LONG position) override;
  LONG GetPosition() const override;
  int IsPlayingAudio() const override;
  int IsRecording() const override;
  LONG GetAudioDuration() const override { return m_playDoc.load() != nullptr ? m_audDuration.load() : 0; }
  LONG GetVideoDuration() const override;
  int IsPlayingVideo() const override;
  int IsMoreVideoRemaining() const override;
  int IsRenderingToFile() const override;
  int PreRoll(LONG position, int flag) override;
  int Start() override;
  int Stop(int flag, int keepTakes) override;
  int PumpData() override;
  int IsMoreAudioRemaining() const override;
  int EnableAutoPunch(LONG from, LONG thru) override;
  int DisableAutoPunch() override;
  void BeginStartRecord() override { m_enableRecord.store(TRUE); }
  int IsRecordEnabled() const override { return m_enableRecord.load(); }
  int StartRecord() override;
  int StopRecord() override;
  // The devices count in 32-bit positions: one beyond them fails rather than wrapping.
  int EnableScrubbing(int on, LONGLONG position) override;
  int ScrubTo(LONGLONG position) override;
  int IsScrubbing() const { return m_scrubbing.load(); }

  // ---- the loop ranges ----
  LONG GetTransportLoopFrom() const override { return m_loopFrom.load(); }
  LONG GetTransportLoopThru() const override { return m_loopThru.load(); }
  LONG GetDocumentLoopFrom(const CAudDocument* document) const override;
  LONG GetDocumentLoopThru(const CAudDocument* document) const override;

  // ---- the clock ----
  CAudRefTimeSource* GetRefTimeSource() override { return m_refTimeSource.load(); }
  BOOL IsPlaying() override { return std::as_const(*this).IsPlaying(); }
  BOOL IsLoopEnabled() override { return m_loopEnabled.load(); }
  LONG GetLoopFrom() override { return m_loopFrom.load(); }
  LONG GetLoopThru() override { return m_loopThru.load(); }
  CAudDocument* GetPlayDocument() override { return m_playDoc.load(); }
  LONG GetSampleRate(CAudDocument* document) override;
  BOOL HasDevice() override { return m_device.load() != nullptr ? TRUE : FALSE; }
  LONG GetLoopCount() override;
  // The device's own position, not wrapped into the loop: the clock adds the loop passes itself.
  LONG GetPosition() override;

 private:
  void RefreshDurations(CAudDocument* document);

  std::atomic<IWaveTransport*> m_device{nullptr};
  std::atomic<IScrub*> m_scrub{nullptr};
  std::atomic<CAudRefTimeSource*> m_refTimeSource{nullptr};
  std::atomic<CAudTimeAdvise*> m_timeAdvise{nullptr};
  std::atomic<CAudTimeMaster*> m_timeMaster{nullptr};
  std::atomic<CAudDocument*> m_playDoc{nullptr};
  std::atomic<LONG> m_audDuration{0};
  std::atomic<LONG> m_vidDuration{0};
  std::atomic<int> m_enableRecord{0};
  std::atomic<int> m_loopEnabled{0};
  std::atomic<LONG> m_loopFrom{-1};
  std::atomic<LONG> m_loopThru{-1};
  std::atomic<int> m_loopBack{0};
  std::atomic<LONGLONG> m_rtLoopDelta{0};
  std::atomic<LONGLONG> m_msecLoopNotify{0};
  std::atomic<int> m_scrubbing{0};
};
