// A sequencer clip that only has an extent, a GUID and a reference count, for the placement tests.
#pragma once

#include <cstring>

#include "core/clip.h"

namespace kvtest {

class ExtentClip final : public IClip {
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
  HRESULT GetFadeTimes(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetFades(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT SetFadeCurves(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetFadeCurves(LONG*, LONG*) override { return E_NOTIMPL; }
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
  long refs = 0;

 private:
  LONG m_start, m_end;
};

}  // namespace kvtest
