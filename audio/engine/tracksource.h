// CTrackSource: the one source filter of an engine graph. It owns one output stream per used
// audio track (key >= 0, the track number) and one per preview stream (negative keys), and
// pushes a block through all of them whenever the engine asks.
//
// The user-interface thread manages streams and states under the filter lock; the audio thread
// (or the offline mixdown) produces blocks.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "audio/base/audthread.h"

#include "platform/media/baseclasses.h"

class CAudDocument;
class CBaseSourceStream;
class CLoopRemixStream;
class CSourceGraph;
class CTrackSrcStream;

class CTrackSource : public CBaseFilter, private IAudThreadClient {
 public:
  CTrackSource(CSourceGraph* graph, HRESULT* result);
  ~CTrackSource() override;
  CTrackSource(const CTrackSource&) = delete;
  CTrackSource& operator=(const CTrackSource&) = delete;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  CSourceGraph* Graph() const { return m_pGraph; }
  CCritSec* FilterLock() { return &m_csFilter; }
  // E_POINTER for null; the longest track duration of the streams is recomputed.
  HRESULT SetDocument(CAudDocument* document);
  CAudDocument* GetDocument() const { return m_pDocument; }
  LONG GetLongestDuration() const { return m_lLongest; }

  // S_FALSE when the track has a stream already.
  HRESULT AddStream(int track);
  CTrackSrcStream* GetStream(int track) const;
  // A loop-remix stream on the virtual bus with the next preview id (-1, -2, ...).
  HRESULT AddPreviewStream(int virtualBus, int* id);
  CBaseSourceStream* FindStream(int id) const;
  // The stream at a position of the dictionary when it is a preview stream.
  CLoopRemixStream* GetPreviewStream(int position) const;
  // kind 0: preview streams; else enabled preview streams that have something to play.
  int CountPreviewStreams(int kind) const;
  // S_FALSE when there is no such stream.
  HRESULT RemoveStream(int id);
  void RemoveAllPreviewStreams();
  void ReleaseStreams();

  void SetTransportPlaying(BOOL playing);
  BOOL IsTransportPlaying() const { return m_bTransportPlaying; }
  // The transport plays, nothing scrubs and a loop is set.
  BOOL IsLooping() const;
  // Seeks every stream.
  HRESULT SetPosition(LONG sample);
  LONG GetStreamPosition() const { return m_lStreamPos; }
  // Moves each track's read cursor.
  HRESULT SetReadPosition(LONG sample);

  // Pause primes the read cache with two fills and prefills; Run wakes the pumping.
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Stop() override;

  // One pass: in real time blocks while the renderer wants them, offline one block of n (n < 0:
  // the block size).
  HRESULT Pump(BOOL advanceInputs, LONG n);
  // One block through every connected, enabled stream, split at the loop end; 1 when no stream
  // delivered anything, 0, or a failure (the graph is then starved).
  HRESULT ProduceBlock(LONG count);
  HRESULT Prefill();
  // One fill of the back cache from the read plan after the current window.
  HRESULT FillCache();
  // For the offline mixdown: TRUE while recording, or while a connected track stream lies before
  // the end (the longest track, or *end when later; *end is raised to the longest), its position
  // then in *position (else the end). FALSE while the filter does not run.
  BOOL IsBeforeEnd(LONG* position, LONG* end);
  // End of stream on every connected stream.
  HRESULT EndAllStreams();
  // E_UNEXPECTED while the disk thread is parked.
  HRESULT SetDiskThreadPriority(int priority);
  int GetDiskThreadPriority() const { return m_diskThread.GetPriority(); }
  // The disk thread: its wake-ups follow the audio thread's pass event.
  void SetPassEvent(HANDLE event) { m_hPassEvent = event; }
  // Wakes the disk thread early (the recorder has deferred writes to flush).
  void WakeDiskThread() {
    if (m_hPassEvent != nullptr) SetEvent(m_hPassEvent);
  }
  HRESULT StartDiskThread();
  HRESULT StopDiskThread();
  BOOL IsDiskThreadRunning() const { return !m_diskThread.IsSuspended(); }
  // The longest the disk thread waits for a pass: one cache buffer's play time, at most 100 ms
  // of the record buffer while recording.
  DWORD GetDiskWaitMsec() const;

  // Cache bookkeeping, for tests.
  LONG GetFillPosition() const { return m_lFillPos; }
  LONG GetSwapTrigger() const { return m_lSwapTrigger; }
  LONG GetWindowEnd() const { return m_lWindowEnd; }
  LONG GetReadPosition() const { return m_lReadPos; }
  int GetFillRequests() const { return m_cFillRequests.load(); }
  BOOL IsFilling() const { return m_bFilling.load(); }
  int GetSwapCount() const { return m_cSwaps.load(); }
  int GetReadCount() const { return m_cReads; }

 private:
  int Run() override;
  void RequestFill();
  void AdvanceCounters(LONG frames);

  CCritSec m_csFilter;
  CSourceGraph* m_pGraph;
  CAudDocument* m_pDocument = nullptr;
  std::map<int, CBaseSourceStream*> m_streams;
  // m_streams' streams in its order, for the block's walks and pin lookups (the map's walk over
  // every track twice per block was a string of cache misses); Reorder after every change.
  std::vector<CBaseSourceStream*> m_order;
  void Reorder();
  LONG m_lLongest = 0;
  LONG m_lStreamPos = 0;
  BOOL m_bTransportPlaying = FALSE;
  BOOL m_bDiscontinuity = FALSE;
  HANDLE m_hWake = nullptr;
  HANDLE m_hPassEvent = nullptr;
  CAudThread m_diskThread;
  std::atomic<int> m_bStopRequest{0};
  // Written by the fills on the disk thread, read by the audio thread's triggers.
  std::atomic<LONG> m_lFillPos{0};
  std::atomic<LONG> m_lSwapTrigger{0};
  std::atomic<LONG> m_lWindowEnd{0};
  LONG m_lReadPos = 0;
  std::atomic<int> m_cFillRequests{0};
  std::atomic<int> m_bFilling{0};
  std::atomic<int> m_bSwapPending{0};
  std::atomic<BOOL> m_bLoopWrapped{FALSE};
  double m_dLastScrubRate = 1.0;
  std::atomic<int> m_cSwaps{0};
  std::atomic<int> m_cReads{0};
};
