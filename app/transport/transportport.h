// What the transport commands call of the MIDI and audio transports and of the main window. The
// engine's transports and the program's frame are installed by default; tests install fakes that
// play, stop by themselves and hand over recorded streams and passes.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/transport.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CSeq;
class CStream;

namespace kv::transport {

// The MIDI transport and the audio transport as the commands use them.
class ITransportPort {
 public:
  virtual ~ITransportPort() = default;
  virtual BOOL SetActiveSeq(CSeq* seq, BOOL keepNow) = 0;
  virtual CSeq* GetActiveSeq() = 0;
  virtual void SetNextSeq(CSeq* seq) = 0;
  // Non-zero when playback runs; the start tick goes to the out value.
  virtual BOOL Start(ISeqStartPlayAdvise* advise, std::int32_t* startTick) = 0;
  // Also clears the recording and automation-record flags.
  virtual void Stop(BOOL fromTransport) = 0;
  // 0 nothing, 1 stopped by itself, 2 stopped and the next sequence took over.
  virtual int Poll() = 0;
  virtual BOOL StartRecording() = 0;
  virtual BOOL StopRecording() = 0;
  virtual BOOL IsRecording() = 0;
  virtual void SetPunchRange(std::int32_t in, std::int32_t out) = 0;
  virtual void ClearPunchRange() = 0;
  virtual void SetRecordInput(int trackIndex) = 0;
  virtual BOOL IsAutomationRecording() = 0;
  virtual void SetAutomationRecording(BOOL on) = 0;
  // The streams recorded in this pass; each stream's pass index says which loop pass.
  virtual std::vector<CStream*> GetRecordStreams() = 0;
  virtual void ClearRecordStreams() = 0;
  virtual int GetLoopPassCount() = 0;
  // The stream of the pass still being recorded, null when none.
  virtual CStream* GetCurrentRecordPass() = 0;
  virtual BOOL HasLoopTakes() = 0;
  virtual void DeleteLastLoopTake() = 0;
  // The audio transport.
  virtual void AudBeginStartRecord() = 0;
  virtual void AudEnableAutoPunch(LONGLONG inSamples, LONGLONG outSamples) = 0;
  virtual void AudDisableAutoPunch() = 0;
  virtual void AudStop(int a, int b) = 0;
};

// The main window and its neighbours as the commands use them.
class ITransportHost {
 public:
  virtual ~ITransportHost() = default;
  virtual BOOL IsModalWait() = 0;
  virtual void EnterModalWait() = 0;
  virtual void LeaveModalWait() = 0;
  virtual void ShowModalWaitPrompt(const char* text) = 0;
  virtual BOOL PollModalWaitCancel() = 0;
  virtual void BringToForeground() = 0;
  virtual void SetStatusText(const char* text) = 0;
  virtual void ShowWarningId(UINT stringId) = 0;
  virtual void Beep() = 0;
  virtual BOOL IsShiftDown() = 0;
  // The play list's answer to a transport state (no play list: 0).
  virtual int PlayListNotify(int state) = 0;
  // Message 0x80C8 to the view of every child frame.
  virtual void PostTransportState(int state, LONG nowTick) = 0;
  virtual void SetActiveHardwareDoc(CKorvantaDoc* doc) = 0;
  // Console and track views, control panels: told of playback and recording.
  virtual void NotifyConsoleViews(CKorvantaDoc* doc, BOOL playing) = 0;
  virtual void NotifyTrackViews(CKorvantaDoc* doc, BOOL started) = 0;
  virtual void RefreshPanelWindows() = 0;
  // The status bar's dropout state: whether a dropout is shown (after its own check).
  virtual BOOL IsDropoutShown() = 0;
  virtual void AcknowledgeDropout() = 0;
  virtual void UpdateMeters() = 0;
};

ITransportPort& Port();
ITransportHost& Host();
// Null puts the default back. Installed objects must outlive their installation.
void InstallPort(ITransportPort* port);
void InstallHost(ITransportHost* host);

}  // namespace kv::transport
