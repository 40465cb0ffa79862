#include <sys/stat.h>

#include <set>
#include <string>

#include "audio/base/tests/document/doc_fixture.h"
#include "audio/base/tests/document/fx_fakes.h"
#include "automation/tests/group_fakes.h"
#include "testing/automation_stubs.h"

namespace doctest {
namespace {

class RateListener final : public kvtest::TimeConvertStub {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT SetSampleRate(double rate) override {
    rates.push_back(rate);
    return S_OK;
  }
  long refs = 0;
  std::vector<double> rates;
};

std::vector<int> Numbers(const CAudEngineDocument& doc) {
  std::vector<int> out;
  for (const auto& [number, track] : doc.GetTracks()) {
    EXPECT_EQ(track->GetTrackNumber(), number);
    EXPECT_EQ(track->GetDocument(), &doc);
    out.push_back(number);
  }
  return out;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST_F(DocTest, CreationTakesTheDefaultsAndMakesItsAutomationDocument) {
  EXPECT_EQ(CAudEngineDocument::Create(nullptr, nullptr, -1, -1), nullptr);
  EXPECT_EQ(graph.refs, 0);

  CAudEngineDocument* doc = NewDoc();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(graph.refs, 1);
  EXPECT_TRUE(doc->GetAutomationDocument());
  EXPECT_EQ(doc->GetSampleRate(), 44100);  // no device
  EXPECT_EQ(doc->GetBitDepth(), 16);       // the configuration does not say
  EXPECT_EQ(doc->GetVirtualBusCount(), 4);
  EXPECT_EQ(std::string(doc->GetDataPath()), data);
  EXPECT_EQ(CAudEngineDocument::GetFxLoopCount(), 0);
  EXPECT_EQ(doc->GetFxLoops(), nullptr);
  EXPECT_EQ(doc->GetFxMasters(), nullptr);

  config.fileBits = 24;
  CAudEngineDocument* deep = NewDoc();
  EXPECT_EQ(deep->GetBitDepth(), 24);
  // A second document on the first one's automation document shares it.
  CAudEngineDocument* sibling = doc->CreateEmpty();
  docs.push_back(sibling);
  EXPECT_EQ(sibling->GetAutomationDocument().Get(), doc->GetAutomationDocument().Get());
  EXPECT_NE(deep->GetAutomationDocument().Get(), doc->GetAutomationDocument().Get());
}

TEST_F(DocTest, TheFirstAcceptedRateFixesItUntilAForcedOne) {
  CAudEngineDocument* doc = NewDoc();
  RateListener listener;
  doc->SetTimeConverter(&listener);
  EXPECT_GE(listener.refs, 1);
  EXPECT_TRUE(doc->SetSampleRate(44100, FALSE));
  EXPECT_FALSE(doc->SetSampleRate(48000, FALSE));
  EXPECT_EQ(doc->GetSampleRate(), 44100);
  EXPECT_TRUE(doc->SetSampleRate(48000, TRUE));
  EXPECT_EQ(doc->GetSampleRate(), 48000);
  EXPECT_EQ(listener.rates, (std::vector<double>{44100.0, 44100.0, 48000.0}));
  EXPECT_TRUE(doc->SetBitDepth(24, FALSE));
  EXPECT_FALSE(doc->SetBitDepth(16, FALSE));
  EXPECT_TRUE(doc->SetBitDepth(24, FALSE));
  EXPECT_EQ(doc->GetBitDepth(), 24);
  // The automation document had no time server: it takes the converter.
  ITimeConvert* server = nullptr;
  doc->GetAutomationDocument()->GetTimeServer(&server);
  EXPECT_EQ(server, &listener);
  if (server != nullptr) server->Release();
  docs.clear();
  delete doc;  // before the listener goes
}

TEST_F(DocTest, ACopySharesGraphAndAutomationAndTakesTheConfiguredFolder) {
  CAudEngineDocument* doc = NewDoc();
  doc->SetVirtualBusDescriptionHr(1, CString("Drums"));
  doc->SetCurrentCtrlValue(3, 7, 100);
  doc->SetNow(1234);
  doc->SetLoop(10, 20);
  ASSERT_TRUE(doc->SetDataPath(CString(dir.File("").c_str())));
  doc->SetSampleRate(48000, TRUE);
  CAudEngineDocument* copy = doc->CreateCopy();
  ASSERT_NE(copy, nullptr);
  docs.push_back(copy);
  EXPECT_EQ(graph.refs, 2);
  EXPECT_EQ(copy->GetAutomationDocument().Get(), doc->GetAutomationDocument().Get());
  EXPECT_EQ(std::string(copy->GetVirtualBusDescription(1)), "Drums");
  EXPECT_EQ(copy->GetCurrentCtrlValue(3, 7), 100);
  EXPECT_EQ(copy->GetNow(), 1234);
  EXPECT_EQ(copy->GetLoopThru(), 20);
  EXPECT_EQ(copy->GetSampleRate(), 48000);
  EXPECT_FALSE(copy->SetSampleRate(44100, FALSE));  // the fixed flag came along
  EXPECT_EQ(std::string(copy->GetDataPath()), data);
  // The copy's buses are its own.
  copy->SetVirtualBusDescriptionHr(1, CString("Bass"));
  EXPECT_EQ(std::string(doc->GetVirtualBusDescription(1)), "Drums");

  // Properties move both ways; buses stay where they are on a swap.
  CAudEngineDocument* other = NewDoc();
  other->SetNow(5);
  other->SwapPropsWith(doc);
  EXPECT_EQ(other->GetNow(), 1234);
  EXPECT_EQ(doc->GetNow(), 5);
  EXPECT_EQ(std::string(other->GetVirtualBusDescription(1)), "B");
}

TEST_F(DocTest, DestroyingThePlayDocumentClearsTheTransportAndTheGraphFirst) {
  CAudEngineDocument* doc = NewDoc();
  playState.play = doc;
  graph.document = doc;
  playState.playing = 1;
  playState.position = 777;
  EXPECT_EQ(doc->GetNow(), 777);  // the live position while it plays
  docs.clear();
  delete doc;
  EXPECT_EQ(playState.calls, std::vector<CAudDocument*>{nullptr});
  EXPECT_EQ(graph.document, nullptr);
  EXPECT_EQ(graph.refs, 0);
}

TEST_F(DocTest, TemporaryNamesAreReservedAndDistinct) {
  CAudEngineDocument* doc = NewDoc();
  CString first;
  ASSERT_EQ(doc->MakeTempName(first, nullptr, nullptr, nullptr), S_OK);
  const std::string name = first.GetString();
  ASSERT_EQ(name.rfind(data + "/~", 0), 0u) << name;
  ASSERT_GE(name.size(), data.size() + 7);
  EXPECT_EQ(name.substr(name.size() - 4), ".WAV");
  for (char c : name.substr(data.size() + 2, name.size() - data.size() - 6))
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << name;
  EXPECT_TRUE(Exists(name));

  std::set<std::string> names{name};
  for (int i = 0; i < 200; ++i) {
    CString next;
    ASSERT_EQ(doc->MakeTempName(next, "TMP", dir.File("").c_str(), "MX"), S_OK);
    EXPECT_TRUE(Exists(next.GetString()));
    names.insert(next.GetString());
  }
  EXPECT_EQ(names.size(), 201u);

  CString missing;
  EXPECT_EQ(doc->MakeTempName(missing, nullptr, dir.File("nowhere").c_str(), nullptr), AUDERR_FILEOPEN);
}

TEST_F(DocTest, AMissingDataFolderIsAskedForAndACancelKeepsTheOldOne) {
  CAudEngineDocument* doc = NewDoc();
  EXPECT_TRUE(doc->SetDataPath(CString((data + "/").c_str())));
  EXPECT_EQ(std::string(doc->GetDataPath()), data);  // names are joined with a separator
  dialogs.pickerTitles.clear();
  EXPECT_FALSE(doc->SetDataPath(CString(dir.File("missing").c_str())));
  EXPECT_EQ(std::string(doc->GetDataPath()), data);
  EXPECT_EQ(dialogs.pickerTitles, std::vector<std::string>{"Wave-Datenverzeichnis suchen"});
  dialogs.pickedFolder = dir.File("");
  EXPECT_TRUE(doc->SetDataPath(CString(dir.File("missing").c_str())));
  const std::string picked = dir.File("");
  EXPECT_EQ(std::string(doc->GetDataPath()), picked.substr(0, picked.size() - 1));
}

TEST_F(DocTest, ControllerValuesSoloAndStarvation) {
  CAudEngineDocument* doc = NewDoc();
  EXPECT_EQ(doc->GetCurrentCtrlValue(1, 7), -1);
  doc->SetCurrentCtrlValue(0x10005, 7, 99);  // the channel is kept in 16 bits
  EXPECT_EQ(doc->GetCurrentCtrlValue(5, 7), 99);
  doc->SetCurrentCtrlValue(5, 7, 12);
  EXPECT_EQ(doc->GetCurrentCtrlValue(5, 7), 12);

  CAudEngineTrack* a = doc->GetTrack(1, TRUE);
  CAudEngineTrack* b = doc->GetTrack(2, TRUE);
  EXPECT_FALSE(doc->HasSoloTracks());
  a->SetSolo(TRUE);
  EXPECT_TRUE(doc->HasSoloTracks());
  EXPECT_TRUE(b->IsMuteBecauseSolo());
  EXPECT_FALSE(a->IsMuteBecauseSolo());
  a->SetSolo(FALSE);
  EXPECT_FALSE(b->IsMuteBecauseSolo());

  EXPECT_FALSE(doc->IsStarved());
  doc->SetStarved(TRUE);
  doc->SetStarved(TRUE);
  EXPECT_TRUE(doc->IsStarved());
  EXPECT_EQ(doc->GetStarved(), 2u);
  doc->SetStarved(FALSE);
  EXPECT_FALSE(doc->IsStarved());
}

TEST_F(DocTest, OnlyTheGraphsOwnDocumentInvalidatesItAndAFailureStopsTheChange) {
  CAudEngineDocument* doc = NewDoc();
  doc->GetTrack(1, TRUE);
  EXPECT_EQ(graph.invalidations, 0);  // the graph plays no document
  graph.document = doc;
  doc->GetTrack(2, TRUE);
  EXPECT_EQ(graph.invalidations, 1);

  graph.documentResult = E_ACCESSDENIED;
  _theAudHR = 0;
  EXPECT_FALSE(doc->DestroyTrack(2));
  EXPECT_EQ(_theAudHR, E_ACCESSDENIED);
  EXPECT_NE(doc->GetTrack(2, FALSE), nullptr);
  graph.documentResult = S_OK;
  EXPECT_TRUE(doc->DestroyTrack(2));
  EXPECT_EQ(doc->GetTrack(2, FALSE), nullptr);
  EXPECT_TRUE(doc->DestroyTrack(2));  // nothing there
  graph.document = nullptr;
}

TEST_F(DocTest, VideoObjectsKeepTheirFlagsAndTheDocumentOwnsItsGraph) {
  const CVideoPlayerState player;
  EXPECT_FALSE(player.IsLoopPlayEnabled());
  EXPECT_EQ(player.GetLoopFrom(), -1);
  EXPECT_EQ(player.GetLoopThru(), -1);
  EXPECT_FALSE(player.IsScrubbing());
  const CVideoGraph loose;
  EXPECT_EQ(loose.GetClipCount(), 0);
  EXPECT_FALSE(loose.ClipsPresent());
  EXPECT_TRUE(loose.GetAnimate());
  EXPECT_FALSE(loose.IsBuilt());
  EXPECT_FALSE(loose.IsCaptureGraph());

  CAudEngineDocument* doc = NewDoc();
  ASSERT_NE(doc->GetVideoGraph(), nullptr);
  EXPECT_FALSE(doc->IsSharedVideoGraph());
  doc->GetVideoGraph()->SetAnimate(FALSE);
  CAudEngineDocument* twin = doc->CreateCopy();
  docs.push_back(twin);
  EXPECT_NE(twin->GetVideoGraph(), doc->GetVideoGraph());
  EXPECT_FALSE(twin->GetVideoGraph()->GetAnimate());
  CVideoGraph* old = nullptr;
  twin->SetVideoGraph(doc->GetVideoGraph(), FALSE, &old);
  EXPECT_TRUE(twin->IsSharedVideoGraph());
  delete old;
}

// ---- virtual main buses ----

TEST_F(DocTest, BusesAreNamedByLettersAndRoutedOverTheOutputs) {
  CAudEngineDocument* doc = NewDoc();
  ASSERT_EQ(doc->SetVirtualBusCount(28), S_OK);
  std::vector<std::string> names;
  for (int i = 0; i < 28; ++i) names.push_back(doc->GetVirtualBusDescription(i).GetString());
  EXPECT_EQ(names[0], "A");
  EXPECT_EQ(names[25], "Z");
  EXPECT_EQ(names[26], "AA");
  EXPECT_EQ(names[27], "BA");

  struct Case {
    int outputs;
    std::vector<int> dests;
  };
  for (const Case& c : {Case{2, {0, 1, 0, 1}}, Case{0, {-1, -1, -1, -1}}, Case{3, {0, 1, 2, 0}}}) {
    config.outputs = c.outputs;
    ASSERT_EQ(doc->SetVirtualBusCount(4), S_OK);
    std::vector<int> dests;
    for (int i = 0; i < 4; ++i) dests.push_back(doc->GetVirtualBusHardwareDest(i));
    EXPECT_EQ(dests, c.dests) << c.outputs << " outputs";
  }
  config.maxMains = 6;
  EXPECT_EQ(doc->SetVirtualBusCount(7), E_INVALIDARG);
  EXPECT_EQ(doc->GetVirtualBusCount(), 4);
  EXPECT_EQ(doc->SetVirtualBusCount(-1), E_INVALIDARG);
  EXPECT_EQ(doc->SetVirtualBusCount(0), S_OK);
  EXPECT_EQ(doc->GetVirtualBusCount(), 0);
  long count = 9;
  EXPECT_EQ(doc->GetVirtualBusCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(doc->GetVirtualBusCount(static_cast<long*>(nullptr)), E_INVALIDARG);
}

TEST_F(DocTest, WithOneDriverEveryBusPlaysToTheFirstOutput) {
  AudClose();
  ASSERT_EQ(AudOpen(AUD_CORE_WAVEAPI, 0, 0x7FFFFFFF, 16, 64), kAudNoHardware);
  kv::audio::SetAudConfig(&config);
  CAudEngineDocument* doc = NewDoc();
  ASSERT_NE(doc, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(doc->GetVirtualBusHardwareDest(i), 0);
  config.outputs = 0;
  doc->SetVirtualBusCount(2);
  EXPECT_EQ(doc->GetVirtualBusHardwareDest(1), -1);
}

TEST_F(DocTest, BusSettersCheckTheirArguments) {
  CAudEngineDocument* doc = NewDoc();
  graph.document = doc;
  EXPECT_EQ(doc->SetVirtualBusHardwareDestHr(0, -1), S_OK);
  EXPECT_EQ(doc->GetVirtualBusHardwareDest(0), -1);
  EXPECT_EQ(graph.invalidations, 1);
  EXPECT_EQ(doc->SetVirtualBusHardwareDestHr(0, 2), E_INVALIDARG);
  EXPECT_EQ(doc->SetVirtualBusHardwareDestHr(0, -2), E_INVALIDARG);
  EXPECT_EQ(doc->SetVirtualBusHardwareDestHr(4, 0), E_INVALIDARG);
  config.outputs = 0;
  EXPECT_EQ(doc->SetVirtualBusHardwareDestHr(1, -1), S_FALSE);
  EXPECT_EQ(doc->GetVirtualBusHardwareDest(1), 1);
  EXPECT_EQ(doc->SetVirtualBusInterleaveHr(1, 3), E_INVALIDARG);
  EXPECT_EQ(doc->SetVirtualBusInterleaveHr(1, 1), S_OK);
  EXPECT_EQ(doc->GetVirtualBusInterleave(1), 1);
  int value = 0;
  EXPECT_EQ(doc->GetVirtualBusInterleave(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(doc->GetVirtualBusHardwareDest(-1, &value), E_INVALIDARG);
  CString text;
  EXPECT_EQ(doc->GetVirtualBusDescription(9, text), E_INVALIDARG);
  graph.document = nullptr;

  EXPECT_EQ(CAudEngineDocument::GetMainVolCtrlNum(9), 41);
  EXPECT_EQ(CAudEngineDocument::GetMainVolChanNum(9), 2);
  EXPECT_EQ(CAudEngineDocument::GetMainDevFromController(41, 2), 9);
  for (int bus = 0; bus < 64; ++bus) {
    EXPECT_EQ(CAudEngineDocument::GetMainDevFromController(CAudEngineDocument::GetMainVolCtrlNum(bus),
                                                           CAudEngineDocument::GetMainVolChanNum(bus)),
              bus);
  }
}

TEST_F(DocTest, RequiredBusesCountTracksGraphRoutingAndBusAutomation) {
  CAudEngineDocument* doc = NewDoc();
  long count = -5;
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredVirtualBusCount(&count)));
  EXPECT_EQ(count, 0);
  doc->GetTrack(1, TRUE)->SetOutputChannel(0);
  doc->GetTrack(2, TRUE)->SetOutputChannel(0);
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredVirtualBusCount(&count)));
  EXPECT_EQ(count, 1);
  graph.usedBus = 1;
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredVirtualBusCount(&count)));
  EXPECT_EQ(count, 2);
  graph.usedBus = -1;

  // Nothing searched finds a group: the searches answer S_FALSE.
  EXPECT_EQ(doc->GetRequiredVirtualBusCount(&count), S_FALSE);

  // A mixer connection on main bus 2 in the real automation document.
  KVComPtr<IAutomationDoc> automation = doc->GetAutomationDocument();
  static grouptest::FakeTimeServer clock;  // outlives every document of the program
  automation->SetTimeServer(&clock);
  IParamConnectionGroups* groups = nullptr;
  ASSERT_EQ(doc->GetParamConnectionGroups(&groups), S_OK);
  kv::ComPtr<IParamConnectionGroup> group;
  ASSERT_EQ(groups->Create(nullptr, nullptr, &group), S_OK);
  grouptest::Member member(automation.Get(), 1, GUID_AudMixConnection, GUID_AudMainBusContainer, 2);
  member.category = GUID_AudBusCategory;
  ASSERT_EQ(group->Advise(&member), S_OK);
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredVirtualBusCount(&count)));
  EXPECT_EQ(count, 3);
  // The same on an aux bus is not a main bus; no loops are configured, so none is needed.
  long loops = -5;
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredFxLoopCount(&loops)));
  EXPECT_EQ(loops, 0);
  group->Unadvise(&member);
  groups->Release();

  EXPECT_EQ(doc->GetRequiredVirtualBusCount(static_cast<long*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(doc->GetRequiredFxLoopCount(static_cast<long*>(nullptr)), E_INVALIDARG);
}

// ---- tracks and effects ----

TEST_F(DocTest, TracksShiftRenumberAndRefuseToOverwriteThemselves) {
  CAudEngineDocument* doc = NewDoc();
  for (int n : {1, 2, 3}) doc->GetTrack(n, TRUE);
  doc->ShiftTrack(2, +1);
  EXPECT_EQ(Numbers(*doc), (std::vector<int>{1, 3, 4}));
  doc->ShiftTrack(3, -1);
  EXPECT_EQ(Numbers(*doc), (std::vector<int>{1, 2, 3}));

  CAudEngineTrack* two = doc->GetTrack(2, FALSE);
  EXPECT_FALSE(doc->SetTrack(2, two));
  EXPECT_EQ(doc->GetTrack(2, FALSE), two);
  two->SetName("kept");
  EXPECT_FALSE(doc->RenumberTrackChecked(2, 3));
  EXPECT_EQ(Numbers(*doc), (std::vector<int>{1, 2, 3}));
  EXPECT_STREQ(doc->GetTrack(2, FALSE)->GetName().GetString(), "kept");

  auto* fresh = new CAudEngineTrack();
  EXPECT_TRUE(doc->SetTrack(2, fresh));
  EXPECT_EQ(doc->GetTrack(2, FALSE), fresh);
  EXPECT_EQ(fresh->GetTrackNumber(), 2);
  EXPECT_EQ(doc->CalcDuration(), 0);
}

TEST_F(DocTest, WithoutAnEffectFactoryNothingIsMade) {
  CAudEngineDocument* doc = NewDoc();
  EXPECT_EQ(doc->GetFxInsert(5, TRUE), nullptr);
  EXPECT_EQ(doc->GetTrack(5, FALSE), nullptr);
  EXPECT_EQ(doc->GetFxLoop(0), nullptr);
  EXPECT_EQ(doc->GetFxMaster(99), nullptr);
  long count = 7;
  EXPECT_EQ(doc->GetFxCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(doc->GetFxCount(nullptr), E_POINTER);
}

class FxDocTest : public DocTest {
 protected:
  void SetUp() override {
    kv::audio::SetFxBusServices(&factory);
    DocTest::SetUp();
  }
  void TearDown() override {
    DocTest::TearDown();
    kv::audio::SetFxBusServices(nullptr);
  }
  FakeFactory factory;
};

TEST_F(FxDocTest, LoopsMastersAndInsertsComeFromTheFactoryAndGoBackWithTheDocument) {
  CAudEngineDocument* doc = NewDoc();
  ASSERT_NE(doc, nullptr);
  factory.loopCount = 5;  // asked once per process
  EXPECT_EQ(CAudEngineDocument::GetFxLoopCount(), 2);
  EXPECT_EQ(CAudEngineDocument::GetFxMasterCount(), 3);
  ASSERT_EQ(factory.loops.size(), 2u);
  EXPECT_EQ(factory.loops[1]->index, 1);
  EXPECT_EQ(factory.loops[1]->chain.document, doc);
  EXPECT_EQ(factory.masters[2]->output, 2);
  EXPECT_EQ(doc->GetFxLoop(1), factory.loops[1].get());
  EXPECT_EQ(doc->GetFxLoop(2), nullptr);
  EXPECT_EQ(doc->GetFxMaster(3), nullptr);
  EXPECT_EQ(doc->GetFxMaster(-1), nullptr);

  IFxInsert* insert = doc->GetFxInsert(4, TRUE);
  ASSERT_NE(insert, nullptr);
  EXPECT_NE(doc->GetTrack(4, FALSE), nullptr);
  EXPECT_EQ(factory.inserts[0]->track, 4);
  EXPECT_EQ(factory.inserts[0]->chain.document, doc);
  EXPECT_EQ(doc->GetFxInsert(4, TRUE), insert);
  factory.refuseInserts = true;
  EXPECT_EQ(doc->GetFxInsert(6, TRUE), nullptr);
  EXPECT_EQ(doc->GetFxInserts().count(6), 0u);

  factory.inserts[0]->chain.effects = 2;
  factory.loops[0]->chain.effects = 1;
  factory.masters[0]->chain.effects = 4;
  factory.masters[2]->chain.effects = 8;
  long count = 0;
  EXPECT_EQ(doc->GetFxCount(&count), S_OK);
  EXPECT_EQ(count, 2 + 1 + 4 + 8);
  doc->SetVirtualBusCount(1);
  EXPECT_EQ(doc->GetFxCount(&count), S_OK);
  EXPECT_EQ(count, 2 + 1 + 4);

  long loops = 0;
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredFxLoopCount(&loops)));
  EXPECT_EQ(loops, 1);  // loop 0 holds an effect
  doc->GetTrack(4, FALSE)->SetUseAuxBus(1, TRUE);
  EXPECT_TRUE(SUCCEEDED(doc->GetRequiredFxLoopCount(&loops)));
  EXPECT_EQ(loops, 2);

  // An insert whose track is gone stays; with its track it goes.
  doc->GetTrack(5, TRUE);
  factory.refuseInserts = false;
  doc->GetFxInsert(5, TRUE);
  ASSERT_TRUE(doc->DestroyTrack(5));
  EXPECT_TRUE(doc->DestroyFxInsert(5));
  EXPECT_EQ(doc->GetFxInserts().count(5), 1u);
  EXPECT_TRUE(doc->DestroyFxInsert(4));
  EXPECT_EQ(factory.inserts[0]->refs, 0);

  docs.clear();
  delete doc;
  for (auto& loop : factory.loops) EXPECT_EQ(loop->refs, 0);
  for (auto& master : factory.masters) EXPECT_EQ(master->refs, 0);
  EXPECT_EQ(factory.inserts[1]->refs, 0);
}

TEST_F(FxDocTest, ACopySharesEffectsAndASwapMovesTrackAndInsert) {
  CAudEngineDocument* doc = NewDoc();
  CAudEngineDocument* other = NewDoc();
  IFxInsert* insert = doc->GetFxInsert(3, TRUE);
  CAudEngineTrack* track = doc->GetTrack(3, FALSE);
  CAudEngineDocument* copy = doc->CreateCopy();
  docs.push_back(copy);
  EXPECT_EQ(copy->GetFxInsert(3, FALSE), insert);
  EXPECT_EQ(copy->GetFxLoop(0), doc->GetFxLoop(0));
  EXPECT_EQ(factory.inserts[0]->refs, 2);
  EXPECT_EQ(copy->GetTrack(3, FALSE), nullptr);  // tracks are not copied

  playState.play = other;
  doc->SwapTrackDocument(3, other);
  EXPECT_EQ(doc->GetTrack(3, FALSE), nullptr);
  EXPECT_EQ(doc->GetFxInsert(3, FALSE), nullptr);
  EXPECT_EQ(other->GetTrack(3, FALSE), track);
  EXPECT_EQ(track->GetDocument(), other);
  EXPECT_EQ(other->GetFxInsert(3, FALSE), insert);
  EXPECT_EQ(factory.inserts[0]->chain.document, other);
  playState.play = nullptr;
}

}  // namespace
}  // namespace doctest
