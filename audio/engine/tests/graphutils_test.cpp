// Media types, the engine's reference clock and the graph utilities over the graph manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/base/audseqdoc.h"
#include "audio/engine/clockstate.h"
#include "audio/engine/graphutils.h"
#include "audio/mix/floattype.h"
#include "platform/com/comobject.h"
#include "platform/media/filtergraph.h"
#include "testing/outsideprogram.h"

extern HRESULT _theAudHR;

namespace {

WAVEFORMATEX Format(WORD tag, WORD channels, WORD bits) { return WAVEFORMATEX{tag, channels, 44100, 0, 0, bits, 0}; }

TEST(MediaTypes, BlockAlign) {
  struct {
    WORD tag, channels, bits, align;
  } cases[] = {{1, 2, 24, 6}, {3, 2, 32, 8}, {1, 1, 20, 3}, {3, 1, 0, 4}, {1, 2, 16, 4}, {1, 6, 8, 6}};
  for (auto c : cases) {
    WAVEFORMATEX wfx = Format(c.tag, c.channels, c.bits);
    EXPECT_EQ(CalcBlockAlign(&wfx), c.align) << c.tag << " " << c.channels << " " << c.bits;
  }
}

// A document service that tells every document's depth.
class DepthServices final : public kv::audio::IAudDocumentServices {
 public:
  HRESULT CreateFilterGraph(IAudFilterGraph**) override { return E_NOTIMPL; }
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc*, LONG, int) override { return nullptr; }
  void SetGraphDocument(IAudFilterGraph*, CAudDocument*) override {}
  CAudDocument* CreateCopy(const CAudDocument*) override { return nullptr; }
  LONG GetSampleRate(const CAudDocument*) override { return 44100; }
  int GetBitDepth(const CAudDocument*) override { return 24; }
  void SetTimeConverter(CAudDocument*, ITimeConvert*) override {}
  void SetPitchMarkers(CAudDocument*, IPitchMarkers*) override {}
  HRESULT AdviseSoftSynth(CAudDocument*, kv::audio::ISoftSynthAdvise*, int) override { return E_NOTIMPL; }
  void CopyPropsTo(const CAudDocument*, CAudDocument*) override {}
  void SwapPropsWith(CAudDocument*, CAudDocument*) override {}
  CAudTrack* GetTrack(CAudDocument*, int, int) override { return nullptr; }
  void SortTrack(CAudTrack*) override {}
};

const WAVEFORMATEX& WaveOf(const CMediaType& mt) { return *reinterpret_cast<const WAVEFORMATEX*>(mt.Format()); }

TEST(MediaTypes, FillAndValidate) {
  CMediaType floatType;
  ASSERT_EQ(FillMediaType(&floatType, nullptr, 3, 2, 48000, 0), S_OK);
  EXPECT_EQ(WaveOf(floatType).wBitsPerSample, 32);
  EXPECT_EQ(WaveOf(floatType).nAvgBytesPerSec, 8u * 48000);
  EXPECT_EQ(floatType.FormatLength(), 18u);
  EXPECT_EQ(floatType.GetSampleSize(), 8u);
  EXPECT_TRUE(*floatType.Subtype() == MEDIASUBTYPE_PCM);

  // The document's depth for PCM; without a document there is none to take.
  CMediaType pcm;
  EXPECT_EQ(FillMediaType(&pcm, nullptr, 1, 2, 44100, 0), E_INVALIDARG);
  DepthServices services;
  kv::audio::SetAudDocumentServices(&services);
  auto* document = reinterpret_cast<CAudDocument*>(&services);
  ASSERT_EQ(FillMediaType(&pcm, document, 1, 2, 44100, 0), S_OK);
  kv::audio::SetAudDocumentServices(nullptr);
  EXPECT_EQ(WaveOf(pcm).wBitsPerSample, 24);
  EXPECT_EQ(WaveOf(pcm).nBlockAlign, 6);

  CMediaType pcm16, float16, mono;
  FillMediaType(&pcm16, nullptr, 1, 2, 44100, 16);
  FillMediaType(&float16, nullptr, 3, 2, 44100, 16);
  FillMediaType(&mono, nullptr, 3, 1, 44100, 32);
  CMediaType compressed = floatType;
  compressed.SetTemporalCompression(TRUE);
  CMediaType variable = floatType;
  variable.SetVariableSize();
  CMediaType video = floatType;
  video.SetType(&MEDIATYPE_Video);
  CMediaType noFormat;
  noFormat.SetType(&MEDIATYPE_Audio);
  noFormat.SetFormatType(&FORMAT_WaveFormatEx);
  struct {
    const CMediaType* type;
    WORD tag;
    int channels;
    HRESULT hr;
  } cases[] = {
      {&pcm16, 1, 2, S_OK},          {&pcm, 1, 2, E_INVALIDARG},         {&float16, 3, 2, E_INVALIDARG},
      {&mono, 3, 2, E_INVALIDARG},   {&mono, 3, 0, S_OK},                {&floatType, 3, 0, S_OK},
      {&floatType, 1, 2, E_INVALIDARG}, {&compressed, 3, 2, E_INVALIDARG}, {&variable, 3, 2, E_INVALIDARG},
      {&video, 3, 2, E_INVALIDARG},  {&noFormat, 3, 0, E_INVALIDARG},
  };
  int row = 0;
  for (auto c : cases) EXPECT_EQ(IsValidMediaType(c.type, c.tag, c.channels), c.hr) << "row " << row++;
}

TEST(MediaTypes, FloatStreamTypeAndErrorText) {
  CMediaType mt;
  ASSERT_EQ(FillFloatMediaType(&mt, 2, 44100), S_OK);
  EXPECT_EQ(WaveOf(mt).nBlockAlign, 8);
  EXPECT_EQ(WaveOf(mt).nAvgBytesPerSec, 352800u);
  EXPECT_EQ(WaveOf(mt).wFormatTag, 3);
  EXPECT_EQ(WaveOf(mt).wBitsPerSample, 32);
  EXPECT_TRUE(*mt.Subtype() == MEDIASUBTYPE_PCM);
  EXPECT_EQ(IsValidMediaType(&mt, 3, 2), S_OK);

  char text[64] = "stale";
  EXPECT_GT(AudGetDXErrorText(VFW_E_TYPE_NOT_ACCEPTED, text, sizeof text), 0u);
  EXPECT_STREQ(text, "Der Medientyp wird nicht angenommen.");
  strcpy(text, "stale");
  EXPECT_EQ(AudGetDXErrorText(0x12345, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
}

class FakeTimeSource final : public CAudRefTimeSource {
 public:
  LONG GetSampleTime() override { return 0; }
  LONG GetAbsoluteMsecTime() override { return ms; }
  LONG ms = 0;
};

class FakeClockState final : public kv::audio::IAudClockState {
 public:
  CAudRefTimeSource* GetRefTimeSource() override { return source; }
  BOOL IsPlaying() override { return playing; }
  BOOL IsLoopEnabled() override { return loop; }
  LONG GetLoopFrom() override { return from; }
  LONG GetLoopThru() override { return thru; }
  CAudDocument* GetPlayDocument() override { return document; }
  LONG GetSampleRate(CAudDocument*) override { return 44100; }
  BOOL HasDevice() override { return device; }
  LONG GetLoopCount() override { return loops; }
  LONG GetPosition() override { return position; }
  CAudRefTimeSource* source = nullptr;
  BOOL playing = FALSE, loop = FALSE, device = TRUE;
  LONG from = 0, thru = 0, loops = 0, position = 0;
  CAudDocument* document = reinterpret_cast<CAudDocument*>(this);
};

TEST(AudRefClock, FollowsTransportOrDevice) {
  FakeTimeSource source;
  FakeClockState state;
  kv::audio::SetAudClockState(&state);
  kv::ComPtr<IReferenceClock> clock;
  ASSERT_EQ(CGraphUtils::GetReferenceClock(&clock), S_OK);
  auto time = [&] {
    REFERENCE_TIME t = -1;
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    return t;
  };
  state.position = 44100;
  EXPECT_EQ(time(), 10'000'000);
  state.position = 441;  // 10 ms: the clock steps back with the device
  EXPECT_EQ(time(), 100'000);
  state.source = &source;
  state.playing = TRUE;
  source.ms = 1234;
  EXPECT_EQ(time(), 12'340'000);
  state.loop = TRUE;
  state.thru = 44100;
  state.loops = 3;
  EXPECT_EQ(time(), 12'340'000 + 20'000'000);
  state.loops = 1;
  EXPECT_EQ(time(), 12'340'000);
  state.loops = 3;
  state.device = FALSE;
  EXPECT_EQ(time(), 12'340'000);
  // Playing without a time source, or without a device: the device position, else 0.
  state.source = nullptr;
  state.device = TRUE;
  EXPECT_EQ(time(), 100'000);
  state.document = nullptr;
  EXPECT_EQ(time(), 0);
  kv::audio::SetAudClockState(nullptr);
  EXPECT_EQ(time(), 0);
}

TEST(AudRefClock, OneSharedClockUntilTheLastRelease) {
  EXPECT_EQ(CGraphUtils::GetReferenceClock(nullptr), E_INVALIDARG);
  kv::ComPtr<IReferenceClock> a, b;
  ASSERT_EQ(CGraphUtils::GetReferenceClock(&a), S_OK);
  ASSERT_EQ(CGraphUtils::GetReferenceClock(&b), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  a.Reset();
  EXPECT_NE(CGraphUtils::PeekSharedClock(), nullptr);
  b.Reset();
  EXPECT_EQ(CGraphUtils::PeekSharedClock(), nullptr);
  ASSERT_EQ(CGraphUtils::GetReferenceClock(&a), S_OK);
  EXPECT_EQ(static_cast<IReferenceClock*>(CGraphUtils::PeekSharedClock()), a.Get());
}

// A filter whose pins have fixed media types; counts its releases' net effect through the
// destructor flag.
class TypedPin;
class TypedFilter final : public CBaseFilter {
 public:
  TypedFilter(const char* name, std::vector<std::pair<PIN_DIRECTION, GUID>> pins, bool* destroyed = nullptr);
  ~TypedFilter() override;
  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override;
  CCritSec m_cs;
  std::vector<CBasePin*> m_pins;
  bool* m_destroyed;
};

CMediaType MajorOnly(const GUID& major) {
  CMediaType mt(&major);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_None);
  return mt;
}

class TypedIn final : public CBaseInputPin {
 public:
  TypedIn(CBaseFilter* f, CCritSec* cs, const GUID& major)
      : CBaseInputPin("in", f, cs, &m_hr, u"In"), m_type(MajorOnly(major)) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT m_hr = S_OK;
  CMediaType m_type;
};

class TypedOut final : public CBaseOutputPin {
 public:
  TypedOut(CBaseFilter* f, CCritSec* cs, const GUID& major)
      : CBaseOutputPin("out", f, cs, &m_hr, u"Out"), m_type(MajorOnly(major)) {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) override {
    r->cBuffers = 1;
    r->cbBuffer = 16;
    ALLOCATOR_PROPERTIES actual;
    return a->SetProperties(r, &actual);
  }
  HRESULT m_hr = S_OK;
  CMediaType m_type;
};

TypedFilter::TypedFilter(const char* name, std::vector<std::pair<PIN_DIRECTION, GUID>> pins, bool* destroyed)
    : CBaseFilter(name, nullptr, &m_cs, GUID_NULL), m_destroyed(destroyed) {
  for (auto& [dir, major] : pins) {
    if (dir == PINDIR_INPUT) {
      m_pins.push_back(new TypedIn(this, &m_cs, major));
    } else {
      m_pins.push_back(new TypedOut(this, &m_cs, major));
    }
  }
}
TypedFilter::~TypedFilter() {
  for (CBasePin* p : m_pins) delete p;
  if (m_destroyed) *m_destroyed = true;
}
CBasePin* TypedFilter::GetPin(int n) { return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr; }

constexpr auto In = PINDIR_INPUT;
constexpr auto Out = PINDIR_OUTPUT;

struct GraphFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(CoCreateGraphBuilder(&graph), S_OK); }
  TypedFilter* Add(const char* name, std::vector<std::pair<PIN_DIRECTION, GUID>> pins, bool* destroyed = nullptr) {
    auto* f = new TypedFilter(name, std::move(pins), destroyed);
    std::string n(name);
    std::u16string wide(n.begin(), n.end());
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f, wide.c_str())));
    return f;
  }
  void Join(TypedFilter* a, int out, TypedFilter* b, int in) {
    ASSERT_EQ(graph->ConnectDirect(a->GetPin(out), b->GetPin(in), nullptr), S_OK);
  }
  kv::ComPtr<IGraphBuilder> graph;
};

TEST_F(GraphFixture, DisconnectAndRemoveLeavesNothing) {
  bool gone[3] = {};
  TypedFilter* source = Add("source", {{Out, MEDIATYPE_Audio}}, &gone[0]);
  TypedFilter* mid = Add("mid", {{In, MEDIATYPE_Audio}, {Out, MEDIATYPE_Audio}}, &gone[1]);
  TypedFilter* sink = Add("sink", {{In, MEDIATYPE_Audio}}, &gone[2]);
  Join(source, 0, mid, 0);
  Join(mid, 1, sink, 0);
  // The test keeps one reference of each, so a double release would destroy one too early.
  source->AddRef();
  mid->AddRef();
  sink->AddRef();
  ASSERT_EQ(CGraphUtils::DisconnectAndRemoveAllFilters(graph.Get()), S_OK);
  for (TypedFilter* f : {source, mid, sink}) {
    for (int i = 0; i < f->GetPinCount(); ++i) EXPECT_FALSE(f->GetPin(i)->IsConnected());
    EXPECT_EQ(f->GetFilterGraph(), nullptr);
  }
  kv::ComPtr<IEnumFilters> rest;
  graph->EnumFilters(&rest);
  IBaseFilter* any = nullptr;
  EXPECT_EQ(rest->Next(1, &any, nullptr), S_FALSE);
  EXPECT_FALSE(gone[0] || gone[1] || gone[2]);
  EXPECT_EQ(source->Release(), 0u);
  EXPECT_EQ(mid->Release(), 0u);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_TRUE(gone[0] && gone[1] && gone[2]);
  EXPECT_EQ(CGraphUtils::DisconnectAndRemoveAllFilters(nullptr), E_INVALIDARG);
}

TEST_F(GraphFixture, FindsFiltersByInterfaceOneAfterAnother) {
  Add("a", {{Out, MEDIATYPE_Audio}});
  Add("b", {{In, MEDIATYPE_Audio}});
  kv::ComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  IEnudEdavids* raw = e.Get();
  kv::ComPtr<IBaseFilter> found;
  EXPECT_EQ(CGraphUtils::FindFilterByInterface(IID_IBaseFilter, &found, &raw), S_OK);
  EXPECT_EQ(CGraphUtils::FindFilterByInterface(IID_IBaseFilter, &found, &raw), S_OK);
  EXPECT_EQ(CGraphUtils::FindFilterByInterface(IID_IBaseFilter, &found, &raw), E_NOINTERFACE);
  EXPECT_FALSE(found);
  e->Reset();
  EXPECT_EQ(CGraphUtils::FindFilterByInterface(IID_IMediaDet, &found, &raw), E_NOINTERFACE);
}

TEST_F(GraphFixture, SplitterOfTwoStreamsAndChainsWithout) {
  // source -> demux (audio and video outputs) -> renderers.
  TypedFilter* source = Add("source", {{Out, MEDIATYPE_Video}});
  TypedFilter* demux = Add("demux", {{In, MEDIATYPE_Video}, {Out, MEDIATYPE_Video}, {Out, MEDIATYPE_Audio}});
  TypedFilter* vr = Add("video out", {{In, MEDIATYPE_Video}});
  TypedFilter* ar = Add("audio out", {{In, MEDIATYPE_Audio}});
  Join(source, 0, demux, 0);
  Join(demux, 1, vr, 0);
  Join(demux, 2, ar, 0);
  kv::ComPtr<IBaseFilter> found;
  EXPECT_EQ(CGraphUtils::FindSplitterFilter(source, &found), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(demux));

  // Keep the audio stream: the video consumer goes, the audio connection stays.
  EXPECT_EQ(CGraphUtils::SelectOutputStream(graph.Get(), MEDIATYPE_Audio, demux, nullptr), S_OK);
  EXPECT_TRUE(demux->GetPin(2)->IsConnected());
  EXPECT_FALSE(demux->GetPin(1)->IsConnected());
  kv::ComPtr<IBaseFilter> left;
  EXPECT_EQ(graph->FindFilterByName(u"video out", &left), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph->FindFilterByName(u"audio out", &left), S_OK);
  // With an out pointer the kept pin is cut and handed out.
  kv::ComPtr<IPin> kept;
  EXPECT_EQ(CGraphUtils::SelectOutputStream(graph.Get(), MEDIATYPE_Audio, demux, &kept), S_OK);
  EXPECT_EQ(kept.Get(), static_cast<IPin*>(demux->GetPin(2)));
  EXPECT_FALSE(demux->GetPin(2)->IsConnected());
}

TEST_F(GraphFixture, SplitterSearchWithoutTwoOutputs) {
  struct Case {
    bool video;
  } cases[] = {{true}, {false}};
  for (Case c : cases) {
    ASSERT_EQ(CGraphUtils::DisconnectAndRemoveAllFilters(graph.Get()), S_OK);
    const GUID& major = c.video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    TypedFilter* source = Add("source", {{Out, MEDIATYPE_Audio}});
    TypedFilter* decoder = Add("decoder", {{In, MEDIATYPE_Audio}, {Out, major}});
    TypedFilter* render = Add("render", {{In, major}});
    Join(source, 0, decoder, 0);
    Join(decoder, 1, render, 0);
    kv::ComPtr<IBaseFilter> found;
    EXPECT_EQ(CGraphUtils::FindSplitterFilter(source, &found), S_FALSE);
    // The first video filter of the chain, else the source's downstream one.
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(decoder)) << c.video;
  }
  kv::ComPtr<IBaseFilter> found;
  EXPECT_EQ(CGraphUtils::FindSplitterFilter(nullptr, &found), E_INVALIDARG);
}

TEST(GraphUtilsFiles, StreamsOfASoxFile) {
  auto dir = std::filesystem::temp_directory_path() / ("kvgraphutils_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string wav = (dir / "tone.wav").string();
  ASSERT_EQ(kvtest::System("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 0.731 sine 1000 2>/dev/null"), 0);
  FILE* soxi = kvtest::Popen("soxi -D " + wav);
  ASSERT_NE(soxi, nullptr);
  double soxSeconds = 0;
  ASSERT_EQ(fscanf(soxi, "%lf", &soxSeconds), 1);
  pclose(soxi);
  std::u16string name(wav.begin(), wav.end());

  kv::ComPtr<IMediaDet> det;
  int index = 7;
  EXPECT_EQ(CGraphUtils::FindStream(name.c_str(), MEDIATYPE_Video, &det, &index), VFW_E_INVALIDMEDIATYPE);
  EXPECT_TRUE(det);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(CGraphUtils::FindStream(name.c_str(), MEDIATYPE_Audio, &det, &index), S_OK);
  EXPECT_EQ(index, 0);
  double seconds = 0;
  ASSERT_EQ(CGraphUtils::GetStreamDuration(name.c_str(), MEDIATYPE_Audio, &seconds), S_OK);
  EXPECT_NEAR(seconds, soxSeconds, 1e-6);
  double fps = 0;
  EXPECT_EQ(CGraphUtils::GetFrameRate(name.c_str(), &fps), VFW_E_INVALIDMEDIATYPE);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(CGraphUtils::GetStreamMediaType(name.c_str(), MEDIATYPE_Audio, &mt), S_OK);
  EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
  FreeMediaType(mt);
  EXPECT_EQ(CGraphUtils::GetStreamDuration(name.c_str(), MEDIATYPE_Audio, nullptr), E_INVALIDARG);
  std::filesystem::remove_all(dir);
}

TEST(GraphUtilsDevices, EmptyCategoryAndPropertyPages) {
  CDict<IMoniker*, CString*> devices;
  EXPECT_EQ(EnumerateDevicesByCategory(MEDIATYPE_Video, devices), S_FALSE);
  EXPECT_EQ(devices.GetCount(), 0);
  EXPECT_EQ(DisplayFilterPropSheet(nullptr, nullptr, nullptr, 0, 0, TRUE), E_POINTER);
  auto* f = new TypedFilter("f", {});
  f->AddRef();
  // A filter without pages says so.
  EXPECT_EQ(DisplayFilterPropSheet(f, nullptr, nullptr, 0, 0, TRUE), E_NOINTERFACE);
  f->Release();
}

}  // namespace
