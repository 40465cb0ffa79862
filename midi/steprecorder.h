// Step recording: while the transport is stopped, each note or chord played on a MIDI keyboard is
// written at the step time with a chosen duration, and the step moves on when the last held key
// is released. The recorder is an observer of the MIDI input monitor; the staff view's step-record
// dialog drives it through CTransport::StartStepRecording, StepRecordInput and StopStepRecording.
//
// Threads: OnMessage and OnSysx run on the input thread, SetStep on the main thread; the
// recorder's lock keeps the step settings and the writes consistent.
#pragma once

#include <cstdint>

#include "base/threadmsg.h"
#include "core/rpn.h"
#include "midi/inputmonitor.h"
#include "midi/seqengine.h"
#include "platform/win/types.h"

class CStream;

class CStepRecorder : public CMidiInputMonitor::CObserver {
 public:
  // Posted to the notify window when a step is complete (application message base + 100).
  static constexpr UINT kStepDoneMessage = 0x8064;

  CStepRecorder(CStream* stream, HWND window) : m_pStream(stream), m_hWnd(window) {}
  void OnMessage(DWORD message) override;
  void OnSysx(const BYTE* bytes, int length) override;
  // Step time, duration, fixed velocity (0: as played) and advance (0: none).
  void SetStep(std::int32_t time, std::int32_t duration, int velocity, std::int32_t advance);
  std::int32_t GetStepTime();
  int GetHeldNotes();

 private:
  void Insert(CEvent* event);

  std::int32_t m_stepTime = 0;
  CStream* m_pStream;
  HWND m_hWnd;
  std::int32_t m_duration = 240;
  int m_velocity = 0;
  std::int32_t m_advance = 0;
  int m_heldNotes = 0;
  CRpnParser m_rpn;
  CHeapCriticalSection m_lock;
};
