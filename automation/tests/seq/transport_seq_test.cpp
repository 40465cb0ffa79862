// The whole path of playback automation: the sequencer creates the automation document and the
// transport by class id (the runtime loads the server from its registration), a track's envelope
// stream and an engine parameter share one group, and the transport pumps the envelope to the
// parameter while the sequence's MIDI time moves on.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "audio/mix/paramconnection.h"
#include "automation/tests/registered_server.h"
#include "core/tests/audio_fakes.h"
#include "core/tests/stream_fixture.h"
#include "core/timeserver.h"
#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/win/registry.h"

namespace {

constexpr LONGLONG kSecond = 10000000;

[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new automationtest::RegisteredServer);

// The server's own answer whether it may be unloaded (the runtime keeps it loaded meanwhile).
HRESULT ServerCanUnloadNow() { return automationtest::RunEntryPoint("DllCanUnloadNow", RTLD_NOW | RTLD_NOLOAD); }

using SentSegment = std::tuple<LONGLONG, LONGLONG, float, float, int>;

// The engine's side of a parameter: it keeps every segment the group sends it.
class EngineParameter final : public CParamConnection<EngineParameter> {
 public:
  HRESULT OnAddEnvelope(ULONG n, _MP_ENVELOPE_SEGMENT* s, LONGLONG, LONGLONG end) override {
    std::lock_guard<std::mutex> lock(m);
    for (ULONG i = 0; i < n; ++i) received.emplace(s[i].rtStart, s[i].rtEnd, s[i].valStart, s[i].valEnd, s[i].iCurve);
    if (end > sentUpTo) sentUpTo = end;
    cv.notify_all();
    return S_OK;
  }
  // Waits (bounded, in real time) until the windows sent reach `time`.
  bool WaitForWindowsUpTo(LONGLONG time) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return sentUpTo >= time; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::set<SentSegment> received;
  LONGLONG sentUpTo = 0;
};

template <class I>
kv::ComPtr<I> CreateByClassId(const CLSID& clsid) {
  kv::ComPtr<I> out;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kv::IidOf<I>(), reinterpret_cast<void**>(&out)),
            S_OK);
  return out;
}

class TransportWithSequenceTest : public kvtest::ModelTest {
 protected:
  void TearDown() override {
    ModelTest::TearDown();
    // Streams, connections, groups and the document are gone: the server may unload.
    EXPECT_EQ(ServerCanUnloadNow(), S_OK);
  }
};

TEST_F(TransportWithSequenceTest, PumpsTheTrackEnvelopeToTheEngineParameter) {
  auto doc = CreateByClassId<IAutomationDoc>(CLSID_AutomationDoc);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->SetTimeServer(seq->GetTimeServer()), S_OK);
  seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
  ITimeServer* clock = seq->GetTimeServer();
  clock->SetNow(0.0);

  // The envelope: linear ramps of a quarter second from 0 to 10 s, so that every window of the
  // take holds some.
  CStream* envelope = NewStream();
  envelope->SetLength(Seconds(12.0));
  constexpr int kShapes = 40;
  for (int i = 0; i < kShapes; ++i) {
    std::unique_ptr<CShapeEvent, void (*)(CShapeEvent*)> shape(CShapeEvent::Create(Converter()), CShapeEvent::Destroy);
    shape->SetStart(Seconds(0.25 * i));
    shape->SetCurve(kCurveLinear);
    shape->SetStartValue((i % 8) / 8.0);
    shape->SetEndValue(((i + 3) % 8) / 8.0);
    shape->SetDuration(Seconds(0.25));
    CEvent event(*shape);
    ASSERT_TRUE(envelope->InsertEventAt(envelope->GetEventCount(), &event));
  }
  GUID parameter = GUID_NULL, mixer = CATEGORY_MIXER, null = GUID_NULL, track = CONTAINER_TRACK;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &GUID_NULL, &parameter, 0, &mixer, &GUID_NULL, TRUE),
            S_OK);

  // The engine's parameter joins the envelope's group.
  auto* engine = new EngineParameter();
  engine->AddRef();
  ASSERT_EQ(engine->Lock(TRUE), S_OK);
  GUID type = CONNTYPE_FILTER;
  engine->SetConnectionType(&type);
  engine->SetContainerAttributes(&track, 0, &null);
  engine->SetCategoryAttributes(&mixer, &null);
  engine->SetParameterAttributes(&parameter, 0);
  ASSERT_EQ(engine->Lock(FALSE), S_OK);
  ASSERT_EQ(engine->Register(GUID_NULL, doc.Get()), S_OK);
  kv::ComPtr<IParamConnectionGroups> groups;
  ASSERT_EQ(doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)), S_OK);
  kv::ComPtr<IEnumParamConnectionGroups> found;
  ULONG count = 0;
  GUID any = GUID_NULL;
  ASSERT_EQ(groups->FindByAttribute(&any, &track, 0, &null, &mixer, &null, &parameter, 0, nullptr, &found, &count),
            S_OK);
  ASSERT_EQ(count, 1u);
  kv::ComPtr<IParamConnectionGroup> group;
  ASSERT_EQ(found->Next(1, &group, nullptr), S_OK);
  found.Reset();
  ASSERT_EQ(group->Advise(engine), S_OK);

  // Preroll at 0 with one second of preroll and half a second of buffer, then 8 s of play.
  auto transport = CreateByClassId<IAutomationTransport>(CLSID_AutomationTransport);
  ASSERT_TRUE(transport);
  ASSERT_EQ(transport->SetDocument(doc.Get()), S_OK);
  ASSERT_EQ(transport->Preroll(0, kSecond, kSecond / 2), S_OK);
  EXPECT_TRUE(engine->WaitForWindowsUpTo(15 * kSecond / 10));
  ASSERT_EQ(transport->Start(), S_OK);
  for (int step = 1; step <= 16; ++step) {
    const double seconds = 0.5 * step;
    clock->SetNow(seconds);
    ASSERT_EQ(transport->PumpData(), S_OK);
    // Each half second is one step of the pump thread: the window then reaches 1.5 s ahead.
    ASSERT_TRUE(engine->WaitForWindowsUpTo(static_cast<LONGLONG>((seconds + 1.5) * kSecond))) << seconds;
  }

  // What the parameter received is the stream's envelope up to the last window's end (9.5 s),
  // segment for segment.
  ULONG n = 0;
  _MP_ENVELOPE_SEGMENT* all = nullptr;
  ASSERT_EQ(envelope->GetEnvelope(0, 95 * kSecond / 10, &n, &all, 0), S_OK);
  std::set<SentSegment> expected;
  for (ULONG i = 0; i < n; ++i)
    expected.emplace(all[i].rtStart, all[i].rtEnd, all[i].valStart, all[i].valEnd, all[i].iCurve);
  CoTaskMemFree(all);
  EXPECT_GT(n, static_cast<ULONG>(kShapes * 3 / 4));  // the test is about most of the take
  {
    std::lock_guard<std::mutex> lock(engine->m);
    EXPECT_EQ(engine->received, expected);
  }

  // Stop while a step may be running, then let everything go.
  clock->SetNow(9.0);
  ASSERT_EQ(transport->PumpData(), S_OK);
  EXPECT_EQ(transport->Stop(), S_OK);
  kv::ComPtr<IAutomationRenderer> renderer;
  ASSERT_EQ(doc->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&renderer)), S_OK);
  EXPECT_EQ(renderer->IsRendering(), S_FALSE);
  renderer.Reset();
  transport.Reset();
  ASSERT_EQ(group->Unadvise(engine), S_OK);
  group.Reset();
  groups.Reset();
  engine->Release();
  ASSERT_EQ(envelope->UnadviseEnvelopeGroup(), S_OK);
  doc.Reset();  // the sequence's streams let their document go with the sequence
}

}  // namespace
