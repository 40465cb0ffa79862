// The aux and main bus mixers: unity master passes the sum, the master and input gains, the mono
// fold, silence, and the limit of inputs in one block.
#include "audio/mix/stereosourcemixer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/audmemalloc.h"
#include "audio/mix/floattype.h"
#include "base/threadmsg.h"
#include "automationdoc.h"
#include "graphfixtures.h"

namespace {

using kv::test::TestSinkFilter;
using kv::test::TestSourceFilter;

constexpr LONG kRate = 44100;
constexpr LONG kFrames = 32;

class BusMixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document.automation.Attach(mixtest::NewAutomationDoc());
    graph.document = &document;
  }
  void TearDown() override {
    if (mixer != nullptr) {
      Control(&IMediaControl::Stop);
      mixer->ReleaseParams();
    }
  }
  template <class Mixer>
  void Build(int inputs, int number) {
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(Mixer::Create(&graph, number, &filter), S_OK);
    mixer = static_cast<CStereoSourceMixer*>(static_cast<CBaseAudioMixer*>(static_cast<Mixer*>(filter)));
    ASSERT_EQ(graph.manager->AddFilter(filter, u"mixer"), S_OK);
    filter->Release();
    sink = new TestSinkFilter(&graph);
    ASSERT_EQ(graph.manager->AddFilter(sink, u"sink"), S_OK);
    CMediaType type;
    FillFloatMediaType(&type, 2, kRate);
    for (int i = 0; i < inputs; ++i) {
      ASSERT_EQ(mixer->AddInputPin(u"In", i), S_OK);
      sources.push_back(new TestSourceFilter(&graph, type, kFrames * 8));
      const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                                  std::u16string(1, static_cast<char16_t>(u'0' + i / 10 % 10)) +
                                  std::u16string(1, static_cast<char16_t>(u'0' + i / 100));
      ASSERT_EQ(graph.manager->AddFilter(sources.back(), name.c_str()), S_OK);
      ASSERT_EQ(graph.manager->ConnectDirect(&sources.back()->m_pin, mixer->FindInputPin(i), nullptr), S_OK);
    }
    ASSERT_EQ(graph.manager->ConnectDirect(mixer->OutputPin(), &sink->m_pin, nullptr), S_OK);
    ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
  }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }
  HRESULT Push(int input, float left, float right) {
    return sources[static_cast<size_t>(input)]->Push(
        [left, right](BYTE* p, LONG bytes) {
          auto* f = reinterpret_cast<float*>(p);
          for (LONG i = 0; i < bytes / 8; ++i) {
            f[2 * i] = left;
            f[2 * i + 1] = right;
          }
        },
        kFrames * 8);
  }
  void PushSilence(int input) {
    IMediaSample* s = nullptr;
    ASSERT_EQ(sources[static_cast<size_t>(input)]->m_pin.GetDeliveryBuffer(&s, nullptr, nullptr, 0), S_OK);
    s->SetActualDataLength(kFrames * 8);
    DeferZeroFill(s);
    ASSERT_EQ(sources[static_cast<size_t>(input)]->m_pin.Deliver(s), S_OK);
    s->Release();
  }
  // A value arriving through a parameter's group, as a control's write delivers it.
  HRESULT Arrive(int index, double value) { return mixer->Params()->GetConnection(index)->OnNotify(value); }
  static void DeliverThreadMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) CThreadMsg::Dispatch(&msg);
  }
  const float* Block(size_t i) {
    BYTE* p = nullptr;
    sink->m_pin.samples.at(i)->GetPointer(&p);
    return reinterpret_cast<const float*>(p);
  }

  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document;
  CStereoSourceMixer* mixer = nullptr;
  TestSinkFilter* sink = nullptr;
  std::vector<TestSourceFilter*> sources;
};

}  // namespace

TEST_F(BusMixerTest, AuxMixerAtUnityPassesTheSumAndScalesByItsMaster) {
  Build<CAuxMixer>(2, 0);
  ASSERT_EQ(mixer->Params()->GetParamCount(), 2);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  ASSERT_EQ(Push(0, 0.25f, 0.125f), S_OK);
  ASSERT_EQ(Push(1, 0.5f, 0.5f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_EQ(Block(0)[0], 0.75f);
  EXPECT_EQ(Block(0)[2 * kFrames - 1], 0.625f);
  // "Send-Pan" hard left on the balance law, restarted so no ramp runs.
  ASSERT_EQ(mixer->Params()->SetParam(1, 0.0f), S_OK);
  ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  ASSERT_EQ(Push(0, 0.25f, 0.25f), S_OK);
  ASSERT_EQ(Push(1, 0.5f, 0.5f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 2u);
  EXPECT_FLOAT_EQ(Block(1)[0], 0.75f);
  EXPECT_FLOAT_EQ(Block(1)[1], 0.0f);
}

TEST_F(BusMixerTest, MonoVirtualBusFoldsToDualMono) {
  Build<CMainBusMixer>(2, -1);
  ASSERT_EQ(mixer->Params()->GetParamCount(), 6);
  mixer->FindInputPin(0)->SetMonoSource(TRUE);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  ASSERT_EQ(Push(0, 1.0f, 0.0f), S_OK);
  ASSERT_EQ(Push(1, 0.25f, 0.0f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_FLOAT_EQ(Block(0)[0], 0.75f);
  EXPECT_FLOAT_EQ(Block(0)[1], 0.5f);
}

TEST_F(BusMixerTest, AllSilentGivesTheFirstInputsBlockAsSilence) {
  Build<CMainBusMixer>(2, 0);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  PushSilence(0);
  IMediaSample* first = mixer->FindInputPin(0)->PeekSample();
  PushSilence(1);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_EQ(sink->m_pin.samples[0], first);
  EXPECT_TRUE(IsDeferredZerofill(sink->m_pin.samples[0]));
}

TEST_F(BusMixerTest, MoreThanTheActiveLimitFailsTheBlock) {
  Build<CMainBusMixer>(CStereoSourceMixer::kMaxActive + 1, 0);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  for (int i = 0; i < CStereoSourceMixer::kMaxActive; ++i) ASSERT_EQ(Push(i, 0.001f, 0.001f), S_OK);
  EXPECT_EQ(Push(CStereoSourceMixer::kMaxActive, 0.001f, 0.001f), E_FAIL);
  EXPECT_TRUE(sink->m_pin.samples.empty());
}

// Each input's third parameter is its virtual bus's stereo/mono switch: 0.0 (below 0.5) mono,
// 1.0 stereo, into the document; the value it is bound with changes nothing, and the gains of
// the inputs keep their places around it.
TEST_F(BusMixerTest, EachInputsMonoSwitchSetsItsVirtualBusInterleave) {
  document.interleave = {2, 1};
  Build<CMainBusMixer>(2, 0);
  ASSERT_EQ(mixer->Params()->GetParamCount(), 6);
  for (int index : {2, 5}) {
    MP_PARAMINFO info{};
    ASSERT_EQ(mixer->Params()->GetParamInfo(static_cast<DWORD>(index), &info), S_OK);
    EXPECT_EQ(info.mpdNeutralValue, index == 2 ? 1.0f : 0.0f) << "the document's interleave";
  }
  EXPECT_EQ(document.interleaveWrites, 0) << "binding the switches wrote nothing";
  struct Case {
    int index;
    double value;
    std::vector<int> after;
  } cases[] = {{2, 0.0, {1, 1}}, {5, 1.0, {1, 2}}, {5, 0.4, {1, 1}}, {2, 0.5, {2, 1}}, {2, 1.0, {2, 1}}};
  for (const Case& c : cases) {
    ASSERT_EQ(Arrive(c.index, c.value), S_OK);
    DeliverThreadMessages();
    EXPECT_EQ(document.interleave, c.after) << c.index << " " << c.value;
  }
  EXPECT_EQ(document.interleaveWrites, 4) << "an unchanged interleave is not written again";
  // Input 1's "Laut" is parameter 3: silenced, only input 0 is heard.
  ASSERT_EQ(mixer->Params()->SetParam(3, 0.0f), S_OK);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  ASSERT_EQ(Push(0, 0.25f, 0.25f), S_OK);
  ASSERT_EQ(Push(1, 0.5f, 0.5f), S_OK);
  ASSERT_EQ(sink->m_pin.samples.size(), 1u);
  EXPECT_FLOAT_EQ(Block(0)[0], 0.25f);
}

// On the user-interface thread a switch value waits for the message loop (the document's change
// tears the graph down, which must not happen inside the automation's call); a mixer gone before
// then leaves nothing behind.
TEST_F(BusMixerTest, TheSwitchChangesTheDocumentFromTheMessageLoop) {
  SetUserInterfaceThread(TRUE);
  Build<CMainBusMixer>(1, 0);
  ASSERT_EQ(Arrive(2, 0.0), S_OK);
  EXPECT_EQ(document.interleave[0], 2) << "not inside the call";
  DeliverThreadMessages();
  EXPECT_EQ(document.interleave[0], 1);

  kv::test::EngineTestGraph other;
  other.document = &document;
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CMainBusMixer::Create(&other, 0, &filter), S_OK);
  auto* gone = static_cast<CMainBusMixer*>(filter);
  ASSERT_EQ(gone->AddInputPin(u"In", 0), S_OK);
  ASSERT_EQ(gone->Params()->GetConnection(2)->OnNotify(1.0), S_OK);
  gone->ReleaseParams();
  filter->Release();
  DeliverThreadMessages();
  EXPECT_EQ(document.interleave[0], 1) << "the pending change went with its mixer";
  SetUserInterfaceThread(FALSE);
}
