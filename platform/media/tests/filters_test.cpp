// The filter layer as engine filters use it: connecting agrees a type then an allocator, the
// graph changes states from the sinks upstream, samples travel and return to their allocator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/media/filtergraph.h"
#include "platform/media/refclock.h"
#include "platform/win/sync.h"
#include "testing/outsideprogram.h"
#include <unistd.h>

namespace {

CMediaType WaveType(WORD channels, DWORD rate) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, WORD(channels * 2), 16, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
  mt.SetSampleSize(channels * 2);
  return mt;
}

std::vector<std::string>* g_log = nullptr;

class TestFilter;

class TestOut final : public CBaseOutputPin {
 public:
  TestOut(CBaseFilter* f, CCritSec* lock, HRESULT* hr, CMediaType type)
      : CBaseOutputPin("out", f, lock, hr, u"Out"), m_type(std::move(type)) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = 100;
    ALLOCATOR_PROPERTIES actual;
    return a->SetProperties(request, &actual);
  }
  CMediaType m_type;
};

class TestIn final : public CBaseInputPin {
 public:
  TestIn(CBaseFilter* f, CCritSec* lock, HRESULT* hr, CMediaType type)
      : CBaseInputPin("in", f, lock, hr, u"In"), m_type(std::move(type)) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT Receive(IMediaSample* s) override {
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr == S_OK) ++received;
    return hr;
  }
  HRESULT EndOfStream() override;
  CMediaType m_type;
  int received = 0;
};

// A filter with an optional input and an optional output that logs its state changes.
class TestFilter final : public CBaseFilter {
 public:
  TestFilter(const char* name, bool in, bool out, const CMediaType& type)
      : CBaseFilter(name, nullptr, &m_cs, GUID_NULL), m_name(name) {
    HRESULT hr = S_OK;
    if (in) m_in = new TestIn(this, &m_cs, &hr, type);
    if (out) m_out = new TestOut(this, &m_cs, &hr, type);
  }
  ~TestFilter() override {
    delete m_in;
    delete m_out;
  }
  int GetPinCount() override { return (m_in ? 1 : 0) + (m_out ? 1 : 0); }
  CBasePin* GetPin(int n) override {
    if (m_in != nullptr && n == 0) return m_in;
    if (m_out != nullptr && n == (m_in ? 1 : 0)) return m_out;
    return nullptr;
  }
  HRESULT Pause() override {
    if (g_log) g_log->push_back(m_name + " pause");
    return CBaseFilter::Pause();
  }
  HRESULT Stop() override {
    if (g_log) g_log->push_back(m_name + " stop");
    return CBaseFilter::Stop();
  }
  std::string m_name;
  CCritSec m_cs;
  TestIn* m_in = nullptr;
  TestOut* m_out = nullptr;
};

HRESULT TestIn::EndOfStream() {
  static_cast<TestFilter*>(m_pFilter)->NotifyEvent(EC_COMPLETE, 0, 0);
  return S_OK;
}

struct Chain {
  kv::ComPtr<IGraphBuilder> graph;
  TestFilter* source;
  TestFilter* middle;
  TestFilter* sink;
};

Chain MakeChain(const CMediaType& type) {
  Chain c;
  EXPECT_EQ(CreateFilterGraphManager(&c.graph), S_OK);
  c.source = new TestFilter("source", false, true, type);
  c.middle = new TestFilter("middle", true, true, type);
  c.sink = new TestFilter("sink", true, false, type);
  // Added in an order unlike the stream's, so that the state order must come from the connections.
  EXPECT_EQ(c.graph->AddFilter(c.middle, u"middle"), S_OK);
  EXPECT_EQ(c.graph->AddFilter(c.source, u"source"), S_OK);
  EXPECT_EQ(c.graph->AddFilter(c.sink, u"sink"), S_OK);
  return c;
}

TEST(FilterGraph, ConnectsAgreesAllocatorAndRunsSinksFirst) {
  CMediaType type = WaveType(2, 44100);
  Chain c = MakeChain(type);
  EXPECT_EQ(c.graph->ConnectDirect(c.source->m_out, c.middle->m_in, nullptr), S_OK);
  EXPECT_EQ(c.graph->Connect(c.middle->m_out, c.sink->m_in), S_OK);
  EXPECT_TRUE(c.middle->m_in->CurrentMediaType() == type);
  ASSERT_NE(c.source->m_out->GetAllocatorPtr(), nullptr);
  ALLOCATOR_PROPERTIES props{};
  c.source->m_out->GetAllocatorPtr()->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, 100);
  // A connected pin refuses a second connection; two outputs never connect.
  EXPECT_EQ(c.source->m_out->Connect(c.sink->m_in, nullptr), VFW_E_ALREADY_CONNECTED);

  std::vector<std::string> log;
  g_log = &log;
  kv::ComPtr<IMediaControl> control;
  ASSERT_EQ(c.graph->QueryInterface(IID_IMediaControl, control.AsOut()), S_OK);
  EXPECT_EQ(control->Run(), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"sink pause", "middle pause", "source pause"}));
  // Connections cannot change while running.
  EXPECT_EQ(c.graph->Disconnect(c.sink->m_in), VFW_E_NOT_STOPPED);

  IMediaSample* sample = nullptr;
  ASSERT_EQ(c.source->m_out->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(c.source->m_out->Deliver(sample), S_OK);
  EXPECT_EQ(c.middle->m_in->received, 1);
  LONG free = 0;
  static_cast<CBaseAllocator*>(c.source->m_out->GetAllocatorPtr())->GetFreeCount(&free);
  EXPECT_EQ(free, 1);
  sample->Release();
  static_cast<CBaseAllocator*>(c.source->m_out->GetAllocatorPtr())->GetFreeCount(&free);
  EXPECT_EQ(free, 2);

  // End of stream reaches the graph's queue as a completion.
  kv::ComPtr<IMediaEvent> events;
  ASSERT_EQ(c.graph->QueryInterface(IID_IMediaEvent, events.AsOut()), S_OK);
  EXPECT_EQ(c.middle->m_out->DeliverEndOfStream(), S_OK);
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(1000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  LONG_PTR p1, p2;
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

  log.clear();
  EXPECT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"sink stop", "middle stop", "source stop"}));
  g_log = nullptr;
  // Stopped allocators hand out nothing.
  EXPECT_EQ(c.source->m_out->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(c.graph->Reconnect(c.middle->m_in), S_OK);
  EXPECT_TRUE(c.middle->m_in->IsConnected());
  EXPECT_EQ(c.graph->RemoveFilter(c.middle), S_OK);
  EXPECT_FALSE(c.source->m_out->IsConnected());
  EXPECT_FALSE(c.sink->m_in->IsConnected());
  EXPECT_EQ(c.graph->RemoveFilter(c.middle), VFW_E_NOT_FOUND);
}

TEST(FilterGraph, RefusesTypesAndForeignPins) {
  Chain c = MakeChain(WaveType(2, 44100));
  TestFilter* mono = new TestFilter("mono", true, false, WaveType(1, 44100));
  mono->AddRef();
  // Outside the graph.
  EXPECT_EQ(c.graph->ConnectDirect(c.source->m_out, mono->m_in, nullptr), VFW_E_NOT_IN_GRAPH);
  ASSERT_EQ(c.graph->AddFilter(mono, u"sink"), VFW_S_DUPLICATE_NAME);
  EXPECT_TRUE(FAILED(c.graph->ConnectDirect(c.source->m_out, mono->m_in, nullptr)));
  EXPECT_FALSE(c.source->m_out->IsConnected());
  EXPECT_FALSE(mono->m_in->IsConnected());
  CMediaType stereo = WaveType(2, 44100);
  EXPECT_EQ(c.graph->ConnectDirect(c.source->m_out, mono->m_in, &stereo), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(c.source->m_out->Connect(c.middle->m_out, nullptr) < 0, true);
  kv::ComPtr<IBaseFilter> found;
  EXPECT_EQ(c.graph->FindFilterByName(u"sink 1", &found), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(mono));
  found.Reset();
  mono->Release();
}

TEST(FilterGraph, EnumeratorsWalkCloneAndReset) {
  Chain c = MakeChain(WaveType(2, 44100));
  kv::ComPtr<IEnumPins> pins;
  ASSERT_EQ(c.middle->EnumPins(&pins), S_OK);
  IPin* got[3] = {};
  ULONG n = 0;
  ASSERT_EQ(pins->Next(1, got, &n), S_OK);
  EXPECT_EQ(got[0], static_cast<IPin*>(c.middle->m_in));
  got[0]->Release();
  kv::ComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(&clone), S_OK);
  // Both go on from the same place; asking for more than is left gives what there is.
  EXPECT_EQ(clone->Next(3, got, &n), S_FALSE);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(got[0], static_cast<IPin*>(c.middle->m_out));
  got[0]->Release();
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
  pins->Reset();
  EXPECT_EQ(pins->Next(3, got, &n), S_FALSE);
  EXPECT_EQ(n, 2u);
  for (ULONG i = 0; i < n; ++i) got[i]->Release();

  kv::ComPtr<IEnumFilters> filters;
  ASSERT_EQ(c.graph->EnumFilters(&filters), S_OK);
  filters->Skip(2);
  IBaseFilter* f = nullptr;
  ASSERT_EQ(filters->Next(1, &f, nullptr), S_OK);
  EXPECT_EQ(f, static_cast<IBaseFilter*>(c.sink));
  f->Release();
  EXPECT_EQ(filters->Next(1, &f, nullptr), S_FALSE);

  kv::ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(c.source->m_out->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
  EXPECT_TRUE(CMediaType(*mt) == WaveType(2, 44100));
  DeleteMediaType(mt);
  EXPECT_EQ(types->Next(1, &mt, nullptr), S_FALSE);
}

TEST(MediaSample, AllocatorAndSampleProperties) {
  kv::ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
  ALLOCATOR_PROPERTIES request{2, 1000, 16, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cbBuffer, 1008);
  request.cbAlign = 3;
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BADALIGN);
  request.cbAlign = 16;
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  IMediaSample* c = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(allocator->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  BYTE* p = nullptr;
  a->GetPointer(&p);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(a->SetActualDataLength(1009), VFW_E_BUFFER_OVERFLOW);
  REFERENCE_TIME s = 5, e = 0;
  EXPECT_EQ(a->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t0 = 100, t1 = 200;
  a->SetTime(&t0, &t1);
  EXPECT_EQ(a->GetTime(&s, &e), S_OK);
  EXPECT_EQ(s, 100);
  EXPECT_EQ(e, 200);
  // Properties cannot change while samples are out.
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  allocator->Decommit();
  a->Release();
  b->Release();
  // A returned sample comes back clean.
  ASSERT_EQ(allocator->Commit(), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(a->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
  a->Release();
}

TEST(MediaSample, AWaitingGetBufferWakesOnReleaseAndOnDecommit) {
  kv::ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(CMemAllocator::Create(&allocator), S_OK);
  ALLOCATOR_PROPERTIES request{1, 64, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  HRESULT waited = E_FAIL;
  IMediaSample* got = nullptr;
  std::thread waiter([&] { waited = allocator->GetBuffer(&got, nullptr, nullptr, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  held->Release();
  waiter.join();
  ASSERT_EQ(waited, S_OK);
  EXPECT_EQ(got, held);
  std::thread second([&] { waited = allocator->GetBuffer(&held, nullptr, nullptr, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  allocator->Decommit();
  second.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  got->Release();
}

TEST(MediaType, CopiesCompareAndMatchPartially) {
  CMediaType a = WaveType(2, 44100);
  CMediaType b = a;
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.Format(), b.Format());
  CMediaType c = WaveType(2, 48000);
  EXPECT_TRUE(a != c);
  CMediaType partial(&MEDIATYPE_Audio);
  EXPECT_TRUE(partial.IsPartiallySpecified());
  EXPECT_TRUE(a.MatchesPartial(&partial));
  CMediaType video(&MEDIATYPE_Video);
  EXPECT_FALSE(a.MatchesPartial(&video));
}

TEST(ErrorText, GermanTextsCutAtCharacters) {
  char buf[200];
  EXPECT_GT(AMGetErrorTextA(VFW_E_NOT_CONNECTED, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "Der Anschluss ist nicht verbunden.");
  // "Die Anschlüsse" cut inside the two bytes of "ü" keeps "Die Anschl".
  EXPECT_EQ(AMGetErrorTextA(VFW_E_NO_ACCEPTABLE_TYPES, buf, 12), 10u);
  EXPECT_STREQ(buf, "Die Anschl");
  EXPECT_EQ(AMGetErrorTextA(MakeHresult(0x8004FFFF), buf, sizeof buf), 0u);
  EXPECT_EQ(AMGetErrorTextA(VFW_E_NOT_CONNECTED, nullptr, 10), 0u);
}

class SteppingClock final : public CBaseReferenceClock {
 public:
  SteppingClock() : CBaseReferenceClock("test clock", nullptr, nullptr) {}
  REFERENCE_TIME GetPrivateTime() override { return now; }
  std::atomic<REFERENCE_TIME> now{1000};
};

TEST(ReferenceClock, NeverStepsBackAndSignalsAdvises) {
  auto* clock = new SteppingClock();
  clock->NonDelegatingAddRef();
  REFERENCE_TIME t = 0;
  EXPECT_EQ(clock->GetTime(&t), S_OK);
  EXPECT_EQ(t, 1000);
  clock->now = 500;
  clock->GetTime(&t);
  EXPECT_EQ(t, 1000);
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DWORD_PTR cookie = 0;
  EXPECT_EQ(clock->AdviseTime(0, 0, ev, &cookie), E_INVALIDARG);
  ASSERT_EQ(clock->AdviseTime(2000, 500, ev, &cookie), S_OK);
  EXPECT_EQ(WaitForSingleObject(ev, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  clock->now = 2500;
  EXPECT_EQ(WaitForSingleObject(ev, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(clock->GetPendingAdviseCount(), 0);
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);
  CloseHandle(ev);
  clock->NonDelegatingRelease();
}

TEST(MediaDet, ReadsSoxFilesAndRefusesOthers) {
  auto dir = std::filesystem::temp_directory_path() / ("kvmedia_det_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string wav = (dir / "tone.wav").string();
  std::string cmd = "sox -n -r 22050 -c 2 -b 16 " + wav + " synth 1.5 sine 440 2>/dev/null";
  ASSERT_EQ(kvtest::System(cmd), 0);
  kv::ComPtr<IMediaDet> det;
  ASSERT_EQ(CreateMediaDet(&det), S_OK);
  std::u16string name(wav.begin(), wav.end());
  ASSERT_EQ(det->put_Filename(name.c_str()), S_OK);
  LONG n = 0;
  det->get_OutputStreams(&n);
  EXPECT_EQ(n, 1);
  GUID major;
  det->get_StreamType(&major);
  EXPECT_TRUE(major == MEDIATYPE_Audio);
  double seconds = 0;
  det->get_StreamLength(&seconds);
  EXPECT_DOUBLE_EQ(seconds, 1.5);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
  ASSERT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX));
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(wfx->nChannels, 2);
  EXPECT_EQ(wfx->nSamplesPerSec, 22050u);
  EXPECT_EQ(wfx->nBlockAlign, 4);
  FreeMediaType(mt);
  EXPECT_EQ(det->put_CurrentStream(1), E_INVALIDARG);
  double fps;
  EXPECT_EQ(det->get_FrameRate(&fps), VFW_E_INVALIDMEDIATYPE);

  std::string junk = (dir / "junk.wav").string();
  FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("RIFF but not really a wave file", f);
  std::fclose(f);
  std::u16string junkName(junk.begin(), junk.end());
  EXPECT_EQ(det->put_Filename(junkName.c_str()), VFW_E_UNKNOWN_FILE_TYPE);
  std::u16string missing = u"/nonexistent/none.wav";
  EXPECT_EQ(det->put_Filename(missing.c_str()), VFW_E_NOT_FOUND_FILE);
  std::filesystem::remove_all(dir);
}

TEST(DeviceEnum, CategoriesAreEmpty) {
  kv::ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CreateSystemDeviceEnum(&devices), S_OK);
  IEnumMoniker* e = reinterpret_cast<IEnumMoniker*>(1);
  EXPECT_EQ(devices->CreateClassEnumerator(MEDIATYPE_Video, &e, 0), S_FALSE);
  EXPECT_EQ(e, nullptr);
}

}  // namespace
