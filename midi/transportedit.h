// What edits ask of the transport: whether it plays or records, stopping and restarting it, the
// active sequence and the echo track. Without the engine a default control answers that nothing
// plays or records and does nothing; the engine (and tests) install their own.
#pragma once

#include <functional>

#include "platform/win/types.h"

class CSeq;

class ITransportControl {
 public:
  virtual ~ITransportControl() = default;
  virtual BOOL IsPlaying() { return FALSE; }
  virtual BOOL IsRecording() { return FALSE; }
  virtual void Play() {}
  virtual void Stop() {}
  virtual void StartRecording() {}
  virtual void StopRecording() {}
  virtual void SetActiveSeq(CSeq*) {}
  virtual void SetEchoTrack(int) {}
  // One round of the message pump and the application's idle transport work while playing.
  virtual void RunIdle() {}
  // Whether the sequence is the one the transport plays (controls that keep no sequence: any).
  virtual BOOL IsTransportSeq(CSeq*) { return TRUE; }
  // Recording set-up and finishing are skipped between these (nested by a count).
  virtual void SuspendRecording() {}
  virtual void ResumeRecording() {}
};

namespace kv::transport {
// The installed control; the engine-less default when none is installed.
ITransportControl& Control();
// Null puts the default back. Not owned.
void InstallControl(ITransportControl* control);
// The engine's control: installed unless another is, removed only while it is the installed one.
void InstallControlIfNone(ITransportControl* control);
void RemoveControl(ITransportControl* control);

// Told when the outermost edit guard of a sequence begins (begin true) and ends; the document
// layer turns these into its update hints.
using GuardHook = std::function<void(CSeq* seq, bool begin)>;
void InstallGuardHook(GuardHook hook);
}  // namespace kv::transport

// Stops a running transport of the sequence (and its recording) around an edit of it and starts
// what ran again when the outermost guard ends; the outermost guard tells the hook (the views'
// hints) at both ends. A dropout of the audio document caused by the edit is forgiven. A null
// sequence: the guard does nothing.
class CTransportEditGuard {
 public:
  explicit CTransportEditGuard(CSeq* seq);
  ~CTransportEditGuard();
  CTransportEditGuard(const CTransportEditGuard&) = delete;
  CTransportEditGuard& operator=(const CTransportEditGuard&) = delete;

  // How many guards are open now.
  static int Depth();

 private:
  CSeq* m_pSeq;
  bool m_bOutermost = false;
  bool m_bDropoutPending = false;
  bool m_bWasPlaying = false;
  bool m_bWasRecording = false;
};
