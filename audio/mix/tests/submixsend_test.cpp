// The submix send: the pass-through hands the input on unchanged; a send output scales a copy by
// the send's level and pan, the track's mute and solo and, after the fader, its volume.
#include "audio/mix/submixsend.h"

#include <gtest/gtest.h>

#include "audio/mix/floattype.h"
#include "automationdoc.h"
#include "graphfixtures.h"

namespace {

using kv::test::TestSinkFilter;
using kv::test::TestSourceFilter;

constexpr LONG kFrames = 64;
constexpr double kHalfGainPos = 75.0 / 127.0;

class SubmixSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    document.automation.Attach(mixtest::NewAutomationDoc());
    graph.document = &document;
    graph.tracks[3] = CMixerGraph::TrackMix{};
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(CSubmixSend::Create(&graph, 3, &filter), S_OK);
    send = static_cast<CSubmixSend*>(filter);
    ASSERT_EQ(graph.manager->AddFilter(filter, u"send"), S_OK);
    filter->Release();
    ASSERT_EQ(send->AddSendOutput(0), S_OK);
    EXPECT_EQ(send->AddSendOutput(0), S_FALSE);
    ASSERT_EQ(send->FindOutputPin(0)->Params()->GetParamCount(), 5);
    CMediaType type;
    FillFloatMediaType(&type, 2, 44100);
    source = new TestSourceFilter(&graph, type, kFrames * 8);
    pass = new TestSinkFilter(&graph);
    aux = new TestSinkFilter(&graph);
    ASSERT_EQ(graph.manager->AddFilter(source, u"source"), S_OK);
    ASSERT_EQ(graph.manager->AddFilter(pass, u"pass"), S_OK);
    ASSERT_EQ(graph.manager->AddFilter(aux, u"aux"), S_OK);
    ASSERT_EQ(graph.manager->ConnectDirect(&source->m_pin, send->InputPin(), nullptr), S_OK);
    ASSERT_EQ(graph.manager->ConnectDirect(send->PassThrough(), &pass->m_pin, nullptr), S_OK);
    ASSERT_EQ(graph.manager->ConnectDirect(send->FindOutputPin(0), &aux->m_pin, nullptr), S_OK);
    ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
    ASSERT_EQ(send->RefreshParams(), S_OK);
  }
  void TearDown() override {
    Control(&IMediaControl::Stop);
    send->ReleaseParams();
  }
  HRESULT Control(HRESULT (IMediaControl::*step)()) {
    kv::ComPtr<IMediaControl> control;
    graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
    return (control.Get()->*step)();
  }
  void Push(float left, float right) {
    ASSERT_EQ(source->Push(
                  [left, right](BYTE* p, LONG bytes) {
                    auto* f = reinterpret_cast<float*>(p);
                    for (LONG i = 0; i < bytes / 8; ++i) {
                      f[2 * i] = left;
                      f[2 * i + 1] = right;
                    }
                  },
                  kFrames * 8),
              S_OK);
  }
  void Set(int index, double v) {
    ASSERT_EQ(send->FindOutputPin(0)->Params()->SetParam(static_cast<DWORD>(index), static_cast<float>(v)), S_OK);
  }
  static const float* Data(IMediaSample* s) {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    return reinterpret_cast<const float*>(p);
  }

  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document;
  CSubmixSend* send = nullptr;
  TestSourceFilter* source = nullptr;
  TestSinkFilter* pass = nullptr;
  TestSinkFilter* aux = nullptr;
};

}  // namespace

// LinkSendPan 0: the send's own pan (index 1); otherwise the track's (index 3).
TEST_F(SubmixSendTest, SendPanFollowsTheLinkSetting) {
  Set(1, 0.0);  // send pan hard left
  Set(3, 1.0);  // track pan hard right
  for (BOOL link : {FALSE, TRUE}) {
    graph.linkSendPan = link;
    ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
    Push(0.5f, 0.5f);
    ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  }
  ASSERT_EQ(aux->m_pin.samples.size(), 2u);
  EXPECT_FLOAT_EQ(Data(aux->m_pin.samples[0])[0], 0.5f);
  EXPECT_FLOAT_EQ(Data(aux->m_pin.samples[0])[1], 0.0f);
  EXPECT_FLOAT_EQ(Data(aux->m_pin.samples[1])[0], 0.0f);
  EXPECT_FLOAT_EQ(Data(aux->m_pin.samples[1])[1], 0.5f);
}

TEST_F(SubmixSendTest, MutedOrSoloedAwayTrackSendsSilencePassThroughUnchanged) {
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  Set(4, 1.0);
  Push(0.25f, 0.75f);
  Set(4, 0.0);
  graph.tracks[3].muteBecauseSolo = TRUE;
  Push(0.25f, 0.75f);
  ASSERT_EQ(aux->m_pin.samples.size(), 2u);
  ASSERT_EQ(pass->m_pin.samples.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(IsDeferredZerofill(aux->m_pin.samples[i])) << i;
    EXPECT_EQ(Data(pass->m_pin.samples[i])[1], 0.75f);
  }
}

TEST_F(SubmixSendTest, PostFaderSendFollowsTheTrackVolume) {
  Set(2, kHalfGainPos);
  for (BOOL post : {FALSE, TRUE}) {
    send->FindOutputPin(0)->SetPostFader(post);
    ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
    Push(0.5f, 0.5f);
    ASSERT_EQ(Control(&IMediaControl::Stop), S_OK);
  }
  ASSERT_EQ(aux->m_pin.samples.size(), 2u);
  EXPECT_FLOAT_EQ(Data(aux->m_pin.samples[0])[0], 0.5f);
  EXPECT_NEAR(Data(aux->m_pin.samples[1])[0], 0.25, 1e-6);
}

// A fader ramp inside the block reaches a post-fader send sample by sample.
TEST_F(SubmixSendTest, PostFaderSendFollowsAFaderRamp) {
  send->FindOutputPin(0)->SetPostFader(TRUE);
  MP_ENVELOPE_SEGMENT ramp{0, kFrames * 10000000LL / 44100, static_cast<float>(101.0 / 127.0),
                           static_cast<float>(kHalfGainPos), MP_CURVE_LINEAR, 0};
  ASSERT_EQ(send->FindOutputPin(0)->Params()->AddEnvelope(2, 1, &ramp), S_OK);
  ASSERT_EQ(Control(&IMediaControl::Run), S_OK);
  Push(1.0f, 1.0f);
  ASSERT_EQ(aux->m_pin.samples.size(), 1u);
  const float* out = Data(aux->m_pin.samples[0]);
  EXPECT_NEAR(out[0], 1.0, 1e-6);
  EXPECT_NEAR(out[2 * 32], 1.0 - 0.5 * 32 / 64.0, 1e-3);
  EXPECT_LT(out[2 * 63], out[2 * 32]);
}

TEST_F(SubmixSendTest, SendTypesComeFromTheConnectionAndItsSource) {
  CSubmixSendOutputPin* out = send->FindOutputPin(0);
  auto first = [](IPin* pin, CMediaType* type) {
    IEnumMediaTypes* types = nullptr;
    HRESULT hr = pin->EnumMediaTypes(&types);
    if (FAILED(hr)) return hr;
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    hr = types->Next(1, &mt, &fetched);
    types->Release();
    if (hr != S_OK) return E_FAIL;
    *type = *mt;
    DeleteMediaType(mt);
    return S_OK;
  };
  CMediaType mono;
  FillFloatMediaType(&mono, 1, 44100);
  ASSERT_EQ(out->SetMediaType(&mono), S_OK);
  CMediaType type;
  ASSERT_EQ(first(out, &type), S_OK);
  EXPECT_TRUE(type == mono) << "a send offers its current type";
  out->SetChannels(1);
  ASSERT_EQ(first(out, &type), S_OK);
  EXPECT_TRUE(type == source->m_pin.CurrentMediaType()) << "a mono send offers what feeds the send";
  out->SetChannels(2);
  ASSERT_EQ(source->m_pin.Disconnect(), S_OK);
  ASSERT_EQ(send->InputPin()->Disconnect(), S_OK);
  IEnumMediaTypes* none = nullptr;
  EXPECT_EQ(out->EnumMediaTypes(&none), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(none, nullptr);
}
