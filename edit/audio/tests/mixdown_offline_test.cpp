// The graph's offline switch around a mixdown: on while the render copy renders, off again after
// a render that ended well, one the user stopped, one the engine failed and a preparation the
// engine refused. (Apart from the other mixdown tests: the graph's offline part does not go with
// the automation server's headers.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/engine/offlinemixdown.h"
#include "core/tests/envelope_fakes.h"
#include "edit/audio/tests/mixdown_fixture.h"
#include "midi/transport.h"
#include "testing/auddocservices_stub.h"

namespace {

// The offline part over a graph that has nothing to build.
class QuietGraph final : public IAudFilterGraph, public COfflineRender::IGraph {
 public:
  QuietGraph() : offline(this) {}
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
  COfflineRender* GetOfflineRender() override { return &offline; }
  CAudDocument* GetDocument() override { return nullptr; }
  BOOL IsStarted() override { return FALSE; }
  HRESULT FinalStop() override { return S_OK; }
  HRESULT TearDown() override { return S_OK; }
  HRESULT Prepare() override { return S_OK; }
  void ReleaseVirtualMainBusMixer(int) override {}
  COfflineRender offline;
};

QuietGraph g_graph;

// Working copies need an automation document; nothing here is automated.
kvtest::NullAutomationDoc g_automation;

class GraphDoc final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&g_graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(&g_automation); }
};

// Copies share the graph, as the engine's copies do.
class Copies final : public kvtest::AudDocumentServicesStub {
 public:
  CAudDocument* CreateDocument(IAudFilterGraph*, IAutomationDoc*, LONG, int) override { return new GraphDoc(); }
  CAudDocument* CreateCopy(const CAudDocument*) override { return new GraphDoc(); }
  CAudTrack* CreateTrack() override { return new kvtest::ListTrack(); }
  void BindTrack(CAudTrack*, CAudDocument*) override {}
};

// Renders with the result set; notes whether the graph rendered in real time meanwhile.
class Engine final : public kv::edit::IMixdownEngine {
 public:
  BOOL EnableOfflineMixdown(int, int on, int) override { return on && refuse ? FALSE : TRUE; }
  BOOL SetOfflineMixdownFormat(tWAVEFORMATEX*, int) override { return TRUE; }
  LONG DoOfflineMixdown(LONG, CSoftSynthPump*, LONGLONG, int) override {
    realTimeDuringRender = g_graph.offline.IsRealTime();
    return result;
  }
  BOOL SetOfflineMixdownFiles(int, const char*, const char*) override { return TRUE; }
  BOOL GetOfflineMixdownFiles(int, char** left, char** right) override {
    *left = *right = nullptr;
    return TRUE;
  }
  BOOL GetOfflineMixdownEvents(int, CAudEvent** left, CAudEvent** right) override {
    *left = *right = nullptr;
    return TRUE;
  }
  int GetOutputCount() override { return 1; }
  LONG result = 0;
  bool refuse = false;
  BOOL realTimeDuringRender = -1;
};

class MixdownOfflineTest : public kvtest::MixdownFixture {
 protected:
  MixdownOfflineTest() : MixdownFixture(copies, engine) {}
  void SetUp() override {
    SetUpWith(new GraphDoc());
    CTrack* audio = CTrack::Create(seq, 1, 0);
    audio->SetPort(-1);
    AudioClipAt(audio, 0, 1.0, 0.0, 1.0);
  }

  Copies copies;
  Engine engine;
};

TEST_F(MixdownOfflineTest, TheGraphRendersOfflineOnlyWhileTheCopyRenders) {
  struct Case {
    const char* what;
    LONG result;
    bool refuse;
    BOOL realTimeDuringRender;  // -1: no render
  };
  const Case cases[] = {{"done", 0, false, FALSE},
                        {"stopped", 1, false, FALSE},
                        {"failed", CCmdAudMixdown::kCannotWriteFile, false, FALSE},
                        {"refused", 0, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.result = c.result;
    engine.refuse = c.refuse;
    engine.realTimeDuringRender = -1;
    CCmdAudBounceToFile command;
    command.GetParams().filePath = "/tmp/x.wav";
    command.GetParams().eachSourceOwnMix = 0;
    EXPECT_EQ(command.ExecuteWithoutDialog(&Sel()), c.result == 0 && !c.refuse ? TRUE : FALSE);
    EXPECT_EQ(engine.realTimeDuringRender, c.realTimeDuringRender);
    EXPECT_TRUE(g_graph.offline.IsRealTime());
    EXPECT_EQ(CTransport::GetTransportSeq(), seq);
    EXPECT_EQ(command.GetRenderCopy(), nullptr);
  }
}

}  // namespace
