// The parameter collection on a real automation document: a main mixer's track input, its gains
// and ramps through the pan and fader laws, the media parameter faces, orphans, and resets while
// the audio thread reads.
#include "audio/mix/paramcollection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "audio/base/auddocument.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "automationdoc.h"
#include "base/mixlaws.h"

using namespace kv::audio;

namespace {

constexpr double kUnity = 101.0 / 127.0;
constexpr GUID kMainMixerClsid{0x2BB4DDA0, 0x40CA, 0x11D1, {0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF}};

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IAutomationDoc* doc = mixtest::NewAutomationDoc();
    ASSERT_NE(doc, nullptr);
    document.automation.Attach(doc);
    IAudParamCollection* face = nullptr;
    ASSERT_EQ(CAudParamCollectionFactory::Create(nullptr, &document, &face), S_OK);
    collection = static_cast<CAudParamCollection*>(face);
  }
  void TearDown() override {
    if (collection != nullptr) {
      collection->RemoveAllParams();
      static_cast<IAudParamCollection*>(collection)->Release();
    }
  }
  // Volume, pan and mute of a track input, as the main mixer registers them.
  void AddTrackInput(int track, const char* name = "MainMixer0.Track1") {
    const GUID* types[] = {&GUID_ParamGain, &GUID_ParamPan, &GUID_ParamAutoMute};
    const char* names[] = {"Laut", "Pan", "Mute"};
    const double neutral[] = {kUnity, 0.5, 0.0};
    for (int i = 0; i < 3; ++i) {
      ASSERT_GE(collection->AddParam(name, neutral[i], &CONNTYPE_FILTER, &CONTAINER_TRACK, track, &GUID_NULL,
                                     &CATEGORY_MIXER, &kMainMixerClsid, types[i], names[i], 0xFFFFFFFFu),
                S_OK);
    }
  }
  IParamConnectionGroup* Group(int index) {
    IParamConnectionGroup* g = nullptr;
    collection->GetConnection(index)->GetConnectionGroup(&g);
    return g;
  }
  void Set(int index, float value) { ASSERT_EQ(collection->SetParam(static_cast<DWORD>(index), value), S_OK); }

  mixtest::TestDocument document{1000};
  CAudParamCollection* collection = nullptr;
};

}  // namespace

TEST_F(CollectionTest, TrackInputStartsAtItsNeutralValues) {
  AddTrackInput(1);
  ASSERT_EQ(collection->GetParamCount(), 3);
  MP_DATA v = -1;
  collection->GetParam(0, &v);
  EXPECT_EQ(v, 1.0f);  // 101/127 through the fader law
  collection->GetParam(1, &v);
  EXPECT_EQ(v, 0.5f);
  collection->GetParam(2, &v);
  EXPECT_EQ(v, 0.0f);
  for (auto [index, offset] : {std::pair{0, kUnity}, std::pair{1, 0.5}}) {
    IParamConnectionGroup* g = Group(index);
    ASSERT_NE(g, nullptr);
    double o = -1;
    EXPECT_EQ(g->GetOffsetValue(&o), S_OK);
    EXPECT_DOUBLE_EQ(o, offset);
    g->Release();
  }
  double l = 0, r = 0;
  ASSERT_EQ(collection->GetChannelGains(0, 1, 2, TRUE, &l, &r), S_OK);
  EXPECT_EQ(l, 1.0);
  EXPECT_EQ(r, 1.0);
}

TEST_F(CollectionTest, GainsFollowThePanAndFaderLaws) {
  AddTrackInput(1);
  struct Case {
    float pan;
    BOOL balance;
    double left, right;
  };
  const double root2 = static_cast<float>(std::sqrt(2.0));
  for (const Case& c : {Case{0.5f, FALSE, 1, 1}, Case{0.50005f, FALSE, 1, 1}, Case{0.0f, FALSE, root2, 0},
                        Case{1.0f, FALSE, 0, root2}, Case{0.25f, TRUE, 1.0, 0.5}, Case{0.75f, TRUE, 0.5, 1.0},
                        Case{0.25f, FALSE, std::sqrt(2.0) * std::cos(M_PI / 8), std::sqrt(2.0) * std::sin(M_PI / 8)}}) {
    Set(1, c.pan);
    double l = 0, r = 0;
    ASSERT_EQ(collection->GetChannelGains(0, 1, 2, c.balance, &l, &r), S_OK);
    EXPECT_NEAR(l, c.left, 1e-6) << c.pan << " " << c.balance;
    EXPECT_NEAR(r, c.right, 1e-6) << c.pan << " " << c.balance;
  }
  Set(1, 0.5f);
  // The fader offset scales the volume: 1.0 is +6 dB.
  IParamConnectionGroup* g = Group(0);
  ASSERT_EQ(g->NotifyEx(nullptr, kUnity, 1.0), S_OK);
  g->Release();
  Set(0, static_cast<float>(kUnity));
  double l = 0, r = 0;
  collection->GetChannelGains(0, 1, 2, TRUE, &l, &r);
  EXPECT_NEAR(l, 2.0, 1e-6);
  EXPECT_NEAR(r, 2.0, 1e-6);
}

TEST_F(CollectionTest, MuteSilencesAndStopsTheRamps) {
  AddTrackInput(1);
  Set(2, 0.5f);
  double l = 9, r = 9, sl = 9, sr = 9, cl = 9, cr = 9;
  ASSERT_EQ(collection->GetChannelGains(0, 1, 2, TRUE, &l, &r), S_OK);
  EXPECT_EQ(l, 0.0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(collection->GetChannelGainSlopes(0, 1, 2, TRUE, &sl, &sr, &cl, &cr, 64), S_FALSE);
  EXPECT_EQ(sl + sr + cl + cr, 0.0);
}

// Gains plus their slopes and curvatures, added per sample, follow the envelope's own values.
TEST_F(CollectionTest, RampsReproduceTheEnvelopeWithinABlock) {
  AddTrackInput(1);
  MP_ENVELOPE_SEGMENT vol{0, 2000 * 10000LL, 0.3f, 0.9f, MP_CURVE_SQUARE, 0};
  ASSERT_EQ(collection->AddEnvelope(0, 1, &vol), S_OK);
  collection->SetSampleTime(100, FALSE);
  for (BOOL balance : {TRUE, FALSE}) {
    double l, r, sl, sr, cl, cr;
    collection->GetChannelGains(0, 1, 2, balance, &l, &r);
    ASSERT_EQ(collection->GetChannelGainSlopes(0, 1, 2, balance, &sl, &sr, &cl, &cr, 256), S_OK);
    for (int i = 0; i < 256; ++i) {
      l += sl;
      sl += cl;
    }
    // Points hold gains: the curve runs between the tapered ends.
    const double g0 = static_cast<float>(kv::FaderLawGain(0.3));
    const double g1 = static_cast<float>(kv::FaderLawGain(0.9));
    auto at = [&](double t) { return g0 + (g1 - g0) * (t / 2000.0) * (t / 2000.0); };
    EXPECT_NEAR(l, at(356), 1e-6);
    EXPECT_NEAR(r, at(100), 1e-6);  // not advanced: the start
  }
}

TEST_F(CollectionTest, ParamInfoAndFaces) {
  AddTrackInput(1, "A name much longer than thirty-two characters");
  MP_PARAMINFO info;
  ASSERT_EQ(collection->GetParamInfo(2, &info), S_OK);
  EXPECT_EQ(info.mpType, MPT_BOOL);
  ASSERT_EQ(collection->GetParamInfo(0, &info), S_OK);
  EXPECT_EQ(info.mpType, MPT_FLOAT);
  EXPECT_EQ(std::u16string(info.szUnitText), u"dB");
  EXPECT_EQ(std::u16string(info.szLabel), u"A name much longer than thirty-");
  EXPECT_FLOAT_EQ(info.mpdNeutralValue, static_cast<float>(kUnity));
  ASSERT_EQ(collection->GetParamInfo(1, &info), S_OK);
  EXPECT_EQ(std::u16string(info.szUnitText), u"%");
  MP_ENVELOPE_SEGMENT seg{0, 10, 0, 1, MP_CURVE_LINEAR, 0};
  EXPECT_EQ(collection->AddEnvelope(0xFFFFFFFFu, 1, &seg), E_INVALIDARG);
  EXPECT_EQ(collection->AddEnvelope(3, 1, &seg), E_INVALIDARG);
  EXPECT_EQ(collection->AddEnvelope(0, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(collection->BeginCapture(7, 0, 1), E_UNEXPECTED);
  EXPECT_EQ(collection->SetTimeFormat(GUID_TIME_REFERENCE, 0), S_OK);
  EXPECT_EQ(collection->SetTimeFormat(GUID_NULL, 0), E_INVALIDARG);
  IMediaParamsCapture* capture = nullptr;
  ASSERT_EQ(static_cast<IAudParamCollection*>(collection)->QueryInterface(IID_IMediaParamsCapture,
                                                                         reinterpret_cast<void**>(&capture)),
            S_OK);
  capture->Release();
}

TEST_F(CollectionTest, OrphansAreUnboundOnce) {
  AddTrackInput(1);
  AddTrackInput(2, "MainMixer0.Track2");
  DWORD first = 99;
  ASSERT_EQ(collection->FindContainerParams(&CONTAINER_TRACK, 2, &first), S_OK);
  EXPECT_EQ(first, 3u);
  EXPECT_EQ(collection->UnbindOrphanedParams(), S_FALSE);
  ASSERT_EQ(document.automation->DeleteContainers(const_cast<GUID*>(&CONTAINER_TRACK), 2, 1), S_OK);
  EXPECT_EQ(collection->UnbindOrphanedParams(), S_OK);
  EXPECT_EQ(collection->UnbindOrphanedParams(), S_FALSE);
  IParamConnectionGroup* g = Group(0);
  EXPECT_NE(g, nullptr);  // track 1 keeps its group
  if (g != nullptr) g->Release();
}

// The audio thread keeps reading while the user-interface thread removes and adds parameters.
TEST_F(CollectionTest, ResetWaitsForCallsInProgress) {
  AddTrackInput(1);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    double l, r, sl, sr, cl, cr;
    while (!stop) {
      collection->SetSampleTime(0, FALSE);
      collection->GetChannelGains(0, 1, 2, TRUE, &l, &r);
      collection->GetChannelGainSlopes(0, 1, 2, TRUE, &sl, &sr, &cl, &cr, 64);
      (void)collection->GetNextChangeTime();
    }
  });
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(collection->RemoveAllParams(), S_OK);
    AddTrackInput(1);
  }
  stop = true;
  audio.join();
  EXPECT_EQ(collection->GetParamCount(), 3);
}

// A moving pan ramps linearly over the block from the start gains to the end gains.
TEST_F(CollectionTest, MovingPanRampsToTheBlocksEnd) {
  AddTrackInput(1);
  MP_ENVELOPE_SEGMENT pan{0, 1000 * 10000LL, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
  ASSERT_EQ(collection->AddEnvelope(1, 1, &pan), S_OK);
  collection->SetSampleTime(200, FALSE);
  double l, r, sl, sr, cl, cr;
  ASSERT_EQ(collection->GetChannelGains(0, 1, 2, TRUE, &l, &r), S_OK);
  EXPECT_NEAR(l, 1.0, 1e-6);
  EXPECT_NEAR(r, 0.4, 1e-6);
  ASSERT_EQ(collection->GetChannelGainSlopes(0, 1, 2, TRUE, &sl, &sr, &cl, &cr, 100), S_OK);
  EXPECT_NEAR(sl, 0.0, 1e-9);
  EXPECT_NEAR(sr, 0.002, 1e-9);
  EXPECT_EQ(cl, 0.0);
  EXPECT_EQ(cr, 0.0);
  collection->SetSampleTime(0, FALSE);
  EXPECT_EQ(collection->GetNextChangeTime(), 1000);
}

// Offsets read in one block are kept for the next ones: every change of a group's offset or of a
// connection's group must still show in the very next block.
TEST_F(CollectionTest, GroupChangesShowInTheNextBlock) {
  AddTrackInput(1);
  AddTrackInput(2, "MainMixer0.Track2");
  auto gains = [&] {
    double l = 0, r = 0;
    EXPECT_EQ(collection->GetChannelGains(0, 1, 2, TRUE, &l, &r), S_OK);
    return std::pair{std::round(l * 1e6) / 1e6, std::round(r * 1e6) / 1e6};
  };
  IParamConnection* volume = collection->GetConnection(0);
  IParamConnectionGroup* own = Group(0);
  IParamConnectionGroup* pan = Group(1);
  IParamConnectionGroup* other = Group(3);  // track 2's volume
  ASSERT_TRUE(own != nullptr && pan != nullptr && other != nullptr);
  EXPECT_EQ(gains(), (std::pair{1.0, 1.0}));
  EXPECT_EQ(gains(), (std::pair{1.0, 1.0}));

  // New offsets of the volume's and of the pan's group: +6 dB, the pan's range halved leftwards.
  ASSERT_EQ(own->NotifyEx(nullptr, kUnity, 1.0), S_OK);
  Set(0, static_cast<float>(kUnity));
  EXPECT_EQ(gains(), (std::pair{2.0, 2.0}));
  ASSERT_EQ(pan->NotifyEx(nullptr, 0.5, 0.25), S_OK);
  Set(1, 0.5f);
  EXPECT_EQ(gains(), (std::pair{2.0, 1.0}));

  // The volume moves to track 2's group (unity offset), whose offset then changes.
  ASSERT_EQ(own->Unadvise(volume), S_OK);
  ASSERT_EQ(other->Advise(volume), S_OK);
  Set(0, static_cast<float>(kUnity));
  EXPECT_EQ(gains(), (std::pair{1.0, 0.5}));
  ASSERT_EQ(other->NotifyEx(nullptr, kUnity, 1.0), S_OK);
  Set(0, static_cast<float>(kUnity));
  EXPECT_EQ(gains(), (std::pair{2.0, 1.0}));

  // Let go of its group, the volume has the neutral offset again; so has the pan when a caller
  // outside the groups takes its connection out.
  ASSERT_EQ(other->Unadvise(volume), S_OK);
  Set(0, static_cast<float>(kUnity));
  EXPECT_EQ(gains(), (std::pair{1.0, 0.5}));
  ASSERT_EQ(collection->GetConnection(1)->SetConnectionGroup(nullptr), S_OK);
  EXPECT_EQ(gains(), (std::pair{1.0, 1.0}));
  ASSERT_EQ(collection->GetConnection(1)->SetConnectionGroup(pan), S_OK);
  EXPECT_EQ(gains(), (std::pair{1.0, 0.5}));
  own->Release();
  pan->Release();
  other->Release();
}
