// The MIDI effects of a track (0x3F, 0x65): registered effects inserted with their saved states,
// older classes under their successors, and effects left out with warning 14.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/track.h"
#include "core/trackstrip.h"
#include "core/seqhost.h"
#include "platform/com/guid.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/tests/fxchain_fakes.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workfile.h"
#include "testing/tempdir.h"

namespace {

using kvtest::FakeChain;
using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

const GUID kArpeggio = {0xA4B0E001, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kOldArpeggio = {0x0A4B0E00, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};
const GUID kUnregistered = {0x0BADF00D, 0x0005, 0x0006, {0, 0, 0, 0, 0, 0, 0, 9}};

class Insert final : public IFxInsert {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  void SetTrack(int) override {}
  int GetTrack() override { return 0; }
  FakeChain chain;
  int refs = 0;
};

class Inserts final : public kv::midi::IMidiFxFactory {
 public:
  IUnknown* CreateContext(CSeq*, BOOL, const LONG*) override {
    auto* context = new kv::midi::RefCountedUnknown();
    context->AddRef();
    return context;
  }
  IFxInsert* CreateInsert(CSeq*) override {
    made.push_back(std::make_unique<Insert>());
    made.back()->chain.refuse = refuse;
    made.back()->AddRef();
    return made.back().get();
  }
  void DetachContexts(CSeq*) override {}
  IInstrument* CreateSoftInstrument(const char*, IUnknown*) override { return nullptr; }
  void DestroySoftInstrument(IInstrument*) override {}
  std::vector<std::unique_ptr<Insert>> made;
  HRESULT refuse = S_OK;
};

// A description and its state; 0x65 carries the kind and a third value.
WorkBody Effect(const GUID& clsid, const std::string& name, const std::string& state, bool kindWords) {
  WorkBody body;
  if (kindWords) body.U32(1);
  body.Guid(clsid.Data1, clsid.Data2, clsid.Data3,
            {clsid.Data4[0], clsid.Data4[1], clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5],
             clsid.Data4[6], clsid.Data4[7]});
  body.Field(name, 128).U32(11).U32(22);
  if (kindWords) body.U32(33);
  return body.U32(static_cast<std::uint32_t>(state.size())).Raw(state);
}

WorkBody Record(int track, const std::vector<WorkBody>& effects) {
  WorkBody body;
  body.U32(static_cast<std::uint32_t>(track)).U32(static_cast<std::uint32_t>(effects.size()));
  for (const WorkBody& e : effects) body.bytes.insert(body.bytes.end(), e.bytes.begin(), e.bytes.end());
  return body;
}

class WorkMidiFxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = engine.NewSeq();
    kv::SetConfigRootForTesting(root.Path());
    kv::registry::ReloadForTesting();
    const std::string key = std::string("Software\\Korvanta Music Software\\MIDI Filters\\") + kv::GuidToString(kArpeggio);
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, key.c_str(), &handle), ERROR_SUCCESS);
    RegCloseKey(handle);
    kv::midi::SetMidiFxFactory(&inserts);
  }
  void TearDown() override {
    kv::projfile::SetLegacyEffectClsids(nullptr, 0);
    for (CSeq* s : engine.made) CSeq::Destroy(s);
    engine.made.clear();
    kv::midi::SetMidiFxFactory(nullptr);
    kv::registry::ReloadForTesting();
    kv::SetConfigRootForTesting("");
  }
  // A MIDI track 0 and an audio track 1 (port -2), then the record.
  int Load(BYTE id, const WorkBody& body) {
    WorkFileBuilder file;
    WorkFileBuilder::TrackHeader midi;
    midi.index = 0;
    file.Record(0x5C, WorkFileBuilder::Header(midi));
    WorkFileBuilder::TrackHeader audio;
    audio.index = 1;
    audio.port = -2;
    file.Record(0x5C, WorkFileBuilder::Header(audio));
    file.Record(id, body);
    return kvtest::LoadBytes(seq, file.End().Bytes());
  }
  FakeChain* ChainOf(int track) {
    IFxChain* chain = nullptr;
    IFxInsert* insert = nullptr;
    if (!seq->GetTrack(track)->GetStrip().GetFxInsert(&insert, &chain, 0, nullptr)) return nullptr;
    insert->Release();
    return static_cast<FakeChain*>(chain);
  }
  bool Warned(int code) const { return seq->GetLoadWarnings().Contains(code) != 0; }

  kvtest::TempDir root;
  kvtest::FakeProjectEngine engine;
  Inserts inserts;
  CSeq* seq = nullptr;
};

TEST_F(WorkMidiFxTest, RegisteredEffectsAreInsertedWithTheirStates) {
  for (const bool kindWords : {false, true}) {
    SCOPED_TRACE(kindWords);
    seq = engine.NewSeq();
    ASSERT_EQ(Load(kindWords ? 0x65 : 0x3F,
                   Record(0, {Effect(kArpeggio, "Arp", "state", kindWords), Effect(kArpeggio, "Arp 2", "", kindWords)})),
              21);
    FakeChain* chain = ChainOf(0);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetCount(), 2);
    EXPECT_STREQ(chain->infos[0].name, "Arp");
    EXPECT_EQ(chain->infos[0].flagA, 11);
    EXPECT_EQ(chain->infos[0].flagB, 22);
    EXPECT_EQ(chain->infos[0].bypass, kindWords ? 33 : 0);
    EXPECT_EQ(chain->effects[0]->state, "state");
    // An empty state is loaded (it used to fail the load).
    EXPECT_EQ(chain->effects[1]->loads, 1);
    EXPECT_EQ(chain->effects[1]->state, "");
  }
}

TEST_F(WorkMidiFxTest, AnAudioTrackTakesNoMidiEffects) {
  ASSERT_EQ(Load(0x3F, Record(1, {Effect(kArpeggio, "Arp", "state", false)})), 21);
  EXPECT_TRUE(inserts.made.empty());  // no insert was made for it
}

TEST_F(WorkMidiFxTest, AnOlderClassIsInsertedUnderItsSuccessor) {
  const FxReplacement pairs[] = {{kUnregistered, kUnregistered}, {kOldArpeggio, kArpeggio}};
  kv::projfile::SetLegacyEffectClsids(pairs, 2);
  EXPECT_EQ(kv::projfile::MapLegacyEffectClsid(kOldArpeggio), kArpeggio);
  EXPECT_EQ(kv::projfile::MapLegacyEffectClsid(kArpeggio), kArpeggio);
  ASSERT_EQ(Load(0x65, Record(0, {Effect(kOldArpeggio, "Old", "kept", true)})), 21);
  ASSERT_EQ(ChainOf(0)->GetCount(), 1);
  EXPECT_EQ(ChainOf(0)->infos[0].clsid, kArpeggio);
  EXPECT_EQ(ChainOf(0)->effects[0]->state, "kept");
}

TEST_F(WorkMidiFxTest, UnregisteredAndRefusedEffectsAreLeftOutWithAWarningAndTheRestReadInStep) {
  ASSERT_EQ(Load(0x3F, Record(0, {Effect(kUnregistered, "Gone", "xyz", false), Effect(kArpeggio, "Arp", "ok", false)})),
            21);
  FakeChain* chain = ChainOf(0);
  ASSERT_EQ(chain->GetCount(), 1);
  EXPECT_EQ(chain->inserts.size(), 1u);  // the unregistered class was never created
  EXPECT_EQ(chain->effects[0]->state, "ok");
  EXPECT_TRUE(Warned(14));

  // A chain that refuses: each state is skipped, the warning kept.
  inserts.refuse = E_FAIL;
  seq = engine.NewSeq();
  ASSERT_EQ(Load(0x3F, Record(0, {Effect(kArpeggio, "Arp", "abc", false), Effect(kArpeggio, "Arp", "d", false)})), 21);
  chain = ChainOf(0);
  EXPECT_EQ(chain->inserts.size(), 2u);
  EXPECT_EQ(chain->GetCount(), 0);
  EXPECT_TRUE(Warned(14));
}

TEST_F(WorkMidiFxTest, CountsAndStateSizesBeyondTheRecordGiveStatusFour) {
  WorkBody manyEffects = WorkBody().U32(0).U32(0x7FFFFFFF);
  const WorkBody one = Effect(kArpeggio, "Arp", "s", false);
  manyEffects.bytes.insert(manyEffects.bytes.end(), one.bytes.begin(), one.bytes.end());
  EXPECT_EQ(Load(0x3F, manyEffects), 4);
  WorkBody hugeState = Record(0, {Effect(kArpeggio, "Arp", "", false)});
  hugeState.Cut(4).U32(0x7FFFFFF0);
  EXPECT_EQ(Load(0x3F, hugeState), 4);
  EXPECT_EQ(Load(0x3F, WorkBody().U16(0)), 4);
}

}  // namespace
