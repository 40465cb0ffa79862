// The work file's records of audio settings that reach the engine's document, tracks, effect
// chains and aux buses: phase (0x57), the tracks' EQ auto-patch (0x4E) and the document's (0x4B),
// and the post-fader rule of the aux routing (0x3E), on an engine whose document, tracks and
// buses record what they are told.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "core/seqaudbridge.h"
#include "core/track.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/fxchain_fake.h"
#include "testing/auddocservices_stub.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

class RecordingTrack final : public CAudTrack {
 public:
  void SetInPhase(int flag) override { phase = flag; }
  int GetInPhase() override { return phase; }
  void SetEQAutoPatch(int flag) override { eq = flag; }
  int GetEQAutoPatch() override { return eq; }
  void SetUseAuxBus(int aux, int flag) override { Bit(sends, aux, flag); }
  int GetUseAuxBus(int aux) override { return (sends >> (aux & 31)) & 1; }
  int SetUserInterleaveMode(int, int) override { return 0; }
  void SetPostFaderSend(int aux, int flag) override { Bit(postFader, aux, flag); }
  int GetPostFaderSend(int aux) override { return (postFader >> (aux & 31)) & 1; }
  int phase = 1;
  int eq = 0;
  unsigned sends = 0;
  unsigned postFader = 0;

 private:
  static void Bit(unsigned& mask, int index, int on) {
    const unsigned bit = 1u << (index & 31);
    mask = on ? (mask | bit) : (mask & ~bit);
  }
};

class RecordingChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return 2; }
  BOOL Remove(int index) override {
    removed.push_back(index);
    return TRUE;
  }
  int GetTag() override { return flags; }
  int flags = 0;
  std::vector<int> removed;
};

class RecordingInsert final : public IFxInsert {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  long refs = 1;
  RecordingChain chain;
};

class Loop final : public IFxLoop {
 public:
  explicit Loop(int postFader) : postFader(postFader) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return nullptr; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int) override {}
  int GetOutput() override { return 0; }
  void SetIndex(int) override {}
  int IsPostFader() override { return postFader; }
  int postFader;
};

// A document whose aux bus 1 of two takes post-fader sends, and whose tracks have inserts.
class EffectsDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override {
    return KVComPtr<IAutomationDoc>(const_cast<kvtest::ProjectAutomation*>(&automation));
  }
  IFxLoop* GetFxLoop(int index) override { return index >= 0 && index < 2 ? &loops[index] : nullptr; }
  IFxInsert* GetFxInsert(int index, int create) override {
    auto it = inserts.find(index);
    if (it == inserts.end()) {
      if (!create) return nullptr;
      it = inserts.emplace(index, std::make_unique<RecordingInsert>()).first;
    }
    return it->second.get();
  }
  int GetVirtualBusCount() override { return 4; }
  int GetEQAutoPatch() const override { return eq; }
  void SetEQAutoPatch(int on) override { eq = on; }
  int eq = 0;
  kvtest::ProjectAutomation automation;
  kvtest::CountingGraph graph;
  Loop loops[2] = {Loop(0), Loop(1)};
  std::map<int, std::unique_ptr<RecordingInsert>> inserts;
};

// Engine tracks for every track index asked for.
class TrackEngine final : public kvtest::AudDocumentServicesStub {
 public:
  HRESULT CreateFilterGraph(IAudFilterGraph** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  CAudTrack* GetTrack(CAudDocument*, int index, int create) override {
    auto it = tracks.find(index);
    if (it != tracks.end()) return it->second.get();
    if (!create || index == without) return nullptr;
    return tracks.emplace(index, std::make_unique<RecordingTrack>()).first->second.get();
  }
  std::map<int, std::unique_ptr<RecordingTrack>> tracks;
  int without = -1;  // the index that gets no engine track
};

class TwoLoops final : public kv::audio::IFxBusServices, public IFxFactory {
 public:
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return 2; }
  int GetFxMasterCount() override { return 0; }
  int GetAuxBusCount() override { return 2; }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
};

class WorkAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = new EffectsDocument();
    seq = kvtest::NewSeqOnDocument(doc);
    ASSERT_NE(seq, nullptr);
    kv::audio::SetFxBusServices(&loops);
    kv::audio::SetAudDocumentServices(&tracks);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    kv::audio::SetAudDocumentServices(nullptr);
    kv::audio::SetFxBusServices(&engine.buses);
  }
  // Audio tracks 0 and 2 (ports -1) around a MIDI track 1, then the record.
  int Load(BYTE id, const WorkBody& body) {
    WorkFileBuilder file;
    for (unsigned i : {0u, 1u, 2u}) {
      WorkFileBuilder::TrackHeader h;
      h.index = i;
      h.port = i == 1 ? 0 : -1;
      file.Record(0x5C, WorkFileBuilder::Header(h));
    }
    file.Record(id, body);
    return kvtest::LoadBytes(seq, file.End().Bytes());
  }
  RecordingTrack* Audio(int index) {
    auto it = tracks.tracks.find(index);
    return it != tracks.tracks.end() ? it->second.get() : nullptr;
  }

  kvtest::FakeProjectEngine engine;
  TwoLoops loops;
  TrackEngine tracks;
  CSeq* seq = nullptr;
  EffectsDocument* doc = nullptr;
};

TEST_F(WorkAudioTest, PhaseReachesAudioTracksOnly) {
  tracks.without = 1;
  ASSERT_EQ(Load(0x57, WorkFileBuilder::Dwords({0, 0, 1})), 21);
  ASSERT_NE(Audio(0), nullptr);
  ASSERT_NE(Audio(2), nullptr);
  EXPECT_EQ(Audio(0)->phase, 0);
  EXPECT_EQ(Audio(2)->phase, 1);
  EXPECT_EQ(Audio(1), nullptr);  // a track without an engine track drops its value
}

TEST_F(WorkAudioTest, ASecondEqPatchTakesTheChainsFirstEffectOutUnlessTheChainIsFixed) {
  ASSERT_EQ(Load(0x4E, WorkFileBuilder::Dwords({1, 1, 1})), 21);
  EXPECT_EQ(Audio(0)->eq, 1);
  EXPECT_TRUE(doc->inserts.empty());  // nothing was patched before

  // Track 0 patched before and patched again; track 2 patched before and now off.
  Audio(0)->eq = 1;
  Audio(2)->eq = 1;
  doc->GetFxInsert(2, TRUE)->GetFxChain();
  ASSERT_EQ(Load(0x4E, WorkFileBuilder::Dwords({3, 7, 0})), 21);
  EXPECT_EQ(Audio(0)->eq, 3);
  EXPECT_EQ(Audio(2)->eq, 0);
  ASSERT_EQ(doc->inserts.count(0), 1u);
  EXPECT_EQ(doc->inserts[0]->chain.removed, std::vector<int>{0});
  EXPECT_EQ(doc->inserts[0]->refs, 1);  // the reader's reference went back
  EXPECT_TRUE(doc->inserts[2]->chain.removed.empty());

  doc->inserts[0]->chain.flags = 1;
  ASSERT_EQ(Load(0x4E, WorkFileBuilder::Dwords({3, 0, 0})), 21);
  EXPECT_EQ(doc->inserts[0]->chain.removed, std::vector<int>{0});
}

TEST_F(WorkAudioTest, TheDocumentKeepsItsEqAutoPatch) {
  ASSERT_EQ(Load(0x4B, WorkBody().U16(1)), 21);
  EXPECT_EQ(doc->eq, 1);
  ASSERT_EQ(Load(0x4B, WorkBody().U16(0xFFFF)), 21);
  EXPECT_EQ(doc->eq, -1);  // a signed 16-bit value
  ASSERT_EQ(Load(0x4B, WorkBody().U16(0)), 21);
  EXPECT_EQ(doc->eq, 0);
  // A short record stores nothing.
  doc->eq = 5;
  EXPECT_EQ(Load(0x4B, WorkBody().U8(1)), 4);
  EXPECT_EQ(doc->eq, 5);
  // A document without an engine behind it takes nothing, and the load goes on.
  kv::audio::SetAudDocumentServices(nullptr);
  CSeq* plain = engine.NewSeq();
  kv::audio::SetAudDocumentServices(&tracks);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(kvtest::LoadBytes(plain, WorkFileBuilder().Record(0x4B, WorkBody().U16(1)).End().Bytes()), 21);
  EXPECT_EQ(plain->m_pAudDoc->GetEQAutoPatch(), 0);
}

TEST_F(WorkAudioTest, SendsToAPostFaderAuxBusArePostFader) {
  std::vector<std::uint32_t> values(48, 0);
  values[0] = 1;           // track 0 sends to aux 0 (pre-fader bus)
  values[1] = 1;           // and to aux 1 (post-fader bus)
  values[16 + 1] = 1;      // the MIDI track's values are dropped
  values[32 + 1] = 0;      // track 2 does not send to aux 1: its send is post-fader all the same
  values[32 + 3] = 1;      // aux 3 lies beyond the buses
  ASSERT_EQ(Load(0x3E, WorkFileBuilder::Dwords(values)), 21);
  EXPECT_EQ(Audio(0)->sends, 0x3u);
  EXPECT_EQ(Audio(0)->postFader, 0x2u);
  EXPECT_EQ(Audio(2)->sends, 0x8u);
  EXPECT_EQ(Audio(2)->postFader, 0x2u);
}

}  // namespace
