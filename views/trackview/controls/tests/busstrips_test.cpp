// The aux and main bus strips against the installed automation server: their factories and
// connections, the binding to the engine's loops and masters, outputs, renames, the bus menu's
// record readiness, the levels older files stored, the layouts, meters and header drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "base/ui/uiservices.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/audiobus.h"
#include "platform/ui/menu.h"
#include "platform/ui/recorder.h"
#include "testing/vumeter_fake.h"
#include "views/trackview/strips/tvaudiotrackstrip.h"
#include "views/trackview/strips/tvauxstrip.h"
#include "views/trackview/strips/tvmainstrip.h"
#include "views/trackview/tvbaseview.h"
#include "views/trackview/tvstate.h"
#include "control_fixture.h"

namespace controltest {
namespace {

double ParameterValue(CTVControl* control) {
  double value = -1.0;
  if (control != nullptr && control->GetConnection() != nullptr) control->GetConnection()->GetCurrentValue(&value);
  return value;
}

class LevelPane : public CTVBaseView {
 public:
  LevelPane() : CTVBaseView(1) {}
  CTVStateManager* GetStateManager() const override { return const_cast<CTVStateManager*>(&states); }
  int GetDetailLevel() const override { return level; }
  BOOL BeginStripDrag(CTVStripBase*, POINT) override {
    ++stripDrags;
    return TRUE;
  }
  BOOL BeginTrackSelectDrag(CTVStripBase*, POINT) override {
    ++selectDrags;
    return TRUE;
  }
  CTVStateManager states;
  int level = 1;
  int stripDrags = 0;
  int selectDrags = 0;
};

class FakeLoop final : public IFxLoop {
 public:
  explicit FakeLoop(std::string n) : name(std::move(n)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return nullptr; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int o) override {
    ++outputSets;
    output = o;
  }
  int GetOutput() override { return output; }
  void SetIndex(int) override {}
  const char* GetName() override { return name.c_str(); }
  void SetName(const char* n) override { name = n != nullptr ? n : ""; }
  std::string name;
  int output = 1;
  int outputSets = 0;
  int refs = 1;
};

class FakeMaster final : public IFxMaster {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IFxChain* GetFxChain() override { return nullptr; }
  void SetOutput(int) override {}
  int GetOutput() override { return 0; }
  int refs = 1;
};

// The project's audio document with two aux loops, main buses and stored controller values.
class BusAudio final : public ServerAudio {
 public:
  using ServerAudio::ServerAudio;
  IFxLoop* GetFxLoop(int index) override {
    return index >= 0 && index < static_cast<int>(loops.size()) ? loops[static_cast<size_t>(index)] : nullptr;
  }
  IFxMaster* GetFxMaster(int index) override { return index >= 0 && index < 2 ? &masters[index] : nullptr; }
  int GetCurrentCtrlValue(int a, int b) const override {
    asked.push_back({a, b});
    auto it = stored.find({a, b});
    return it != stored.end() ? it->second : -1;
  }
  int GetVirtualBusCount() override { return 10; }
  int GetVirtualBusInterleave(int bus) override { return bus == 1 ? 1 : 2; }
  CString GetVirtualBusDescription(int bus) override {
    CString text;
    text.Format("Summe %d", bus + 1);
    return text;
  }
  std::vector<IFxLoop*> loops;
  FakeMaster masters[2];
  std::map<std::pair<int, int>, int> stored;
  mutable std::vector<std::pair<int, int>> asked;
};

class BusServices final : public kv::audio::IFxBusServices {
 public:
  IFxFactory* GetFxFactory() override { return nullptr; }
  int GetFxLoopCount() override { return 2; }
  int GetFxMasterCount() override { return masters; }
  int masters = 0;
};

kvtest::VUMeterFake g_meter;
int g_location = -1, g_index = -1;
LONG TestMeters(CAudDocument*, int location, int index, IVUMeter** out) {
  g_location = location;
  g_index = index;
  g_meter.AddRef();
  *out = &g_meter;
  return S_OK;
}

class BusStripTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::app::InstallUiServices();
    kv::audio::SetFxBusServices(&services);
    CTVControl::SetFontMetricsForTesting(13, 6);
    mains = kv::midi::g_virtualMainCount.exchange(4);
    delete seq->m_pAudDoc;
    audio = new BusAudio(automation.Get());
    audio->loops = {&loops[0], &loops[1]};
    seq->m_pAudDoc = audio;
    CSeqAudBridge::Destroy(seq->m_pAudBridge);
    seq->m_pAudBridge = new CSeqAudBridge(seq);
    seq->SetFileVersion("10.0");
  }
  void TearDown() override {
    aux.clear();
    main.reset();
    CTVBusStrip::SetMeterSourceForTesting(nullptr);
    kv::audio::SetFxBusServices(nullptr);
    kv::midi::g_virtualMainCount = mains;
    ControlTest::TearDown();
  }
  static void Resize(CTVStripBase* strip, int width, int height) {
    const SIZE size{width, height};
    strip->SetSize(&size, kSizeUser);
    strip->SetStripRect(width, height);
  }
  CTVAuxStrip* Aux(int index = 0, int width = 600) {
    aux.push_back(std::make_unique<CTVAuxStrip>(index, &pane, doc.get()));
    CTVAuxStrip* strip = aux.back().get();
    Resize(strip, width, 200);
    EXPECT_EQ(strip->BuildControls(width), 0);
    return strip;
  }
  CTVMainStrip* Main(int index = 0, int width = 600) {
    main = std::make_unique<CTVMainStrip>(index, &pane, doc.get());
    Resize(main.get(), width, 200);
    EXPECT_EQ(main->BuildControls(width), 0);
    return main.get();
  }
  static std::string ParameterName(CTVControl* control) {
    LPWSTR text = nullptr;
    kv::ComPtr<IParamConnection> connection;
    if (control->QueryConnection(&connection) != S_OK || !connection) return {};
    if (FAILED(connection->GetParameterName(&text)) || text == nullptr) return {};
    std::string name = kv::Utf16ToUtf8(text);
    CoTaskMemFree(text);
    return name;
  }
  static void Container(CTVControl* control, GUID* kind, INT* number) {
    kv::ComPtr<IParamConnection> connection;
    GUID id{};
    ASSERT_EQ(control->QueryConnection(&connection), S_OK);
    ASSERT_EQ(connection->GetContainerAttributes(kind, number, &id), S_OK);
  }

  BusServices services;
  LevelPane pane;
  FakeLoop loops[2] = {FakeLoop("Hall"), FakeLoop("Echo")};
  BusAudio* audio = nullptr;  // owned by the sequence
  std::vector<std::unique_ptr<CTVAuxStrip>> aux;
  std::unique_ptr<CTVMainStrip> main;
  int mains = -1;
};

// ---- the aux strip ----

TEST_F(BusStripTest, TheAuxFactoryConnectsItsFourLevelsToTheAuxContainer) {
  CTVAuxStrip* strip = Aux(1);
  CString title;
  strip->GetStripName(&title);
  EXPECT_STREQ(title, "Aux-Bus 2");
  struct Row {
    CTVControl* control;
    const char* parameter;
    double neutral;
  };
  const Row rows[] = {{strip->GetSendMaster(), "Aux Send Lautstärkeregler", 101.0 / 127.0},
                      {strip->GetSendBalance(), "Aux Send Balance-Regler", 0.5},
                      {strip->GetReturnLevel(), "Aux Return Lautstärkeregler", 101.0 / 127.0},
                      {strip->GetReturnBalance(), "Aux Return Pan-Regler", 0.5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.parameter);
    ASSERT_NE(row.control, nullptr);
    EXPECT_EQ(NameOf(row.control), "Konsole-Aux-Modul 1");
    EXPECT_EQ(ParameterName(row.control), row.parameter);
    GUID kind{};
    INT number = -1;
    Container(row.control, &kind, &number);
    EXPECT_EQ(kind, CONTAINER_AUX);
    EXPECT_EQ(number, 1);
    EXPECT_NEAR(ParameterValue(row.control), row.neutral, 1e-6);
    EXPECT_EQ(row.control->GetLevelMask(), 3u);
  }
  EXPECT_EQ(strip->CreateControl(&GUID_ParamAuxSendGain, strip, 0), nullptr) << "a kind of the track strips";
  GUID container{};
  strip->GetContainerGuid(&container);
  EXPECT_EQ(container, CONTAINER_AUX);
}

TEST_F(BusStripTest, TheAuxStripShowsItsLoopAndRenamesItForEveryAuxStrip) {
  CTVAuxStrip* first = Aux(0);
  CTVAuxStrip* second = Aux(0);
  CString label;
  first->GetNameField().GetLabel(label);
  EXPECT_STREQ(label, "Hall");
  EXPECT_EQ(first->GetCachedOutputBus(), 1);
  EXPECT_EQ(first->GetOutputBus(), 1);

  first->GetNameField().ApplyName("Raum");
  EXPECT_EQ(loops[0].name, "Raum");
  second->OnUpdate(5);
  second->GetNameField().GetLabel(label);
  EXPECT_STREQ(label, "Raum") << "hint 5 re-reads the loop's name";

  // An output that maps to the bus already set does not reach the engine.
  first->SetOutputPort(nullptr, -2);
  EXPECT_EQ(loops[0].outputSets, 0);
  first->SetOutputPort(nullptr, -1);
  EXPECT_EQ(loops[0].outputSets, 1);
  EXPECT_EQ(loops[0].output, 0);
  loops[0].output = 3;
  first->OnUpdate(7);
  EXPECT_EQ(first->GetCachedOutputBus(), 3);
}

TEST_F(BusStripTest, AnAuxBusWithoutLoopKeepsItsDefaultsAndStillMakesItsControls) {
  CTVAuxStrip* strip = Aux(5);
  CString label;
  strip->GetNameField().GetLabel(label);
  EXPECT_TRUE(label.IsEmpty());
  EXPECT_EQ(strip->GetLoop(), nullptr);
  EXPECT_EQ(strip->GetOutputBus(), 0);
  EXPECT_EQ(strip->GetEffectBin().GetChain(), nullptr);
  EXPECT_NE(strip->GetSendMaster(), nullptr);
  EXPECT_NE(strip->GetReturnBalance(), nullptr);
  strip->SetOutputPort(nullptr, -3);  // nothing to route, no crash
}

TEST_F(BusStripTest, OlderProjectsImportTheStoredAuxLevels) {
  seq->SetFileVersion("9.0");
  CTVAuxStrip* strip = Aux(0);
  EXPECT_NEAR(ParameterValue(strip->GetSendMaster()), 101.0 / 127.0, 1e-3);
  EXPECT_NEAR(ParameterValue(strip->GetReturnLevel()), 0.0, 1e-9);
  EXPECT_NEAR(ParameterValue(strip->GetSendBalance()), 0.5, 1e-9);
  EXPECT_NEAR(ParameterValue(strip->GetReturnBalance()), 0.5, 1e-9);
  EXPECT_EQ(audio->asked, (std::vector<std::pair<int, int>>{{0, 95}, {0, 96}, {0, 92}, {0, 93}}));

  audio->stored = {{{1, 95}, 127}, {{1, 96}, 127}, {{1, 92}, 0}};
  CTVAuxStrip* full = Aux(1);
  EXPECT_NEAR(ParameterValue(full->GetSendMaster()), 101.0 / 127.0, 1e-3);
  EXPECT_NEAR(ParameterValue(full->GetSendBalance()), 1.0, 1e-9) << "the top of the stored range is the right end";

  seq->SetFileVersion("10.0");
  audio->stored = {{{0, 95}, 0}};
  CTVAuxStrip* newer = Aux(0);
  EXPECT_NEAR(ParameterValue(newer->GetSendMaster()), 101.0 / 127.0, 1e-6) << "version 10 imports nothing";
}

TEST_F(BusStripTest, TheAuxBinIsSixCellsWideFromSevenCellsOfRoom) {
  Aux(0);
  const int w = CTVControl::GetEightCharWidth();
  struct Row {
    int width;
    int cells;
  };
  // Seven cells take 7 w + 18 pixels.
  const Row rows[] = {{7 * w + 18 + 1, 6}, {7 * w + 18, 5}, {200, 5}, {2000, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    CTVAuxStrip* strip = Aux(0, row.width);
    strip->LayoutControls();
    SIZE size{};
    strip->GetEffectBin().GetSize(&size);
    EXPECT_EQ(size.cx, (row.cells - 1) * 3 + row.cells * w);
  }
}

TEST_F(BusStripTest, MetersComeFromPointNineForAuxAndTheStripsLocationForMain) {
  CTVBusStrip::SetMeterSourceForTesting(TestMeters);
  CTVAuxStrip* strip = Aux(1);
  strip->SetMeterLocation(4);
  EXPECT_EQ(strip->ConnectMeter(), S_OK);
  EXPECT_EQ(g_location, 9);
  EXPECT_EQ(g_index, 1);
  EXPECT_EQ(strip->GetMeterSource(), &g_meter);
  strip->OnUpdate(28);
  EXPECT_EQ(strip->GetMeterSource(), nullptr);
  strip->OnUpdate(29);
  EXPECT_EQ(strip->GetMeterSource(), &g_meter);
  strip->SetMeterShown(FALSE, FALSE);
  EXPECT_EQ(strip->GetMeterSource(), nullptr);

  CTVMainStrip* bus = Main(1);
  EXPECT_EQ(bus->ConnectMeter(), S_OK);
  EXPECT_EQ(g_location, 6);
  EXPECT_EQ(g_index, 1);
}

// ---- the bus menu ----

TEST_F(BusStripTest, TheBusMenuSwitchesTheRecordReadinessOfAllTheBussGroups) {
  // Bus 1 has no groups yet: the item is unchecked and the command enables nothing.
  aux.push_back(std::make_unique<CTVAuxStrip>(1, &pane, doc.get()));
  CTVAuxStrip* bare = aux.back().get();
  EXPECT_FALSE(bare->IsAnyGroupRecordEnabled());
  bare->OnStripMenuCommand(CTVBusStrip::kCmdAutomationRecord, 0, 0);
  EXPECT_FALSE(bare->IsAnyGroupRecordEnabled());

  CTVAuxStrip* strip = Aux(0);
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(CTVStripBase::kStripMenu));
  CMenu* popup = menu.GetSubMenu(1);
  ASSERT_NE(popup, nullptr);
  strip->PrepareStripMenu(popup, 0, 0);
  EXPECT_EQ(popup->GetMenuState(CTVBusStrip::kCmdAutomationRecord, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_NE(popup->GetMenuState(CTVBusStrip::kCmdShowMeter, MF_BYCOMMAND) & MF_CHECKED, 0u);

  std::vector<kv::ComPtr<IParamConnectionGroup>> groups = {
      GroupOf(strip->GetSendMaster()), GroupOf(strip->GetReturnLevel()), GroupOf(strip->GetReturnBalance())};
  for (auto& g : groups) ASSERT_TRUE(g);
  groups[1]->EnableRecord(TRUE);
  strip->PrepareStripMenu(popup, 0, 0);
  EXPECT_NE(popup->GetMenuState(CTVBusStrip::kCmdAutomationRecord, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_TRUE(strip->OnStripMenuCommand(CTVBusStrip::kCmdAutomationRecord, 0, 0));
  for (auto& g : groups) EXPECT_EQ(g->IsRecordEnabled(), S_FALSE);
  strip->OnStripMenuCommand(CTVBusStrip::kCmdAutomationRecord, 0, 0);
  for (auto& g : groups) EXPECT_EQ(g->IsRecordEnabled(), S_OK);
  EXPECT_FALSE(bare->IsAnyGroupRecordEnabled()) << "another bus's groups are not its own";

  strip->OnStripMenuCommand(CTVBusStrip::kCmdShowMeter, 0, 0);
  EXPECT_FALSE(strip->IsMeterShown());
}

TEST_F(BusStripTest, TheHeadersLeftEndDragsTheStripAndNeverSelects) {
  CTVMainStrip* strip = Main(0);
  strip->LayoutControls();
  EXPECT_EQ(strip->HitTest(10, 8), kHitDragArea);
  EXPECT_FALSE(strip->CanDragSelect());
  CTVAuxStrip* other = Aux(0);
  other->LayoutControls();
  EXPECT_EQ(other->HitTest(10, 8), kHitDragArea);
}

// ---- the main strip ----

TEST_F(BusStripTest, TheMainFactoryConnectsVolumeBalanceAndSwitchToTheMainContainer) {
  CTVMainStrip* strip = Main(1);
  CString name;
  strip->GetStripName(&name);
  EXPECT_STREQ(name, "Summe 2");
  CString label;
  strip->GetNameField().GetLabel(label);
  EXPECT_STREQ(label, "Summe 2") << "the field's label is the description";
  for (CTVControl* control : {static_cast<CTVControl*>(strip->GetVolumeControl()),
                              static_cast<CTVControl*>(strip->GetBalanceControl()),
                              static_cast<CTVControl*>(strip->GetInterleaveButton())}) {
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(NameOf(control), "Konsole-Summenmodul 1") << "one module name for every bus";
    GUID kind{};
    INT number = -1;
    Container(control, &kind, &number);
    EXPECT_EQ(kind, CONTAINER_MAIN);
    EXPECT_EQ(number, 1);
  }
  EXPECT_NEAR(ParameterValue(strip->GetVolumeControl()), 101.0 / 127.0, 1e-6);
  EXPECT_NEAR(ParameterValue(strip->GetBalanceControl()), 0.5, 1e-9);
  EXPECT_EQ(strip->GetInterleaveButton()->GetValue(), 0.0) << "bus 2 is mono";
  EXPECT_EQ(strip->GetVolumeControl()->GetControlGuid(), GUID_TVVolumeControl);
  EXPECT_EQ(strip->CreateControl(&GUID_ParamAuxSendGain, strip, 0), nullptr);
  EXPECT_EQ(Main(0)->GetInterleaveButton()->GetValue(), 1.0) << "bus 1 is stereo";
}

TEST_F(BusStripTest, MainStripsBindTheirEffectMasterAndLayOutByDetailLevel) {
  CTVMainStrip* plain = Main(0);
  EXPECT_EQ(plain->GetFxMaster(), nullptr);
  const auto& list = plain->GetControls();
  EXPECT_NE(std::find(list.begin(), list.end(), &plain->GetEffectBin()), list.end()) << "an unbound bin still shows";

  services.masters = 2;
  CTVMainStrip* strip = Main(1);
  EXPECT_EQ(strip->GetFxMaster(), &audio->masters[1]);
  EXPECT_EQ(audio->masters[1].refs, 2);

  pane.level = 0;
  strip->LayoutControls();
  EXPECT_FALSE(strip->GetLayoutMgr().IsPlaced(strip->GetInterleaveButton()));
  EXPECT_FALSE(strip->GetLayoutMgr().IsPlaced(&strip->GetOutputControl()));
  EXPECT_TRUE(strip->GetLayoutMgr().IsPlaced(strip->GetVolumeControl()));
  EXPECT_TRUE(strip->GetLayoutMgr().IsPlaced(&strip->GetEffectBin()));
  pane.level = 1;
  strip->LayoutControls();
  EXPECT_TRUE(strip->GetLayoutMgr().IsPlaced(strip->GetInterleaveButton()));
  EXPECT_TRUE(strip->GetLayoutMgr().IsPlaced(&strip->GetOutputControl()));
  main.reset();
  EXPECT_EQ(audio->masters[1].refs, 1) << "the strip lets its master go";
}

TEST_F(BusStripTest, OlderProjectsImportTheStoredMainLevels) {
  struct Row {
    const char* version;
    int bus;
    std::map<std::pair<int, int>, int> stored;
    bool imports;
    double volume;
    double balance;
  };
  const double unity = 101.0 / 127.0;
  const Row rows[] = {
      {"9.0", 0, {{{0, 40}, 103}, {{1, 40}, 103}}, true, unity, 0.5},
      {"9.0", 0, {}, true, unity, 0.5},  // missing values count as 103
      {"9.0", 9, {{{2, 41}, 103}, {{3, 41}, 0}}, true, unity, 0.0},
      {"", 0, {{{0, 40}, 0}, {{1, 40}, 103}}, true, unity, 1.0},
      {"nine", 0, {{{0, 40}, 0}, {{1, 40}, 103}}, true, unity, 1.0},
      {"10.0", 0, {{{0, 40}, 0}, {{1, 40}, 0}}, false, unity, 0.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.version) + " bus " + std::to_string(row.bus));
    seq->SetFileVersion(row.version);
    audio->stored = row.stored;
    audio->asked.clear();
    CTVMainStrip* strip = Main(row.bus);
    EXPECT_NEAR(ParameterValue(strip->GetVolumeControl()), row.volume, 1e-3);
    EXPECT_NEAR(ParameterValue(strip->GetBalanceControl()), row.balance, 1e-6);
    const int channel = (row.bus % 8) * 2, controller = 40 + row.bus / 8;
    if (row.imports)
      EXPECT_EQ(audio->asked, (std::vector<std::pair<int, int>>{{channel, controller}, {channel + 1, controller}}));
    else
      EXPECT_TRUE(audio->asked.empty());
  }
}

// ---- header drawing ----

TEST_F(BusStripTest, HeadersTileFrameAndShowTheIconOnlyWithTheDragHandle) {
  CTVMainStrip* strip = Main(0, 300);
  strip->LayoutControls();
  kv::ui::CRecordingDC dc(300, 18);
  strip->EnableDragHandle(TRUE);
  strip->DrawHeader(&dc);
  const std::vector<std::string> lines = dc.Recorder().Lines({"BitBlt", "Draw3dRect"});
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("BitBlt(0,0,", 0), 0u) << lines.front();
  const auto frame = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Draw3dRect", 0) == 0; });
  ASSERT_NE(frame, lines.end());
  ASSERT_NE(frame + 1, lines.end()) << "the icon follows the frame";
  EXPECT_EQ((frame + 1)->rfind("BitBlt(2,2,15,15", 0), 0u) << *(frame + 1);
  EXPECT_NE(strip->GetDrawnIcon(), nullptr);

  strip->EnableDragHandle(FALSE);
  strip->DrawHeaderExtras(&dc);
  EXPECT_EQ(strip->GetDrawnIcon(), nullptr);
}

}  // namespace
}  // namespace controltest
