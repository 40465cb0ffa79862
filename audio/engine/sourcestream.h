// CBaseSourceStream: an output pin of the track source, one per stream. It knows its stream's
// format, start sample and enabled flag, offers exactly one media type and takes its buffers from
// the engine allocator. The track stream and the loop-remix preview stream derive from it.
//
// Fills run on the thread that pumps the track source; media-type and buffer decisions take the
// filter's lock.
#pragma once

#include "platform/media/baseclasses.h"

class CTrackSource;
class CVUMeterServer;

namespace kv::audio::detail {
// The pin's own lock, made before the pin that uses it.
struct PinLock {
  CCritSec m_csPin;
};
}  // namespace kv::audio::detail

class CBaseSourceStream : private kv::audio::detail::PinLock, public CBaseOutputPin {
 public:
  // kind: 0 track stream, 1 preview stream.
  CBaseSourceStream(const char* objectName, CTrackSource* filter, int kind, HRESULT* result);

  // Streams start when the track source pumps them, not on the filter's Run.
  HRESULT Run(REFERENCE_TIME) { return S_OK; }
  // The tag of the output (float or PCM) and, while connected, the current channel count.
  HRESULT CheckMediaType(const CMediaType* type) override;
  // Also takes the type's format; E_FAIL without one.
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  // One buffer of (device bytes / minimum buffers) x 8 + four frames, 16-byte aligned.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT InitAllocator(IMemAllocator** allocator) override;

  // Fills one sample of frames + adjustment frames from the start sample.
  virtual HRESULT FillSample(IMediaSample* sample, int frames, int adjustment) = 0;
  virtual int GetChannelCount() = 0;
  virtual CVUMeterServer* GetLevelMeter() { return nullptr; }
  LONG GetStartSample() const { return m_lStartSample; }
  REFERENCE_TIME GetStartTime() const { return m_rtStart; }
  virtual HRESULT SetStartSample(LONG sample);
  // The graph's mute: the track source moves a stream whose flag changed to its position.
  void SetEnabled(BOOL enabled) {
    m_bEnabled = enabled;
    m_bEnableChanged = TRUE;
  }
  BOOL IsEnabled() const { return m_bEnabled; }
  BOOL IsEnableChanged() const { return m_bEnableChanged; }
  void SetEnableChanged(BOOL changed) { m_bEnableChanged = changed; }
  BOOL IsFloatOutput() const { return m_bFloat; }
  void SetFloatOutput(BOOL on) { m_bFloat = on; }
  int GetKind() const { return m_nKind; }
  const WAVEFORMATEX& GetFormat() const { return m_wfx; }
  CTrackSource* GetSource() const { return m_pSource; }

 protected:
  // The reference time of a sample position at the format's rate.
  REFERENCE_TIME SampleToTime(LONG sample) const;

  CTrackSource* m_pSource;
  int m_nKind;
  BOOL m_bFloat = TRUE;
  WAVEFORMATEX m_wfx{};
  LONG m_lStartSample = 0;
  REFERENCE_TIME m_rtStart = 0;
  BOOL m_bEnabled = TRUE;
  BOOL m_bEnableChanged = FALSE;
};
