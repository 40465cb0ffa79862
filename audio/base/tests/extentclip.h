// A sequencer clip that only has an extent, a GUID and a reference count, for the placement tests;
// with `fades` set it also answers its fades (clip positions; the fade-out ends at `duration`).
#pragma once

#include <cstring>

#include "audio/base/seqclip.h"

namespace kvtest {

class ExtentClip : public IClip {
 public:
  ExtentClip(LONG start, LONG end) : m_start(start), m_end(end) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetGuid(GUID* out) override {
    std::memset(out, 0x5A, sizeof(*out));
    return S_OK;
  }
  BOOL IsWithoutParamCollection() override { return TRUE; }
  HRESULT GetParamCollection(IAudParamCollection** out) override {
    *out = nullptr;
    return S_FALSE;
  }
  HRESULT CreateParamCollection(CAudDocument*) override { return E_NOTIMPL; }
  HRESULT SetExtent(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetExtent(LONG* start, LONG* end) override {
    *start = m_start;
    *end = m_end;
    return S_OK;
  }
  HRESULT SetFades(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetFadeTimes(LONG* in, LONG* out) override {
    if (!fades) return E_NOTIMPL;
    *in = fadeIn;
    *out = duration - fadeOut;
    return S_OK;
  }
  HRESULT GetFades(LONG* in, LONG* out) override {
    if (!fades) return E_NOTIMPL;
    *in = fadeIn;
    *out = fadeOut;
    return S_OK;
  }
  HRESULT SetFadeCurves(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetFadeCurves(LONG* in, LONG* out) override {
    if (!fades) return E_NOTIMPL;
    *in = kindIn;
    *out = kindOut;
    return S_OK;
  }
  BOOL GetGrooveClip() override { return FALSE; }
  HRESULT SetGrooveClip(BOOL) override { return E_NOTIMPL; }
  HRESULT GetContentOffset(LONG*) override { return E_NOTIMPL; }
  HRESULT SetContentOffset(LONG) override { return E_NOTIMPL; }
  HRESULT AddStream(CStream*) override { return E_NOTIMPL; }
  HRESULT RemoveStream(CStream*) override { return E_NOTIMPL; }
  HRESULT CheckStreams(CTrack*) override { return E_NOTIMPL; }
  HRESULT GetStreamCount(int*) override { return E_NOTIMPL; }
  HRESULT GetStream(int, CStream**) override { return E_NOTIMPL; }
  HRESULT CopyExtentAndFadesTo(IClip*) override { return E_NOTIMPL; }
  HRESULT Duplicate(CTrack*, CTrack*, int, CDict<CStream*, CStream*>*) override { return E_NOTIMPL; }
  HRESULT SwapWith(IClip*) override { return E_NOTIMPL; }
  HRESULT SetAnchorSamples(LONG) override { return E_NOTIMPL; }
  HRESULT GetAnchorSamples(LONG*) override { return E_NOTIMPL; }
  long refs = 0;
  bool fades = false;
  LONG duration = 0;
  LONG fadeIn = 0;
  LONG fadeOut = 0;
  LONG kindIn = 1;
  LONG kindOut = 1;

 private:
  LONG m_start, m_end;
};

}  // namespace kvtest
