// CAudioThread: the client of the engine's real-time audio thread. Parked while the devices do
// not stream; while they do, one pass per returned hardware buffer: the device set services the
// returned buffers, the play graph's track source refills the output buffers, the position moves
// on and the recorded input goes to the record path. A pass that finds the output played silence
// because it came late counts a dropout and fills on; one that exhausts its refills, or whose
// output takes no buffer, aborts playback (EC_ERRORABORT) and marks the graph starved. Past the
// end of the play's data the output plays silence: neither.
//
// The pass reaches the play graph through IAudPassGraph, which the filter graph, its track source
// and its recorder answer.
#pragma once

#include <atomic>

#include "audio/base/audthread.h"
#include "platform/win/types.h"

// What a pass asks of the play graph.
class IAudPassGraph {
 public:
  // The graph's critical section, held around filling and record processing.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual BOOL IsStarved() = 0;
  // TRUE marks the graph starved (and counts a starvation of its document).
  virtual void SetStarved(BOOL starved) = 0;
  // 2 while running.
  virtual int GetRunState() = 0;
  // Runs the pre-rolled graph (the sequencer core asked for a synchronised start).
  virtual HRESULT StartPrerolled() = 0;
  // The track source: end of its data, one real-time fill of the next output buffer, read work
  // pending for the disk thread.
  virtual BOOL IsEndOfData() = 0;
  virtual HRESULT FillNextBuffer() = 0;
  virtual BOOL HasReadPending() = 0;
  // A period the output played silence because the pass came late, counted by the graph's
  // document for the dropout check; the play goes on.
  virtual void CountDropout() = 0;
  // The record path's processing of recorded input; the recording's intervals closed at a
  // position when playback aborts.
  virtual HRESULT ProcessRecordedInput() = 0;
  virtual void CloseRecordInterval(LONG position) = 0;
  // The disk thread (its priority is raised during a pass); null when none.
  virtual HANDLE GetDiskThread() = 0;
  // Posts an event through the hardware output renderer.
  virtual HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IAudPassGraph() = default;
};

constexpr long EC_ERRORABORT_CODE = 3;

class CAudioThread : public IAudThreadClient {
 public:
  explicit CAudioThread(HRESULT* result);
  virtual ~CAudioThread();
  CAudioThread(const CAudioThread&) = delete;
  CAudioThread& operator=(const CAudioThread&) = delete;

  // Null parks the thread.
  HRESULT SetGraph(IAudPassGraph* graph);
  HRESULT Park();
  // E_FAIL without a graph or without an open device.
  HRESULT Resume();
  HRESULT NotifyGraphEvent(long code, LONG_PTR param1, LONG_PTR param2);
  // One pass.
  int Run() override;

  // The running priority for a latency and the time-critical limit of the configuration.
  static int RunningPriority(int coreKind, int latencyMsec, int timeCriticalLimit);
  // The scheduling the last priority change asked for was refused (logged once per refusal).
  static BOOL WasRealtimeRefused();

  HANDLE GetPassEvent() const { return m_hPassEvent; }
  CAudThread& GetWrapper() { return m_thread; }
  IAudPassGraph* GetGraph() const { return m_pGraph; }
  // The pass's [Wave] MixScheme.
  int m_nMixScheme = 0;

 private:
  // F: the end of a pass.
  void EndPass(bool abort);
  void ApplyPriority(int priority);

  CAudThread m_thread;
  HANDLE m_hPassEvent = nullptr;
  // Wakes a waiting pass for a park where the core's wait event cannot be signalled: that of a
  // record buffer would make the buffer look captured.
  HANDLE m_hParkWake = nullptr;
  std::atomic<BOOL> m_bParkRequest{FALSE};
  // Let go from the owner's thread while a pass may run: a pass works on the graph it began with.
  std::atomic<IAudPassGraph*> m_pGraph{nullptr};
};
