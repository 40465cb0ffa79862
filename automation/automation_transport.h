// CAutomationTransport: drives the render cycle of one automation document during playback
// (class AutomationTransport); may be aggregated.
//
// The host attaches a document, prerolls at the start position (the first window of envelopes
// goes out at once), starts, calls PumpData as often as it likes while playing, and stops. The
// transport keeps a window ahead of the MIDI time: when PumpData sees that the time has passed the
// next mark plus the buffer, it wakes the pump thread, which sends the following window. A loop
// splits a window at the loop end and goes on at the loop start. Record-enabled groups are armed
// at preroll and disarmed at stop, and those that recorded something are counted.
//
// Threads: the host's, the one that calls PumpData, and the pump thread (high priority, best
// effort). The transport lock serialises them; PumpData reads the time outside the lock and only
// signals. A pump step holds the transport lock while it calls the renderer (lock order:
// transport, document, groups). The pump thread parks itself between takes on a gate that Start
// opens; the final release waits for the thread to end, so no step outlives the object.
#pragma once

#include <atomic>

#include "automation/automation.h"
#include "automation/critsec.h"
#include "automation/module.h"
#include "platform/com/comobject.h"
#include "platform/win/thread.h"

class CAutomationTransport final : public kv::ComObject<IAutomationTransport> {
 public:
  explicit CAutomationTransport(IUnknown* outer) : ComObject(outer, &AutomationModule()) {}

  HRESULT SetDocument(IAutomationDoc* pAutomationDoc) override;
  HRESULT GetDocument(IAutomationDoc** ppAutomationDoc) override;
  HRESULT Preroll(LONGLONG rtPosition, LONGLONG rtPreroll, LONGLONG rtBuffer) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT PumpData() override;
  HRESULT GetRecordedCount(INT* pnRecordedCount) override;

 protected:
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 private:
  enum : int { kShutDown = 0, kReady = 1, kPrerolled = 2, kRunning = 3 };
  static DWORD ThreadMain(LPVOID self);
  DWORD Run();
  HRESULT PumpStep();
  // Under the lock: reads the document's settings, arms the record-enabled groups and sends the
  // first window; the renderer's cycle has begun.
  HRESULT PrerollLocked(LONGLONG rtPosition);
  HRESULT ArmGroups(LONGLONG rtPosition);
  void DisarmGroups();
  void Detach();
  // Holds the thread in its gate until Start or shut-down.
  void Park();

  CCritSec m_cs;
  IUnknown* m_pMarshaler = nullptr;
  IAutomationDoc* m_pDoc = nullptr;            // counted
  IAutomationRenderer* m_pRenderer = nullptr;  // counted
  ITimeConvert* m_pTimeServer = nullptr;       // counted
  IEnumParamConnectionGroups* m_pRecordEnum = nullptr;
  HANDLE m_hRun = nullptr;
  HANDLE m_hDone = nullptr;
  HANDLE m_hGate = nullptr;
  HANDLE m_hThread = nullptr;
  bool m_bThreadStarted = false;
  std::atomic<int> m_state{kShutDown};
  std::atomic<int> m_loopPhase{0};
  LONGLONG m_rtMark = 0;  // P
  LONGLONG m_rtPreroll = 0;
  LONGLONG m_rtBuffer = 0;  // B
  AUTOMATION_RECORDMODE m_eRecordMode = AUTOMATION_RECORDMODE_TOUCH;
  LONGLONG m_rtPunchIn = 0;
  LONGLONG m_rtPunchOut = 0;
  LONG m_bLoop = 0;
  LONGLONG m_rtLoopStart = 0;  // LS
  LONGLONG m_rtLoopEnd = 0;    // LE
  LONGLONG m_rtStart = 0;      // S
  LONGLONG m_rtEnd = 0;        // E
  bool m_bWrapped = false;
  INT m_nRecorded = 0;
};
