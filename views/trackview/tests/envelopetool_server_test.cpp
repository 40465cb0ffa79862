// The envelope tool while the transport plays, against the installed automation server: the bus
// envelope's real connection group renders to an engine-side member, and a drag must leave that
// member holding the new envelope from the now time on and the final value of a shape that ended.
#include "views/trackview/tests/envelopetool_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "audio/mix/paramconnection.h"
#include "automation/tests/registered_server.h"
#include "core/envelope.h"
#include "platform/com/comobject.h"

namespace {

using Segment = std::tuple<LONGLONG, LONGLONG, float, float>;

// The engine's side of the parameter: the segments the group sent and not flushed, in the order
// they came, and the values it was told.
class EngineSide final : public CParamConnection<EngineSide> {
 public:
  HRESULT OnAddEnvelope(ULONG n, _MP_ENVELOPE_SEGMENT* s, LONGLONG, LONGLONG) override {
    for (ULONG i = 0; i < n; ++i) queue.emplace_back(s[i].rtStart, s[i].rtEnd, s[i].valStart, s[i].valEnd);
    return S_OK;
  }
  HRESULT OnFlushEnvelope(LONGLONG start, LONGLONG end) override {
    flushes.emplace_back(start, end);
    std::erase_if(queue, [&](const Segment& s) { return std::get<0>(s) >= start && std::get<0>(s) < end; });
    return S_OK;
  }
  HRESULT OnNotify(double value) override {
    notified.push_back(value);
    return S_OK;
  }
  std::vector<Segment> queue;
  std::vector<std::pair<LONGLONG, LONGLONG>> flushes;
  std::vector<double> notified;
};

class EnvelopeToolServerTest : public EnvelopeToolTest {
 protected:
  // The server registered in a configuration root of the suite's own; the process's root is
  // given back afterwards.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/envelope-tool-server-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    s_root = pattern;
    if (const char* old = getenv("KV_CONFIG_ROOT")) s_oldRoot = old;
    setenv("KV_CONFIG_ROOT", s_root.c_str(), 1);
    kv::registry::ReloadForTesting();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(automationtest::RunEntryPoint("DllRegisterServer"), S_OK);
  }
  static void TearDownTestSuite() {
    CoUninitialize();
    if (s_oldRoot) {
      setenv("KV_CONFIG_ROOT", s_oldRoot->c_str(), 1);
    } else {
      unsetenv("KV_CONFIG_ROOT");
    }
    kv::registry::ReloadForTesting();
    std::error_code ec;
    std::filesystem::remove_all(s_root, ec);
  }

  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                               server.AsOut()),
              S_OK);
    EnvelopeToolTest::SetUp();
    if (HasFatalFailure()) return;
    CParamConnectionEnvelope* envelope = stream->GetEnvelopeConnection();
    ASSERT_NE(envelope, nullptr);
    if (envelope->GetConnectionGroup(&group) != S_OK || !group) {
      ASSERT_EQ(envelope->BindToConnectionGroup(), S_OK);
      ASSERT_EQ(envelope->GetConnectionGroup(&group), S_OK);
    }
    ASSERT_TRUE(group);
    engine = MakeEngineSide(envelope);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(group->Advise(engine), S_OK);
    ASSERT_EQ(server->QueryInterface(IID_IAutomationRenderer, renderer.AsOut()), S_OK);
  }
  void TearDown() override {
    if (renderer) renderer->End();
    if (engine != nullptr) {
      if (group) group->Unadvise(engine);
      engine->Release();
    }
    group.Reset();
    renderer.Reset();
    EnvelopeToolTest::TearDown();
    audio.automation = nullptr;
    server.Reset();
  }
  void BeforeEnvelope() override {
    ASSERT_EQ(server->SetTimeServer(doc->GetSeq()->GetTimeServer()), S_OK);
    audio.automation = server.Get();
    kv::SetEnvelopeConnectionFactory(nullptr);
  }

  // A member with the envelope's parameter attributes, as the engine's mixer registers it.
  EngineSide* MakeEngineSide(CParamConnectionEnvelope* envelope) {
    GUID kind = GUID_NULL, id = GUID_NULL, category = GUID_NULL, clsid = GUID_NULL, parameter = GUID_NULL;
    INT number = 0;
    ULONG parameterNumber = 0;
    envelope->GetContainerAttributes(&kind, &number, &id);
    envelope->GetCategoryAttributes(&category, &clsid);
    envelope->GetParameterAttributes(&parameter, &parameterNumber);
    auto* made = new EngineSide();
    made->AddRef();
    GUID type = CONNTYPE_FILTER;
    made->Lock(TRUE);
    made->SetConnectionType(&type);
    made->SetContainerAttributes(&kind, number, &id);
    made->SetCategoryAttributes(&category, &clsid);
    made->SetParameterAttributes(&parameter, parameterNumber);
    made->Lock(FALSE);
    if (made->Register(GUID_NULL, server.Get()) != S_OK) {
      made->Release();
      return nullptr;
    }
    return made;
  }
  // Playback renders the envelope up to `seconds` ahead, with the now time at pixel `x`.
  void Play(int x, double seconds = 100.0) {
    doc->GetSeq()->SetNowTime(CXTime(doc->GetSeq()->GetTimeConverter(), XTimeUTicks{data->XToTime(x, FALSE)}));
    // The shapes were put in place directly: the stream is made to reach past them, as inserting
    // them one by one would have made it.
    CXTime length(doc->GetSeq()->GetTimeConverter(), XTimeUTicks{0});
    length.SetSamples(Sample(299), 0);
    stream->SetLength(length);
    ASSERT_EQ(renderer->Begin(0), S_OK);
    ASSERT_EQ(renderer->Send(0, static_cast<LONGLONG>(seconds * 1e7), SEND), S_OK);
    transport.playing = TRUE;
    engine->flushes.clear();
  }
  std::vector<Segment> QueuedFrom(LONGLONG time, bool after) {
    std::vector<Segment> out;
    for (const Segment& s : engine->queue)
      if ((std::get<0>(s) >= time) == after) out.push_back(s);
    return out;
  }
  LONGLONG NowRef() { return std::llround(kv::SeqNowTime(doc->GetSeq()).GetSeconds() * 1e7); }

  static std::string s_root;
  static std::optional<std::string> s_oldRoot;
  kv::ComPtr<IAutomationDoc> server;
  kv::ComPtr<IAutomationRenderer> renderer;
  kv::ComPtr<IParamConnectionGroup> group;
  EngineSide* engine = nullptr;
};
std::string EnvelopeToolServerTest::s_root;
std::optional<std::string> EnvelopeToolServerTest::s_oldRoot;

// Each step of a drag after the now time flushes the engine's envelope from the now time and
// the group sends it again from there: the engine then holds the moved node once, the old one no
// longer, and what lay before the now time as it was.
TEST_F(EnvelopeToolServerTest, TheEngineHoldsTheDraggedEnvelopeFromTheNowTime) {
  Play(160);
  const std::vector<Segment> before = QueuedFrom(NowRef(), false);
  const std::vector<Segment> ahead = QueuedFrom(NowRef(), true);
  ASSERT_FALSE(ahead.empty()) << "the second shape was rendered";
  const int x = X(Sample(200));
  Drag(x, Y(0.5), x, Y(0.5) - 10);
  transport.playing = FALSE;

  const double moved = std::get<2>(Shapes()[1]);
  ASSERT_GT(moved, 0.55);
  ASSERT_FALSE(engine->flushes.empty());
  for (const auto& [from, to] : engine->flushes) {
    EXPECT_EQ(from, NowRef());
    EXPECT_EQ(to, 0x7FFFFFFFFFFFFFFFLL);
  }
  EXPECT_EQ(QueuedFrom(NowRef(), false), before);
  const std::vector<Segment> resent = QueuedFrom(NowRef(), true);
  EXPECT_EQ(resent.size(), ahead.size()) << "each step's resend replaced the last";
  int starts = 0;
  for (const Segment& s : resent) {
    EXPECT_NE(std::get<2>(s), 0.5f) << "the old node is gone";
    if (std::get<2>(s) == static_cast<float>(moved)) ++starts;
  }
  EXPECT_EQ(starts, 1);
}

// The shape at the now time has ended and its end node is dragged: the engine hears its new end
// value, sent with the group's offset, which stays as it was.
TEST_F(EnvelopeToolServerTest, AnEndedShapeSendsItsFinalValue) {
  group->SetInitialOffset(0.125);
  Play(160);
  const int x = X(Sample(120));
  Drag(x, Y(0.75), x, Y(0.75) - 10);
  transport.playing = FALSE;
  const double end = std::get<3>(Shapes()[0]);
  ASSERT_GT(end, 0.8);
  ASSERT_FALSE(engine->notified.empty());
  EXPECT_DOUBLE_EQ(engine->notified.back(), end);
  double offset = -1.0;
  EXPECT_EQ(group->GetOffsetValue(&offset), S_OK);
  EXPECT_DOUBLE_EQ(offset, 0.125);
}

}  // namespace
