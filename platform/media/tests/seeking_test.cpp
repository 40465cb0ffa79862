// A filter without a position of its own answers seeking by asking the filter upstream.
#include <gtest/gtest.h>

#include "platform/com/comobject.h"
#include "platform/media/filtergraph.h"
#include "platform/media/seeking.h"

namespace {

CMediaType Any() {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_None);
  return mt;
}

// The upstream pin keeps a position and a duration.
class SeekingOut final : public CBaseOutputPin, public IMediaSeeking {
 public:
  SeekingOut(CBaseFilter* f, CCritSec* cs) : CBaseOutputPin("out", f, cs, nullptr, u"Out") {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return NonDelegatingQueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBaseOutputPin::AddRef(); }
  ULONG Release() override { return CBaseOutputPin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMediaSeeking) {
      *ppv = static_cast<IMediaSeeking*>(this);
      AddRef();
      return S_OK;
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = Any();
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) override {
    r->cBuffers = 1;
    r->cbBuffer = 4;
    ALLOCATOR_PROPERTIES actual;
    return a->SetProperties(r, &actual);
  }
  HRESULT GetCapabilities(DWORD* c) override {
    *c = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
  HRESULT QueryPreferredFormat(GUID* f) override { return GetTimeFormat(f); }
  HRESULT GetTimeFormat(GUID* f) override {
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
  HRESULT SetTimeFormat(const GUID* f) override { return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG; }
  HRESULT GetDuration(LONGLONG* d) override {
    *d = 50'000'000;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* p) override { return GetDuration(p); }
  HRESULT GetCurrentPosition(LONGLONG* p) override {
    *p = position;
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override {
    if ((flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) position = *current;
    return S_OK;
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    *current = position;
    return GetDuration(stop);
  }
  HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRate(double r) override { return r == 1.0 ? S_OK : E_INVALIDARG; }
  HRESULT GetRate(double* r) override {
    *r = 1.0;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* p) override {
    *p = 0;
    return S_OK;
  }
  LONGLONG position = 0;
};

class PassIn final : public CBaseInputPin {
 public:
  PassIn(CBaseFilter* f, CCritSec* cs) : CBaseInputPin("in", f, cs, nullptr, u"In") {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

template <class Pin>
class OnePin final : public CBaseFilter {
 public:
  OnePin() : CBaseFilter("one pin", nullptr, &m_cs, GUID_NULL), pin(this, &m_cs) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  CCritSec m_cs;
  Pin pin;
};

TEST(PosPassThru, AsksTheUpstreamFilter) {
  kv::ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
  auto* source = new OnePin<SeekingOut>();
  auto* sink = new OnePin<PassIn>();
  graph->AddFilter(source, u"source");
  graph->AddFilter(sink, u"sink");
  HRESULT hr = S_OK;
  auto* pass = new CPosPassThru("seeking", nullptr, &hr, &sink->pin);
  kv::ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(pass->NonDelegatingQueryInterface(IID_IMediaSeeking, seeking.AsOut()), S_OK);

  // Not connected: nothing to ask.
  LONGLONG d = 0;
  EXPECT_EQ(seeking->GetDuration(&d), E_NOTIMPL);
  ASSERT_EQ(graph->Connect(&source->pin, &sink->pin), S_OK);
  EXPECT_EQ(seeking->GetDuration(&d), S_OK);
  EXPECT_EQ(d, 50'000'000);
  LONGLONG to = 20'000'000;
  EXPECT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(source->pin.position, 20'000'000);
  LONGLONG current = 0, stop = 0;
  EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, 20'000'000);
  EXPECT_EQ(seeking->SetRate(2.0), E_INVALIDARG);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_SAMPLE), S_FALSE);
  DWORD caps = 0;
  EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
  EXPECT_TRUE(caps & AM_SEEKING_CanGetDuration);
}

}  // namespace
