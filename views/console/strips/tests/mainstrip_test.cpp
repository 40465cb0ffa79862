// The main strip over an audio document that keeps the buses' outputs, interleave and names, and
// a device of three outputs and bus meters: its controls and names, layout, the interleave
// button, the output menu, keys and undo, and the meter's hints.
#include "../../controls/tests/console_fixture.h"
#include "effect_pages.h"
#include "gang_gesture.h"
#include "tip_probe.h"

#include <memory>
#include <string>
#include <vector>

#include "app/bars/consolebar.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/undo/undohistory.h"
#include "audio/base/auddocument.h"
#include "audio/engine/mixergraph.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/ivumeter.h"
#include "base/ui/uiservices.h"
#include "core/fadertaper.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"
#include "testing/vumeter_fake.h"
#include "views/console/consoleview.h"
#include "views/console/strips/mainstrip.h"

namespace {

class BusDocument : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return automation; }
  int GetVirtualBusCount() override { return 2; }
  int GetVirtualBusHardwareDest(int bus) override { return outputs[bus]; }
  void SetVirtualBusHardwareDest(int bus, int output) override {
    outputs[bus] = output;
    ++outputWrites;
  }
  int GetVirtualBusInterleave(int bus) override { return interleave[bus]; }
  void SetVirtualBusInterleave(int bus, int value) override { interleave[bus] = value; }
  CString GetVirtualBusDescription(int bus) override { return names[bus]; }
  int outputs[2] = {0, 1};
  int interleave[2] = {2, 1};
  CString names[2] = {"Haupt", "Kopfhörer"};
  int outputWrites = 0;
  KVComPtr<IAutomationDoc> automation;  // the engine's parameters are made in it
};

// The engine's side of the buses: a main bus mixer of this document, whose inputs carry the
// buses' stereo/mono switches.
class BusGraph final : public CMixerGraph {
 public:
  HRESULT GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
  CAudDocument* GetDocument() override { return document; }
  CAudDocument* document = nullptr;
};

class MainConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {}; }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {"Bus 1", "Bus 2"}; }
  BOOL IsTransportPlaying() override { return FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void PostNcDestroy() override {}
  void SetDocument(CDocument* doc) { m_pDocument = doc; }
  IAutomationDoc* document = nullptr;
};

// The strips' controls stay unbound unless a fixture binds them to the automation document.
class MainStripTest : public consoletest::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    CMainStrip::SetAudioFinderForTesting([this](CKorvantaDoc*) { return &audio; });
    CMainStrip::SetDeviceForTesting({[] { return 3; },
                                     [](int output) {
                                       CString name;
                                       name.Format("Ausgang %d", output + 1);
                                       return name;
                                     },
                                     [this](CAudDocument*, int tap, int bus, IVUMeter** out) -> LONG {
                                       taps.push_back({tap, bus});
                                       meter.AddRef();
                                       *out = &meter;
                                       return 0;
                                     }});
    CreateAppPalette();  // as the application makes it at start-up
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
    view = std::make_unique<MainConsole>();
    if (bound) view->document = automation.Get();
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 650}, CWnd::FromHandle(top), 1));
    view->OnInitialUpdate();
    for (SStripInfo* info : view->GetAllStrips()) mains.push_back(static_cast<CMainStrip*>(info->strip));
    ASSERT_EQ(mains.size(), 2u);
  }
  void TearDown() override {
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
    ::DestroyWindow(top);
    CMainStrip::SetAudioFinderForTesting({});
    CMainStrip::SetDeviceForTesting({});
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    ConsoleTest::TearDown();
  }
  static CString Name(CBaseConsoleControl& control) {
    CString name;
    control.GetName(name);
    return name;
  }
  static CString OutputText(CMainStrip* strip) { return *strip->FindRecord(CBaseConsoleStrip::kOutput)->text; }
  void Pump() { kv::ui::testing::PumpMessages(); }

  bool bound = false;
  CScheduleThread scheduler;
  CKorvantaDoc doc;
  BusDocument audio;
  kvtest::VUMeterFake meter;
  std::vector<std::pair<int, int>> taps;
  HWND top = nullptr;
  std::unique_ptr<MainConsole> view;
  std::vector<CMainStrip*> mains;
};

using K = CBaseConsoleStrip;

TEST_F(MainStripTest, BusZeroNamesItsModuleAndControlsAndLaysOutWithoutAnEffectsBin) {
  CMainStrip* strip = mains[0];
  EXPECT_STREQ(strip->GetModuleName().GetString(), "Konsole-Summenmodul 0");
  EXPECT_STREQ(Name(strip->GetVolumeFader()).GetString(), "Summe 1 Lautstärke");
  EXPECT_STREQ(Name(strip->GetBalanceFader()).GetString(), "Summe 1 Balance");
  EXPECT_STREQ(Name(strip->GetInterleaveButton()).GetString(), "Spur 1 Auto/Mono/Stereo");
  EXPECT_STREQ(Name(mains[1]->GetVolumeFader()).GetString(), "Summe 2 Lautstärke");
  EXPECT_STREQ(strip->GetName().GetString(), "Haupt") << "the audio document's description";
  EXPECT_EQ(strip->GetVolumeFader().GetDefault(), 101.0f);
  EXPECT_EQ(strip->GetBalanceFader().GetDefault(), 64.0f);
  // The volume's scale: 13 marks, "0" at unity gain, which is 101 of 127.
  CKorvConsoleFader& volume = strip->GetVolumeFader();
  ASSERT_EQ(volume.GetSize(), 13);
  EXPECT_STREQ(volume[10].text.GetString(), "0");
  EXPECT_EQ(volume[10].position, 101.0f);
  EXPECT_EQ(volume[0].flags, 1u);
  EXPECT_STREQ(volume.m_strCaption.GetString(), "dB");
  // No effect masters: no bin, an empty section, the volume is the first focus target.
  EXPECT_EQ(strip->GetPatchPoint(), nullptr);
  RECT section{};
  strip->GetSection()->GetRect(&section);
  EXPECT_EQ(section.bottom - section.top, 0);
  EXPECT_EQ(strip->GetFirstFocus(), &strip->GetVolumeFader());
  strip->GetVolumeFader().SetFocus();
  EXPECT_TRUE(strip->FocusNext(K::kTitle));
  EXPECT_EQ(::GetFocus(), strip->GetVolumeFader().m_hWnd) << "Tab from the title stays";
  EXPECT_FALSE(strip->FocusNext(K::kOutput));
  // The bottom lies S + H + 445 below the title's top as it was made (at 0).
  RECT window{};
  strip->GetWindowRect(&window);
  EXPECT_EQ(window.bottom - window.top, 0 + view->GetLineHeight() + 445);
  EXPECT_FALSE(strip->ShowSection(0, 2)) << "shown already";
  EXPECT_TRUE(strip->ShowSection(0, 0));
  EXPECT_FALSE(strip->ShowSection(0, 0));
  EXPECT_TRUE(strip->ShowSection(1, 7));
}

TEST_F(MainStripTest, TheOutputMenuChoicesAndKeysSetTheOutputAsUndoSteps) {
  CMainStrip* second = mains[1];
  EXPECT_STREQ(OutputText(second).GetString(), "Ausgang 2");
  HMENU menu = second->BuildOutputMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 4);
  std::vector<std::string> items;
  for (int i = 0; i < 4; ++i) {
    char text[64] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    items.emplace_back(text);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"keine", "Ausgang 1", "Ausgang 2", "Ausgang 3"}));
  EXPECT_NE(::GetMenuState(menu, CMainStrip::kFirstOutputCommand + 2, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(::GetMenuState(menu, CMainStrip::kFirstOutputCommand + 1, MF_BYCOMMAND) & MF_CHECKED, 0u);
  ::DestroyMenu(menu);

  // Choosing output 1 (command 51852), then undo and redo.
  second->SendMessage(WM_COMMAND, CMainStrip::kFirstOutputCommand + 1, 0);
  EXPECT_EQ(audio.outputs[1], 0);
  EXPECT_STREQ(OutputText(second).GetString(), "Ausgang 1");
  EXPECT_TRUE(doc.IsModified());
  CUndoHistory& history = doc.GetUndoHistory();
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(audio.outputs[1], 1);
  EXPECT_STREQ(OutputText(second).GetString(), "Ausgang 2") << "hint 7 shows the output again";
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(audio.outputs[1], 0);
  // An id beyond the outputs is no output choice.
  const int writes = audio.outputWrites;
  second->SendMessage(WM_COMMAND, CMainStrip::kFirstOutputCommand + 9, 0);
  EXPECT_EQ(audio.outputWrites, writes);

  // Up at "keine" and Down at the last output change nothing.
  second->SetFocus();
  second->FocusNext(K::kVolumeRight);  // selects the output record
  struct Case {
    int from;
    UINT key;
    int to;
  } cases[] = {{0, VK_UP, -1}, {-1, VK_UP, -1}, {-1, VK_DOWN, 0}, {2, VK_DOWN, 2}, {1, VK_DOWN, 2}};
  for (const Case& c : cases) {
    audio.outputs[1] = c.from;
    second->SendMessage(WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(audio.outputs[1], c.to) << c.from << " key " << c.key;
  }
}

TEST_F(MainStripTest, HintsTwentyEightAndTwentyNineCloseAndReopenTheMeter) {
  CMainStrip* strip = mains[0];
  const int refs = meter.refs;
  strip->SetShowPlaybackMeters(1);
  ASSERT_TRUE(strip->HasMeterObject());
  EXPECT_EQ(taps.back(), (std::pair<int, int>{6, 0})) << "the console's main tap and the bus";
  EXPECT_EQ(meter.modes, 5u);
  strip->OnUpdate(nullptr, 28, 0);
  EXPECT_FALSE(strip->HasMeterObject());
  EXPECT_EQ(meter.modes, 0u);
  strip->OnUpdate(nullptr, 29, 0);
  EXPECT_TRUE(strip->HasMeterObject());
  EXPECT_EQ(meter.modes, 5u);
  strip->SetShowPlaybackMeters(0);
  EXPECT_FALSE(strip->HasMeterObject());
  EXPECT_EQ(meter.refs, refs) << "every reference the strip took is given back";
}

// Volume, balance and both peak lamps hold the application's palette; the meter has its own.
TEST_F(MainStripTest, TheFadersAndLampsHoldTheApplicationsPalette) {
  const HPALETTE palette = static_cast<HPALETTE>(g_palette.GetSafeHandle());
  ASSERT_NE(palette, nullptr);
  CMainStrip* strip = mains[0];
  auto* left = dynamic_cast<CPeakIndicator*>(CWnd::FromHandlePermanent(strip->GetDlgItem(K::kPeakLeft)->m_hWnd));
  auto* right = dynamic_cast<CPeakIndicator*>(CWnd::FromHandlePermanent(strip->GetDlgItem(K::kPeakRight)->m_hWnd));
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  for (HPALETTE held : {strip->GetVolumeFader().m_hPalette, strip->GetBalanceFader().m_hPalette, left->m_hPalette, right->m_hPalette})
    EXPECT_EQ(held, palette);
}

class BoundMainStripTest : public MainStripTest {
 protected:
  BoundMainStripTest() { bound = true; }
};

// Volume and balance leave their gang for a Ctrl gesture from their notifications; the
// interleave button for Ctrl and a press on its record, or a gang key while it is selected.
TEST_F(BoundMainStripTest, CtrlWithAPressTakesAControlOutOfItsGangUntilTheRelease) {
  CMainStrip* strip = mains[0];
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  CKorvConsoleFader& volume = strip->GetVolumeFader();
  CKorvConsolePanFader& balance = strip->GetBalanceFader();
  CConsolePaintedButton& interleave = strip->GetInterleaveButton();
  for (CKorvConsoleControl* control : std::initializer_list<CKorvConsoleControl*>{&volume, &balance, &interleave})
    ASSERT_EQ(control->JoinGang(0), S_OK);
  consoletest::ExpectNotifiedGangGestures(strip->m_hWnd, volume, volume.m_hWnd, K::kVolume);
  consoletest::ExpectNotifiedGangGestures(strip->m_hWnd, balance, balance.m_hWnd, K::kVolumeRight);

  const RECT r = strip->FindRecord(K::kInterleave)->rect;
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  consoletest::HoldCtrl(true);
  strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
  EXPECT_EQ(interleave.IsGanged(), S_FALSE);
  EXPECT_EQ(interleave.GetValue(), 0.0f) << "the press also wrote the stereo bus's switch";
  strip->SendMessage(WM_LBUTTONUP, MK_CONTROL, at);
  EXPECT_EQ(interleave.IsGanged(), S_OK);
  ASSERT_EQ(strip->GetSelectedRecord(), K::kInterleave);
  for (const auto& [key, leaves] : {std::pair{0xBBu, true}, {0x6Bu, true}, {0xDBu, true}, {UINT{'A'}, false}}) {
    strip->SendMessage(WM_KEYDOWN, key, 0);
    EXPECT_EQ(interleave.IsGanged(), leaves ? S_FALSE : S_OK) << key;
    strip->SendMessage(WM_KEYUP, key, 0);
    EXPECT_EQ(interleave.IsGanged(), S_OK) << key;
  }
  consoletest::HoldCtrl(false);
  for (CKorvConsoleControl* control : std::initializer_list<CKorvConsoleControl*>{&volume, &balance, &interleave})
    control->ExitGang();
  gangs->Delete(gang.Get());
}

// The button writes the bus's switch (0.0 mono for a stereo bus, 1.0 stereo for a mono one) and
// the picture follows the audio document once the engine switched the bus; a bus the engine has
// no switch for keeps its interleave, and a value arriving through the parameter is shown.
TEST_F(BoundMainStripTest, TheInterleaveButtonWritesTheSwitchAndThePictureFollowsTheEngine) {
  audio.automation = automation.Get();  // adds its own reference
  BusGraph graph;
  graph.document = &audio;
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CMainBusMixer::Create(&graph, 0, &filter), S_OK);
  auto* engine = static_cast<CMainBusMixer*>(filter);
  ASSERT_EQ(engine->AddInputPin(u"In", 0), S_OK);  // bus 0's switch only
  EXPECT_EQ(audio.interleave[0], 2) << "the engine's switch starts where the bus stands";
  CMainStrip* strip = mains[0];
  consoletest::Drain();
  EXPECT_EQ(strip->GetInterleaveButton().GetValue(), 1.0f) << "and tells the button, bound before with 0.0";

  const RECT r = strip->FindRecord(K::kInterleave)->rect;
  EXPECT_EQ(r.right - r.left, 29);
  EXPECT_EQ(r.bottom - r.top, 22);
  kv::ManualClock clock(10000);  // each click a click of its own, not a double click
  kv::ScopedClockForTesting use(clock);
  const auto click = [&](CMainStrip* s) {
    clock.Advance(2000);
    kv::ui::testing::Click(s->m_hWnd, r.left + 5, r.top + 5);
    consoletest::Drain();  // the engine's change arrives as a thread message
  };
  click(strip);
  EXPECT_EQ(strip->GetInterleaveButton().GetValue(), 0.0f) << "a stereo bus writes 0.0";
  EXPECT_EQ(audio.interleave[0], 1) << "the engine switched the bus to mono";
  EXPECT_EQ(strip->GetAutoInterleave(), 1);
  CString tip;
  ASSERT_TRUE(strip->FormatControlTip(K::kInterleave, tip));
  EXPECT_STREQ(tip.GetString(), "Mono (manuelle Auswahl)");
  click(strip);
  EXPECT_EQ(strip->GetInterleaveButton().GetValue(), 1.0f) << "a mono bus writes 1.0";
  EXPECT_EQ(audio.interleave[0], 2);

  // Bus 1 (mono) has no switch in the engine: the button writes 1.0, the bus stays mono.
  click(mains[1]);
  EXPECT_EQ(mains[1]->GetInterleaveButton().GetValue(), 1.0f);
  EXPECT_EQ(audio.interleave[1], 1) << "only the engine switches a bus";
  EXPECT_EQ(mains[1]->GetAutoInterleave(), 1);

  // A value through the parameter (the engine's own connection, as automation reaches it):
  // the button shows it and the engine switches the bus.
  IParamConnectionGroup* group = nullptr;
  ASSERT_EQ(engine->Params()->GetConnection(2)->GetConnectionGroup(&group), S_OK);
  ASSERT_EQ(group->Notify(nullptr, 0.25), S_OK);
  group->Release();
  consoletest::Drain();
  EXPECT_EQ(audio.interleave[0], 1);
  EXPECT_EQ(strip->GetInterleaveButton().GetValue(), 0.25f);
  ASSERT_TRUE(strip->FormatControlTip(K::kInterleave, tip));
  EXPECT_STREQ(tip.GetString(), "Mono (manuelle Auswahl)");
  engine->ReleaseParams();
  filter->Release();
  audio.automation = nullptr;
}

// The console's tool bar reads out the volume's gain and the balance's controller value when
// either takes the focus and whenever the strip applies a move of it.
TEST_F(MainStripTest, TheReadoutsFollowTheFocusAndTheMovesOfVolumeAndBalance) {
  CToolBarConsole bar;
  ASSERT_TRUE(bar.Create(CWnd::FromHandle(top), WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CToolBarConsole::kBarId));
  const auto shown = [&] {
    CString text;
    bar.GetValueField().GetWindowText(text);
    bar.GetValueField().SetWindowText("");
    return std::string(text.GetString());
  };
  CMainStrip* strip = mains[0];
  CKorvConsoleFader& volume = strip->GetVolumeFader();
  CKorvConsolePanFader& balance = strip->GetBalanceFader();
  volume.SetValue(127.0f, 2);
  balance.SetValue(63.4f, 2);
  volume.SetFocus();
  const std::string top = shown();
  EXPECT_NE(top.find("6.0"), std::string::npos) << top << ": the volume's gain on focus";
  balance.SetFocus();
  EXPECT_EQ(shown(), "CC#10=64") << "the balance's value on focus";
  // A drag, a double click and a key of the volume apply its value and read out its gain; the
  // release reads out nothing.
  volume.SetValue(0.0f, 2);
  struct Case {
    UINT code;
    bool readout;
  } cases[] = {{0x0200, true}, {0x0203, true}, {0x0100, true}, {0x0201, true}, {0x0202, false}, {0x0101, false}};
  for (const Case& c : cases) {
    strip->SendMessage(WM_COMMAND, MAKEWPARAM(K::kVolume, c.code), reinterpret_cast<LPARAM>(volume.m_hWnd));
    const std::string text = shown();
    EXPECT_EQ(!text.empty(), c.readout) << std::hex << c.code << " " << text;
    if (c.readout) EXPECT_NE(text, top) << std::hex << c.code;
  }
  EXPECT_EQ(view->GetContextControl(), nullptr) << "the release cleared the press's context control";
  strip->SendMessage(WM_COMMAND, MAKEWPARAM(K::kVolumeRight, 0x0200), reinterpret_cast<LPARAM>(balance.m_hWnd));
  EXPECT_EQ(shown(), "CC#10=64");
  bar.DestroyWindow();
}

// The engine with effect masters for both buses, bus 0's over effects that show a page.
class MasteredMainStripTest : public MainStripTest {
 protected:
  class Master final : public IFxMaster {
   public:
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    IFxChain* GetFxChain() override { return chain; }
    void SetOutput(int) override {}
    int GetOutput() override { return 0; }
    IFxChain* chain = nullptr;
    int refs = 1;
  };
  class MasterDocument final : public BusDocument {
   public:
    IFxMaster* GetFxMaster(int index) override { return index >= 0 && index < 2 ? &masters[index] : nullptr; }
    Master masters[2];
  };
  class TwoMasters final : public kv::audio::IFxBusServices {
   public:
    IFxFactory* GetFxFactory() override { return nullptr; }
    int GetFxLoopCount() override { return 0; }
    int GetFxMasterCount() override { return 2; }
  };
  void SetUp() override {
    kv::audio::SetFxBusServices(&services);
    CSeq* seq = doc.GetSeq();
    delete seq->m_pAudDoc;
    engine = new MasterDocument;  // the sequence's from now on
    engine->masters[0].chain = &paged;
    engine->masters[1].chain = &empty;
    seq->m_pAudDoc = engine;
    CSeqAudBridge::Destroy(seq->m_pAudBridge);
    seq->m_pAudBridge = new CSeqAudBridge(seq);
    MainStripTest::SetUp();
  }
  void TearDown() override {
    MainStripTest::TearDown();
    for (const Master& master : engine->masters) EXPECT_EQ(master.refs, 1) << "the strips gave their masters back";
    kv::audio::SetFxBusServices(nullptr);
  }

  TwoMasters services;
  consoletest::PagedChain paged{2};
  kvtest::ChainFake empty;
  MasterDocument* engine = nullptr;
};

TEST_F(MasteredMainStripTest, TheBinShowsTheMastersChainAndItsRequestOpensTheSelectedEffectAsAMainBusEffect) {
  CMainStrip* strip = mains[0];
  CPatchPointCtrl* bin = strip->GetPatchPoint();
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(strip->GetFirstFocus(), bin);
  RECT section{};
  strip->GetSection()->GetRect(&section);
  EXPECT_EQ(section.bottom - section.top, 50);
  EXPECT_EQ(mains[1]->GetPatchPoint()->GetEffectChain(), &empty);
  consoletest::ExpectEnterOpensTheSelectedEffectAs(*bin, paged, kInsertMain);
}

// Tab on a selected record walks on from it, Shift+Tab back.
TEST_F(MainStripTest, TabOnTheOutputAndInterleaveRecordsWalksTheStrip) {
  CMainStrip* strip = mains[0];
  strip->SetFocus();
  strip->FocusNext(K::kVolumeRight);
  ASSERT_EQ(strip->GetSelectedRecord(), K::kOutput);
  consoletest::SendTab(strip->m_hWnd, true);
  EXPECT_EQ(::GetFocus(), strip->GetBalanceFader().m_hWnd) << "back from the output";
  EXPECT_EQ(strip->GetSelectedRecord(), 0);
  strip->FocusNext(K::kEffectsBin);
  ASSERT_EQ(strip->GetSelectedRecord(), K::kInterleave);
  consoletest::SendTab(strip->m_hWnd, false);
  EXPECT_EQ(::GetFocus(), strip->GetVolumeFader().m_hWnd) << "on from the interleave button";
}

}  // namespace

namespace {

using striptest::TipProbe;

TEST_F(MainStripTest, TheTipWindowNamesTheOutputTheMeterAndTheControlsValues) {
  CMainStrip* strip = mains[0];
  CWnd* meter = strip->GetDlgItem(K::kMeter);
  ASSERT_NE(meter, nullptr);
  ASSERT_FALSE(OutputText(strip).IsEmpty());
  CString volume;
  ASSERT_TRUE(strip->FormatControlTip(K::kVolume, volume));
  ASSERT_NE(volume.Find(" = "), -1);
  TipProbe tips;
  struct Case {
    const char* what;
    POINT at;
    CString text;
  } const cases[] = {
      {"title", TipProbe::RecordCentre(strip, K::kTitle), strip->GetName()},
      {"output record", TipProbe::RecordCentre(strip, K::kOutput), "Ausgeben auf: " + OutputText(strip)},
      {"meter", TipProbe::WindowCentre(strip, *meter), "Summenanzeige"},
      {"volume fader", TipProbe::WindowCentre(strip, strip->GetVolumeFader()), volume},
  };
  for (const Case& c : cases) EXPECT_EQ(tips.At(strip, c.at), c.text.GetString()) << c.what;
  // The output record's tip follows the output it shows.
  strip->SetOutput(1, 2);
  ASSERT_STREQ(OutputText(strip).GetString(), "Ausgang 2");
  EXPECT_EQ(tips.At(strip, TipProbe::RecordCentre(strip, K::kOutput)), "Ausgeben auf: Ausgang 2");
}

}  // namespace
