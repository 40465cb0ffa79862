// VU meters. Every metering point owns a CVUMeterServer: the streaming thread feeds it each
// block, the server cuts the stream into meter frames of a fixed duration, keeps per channel the
// peak and the sum of squares of each frame, stamped with its stream time, in a ring. The user
// interface reads through CVUMeterClient (IVUMeter): the frame audible now (the one whose span
// holds the reference clock's time), in decibels, with peak hold and decay, skipping changes
// within a threshold. Frames that were heard, or that the full ring must give up, are added into
// every client's accumulated levels.
//
// Threads: Feed/FeedBuffer on the streaming thread under the state lock; the ring is also
// guarded by the frame lock, which readers only try (a busy meter answers S_FALSE and never
// blocks the user interface) and the feeder holds briefly. The ring is allocated when the format
// is set, for the longest output latency the settings allow; feeding never allocates.
#pragma once

#include <atomic>
#include <cfloat>
#include <vector>

#include "audio/mix/ivumeter.h"
#include "base/collections.h"
#include "platform/media/baseclasses.h"

class CVUMeterServer;

class CVUMeterClient final : public CUnknown, public IVUMeter {
 public:
  explicit CVUMeterClient(CVUMeterServer* server);
  ~CVUMeterClient() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  HRESULT Enable(DWORD modes) override;
  HRESULT IsEnabled(DWORD* modes) override;
  HRESULT SetThreshold(float db) override;
  HRESULT GetThreshold(float* db) override;
  HRESULT SetHoldTime(DWORD ms) override;
  HRESULT SetDecayRate(DWORD msPerDb) override;
  HRESULT GetFormat(WAVEFORMATEX* format) override;
  HRESULT GetLevels(int channels, VUMeterVal* out) override;
  HRESULT GetAccumulatedLevels(int channels, VUMeterVal* out) override;
  HRESULT Reset() override;
  HRESULT ResetAccumulated() override;

  // From the server, under its state lock.
  HRESULT SetFormat(const CMediaType& type);
  HRESULT Accumulate(const VUMeterVal* frame);
  void CountFrame() { ++m_nFrameCount; }
  DWORD GetModes() const { return m_dwModes; }
  LONGLONG GetFrameCount() const { return m_nFrameCount; }
  // Server going away.
  void Detach() { m_pServer = nullptr; }

 private:
  friend class CVUMeterServer;
  bool TryEnter() { return ++m_callBusy == 0 ? true : (--m_callBusy, false); }
  void Leave() { --m_callBusy; }
  bool NearFullScale(const VUMeterVal& v) const;
  bool WithinTolerance(const VUMeterVal& a, const VUMeterVal& b) const;
  void PeakHold(int channel, VUMeterVal& v);

  CVUMeterServer* m_pServer;
  DWORD m_dwModes = 0;
  float m_fThreshold = 0;
  LONGLONG m_nFrameCount = 0;
  LONGLONG m_nAccumulatedFrames = 0;
  DWORD m_dwHoldMs = 750;
  DWORD m_dwDecayMsPerDb = 40;
  int m_nChannels = 0;
  bool m_b16 = false;
  std::vector<VUMeterVal> m_previous, m_shown, m_accumulated;
  struct Hold {
    float value = kVUNoSignal;
    DWORD since = 0;
  };
  std::vector<Hold> m_holds;  // one per channel
  std::vector<VUMeterVal> m_scratch;
  std::atomic<LONG> m_callBusy{-1};
  CCritSec m_formatLock;
  CMediaType m_mt;
};

class CVUMeterServer final : public CUnknown {
 public:
  // period in 100 ns (TIME_FORMAT_MEDIA_TIME) or samples (TIME_FORMAT_SAMPLE).
  CVUMeterServer(DWORD periodLow, DWORD periodHigh, const GUID& timeFormat, IReferenceClock* clock, HRESULT* result);
  ~CVUMeterServer() override;

  HRESULT CreateClient(IVUMeter** out);
  HRESULT RemoveClient(CVUMeterClient* client);
  void UpdateModes();
  HRESULT SetMediaType(const CMediaType* type);
  void SetClock(IReferenceClock* clock);
  bool HasClock() const { return m_pClock != nullptr; }
  // Whether Feed meters: a client, a media type and a clock.
  bool IsInUse() const { return m_bReady.load(std::memory_order_acquire); }
  // Streaming thread. A sample pending deferred zero fill is silence; its payload is not touched.
  HRESULT Feed(IMediaSample* sample);
  // Streaming thread: frames of interleaved samples, null for silence.
  HRESULT FeedBuffer(const void* data, LONG frames, REFERENCE_TIME start, REFERENCE_TIME end);
  // The frame whose span holds t (-1: the clock's now) in the output's first `channels` records.
  HRESULT LookupFrame(REFERENCE_TIME t, int channels, VUMeterVal* out);
  HRESULT Reset();
  void ConvertToDecibels(const CVUMeterClient* client, VUMeterVal& value, LONGLONG frames) const;

  LONG GetFrameSamples() const { return m_nFrameSamples; }
  REFERENCE_TIME GetPeriod() const { return m_rtPeriod; }
  int GetRingCapacity() const { return m_nRingCapacity; }
  int GetRingCount() const { return m_nRingCount; }
  int GetChannels() const { return m_nChannels; }
  bool Is16Bit() const { return m_b16; }
  DWORD GetModes() const { return m_dwModes; }
  const CMediaType& GetMediaType() const { return m_mt; }
  // Blocks whose scan allocated memory: always 0 (tests hold the feeding path to it).
  LONG GetFeedAllocations() const { return m_nFeedAllocations; }

  // The scan kernels: the scalar reference and the vector form chosen when the processor has it.
  static void ScanScalar(const void* data, int frames, int channels, bool is16, DWORD modes, VUMeterVal* rec);
  static void ScanVector(const void* data, int frames, int channels, bool is16, DWORD modes, VUMeterVal* rec);
  static bool HasVectorScan();

 private:
  friend class CVUMeterClient;
  bool ReadyToFeed() const { return m_clients.GetCount() > 0 && m_nChannels > 0 && m_pClock != nullptr; }
  // Under the state lock, after whatever ReadyToFeed reads has changed.
  void PublishReady() { m_bReady.store(ReadyToFeed(), std::memory_order_release); }
  // FeedBuffer under the state lock the caller holds (Feed takes it once, not twice).
  HRESULT FeedLocked(const void* data, LONG frames, REFERENCE_TIME start);
  void LockFrames();
  bool TryLockFrames() { return ++m_frameBusy == 0 ? true : (--m_frameBusy, false); }
  void UnlockFrames() { --m_frameBusy; }
  HRESULT AddMeterFrame();
  void CompleteFrame();
  VUMeterVal* RingEntry(int index) { return &m_ring[static_cast<std::size_t>(index) * m_nChannels]; }
  void RestartCurrent(bool advance);

  CCritSec m_stateLock;
  // ReadyToFeed as of the last change: a block that nothing meters (the usual case on every track)
  // leaves without taking the lock.
  std::atomic<bool> m_bReady{false};
  std::atomic<LONG> m_frameBusy{-1};
  CSet<CVUMeterClient*> m_clients;
  CMediaType m_mt;
  int m_nChannels = 0;
  LONG m_nRate = 0;
  bool m_b16 = false;
  int m_cbFrame = 0;
  GUID m_timeFormat;
  REFERENCE_TIME m_rtPeriod = 0;
  LONG m_nFrameSamples = 0;
  IReferenceClock* m_pClock = nullptr;
  DWORD m_dwModes = 0;
  std::vector<VUMeterVal> m_ring;
  int m_nRingCapacity = 0;
  int m_nRingRead = 0;
  int m_nRingWrite = 0;
  int m_nRingCount = 0;
  std::vector<VUMeterVal> m_current;
  std::vector<VUMeterVal> m_last;
  REFERENCE_TIME m_rtFirst = -1;
  LONGLONG m_nSamplesFed = 0;
  LONGLONG m_nSamplesLeft = 0;
  LONG m_nFeedAllocations = 0;
};
