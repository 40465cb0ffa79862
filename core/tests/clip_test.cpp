#include "core/clip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/guids.h"
#include "core/loopremix.h"
#include "core/tests/envelope_fakes.h"
#include "core/tests/record_streams.h"
#include "core/tests/stream_fixture.h"

namespace {

using kvtest::ModelTest;

// A clip made for one test and released at its end.
struct ClipRef {
  ClipRef() { EXPECT_EQ(CClip::Create(&p, nullptr), S_OK); }
  explicit ClipRef(IUnknown* outer) { EXPECT_EQ(CClip::Create(&p, outer), S_OK); }
  ~ClipRef() {
    if (p != nullptr) p->Release();
  }
  IClip* operator->() const { return p; }
  IClip* p = nullptr;
};

TEST(ClipTest, ANewClipIsOpenEndedWithoutFades) {
  ClipRef clip;
  LONG a = 1;
  LONG b = 1;
  EXPECT_EQ(clip->GetExtent(&a, &b), S_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0x7FFFFFFF);
  clip->GetFades(&a, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  clip->GetFadeCurves(&a, &b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(clip->GetGrooveClip());
  EXPECT_TRUE(clip->IsWithoutParamCollection());
  int count = -1;
  EXPECT_EQ(clip->GetStreamCount(&count), S_OK);
  EXPECT_EQ(count, 0);

  CStream* stream = nullptr;
  EXPECT_EQ(clip->GetStream(-1, &stream), E_INVALIDARG);
  EXPECT_EQ(clip->GetStream(0, &stream), E_INVALIDARG);
  EXPECT_EQ(clip->GetExtent(nullptr, &b), E_INVALIDARG);
  EXPECT_EQ(clip->GetFades(&a, nullptr), E_INVALIDARG);
  EXPECT_EQ(clip->GetStreamCount(nullptr), E_POINTER);
  EXPECT_EQ(clip->CopyExtentAndFadesTo(nullptr), E_POINTER);
  EXPECT_EQ(clip->SwapWith(nullptr), E_POINTER);
  EXPECT_EQ(clip->GetAnchorSamples(&a), S_OK);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(clip->GetAnchorSamples(nullptr), E_POINTER);
  EXPECT_EQ(CClip::Create(nullptr, nullptr), E_POINTER);
  IAudParamCollection* params = nullptr;
  EXPECT_EQ(clip->GetParamCollection(&params), S_FALSE);
}

TEST(ClipTest, FadesThatDoNotFitShareTheCutAndNeverGoNegative) {
  struct Case {
    LONG in;
    LONG out;
    LONG wantIn;
    LONG wantOut;
  };
  const Case cases[] = {
      {30, 40, 30, 40},   // fits
      {60, 60, 50, 50},   // 20 too long: 10 off each
      {61, 60, 50, 49},   // 21 too long: 11 off each
      {10, 200, 0, 100},  // the short one would go below 0; the long one fills the clip
      {-5, 20, 0, 20},    // a negative length is no fade
      {0, 150, 0, 100},
  };
  for (const Case& c : cases) {
    ClipRef clip;
    clip->SetExtent(1000, 1100);
    EXPECT_EQ(clip->SetFades(c.in, c.out), S_OK);
    LONG in = 0;
    LONG out = 0;
    clip->GetFades(&in, &out);
    EXPECT_EQ(in, c.wantIn) << c.in << "/" << c.out;
    EXPECT_EQ(out, c.wantOut) << c.in << "/" << c.out;
    LONG fadeInEnd = 0;
    LONG fadeOutStart = 0;
    clip->GetFadeTimes(&fadeInEnd, &fadeOutStart);
    EXPECT_EQ(fadeInEnd, 1000 + c.wantIn);
    EXPECT_EQ(fadeOutStart, 1100 - c.wantOut);
  }
}

TEST(ClipTest, FadeCurvesTakeOnlyTheKnownKinds) {
  ClipRef clip;
  clip->SetFadeCurves(-2, 7);
  LONG in = 0;
  LONG out = 0;
  clip->GetFadeCurves(&in, &out);
  EXPECT_EQ(in, -2);
  EXPECT_EQ(out, 1);
  clip->SetFadeCurves(2, 0);
  clip->GetFadeCurves(&in, &out);
  EXPECT_EQ(in, 2);
  EXPECT_EQ(out, 1);
}

// An outer object that answers everything itself.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    ++queries;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  int queries = 0;
  LONG refs = 0;
};

TEST(ClipTest, QueryInterfaceAnswersTheClipItselfAndSendsTheRestToTheOuterObject) {
  ClipRef clip;
  void* out = nullptr;
  EXPECT_EQ(clip->QueryInterface(IID_IClip, &out), S_OK);
  EXPECT_EQ(out, clip.p);
  clip->Release();
  EXPECT_EQ(clip->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, clip.p);
  clip->Release();
  EXPECT_EQ(clip->QueryInterface(IID_IPersistStreamInit, &out), S_OK);
  EXPECT_NE(out, nullptr);
  static_cast<IPersistStreamInit*>(out)->Release();
  EXPECT_EQ(clip->QueryInterface(IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(clip->QueryInterface(IID_IClip, nullptr), E_POINTER);

  Outer outer;
  IClip* inner = nullptr;
  ASSERT_EQ(CClip::Create(&inner, &outer), S_OK);
  EXPECT_EQ(inner->QueryInterface(IID_IPersistStreamInit, &out), S_OK);
  EXPECT_EQ(out, &outer);
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(inner->QueryInterface(IID_IClip, &out), S_OK);
  EXPECT_EQ(out, inner);
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(outer.refs, 2);  // both answers are counted on the outer object
  inner->Release();
  EXPECT_EQ(outer.refs, 1);
  // The outer object lets go of the clip through the non-delegating unknown.
  IUnknown* own = static_cast<CClip*>(inner)->GetInnerUnknown();
  EXPECT_EQ(own->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, own);
  EXPECT_EQ(own->Release(), 1u);
  EXPECT_EQ(own->Release(), 0u);
}

TEST(ClipTest, TheStoredFormRoundTripsAndADamagedOneChangesNothing) {
  ClipRef clip;
  clip->SetExtent(10, 2000);
  clip->SetFades(100, 200);
  clip->SetFadeCurves(2, -2);
  clip->SetGrooveClip(TRUE);
  IPersistStreamInit* persist = nullptr;
  ASSERT_EQ(clip->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  const kvtest::Bytes chunk = kvtest::SaveChunk(persist);
  persist->Release();
  EXPECT_EQ(kvtest::BodyOf(chunk).size(), 25u);

  ClipRef loaded;
  ASSERT_EQ(loaded->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
  ASSERT_EQ(kvtest::LoadChunk(persist, chunk), S_OK);
  LONG a = 0;
  LONG b = 0;
  loaded->GetExtent(&a, &b);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 2000);
  loaded->GetFades(&a, &b);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 200);
  loaded->GetFadeCurves(&a, &b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, -2);
  EXPECT_TRUE(loaded->GetGrooveClip());

  // Every cut of the body: an error and the clip as it was.
  const kvtest::Bytes body = kvtest::BodyOf(chunk);
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    ClipRef target;
    target->SetExtent(5, 6);
    IPersistStreamInit* p = nullptr;
    ASSERT_EQ(target->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_NE(kvtest::LoadChunk(p, kvtest::ChunkOf(CClip::kClassId, kvtest::Bytes(body.begin(), body.begin() + static_cast<long>(cut)))), S_OK);
    p->Release();
    target->GetExtent(&a, &b);
    EXPECT_EQ(a, 5) << "cut " << cut;
    EXPECT_EQ(b, 6);
  }
  persist->Release();
}

// Records the parameters a clip asks for.
class Collection final : public IAudParamCollection {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT AddParam(const char* name, double neutral, const GUID* type, const GUID* kind, int number,
                   const GUID* container, const GUID* category, const GUID* clsid, const GUID* parameter,
                   const char* parameterName, DWORD parameterNumber) override {
    names.push_back(name);
    neutrals.push_back(neutral);
    EXPECT_EQ(*type, CONNTYPE_FILTER);
    EXPECT_EQ(*kind, CONTAINER_CLIP);
    EXPECT_EQ(number, static_cast<LONG>(0x80000000u));
    containers.push_back(*container);
    EXPECT_EQ(*category, CATEGORY_MIXER);
    EXPECT_EQ(*clsid, GUID_NULL);
    parameters.push_back(parameter->Data1);
    EXPECT_EQ(parameterName, nullptr);
    EXPECT_EQ(parameterNumber, 0xFFFFFFFFu);
    return S_OK;
  }
  HRESULT RemoveAllParams() override {
    ++shutdowns;
    return S_OK;
  }
  HRESULT SetSampleTime(LONGLONG, BOOL) override { return S_FALSE; }
  BOOL IsParamFixed(DWORD) override { return FALSE; }
  HRESULT GetChannelGains(int, int, int, BOOL, double*, double*) override { return E_NOTIMPL; }
  HRESULT GetChannelGainSlopes(int, int, int, BOOL, double*, double*, double*, double*, int) override {
    return E_NOTIMPL;
  }
  BOOL IsParamSteady(DWORD) override { return TRUE; }
  int GetLastChangeTime() override { return 0x7fffffff; }
  int GetNextChangeTime() override { return 0x7fffffff; }
  int GetSampleTime() override { return 0; }
  LONG RefTimeToSample(REFERENCE_TIME) override { return 0; }
  LONG refs = 0;
  int shutdowns = 0;
  std::vector<std::string> names;
  std::vector<double> neutrals;
  std::vector<GUID> containers;
  std::vector<std::uint32_t> parameters;
};

class CollectionFactory final : public kv::audio::IAudParamCollectionFactory {
 public:
  CollectionFactory() { kv::audio::SetAudParamCollectionFactory(this); }
  ~CollectionFactory() override { kv::audio::SetAudParamCollectionFactory(nullptr); }
  HRESULT Create(IUnknown*, CAudDocument*, IAudParamCollection** out) override {
    collection.AddRef();
    *out = &collection;
    return S_OK;
  }
  Collection collection;
};

TEST(ClipTest, AnAudioClipGetsVolumeAndPanTargets) {
  kvtest::FakeAudDocument document;
  {
    ClipRef clip;
    EXPECT_EQ(clip->CreateParamCollection(&document), E_FAIL) << "no engine";
    EXPECT_TRUE(clip->IsWithoutParamCollection());
  }
  CollectionFactory factory;
  {
    ClipRef clip;
    EXPECT_EQ(clip->CreateParamCollection(nullptr), E_INVALIDARG);
    EXPECT_EQ(clip->CreateParamCollection(&document), S_OK);
    EXPECT_EQ(clip->CreateParamCollection(&document), S_OK);
    Collection& made = factory.collection;
    EXPECT_EQ(made.names, (std::vector<std::string>{"Clip Volume Automation Target", "Clip Pan Automation Target"}));
    EXPECT_DOUBLE_EQ(made.neutrals[0], 101.0 / 127.0);
    EXPECT_DOUBLE_EQ(made.neutrals[1], 0.5);
    EXPECT_EQ(made.parameters, (std::vector<std::uint32_t>{0xB7BDD94F, 0xB7BDD950}));
    GUID id{};
    clip->GetGuid(&id);
    EXPECT_EQ(made.containers[0], id);
    EXPECT_FALSE(clip->IsWithoutParamCollection());
  }
  EXPECT_EQ(factory.collection.shutdowns, 1);
  EXPECT_EQ(factory.collection.refs, 0);
}

TEST(ClipTest, SwapWithExchangesEverythingButTheCount) {
  ClipRef a;
  ClipRef b;
  a->SetExtent(1, 2);
  a->SetGrooveClip(TRUE);
  a->SetFadeCurves(2, 2);
  b->SetExtent(3, 400);
  b->SetFades(10, 20);
  b->SetAnchorSamples(77);
  GUID ga{};
  GUID gb{};
  a->GetGuid(&ga);
  b->GetGuid(&gb);
  EXPECT_EQ(a->SwapWith(b.p), S_OK);
  LONG x = 0;
  LONG y = 0;
  a->GetExtent(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 400);
  a->GetFades(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_FALSE(a->GetGrooveClip());
  EXPECT_TRUE(b->GetGrooveClip());
  b->GetFadeCurves(&x, &y);
  EXPECT_EQ(x, 2);
  a->GetAnchorSamples(&x);
  b->GetAnchorSamples(&y);
  EXPECT_EQ(x, 77);
  EXPECT_EQ(y, 0);
  GUID g{};
  a->GetGuid(&g);
  EXPECT_EQ(g, gb);
  b->GetGuid(&g);
  EXPECT_EQ(g, ga);
}

// ---- clips with streams ----

class ClipStreamsTest : public ModelTest {};

TEST_F(ClipStreamsTest, DataStreamsGoFirstAndEachStreamIsListedOnce) {
  CStream* envelope = NewStream();
  CEvent segment = Segment(0, 10, 0, 1);
  ASSERT_TRUE(envelope->InsertEventAt(0, &segment));
  CStream* midi = NewStream();
  AddNotesAt(midi, {0});
  ClipRef clip;
  EXPECT_EQ(clip->AddStream(envelope), S_OK);
  EXPECT_EQ(clip->AddStream(midi), S_OK);
  EXPECT_EQ(clip->AddStream(midi), E_INVALIDARG);
  EXPECT_EQ(clip->AddStream(nullptr), E_INVALIDARG);
  CStream* first = nullptr;
  clip->GetStream(0, &first);
  EXPECT_EQ(first, midi);
  EXPECT_EQ(clip->RemoveStream(midi), S_OK);
  EXPECT_EQ(clip->RemoveStream(midi), E_INVALIDARG);
  EXPECT_EQ(clip->RemoveStream(envelope), S_OK);
}

TEST_F(ClipStreamsTest, StreamsMoveBetweenClips) {
  CStream* stream = NewStream();
  IClip* first = stream->GetClipPtr();
  first->AddRef();
  EXPECT_EQ(stream->SetClip(nullptr), E_INVALIDARG);
  EXPECT_EQ(stream->SetClip(first), S_OK);
  EXPECT_EQ(stream->DetachToNewClip(), S_OK);
  EXPECT_NE(stream->GetClipPtr(), first);
  int count = -1;
  first->GetStreamCount(&count);
  EXPECT_EQ(count, 0);
  first->Release();
  GUID id{};
  GUID clipGuid{};
  stream->GetClipPtr()->GetGuid(&clipGuid);
  EXPECT_EQ(*stream->GetClipId(&id), clipGuid);
}

TEST_F(ClipStreamsTest, CheckStreamsFindsClipsThatDisagreeWithTheirTrack) {
  CTrack* other = CTrack::Create(seq, 1, 0);
  CStream* data = NewStream();
  AddNotesAt(data, {0});
  CStream* envelope = NewStream();
  ASSERT_EQ(envelope->SetClip(data->GetClipPtr()), S_OK);
  IClip* clip = data->GetClipPtr();
  EXPECT_EQ(clip->CheckStreams(track), S_OK);
  EXPECT_EQ(clip->CheckStreams(other), S_FALSE) << "streams of another track";

  // A stream of the track that claims the clip without being in its list.
  clip->RemoveStream(envelope);
  EXPECT_EQ(clip->CheckStreams(track), E_FAIL);
  clip->AddStream(envelope);
  EXPECT_EQ(clip->CheckStreams(track), S_OK);
}

TEST_F(ClipStreamsTest, DuplicatingAClipCopiesEveryStreamIntoOneNewClip) {
  CTrack* target = CTrack::Create(seq, 1, 0);
  CStream* data = NewStream();
  AddNotesAt(data, {0, 10});
  data->SetLength(Ticks(50));
  CStream* envelope = NewStream();
  ASSERT_EQ(envelope->SetClip(data->GetClipPtr()), S_OK);
  IClip* clip = data->GetClipPtr();
  clip->SetFades(7, 8);
  clip->SetGrooveClip(TRUE);
  clip->SetAnchorSamples(1234);

  CDict<CStream*, CStream*> map;
  CStream* copy = envelope->DuplicateViaClip(target, 2, &map);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(map.GetCount(), 2);
  CStream* dataCopy = nullptr;
  ASSERT_TRUE(map.Lookup(data, &dataCopy));
  EXPECT_EQ(copy->GetClipPtr(), dataCopy->GetClipPtr());
  EXPECT_NE(copy->GetClipPtr(), clip);
  IClip* newClip = copy->GetClipPtr();
  CStream* first = nullptr;
  newClip->GetStream(0, &first);
  EXPECT_EQ(first, dataCopy);
  LONG a = 0;
  LONG b = 0;
  LONG c = 0;
  LONG d = 0;
  newClip->GetExtent(&a, &b);
  clip->GetExtent(&c, &d);
  EXPECT_EQ(a, c);
  EXPECT_EQ(b, d);
  newClip->GetFades(&a, &b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  EXPECT_TRUE(newClip->GetGrooveClip());
  newClip->GetAnchorSamples(&a);
  EXPECT_EQ(a, 1234);
  EXPECT_EQ(newClip->CheckStreams(target), S_OK);
  EXPECT_EQ(RelTicks(dataCopy), (std::vector<TIME>{0, 10}));
  EXPECT_EQ(envelope->DuplicateViaClip(target, 2, nullptr), nullptr);
}

TEST_F(ClipStreamsTest, TheContentOffsetMovesAudioInsideItsWindow) {
  CStream* audio = NewStream();
  kvtest::AudioClip material(44100);
  CEvent event(material);
  ASSERT_TRUE(audio->InsertEventAt(0, &event));
  audio->SetStart(Seconds(1.0));
  audio->SetLength(Seconds(0.5));
  IClip* clip = audio->GetClipPtr();
  LONG offset = -1;
  EXPECT_EQ(clip->GetContentOffset(&offset), S_OK);
  EXPECT_EQ(offset, 0);

  // The content's anchor moves 0.1 s before the window; the window and the audio stay.
  EXPECT_EQ(clip->SetContentOffset(-4410), S_OK);
  EXPECT_EQ(clip->GetContentOffset(&offset), S_OK);
  EXPECT_EQ(offset, -4410);
  EXPECT_NEAR(audio->GetStart().GetSeconds(), 0.9, 1e-6);
  EXPECT_NEAR(audio->GetOffsetStart().GetSeconds(), 1.0, 1e-9);
  CXTime at(Converter());
  audio->GetEventAt(0, &at);
  EXPECT_NEAR(at.GetSeconds(), 1.0, 1e-6);
  EXPECT_EQ(clip->SetContentOffset(-4410), S_FALSE);
  EXPECT_EQ(clip->SetContentOffset(-441000), E_INVALIDARG);

  CStream* midi = NewStream();
  AddNotesAt(midi, {0});
  EXPECT_EQ(midi->GetClipPtr()->SetContentOffset(10), E_FAIL);
  EXPECT_EQ(midi->GetClipPtr()->GetContentOffset(&offset), S_OK);
  EXPECT_EQ(offset, 0);

  // A groove clip's start follows its loop: the move is refused and said to be.
  audio->CreateLoopRemix();
  audio->GetLoopRemix()->SetGrooveClip(1);
  EXPECT_EQ(clip->SetContentOffset(-8820), E_FAIL);
  EXPECT_NEAR(audio->GetStart().GetSeconds(), 0.9, 1e-6);
}

}  // namespace
