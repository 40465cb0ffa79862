// CTransport: the one process-wide transport of the MIDI side. It holds the transport sequence,
// chooses its timing source, and starts, stops, loops and services playback; at engine open it
// maps the input block, creates the automation transport and the play and input threads (both
// suspended). Everything runs on the main thread; the running and recording flags are atomics
// read by the play and input threads.
#pragma once

#include <cstdint>

#include "core/audiobus.h"
#include "midi/softsynthpump.h"
#include "platform/mfc/carray.h"
#include "platform/seqcore/seqcore.h"
#include "platform/win/types.h"

class CSeq;
class CStepRecorder;
class CStream;
class CTimerManager;

// Asked by the transport while a start waits; each answer non-zero cancels the start.
class ISeqStartPlayAdvise {
 public:
  virtual ~ISeqStartPlayAdvise() = default;
  virtual BOOL OnCountIn(int beatsLeft) = 0;
  virtual BOOL OnWaitMidiSync() = 0;
  virtual BOOL OnWaitSmpte(int smpteFormat) = 0;
  virtual BOOL OnSmptePosition(int hours, int minutes, int seconds, int frames) = 0;
  virtual BOOL OnWaitSync() = 0;
};

// The count-in of a start: beats counted and ticks handed to the core.
struct CountInPlan {
  int beats = 0;
  std::int32_t ticks = 0;
};

class CTransport {
 public:
  // The streams being recorded (not owned).
  static CArray<CStream*, CStream*>& GetRecordStreams() { return kv::midi::RecordStreams(); }

  // At engine open: maps the input block and creates the input thread, suspended; the flag is the
  // hardware-mixer transport flag. FALSE when the block cannot be mapped or the thread made.
  static BOOL Init(int hardwareMixerFlag);
  // At engine close: stops the input thread and forgets the block.
  static void Terminate();
  // The mapped input block; null while the transport is not started.
  static kv::seqcore::InputBlock* GetInputBlock();
  static int GetHardwareMixerFlag();
  static void Term() { Terminate(); }
  // The model's transport services (kv::midi::TransportServices) while the engine is open,
  // unless another object is installed.
  static void InstallServices();
  static void RemoveServices();
  // A sequence that goes away stops being the active, next or last activated one.
  static void Detach(CSeq* seq);

  // ---- binding and running ----
  // 1 when bound; 0 while running or for a clock source outside 0..3 (which unbinds).
  static BOOL SetActiveSeq(CSeq* seq, BOOL keepNow);
  static CSeq* GetTransportSeq();
  static void SetNextSeq(CSeq* seq);
  // 1 when playing.
  static BOOL Start(ISeqStartPlayAdvise* advise, std::int32_t* startedAt);
  // 0 when not running, else 1.
  static BOOL Stop(BOOL fromTransport);
  static BOOL IsRunning();
  // Between the locate and the start of a run.
  static BOOL IsStarting();
  static BOOL IsRecording();
  // Whether automation may record during this run (cleared at stop).
  static BOOL IsAutomationRecording();
  static void SetAutomationRecording(BOOL on);
  static BOOL StartRecording();
  static BOOL StopRecording();
  // The record track of the transport sequence's recording (recordpass.h).
  static void SetRecordTrack(int trackId);
  // Passes closed in this recording; the last closed one dropped.
  static BOOL HasClosedPass();
  static void DiscardLastClosedPass();
  // The pass receiving events now; FALSE (out null) when none.
  static BOOL GetCurrentRecordPassStream(CStream** out);
  // Current pass index + 1 (after the stop: the passes kept).
  static int GetLoopPassCount();
  // The edit guard's bracket: recording set-up and finishing are skipped while suspended.
  static void SuspendRecording();
  static void ResumeRecording();

  // ---- step recording (steprecorder.h) ----
  // 1 when started; 0 while the transport runs or a step recorder exists.
  static BOOL StartStepRecording(CStream* stream, HWND window);
  // 0 when there was none.
  static BOOL StopStepRecording();
  static void StepRecordInput(std::int32_t time, std::int32_t duration, int velocity, std::int32_t advance);
  static CStepRecorder* GetStepRecorder();
  // 0 goes on, 1 stopped, 2 stopped and the next sequence started.
  static int Service();
  static BOOL StopAndAdvance();
  static BOOL AdvanceToNextSeq();
  static BOOL IsAtEnd();

  // The pump through which an offline mixdown pulls MIDI for the soft synths, over its sequence.
  static CSoftSynthPump* GetSoftSynthPump() { return kv::midi::GetSoftSynthPump(); }
  static void SetSoftSynthPumpSeq(CSeq* seq) { kv::midi::SetSoftSynthPumpSeq(seq); }

  static void SetPumpDataMsec(int ms);
  static int GetPumpDataMsec();
  static BOOL SetPunch(std::int32_t in, std::int32_t out);
  static void ClearPunch();
  static BOOL GetPunch(std::int32_t* in, std::int32_t* out);

  static CTimerManager* GetTimingSource();
  // 0 to 3, 4 when none.
  static int GetTimingSourceKind();
  static void TempoChanged(void* timeServer, std::int32_t tempo100);
  static void GetLivePosition(std::int32_t* out);

  static BOOL IsMetronomeOn();
  static int ClocksIntoMeasure(std::int32_t tick);
  // The eleven values handed to the core.
  static const std::int32_t* GetMetronomeSettings();
  // Sends the song position when the sequence asks for it; the (snapped) now time.
  static std::int32_t SendSongPosition(std::int32_t now, BOOL snap, DWORD* deadline);
  static void ResetControllers();

  static CountInPlan PlanCountIn(CSeq* seq, std::int32_t now);
  // A time code position of `frames` (negative: before midnight) as hours:minutes:seconds:frames.
  static void SmpteWaitPosition(std::int32_t frames, int fps, int* h, int* m, int* s, int* f);
};

// The timing source's position, the transport sequence's now time, in 100-ns units; 0 without a
// timing source.
LONGLONG GetTransportReferenceTime();
