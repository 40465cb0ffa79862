// An output pin whose positions are its source's: media time always, frames when the stream has a
// frame rate. The source keeps the positions in media time; the pin converts.
#pragma once

#include <string>

#include "platform/media/baseclasses.h"
#include "platform/media/seeking.h"

namespace kv::media {

class CSeekingOutputPin : public CBaseOutputPin, public IMediaSeeking {
 public:
  CSeekingOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr, LPCWSTR name)
      : CBaseOutputPin(objectName, filter, lock, hr, name) {}

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBasePin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT GetCapabilities(DWORD* caps) override {
    if (caps == nullptr) return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  HRESULT CheckCapabilities(DWORD* caps) override {
    if (caps == nullptr) return E_POINTER;
    DWORD mine = 0;
    GetCapabilities(&mine);
    const DWORD asked = *caps;
    *caps &= mine;
    return *caps == asked ? S_OK : *caps != 0 ? S_FALSE : E_FAIL;
  }
  HRESULT IsFormatSupported(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    if (*format == TIME_FORMAT_MEDIA_TIME) return S_OK;
    return *format == TIME_FORMAT_FRAME && FrameRate() > 0 ? S_OK : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = m_timeFormat;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    return *format == m_timeFormat ? S_OK : S_FALSE;
  }
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
    m_timeFormat = *format;
    return S_OK;
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    *duration = Out(SourceDuration());
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    if (stop == nullptr) return E_POINTER;
    *stop = Out(SourceStop());
    return S_OK;
  }
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    if (current == nullptr) return E_POINTER;
    *current = Out(SourceCurrent());
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override {
    if (target == nullptr) return E_POINTER;
    const GUID to = targetFormat != nullptr ? *targetFormat : m_timeFormat;
    const GUID from = sourceFormat != nullptr ? *sourceFormat : m_timeFormat;
    if (IsFormatSupported(&to) != S_OK || IsFormatSupported(&from) != S_OK) return E_INVALIDARG;
    const LONGLONG time = from == TIME_FORMAT_FRAME ? FramesToTime(source) : source;
    *target = to == TIME_FORMAT_FRAME ? TimeToFrames(time) : time;
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
    const DWORD cur = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stp = stopFlags & AM_SEEKING_PositioningBitsMask;
    if ((cur != AM_SEEKING_NoPositioning && current == nullptr) ||
        (stp != AM_SEEKING_NoPositioning && stop == nullptr)) {
      return E_POINTER;
    }
    LONGLONG start = 0, end = 0;
    if (cur == AM_SEEKING_AbsolutePositioning) start = In(*current);
    if (cur == AM_SEEKING_RelativePositioning) start = SourceStart() + In(*current);
    if (stp == AM_SEEKING_AbsolutePositioning) end = In(*stop);
    if (stp == AM_SEEKING_RelativePositioning) end = SourceStop() + In(*stop);
    return SourceSeek(cur != AM_SEEKING_NoPositioning ? &start : nullptr,
                      stp != AM_SEEKING_NoPositioning ? &end : nullptr);
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    HRESULT hr = current != nullptr ? GetCurrentPosition(current) : S_OK;
    if (SUCCEEDED(hr) && stop != nullptr) hr = GetStopPosition(stop);
    return hr;
  }
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    if (earliest != nullptr) *earliest = 0;
    return latest != nullptr ? GetDuration(latest) : S_OK;
  }
  HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
  HRESULT GetRate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    *rate = 1.0;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* preroll) override {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
  }

  // Pictures per second; 0 for a stream without (then only media time).
  virtual double FrameRate() const = 0;
  LONGLONG TimeToFrames(LONGLONG t) const { return static_cast<LONGLONG>(t * FrameRate() / 10000000.0 + 1e-6); }
  LONGLONG FramesToTime(LONGLONG n) const {
    const double r = FrameRate();
    return r > 0 ? static_cast<LONGLONG>(n * 10000000.0 / r + 0.5) : 0;
  }

 protected:
  // The source's positions in media time; a null start or stop stays as it is.
  virtual REFERENCE_TIME SourceDuration() const = 0;
  virtual REFERENCE_TIME SourceStart() const = 0;
  virtual REFERENCE_TIME SourceStop() const = 0;
  virtual REFERENCE_TIME SourceCurrent() const = 0;
  virtual HRESULT SourceSeek(const LONGLONG* start, const LONGLONG* stop) = 0;

 private:
  LONGLONG Out(LONGLONG t) const { return m_timeFormat == TIME_FORMAT_FRAME ? TimeToFrames(t) : t; }
  LONGLONG In(LONGLONG v) const { return m_timeFormat == TIME_FORMAT_FRAME ? FramesToTime(v) : v; }

  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
};

// The pin of a source that keeps its positions: Duration, StartPos, StopPos, CurrentPos and
// Seek (start, stop; null keeps one).
template <class Source>
class CSourcePositionPin : public CSeekingOutputPin {
 public:
  CSourcePositionPin(const char* objectName, CBaseFilter* filter, Source* source, CCritSec* lock, HRESULT* hr,
                     LPCWSTR name)
      : CSeekingOutputPin(objectName, filter, lock, hr, name), m_pSource(source) {}

 protected:
  REFERENCE_TIME SourceDuration() const override { return m_pSource->Duration(); }
  REFERENCE_TIME SourceStart() const override { return m_pSource->StartPos(); }
  REFERENCE_TIME SourceStop() const override { return m_pSource->StopPos(); }
  REFERENCE_TIME SourceCurrent() const override { return m_pSource->CurrentPos(); }
  HRESULT SourceSeek(const LONGLONG* start, const LONGLONG* stop) override { return m_pSource->Seek(start, stop); }

  Source* m_pSource;
};

}  // namespace kv::media
