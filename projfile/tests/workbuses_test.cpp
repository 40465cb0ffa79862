// The work file's mixer records on an engine of two aux buses and two virtual mains: effect loops
// and inserts (0x33, 0x51), the virtual main buses (0x68, 0x6E), the aux buses and their names
// (0x6D, 0x6B) and stored controller values (0x3B).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/fxbus.h"
#include "core/seqaudbridge.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "platform/mfc/memfile.h"
#include "projfile/fxchain.h"
#include "projfile/messages.h"
#include "projfile/projstream.h"
#include "projfile/tests/fxchain_fakes.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workfile.h"

namespace {

using kvtest::FakeChain;
using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

const GUID kReverb = {0x5EB0CAFE, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

class Registered final : public kv::projfile::IAudioEffectRegistry {
 public:
  bool IsRegisteredAudioEffect(const GUID& clsid) override { return clsid == kReverb; }
};

class Loop final : public IFxLoop {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetState(DWORD v) override { value = static_cast<int>(v); }
  DWORD GetState() override { return static_cast<DWORD>(value); }
  void SetOutput(int o) override { output = o; }
  int GetOutput() override { return output; }
  void SetIndex(int i) override { index = i; }
  const char* GetName() override { return name.c_str(); }
  void SetName(const char* n) override { name = n; }
  FakeChain chain;
  int value = 0;
  int output = -7;
  int index = -1;
  int refs = 1;
  std::string name = "unchanged";
};

class Insert final : public IFxInsert {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  IFxChain* GetFxChain() override { return &chain; }
  void SetUserData(int v) override { value = v; }
  int GetUserData() override { return value; }
  FakeChain chain;
  int value = -1;
};

// Two loops; the document's controller values and inserts are kept.
class MixerDocument final : public CAudDocument {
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
      it = inserts.emplace(index, std::make_unique<Insert>()).first;
    }
    return it->second.get();
  }
  void SetCurrentCtrlValue(int channel, int controller, int value) override { ctrl[{channel, controller}] = value; }
  int GetCurrentCtrlValue(int channel, int controller) const override {
    auto it = ctrl.find({channel, controller});
    return it != ctrl.end() ? it->second : -1;
  }
  struct Bus {
    int destination = -9;
    int interleave = -9;
    std::string description = "-";
  };
  int GetVirtualBusCount() override { return static_cast<int>(buses.size()); }
  void SetVirtualBusHardwareDest(int bus, int output) override { At(bus).destination = output; }
  void SetVirtualBusInterleave(int bus, int interleave) override { At(bus).interleave = interleave; }
  void SetVirtualBusDescription(int bus, const char* text) override { At(bus).description = text; }
  Bus& At(int bus) {
    if (bus >= static_cast<int>(buses.size())) buses.resize(static_cast<size_t>(bus) + 1);
    return buses[static_cast<size_t>(bus)];
  }

  kvtest::ProjectAutomation automation;
  kvtest::CountingGraph graph;
  Loop loops[2];
  std::map<int, std::unique_ptr<Insert>> inserts;
  std::map<std::pair<int, int>, int> ctrl;
  std::vector<Bus> buses;
};

// Two configured loops; loops made for other indexes are kept here, or refused.
class TwoLoops final : public kv::audio::IFxBusServices, public IFxFactory {
 public:
  IFxFactory* GetFxFactory() override { return factory ? this : nullptr; }
  int GetFxLoopCount() override { return 2; }
  int GetFxMasterCount() override { return 0; }
  int GetAuxBusCount() override { return 2; }
  int CreateFxLoop(IFxLoop** out) override {
    if (refuse) return 0;
    made.push_back(std::make_unique<Loop>());
    *out = made.back().get();
    return 1;
  }
  int CreateFxMaster(IFxMaster**) override { return 0; }
  bool factory = true;
  bool refuse = false;
  std::vector<std::unique_ptr<Loop>> made;
};

// An effect chain record of one registered effect with a state, or an empty one.
WorkBody Chain(bool withEffect, int kindWords) {
  FakeChain chain;
  if (withEffect) chain.Add(kReverb, "Hall", "abc");
  CMemFile file;
  WriteEffectChain(&file, &chain, kindWords ? kFxFullForm : kFxShortForm);
  WorkBody body;
  file.SeekToBegin();
  std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  body.bytes = bytes;
  return body;
}

void Append(WorkBody& to, const WorkBody& from) { to.bytes.insert(to.bytes.end(), from.bytes.begin(), from.bytes.end()); }

WorkBody LoopEntry(std::uint32_t aux, std::uint32_t value, std::uint32_t output, bool withEffect, int kindWords = 1) {
  WorkBody body;
  body.U32(aux).U32(value).U32(output);
  Append(body, Chain(withEffect, kindWords));
  return body;
}

class WorkBusesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::projfile::SetAudioEffectRegistry(&registered);
    doc = new MixerDocument();
    seq = kvtest::NewSeqOnDocument(doc);
    ASSERT_NE(seq, nullptr);
    kv::audio::SetFxBusServices(&loops);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    kv::audio::SetFxBusServices(&engine.buses);
    kv::projfile::SetAudioEffectRegistry(nullptr);
  }
  // MIDI tracks 0 and 1, then the records.
  int Load(std::vector<std::pair<BYTE, WorkBody>> records, int revision = 9) {
    WorkFileBuilder file;
    file.Revision(static_cast<std::uint32_t>(revision));
    for (unsigned i : {0u, 1u}) {
      WorkFileBuilder::TrackHeader h;
      h.index = i;
      file.Record(0x5C, WorkFileBuilder::Header(h));
    }
    for (const auto& [id, body] : records) file.Record(id, body);
    return kvtest::LoadBytes(seq, file.End().Bytes());
  }
  // One reader on one record, as the record loop calls it; the status, and where the file ends.
  int ReadOne(kv::projfile::WorkRecordReader reader, const WorkBody& body, bool* atEnd = nullptr) {
    WorkBody framed;
    framed.U32(static_cast<std::uint32_t>(body.bytes.size()));
    Append(framed, body);
    framed.U8(0xEE);
    CMemFile file(framed.bytes.data(), static_cast<UINT>(framed.bytes.size()));
    int status = kv::projfile::kWorkStatusOk;
    reader(&file, seq, &status);
    if (atEnd != nullptr) *atEnd = file.GetPosition() == framed.bytes.size() - 1;
    return status;
  }
  std::string Message() const { return seq->GetLoadMessage().GetString(); }

  kvtest::FakeProjectEngine engine;
  Registered registered;
  TwoLoops loops;
  CSeq* seq = nullptr;
  MixerDocument* doc = nullptr;
};

TEST_F(WorkBusesTest, LoopEntriesSetTheConfiguredLoopsAndDropEmptySurplusOnes) {
  WorkBody body;
  Append(body, LoopEntry(0, 5, 1, true));
  Append(body, LoopEntry(1, 0, 0, false));
  Append(body, LoopEntry(2, 0, 1, false));  // beyond the engine's loops, and empty
  body.U32(0x7FFFFFFF);
  body.U32(1).U32(6);  // insert of audio track 1
  Append(body, Chain(true, 1));
  body.U32(0x7FFFFFFF);
  ASSERT_EQ(Load({{0x51, body}}), 21) << Message();
  EXPECT_EQ(doc->loops[0].value, 5);
  EXPECT_EQ(doc->loops[0].output, 1);
  ASSERT_EQ(doc->loops[0].chain.GetCount(), 1);
  EXPECT_EQ(doc->loops[0].chain.effects[0]->state, "abc");
  EXPECT_EQ(doc->loops[1].output, 0);
  EXPECT_EQ(doc->loops[1].chain.GetCount(), 0);
  ASSERT_EQ(loops.made.size(), 1u);
  EXPECT_EQ(loops.made[0]->index, 2);
  EXPECT_EQ(loops.made[0]->refs, 0);  // released
  ASSERT_EQ(doc->inserts.count(1), 1u);
  EXPECT_EQ(doc->inserts[1]->value, 6);
  EXPECT_EQ(doc->inserts[1]->chain.GetCount(), 1);
}

TEST_F(WorkBusesTest, ASurplusLoopWithEffectsFailsTheLoadNamingTheEntriesAndTheLoops) {
  WorkBody body;
  Append(body, LoopEntry(0, 0, 0, false));
  Append(body, LoopEntry(1, 0, 0, false));
  Append(body, LoopEntry(2, 0, 0, true));
  body.U32(0x7FFFFFFF).U32(0x7FFFFFFF);
  // The record loop's reader gives the status; the pre-scan already counts the surplus bus.
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkFxLoops2, body), 8);
  EXPECT_NE(Message().find("Aux-Busse (3) als momentan konfiguriert sind (2)"), std::string::npos) << Message();
}

TEST_F(WorkBusesTest, TheFirstFormIsSkippedFromRevisionTenAndWithoutAnEffectFactory) {
  WorkBody body;
  Append(body, LoopEntry(0, 5, 1, true, 0));
  body.U32(0x7FFFFFFF).U32(0x7FFFFFFF);
  ASSERT_EQ(Load({{0x33, body}}, 10), 21);
  EXPECT_EQ(doc->loops[0].value, 0);
  loops.factory = false;
  bool atEnd = false;
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkFxLoops1, body, &atEnd), 21);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(doc->loops[0].value, 0);
  loops.factory = true;
  ASSERT_EQ(Load({{0x33, body}}, 9), 21);
  EXPECT_EQ(doc->loops[0].value, 5);
  EXPECT_EQ(doc->loops[0].chain.GetCount(), 1);
}

TEST_F(WorkBusesTest, ALoopThatCannotBeMadeEndsTheRecordWithoutReadingLoopDataAsInserts) {
  loops.refuse = true;
  // The loop data after the refused entry would read as an insert of track 0 with value 9.
  WorkBody body;
  body.U32(2).U32(0).U32(9).U32(0);
  body.U32(0x7FFFFFFF).U32(0x7FFFFFFF);
  bool atEnd = false;
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkFxLoops2, body, &atEnd), 14);
  EXPECT_TRUE(atEnd);
  EXPECT_TRUE(doc->inserts.empty());
}

TEST_F(WorkBusesTest, ListsCutShortOfTheirEndMarkersGiveStatusFour) {
  WorkBody loopsOnly;
  Append(loopsOnly, LoopEntry(0, 5, 1, false));
  WorkBody noInsertEnd = loopsOnly;
  noInsertEnd.U32(0x7FFFFFFF).U32(1).U32(6);
  Append(noInsertEnd, Chain(false, 1));
  for (const WorkBody& body : {loopsOnly, noInsertEnd}) {
    bool atEnd = false;
    // The next record's bytes follow; they must not be taken for the lists' end.
    EXPECT_EQ(ReadOne(kv::projfile::ReadWorkFxLoops2, body, &atEnd), 4);
    EXPECT_TRUE(atEnd);
  }
}

TEST_F(WorkBusesTest, VirtualBusListSetsTheConfiguredBusesThenChecksTheEngine) {
  WorkBody body;
  body.U32(4);
  for (int bus = 0; bus < 4; ++bus) body.U32(bus == 0 ? 5 : static_cast<std::uint32_t>(-1)).U32(bus + 1).Str("Bus" + std::to_string(bus));
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkVirtualBuses1, body), 7);
  EXPECT_NE(Message().find("virtuelle Summen (4) als momentan konfiguriert sind (2)"), std::string::npos) << Message();
  ASSERT_EQ(doc->buses.size(), 2u);
  EXPECT_EQ(doc->buses[0].destination, 1);  // output 5 of 2
  EXPECT_EQ(doc->buses[1].destination, -1);
  EXPECT_EQ(doc->buses[1].interleave, 2);
  EXPECT_EQ(doc->buses[1].description, "Bus1");
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kMainsRequired), 4);

  engine.config.mainsMaximum = 3;
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkVirtualBuses1, body), 9);
  EXPECT_NE(Message().find("virtuellen Summen (4) \xC3\xBC" "berschreitet das erlaubte Maximum (3)"), std::string::npos)
      << Message();

  // Through the load: the pre-scan counts the buses and fails it the same way.
  engine.config.mainsMaximum = 8;
  EXPECT_EQ(Load({{0x68, body}}), 7);
  EXPECT_NE(Message().find("virtuelle Summen (4)"), std::string::npos) << Message();
}

TEST_F(WorkBusesTest, HardwareOutputsWrapAroundTheEnginesOutputs) {
  const struct {
    int outputs;
    std::int32_t stored;
    int expected;
  } cases[] = {{4, 5, 1}, {4, -1, -1}, {0, 3, -1}, {4, 3, 3}};
  for (const auto& c : cases) {
    engine.config.outputs = c.outputs;
    WorkBody body;
    body.U32(1).U32(static_cast<std::uint32_t>(c.stored)).U32(0).Str("");
    ASSERT_EQ(ReadOne(kv::projfile::ReadWorkVirtualBuses1, body), 21);
    EXPECT_EQ(doc->buses[0].destination, c.expected) << c.outputs << " " << c.stored;
  }
}

TEST_F(WorkBusesTest, TheSecondFormChecksTheNeededCountBeforeReadingTheList) {
  WorkBody list;
  list.U32(2).U32(1).U32(0).Str("Main A").U32(0).U32(1).Str("Main B");
  WorkBody needsThree = WorkBody().U16(0).U32(3);
  Append(needsThree, list);
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkVirtualBuses2, needsThree), 7);
  EXPECT_TRUE(doc->buses.empty());
  EXPECT_NE(Message().find("virtuelle Summen (3) als momentan konfiguriert sind (2)"), std::string::npos) << Message();

  WorkBody needsTwo = WorkBody().U16(0).U32(2);
  Append(needsTwo, list);
  ASSERT_EQ(Load({{0x6E, needsTwo}}), 21) << Message();
  ASSERT_EQ(doc->buses.size(), 2u);
  EXPECT_EQ(doc->buses[1].description, "Main B");
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kMainsConfigured), 2);

  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkVirtualBuses2, WorkBody().U16(0)), 4);
}

TEST_F(WorkBusesTest, AuxBusRecordChecksTheNeedsAndNamesTheLoops) {
  const struct {
    std::uint32_t needed;
    int status;
    const char* text;
  } cases[] = {{10, 10, "Aux-Bussen (10) \xC3\xBC" "berschreitet das erlaubte Maximum (8)"},
               {3, 8, "Aux-Busse (3) als momentan konfiguriert sind (2)"}};
  for (const auto& c : cases) {
    WorkBody body = WorkBody().U16(0).U32(c.needed).U32(0);
    EXPECT_EQ(ReadOne(kv::projfile::ReadWorkAuxBuses, body), c.status);
    EXPECT_NE(Message().find(c.text), std::string::npos) << Message();
  }
  ASSERT_EQ(Load({{0x6D, WorkBody().U16(0).U32(2).U32(3).Str("Hall").Str("Delay").Str("Third")}}), 21) << Message();
  EXPECT_EQ(doc->loops[0].name, "Hall");
  EXPECT_EQ(doc->loops[1].name, "Delay");
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kAuxConfigured), 3);
}

TEST_F(WorkBusesTest, AnOverlongAuxBusNameIsSteppedOverAndTheNextOneReadInStep) {
  WorkBody names;
  names.U32(200).Zeros(200);
  names.U32(5).Raw("Delay");
  ASSERT_EQ(Load({{0x6D, WorkBody().U16(0).U32(2).U32(2).Str("").Str("")}, {0x6B, names}}), 21) << Message();
  EXPECT_EQ(doc->loops[0].name, "");
  EXPECT_EQ(doc->loops[1].name, "Delay");

  doc->loops[0].name = "unchanged";
  WorkBody zeroEnded;
  zeroEnded.U32(6).Raw("Ha").Zeros(1).Raw("ll").Zeros(1);
  zeroEnded.U32(3).Raw("Cut");
  g_ProjMetrics.Set(CProjMetrics::kAuxConfigured, 2);
  ASSERT_EQ(ReadOne(kv::projfile::ReadWorkAuxBusNames, zeroEnded), 21);
  EXPECT_EQ(doc->loops[0].name, "Ha");
  EXPECT_EQ(doc->loops[1].name, "Cut");

  WorkBody longFirst;
  longFirst.U32(200).Zeros(200).U32(2).Raw("Fx");
  doc->loops[0].name = "unchanged";
  ASSERT_EQ(ReadOne(kv::projfile::ReadWorkAuxBusNames, longFirst), 21);
  EXPECT_EQ(doc->loops[0].name, "unchanged");
  EXPECT_EQ(doc->loops[1].name, "Fx");
}

TEST_F(WorkBusesTest, ControllerValuesReachTheDocumentAndTheTracksSendLevels) {
  WorkBody body;
  body.U32(1).U32((7u << 16) | 3u).U32(100);           // document: controller 7, channel 3
  body.U32(3).U32((91u << 16) | 2u).U32(0x1234);        // track 0: aux send level 2
  body.U32((94u << 16) | 2u).U32(0x40);                 // its pan
  body.U32((91u << 16) | 17u).U32(0x55);                // channel 17 lies outside the buses
  body.U32(1).U32((10u << 16) | 1u).U32(0x66);          // track 1: another controller
  ASSERT_EQ(Load({{0x3B, body}}), 21) << Message();
  EXPECT_EQ(doc->GetCurrentCtrlValue(3, 7), 100);
  const CXStrip& strip = seq->GetTrack(0)->GetStrip();
  EXPECT_EQ(strip.m_aAuxSendLevel[2], 0x1234);
  EXPECT_EQ(strip.m_aAuxSendPan[2], 0x40);
  for (int bus = 0; bus < 16; ++bus) {
    if (bus != 2) EXPECT_NE(strip.m_aAuxSendLevel[bus], 0x55) << bus;
  }
  EXPECT_NE(seq->GetTrack(1)->GetStrip().m_aAuxSendLevel[1], 0x66);

  // Counts beyond the record are refused before any entry is read.
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkControllerValues, WorkBody().U32(0x10000000).U32(0)), 4);
  EXPECT_EQ(ReadOne(kv::projfile::ReadWorkControllerValues, WorkBody().U32(0).U32(0x7FFFFFFF)), 4);
}

}  // namespace
