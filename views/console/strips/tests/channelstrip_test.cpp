// The hardware channel strips of a hardware-mode console over a system in memory of three
// channels, bound in a real automation document: their controls as the hardware answers, the
// values they exchange with it, the solo carried out as mute, the input and send menus, keys,
// layout, the shared pictures and the meters.
// The effects view first: the window layer's A/W macros would rename its methods.
#include "edit/audio/fxprops/effectpropsview.h"

#include "../../controls/tests/console_fixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "base/ui/uiservices.h"
#include "platform/ui/menuapi.h"
#include "platform/win/thread.h"
#include "testing/quadex/quadex_fake.h"
#include "platform/ui/recorder.h"
#include "views/console/strips/tests/gang_gesture.h"
#include "views/console/controls/consoleformat.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/controls/fxdrag.h"
#include "views/console/strips/channelstrip.h"
#include "views/console/strips/quaxbusstrip.h"

namespace {

using consoletest::ConsoleTest;
using consoletest::Drain;
using consoletest::PumpUntil;
using K = CBaseConsoleStrip;
using kvtest::quadex::Channel;
using kvtest::quadex::Item;

class HardwareConsole : public CQuadexConsoleView {
 public:
  using CQuadexConsoleView::CQuadexConsoleView;
  BOOL IsTransportPlaying() override { return FALSE; }
  IAutomationDoc* GetAutomationDocument() override {
    if (document != nullptr) document->AddRef();
    return document;
  }
  void SetDocumentModified() override { ++modified; }
  void ShowStripMenu(CBaseConsoleStrip* strip, int, int) override { stripMenus.push_back(strip); }
  void ShowButtonMenu(CBaseConsoleControl* control, int, int) override { buttonMenus.push_back(control); }
  void ShowControlMenu(CBaseConsoleControl* control, int, int) override { controlMenus.push_back(control); }
  void PostNcDestroy() override {}
  IAutomationDoc* document = nullptr;
  int modified = 0;
  std::vector<CBaseConsoleStrip*> stripMenus;
  std::vector<CBaseConsoleControl*> buttonMenus;
  std::vector<CBaseConsoleControl*> controlMenus;
};

// What the next popup menu listed, and the item the test picks from it (by text; empty: none).
struct MenuPick {
  std::vector<std::string> texts;
  std::vector<bool> checked;
  std::vector<UINT> ids;
  std::string choose;
  UINT chosen = 0;
};
MenuPick* g_pick = nullptr;

UINT Pick(HMENU menu, int, int, CWnd*) {
  if (g_pick == nullptr) return 0;
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    char text[128] = {};
    ::GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT id = ::GetMenuItemID(menu, i);
    g_pick->texts.emplace_back(text);
    g_pick->ids.push_back(id);
    g_pick->checked.push_back((::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0);
    if (g_pick->choose == text) g_pick->chosen = id;
  }
  return g_pick->chosen;
}

class ChannelStripTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    CConsoleChannelStrip::SetMenuTrackerForTesting(&Pick);
    // Three unmuted channels; the first sends to two buses and has three named inputs.
    a = system.AddChannel("Kanal A");
    b = system.AddChannel("Kanal B");
    c = system.AddChannel("Kanal C");
    aux1 = system.NewItem("Aux 1");
    aux2 = system.NewItem("Aux 2");
    a->buses = {aux1, aux2};
    a->sends[aux1].mute = TRUE;
    for (const char* name : {"mic", "Line", "Bass", ""}) a->inputs.push_back(system.NewItem(name));
    a->input = a->inputs[1];
    a->chain.Append("Hall");
    a->chain.Append("Chorus");
  }
  void TearDown() override {
    Drain();
    Destroy();
    CConsoleChannelStrip::SetMenuTrackerForTesting(nullptr);
    CConsoleChannelStrip::SetColourCountForTesting(0);
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    ConsoleTest::TearDown();
    // Every reference the strips took has been given back.
    for (auto& ch : system.channels) EXPECT_EQ(ch->refs.load(), 0) << ch->name;
    for (auto& item : system.items) EXPECT_EQ(item->refs.load(), 0) << item->name;
    EXPECT_EQ(system.refs.load(), 0);
  }
  void Make() {
    view = std::make_unique<HardwareConsole>(&system);
    view->document = automation.Get();
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 390, 480}, CWnd::FromHandle(top), 2));
    view->OnInitialUpdate();
    strips = view->GetChannelStrips();
  }
  void Destroy() {
    if (!view) return;
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
    strips.clear();
  }
  static POINT Centre(CConsoleChannelStrip* strip, K::EStripControlIds id) {
    const K::ControlInfo* r = strip->FindRecord(id);
    return POINT{(r->rect.left + r->rect.right) / 2, (r->rect.top + r->rect.bottom) / 2};
  }
  static void Click(CConsoleChannelStrip* strip, K::EStripControlIds id) {
    const POINT p = Centre(strip, id);
    strip->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    strip->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  static void Notify(CConsoleChannelStrip* strip, CWnd& window, K::EStripControlIds id, UINT code) {
    strip->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(window.m_hWnd));
  }
  static double Parameter(CKorvConsoleControl& control) {
    const auto group = GroupOf(control);
    double v = -1.0;
    PumpUntil([&] { return group && group->GetCurrentValue(&v) == S_OK && v >= 0.0; });
    return v;
  }

  CScheduleThread scheduler;
  kvtest::quadex::System system;
  Channel* a = nullptr;
  Channel* b = nullptr;
  Channel* c = nullptr;
  Item* aux1 = nullptr;
  Item* aux2 = nullptr;
  CKorvantaDoc doc;
  std::unique_ptr<HardwareConsole> view;
  std::vector<CConsoleChannelStrip*> strips;
};

TEST_F(ChannelStripTest, TheChannelsOfTheHardwareGetOneStripEachNamedAndBound) {
  Make();
  ASSERT_EQ(strips.size(), 3u);
  EXPECT_STREQ(strips[0]->GetName().GetString(), "Kanal A");
  EXPECT_EQ(strips[2]->GetModelIndex(), 2);
  EXPECT_EQ(strips[0]->GetKind(), K::kQuaxChannel);
  EXPECT_EQ(strips[0]->GetTitleHeight(), 200);
  EXPECT_EQ(strips[0]->GetControl(K::kSolo), nullptr) << "solo is no control of the view";
  CString name;
  strips[0]->GetVolumeFader().GetName(name);
  EXPECT_STREQ(name.GetString(), "Kanal A Lautstärke");
  EXPECT_TRUE(strips[0]->GetVolumeFader().IsBound());
  EXPECT_TRUE(strips[0]->GetSoloButton().IsBound());
  EXPECT_TRUE(strips[0]->GetSendLevelFader().IsBound());
  EXPECT_FALSE(strips[1]->GetSendLevelFader().IsBound()) << "no send without buses";
  // The current input and the effects as the hardware has them.
  EXPECT_STREQ(strips[0]->GetRecordText(K::kInput).GetString(), "Line");
  ASSERT_EQ(strips[0]->GetEffectsList().GetRowCount(), 2);
  EXPECT_STREQ(strips[0]->GetEffectsList().GetRowLabel(1).GetString(), "Chorus");
  // The first named bus is the current send; its values are shown without being written back.
  EXPECT_EQ(strips[0]->GetCurrentSend(), 0);
  EXPECT_STREQ(strips[0]->GetRecordText(K::kSendBusName).GetString(), "Aux 1");
  EXPECT_EQ(strips[0]->GetSendMuteButton().GetValue(), 1.0f);
  EXPECT_EQ(a->Writes(), 0) << "creating the strip writes nothing to the hardware";
  EXPECT_EQ(view->modified, 0);
  Drain();
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(a->Writes(), 0) << "the parameters' answers to the binding write nothing either";
  EXPECT_EQ(view->modified, 0);
}

TEST_F(ChannelStripTest, TipsNameEachPartAndFollowTheInputAndTheSend) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  const struct {
    K::EStripControlIds id;
    const char* tip;
  } cases[] = {{K::kInput, "Eingang: Line"},          {K::kSendBusName, "Bus-Send: Aux 1"}, {K::kSendPrePost, "Kanal-Send-Pre/Post"},
               {K::kSendMute, "Kanal-Send-Mute"},     {K::kSendPan, "Kanal-Send-Pan"},     {K::kSendLevel, "Kanal-Send-Pegel"},
               {K::kMute, "Kanal-Mute"},              {K::kSolo, "Kanal-Solo"},            {K::kPhase, "Kanal-Phase"},
               {K::kPan, "Kanal-Pan"},                {K::kTrim, "Kanaldämpfung"},         {K::kVolume, "Kanallautstärke"},
               {K::kVolumeValue, "Kanallautstärke aktueller Wert"}, {K::kMeter, "Kanalsignalanzeige"}};
  for (const auto& c : cases) {
    CString tip;
    ASSERT_TRUE(s->GetToolText(c.id, tip)) << c.id;
    EXPECT_STREQ(tip.GetString(), c.tip) << c.id;
  }
  EXPECT_TRUE(s->ApplyInput(a->inputs[2]->Unknown(), 1)) << "to the hardware only";
  EXPECT_STREQ(s->GetRecordText(K::kInput).GetString(), "Line") << "not shown";
  CString tip;
  s->GetToolText(K::kInput, tip);
  EXPECT_STREQ(tip.GetString(), "Eingang: Bass") << "the tip follows every input";
  s->SelectNextSend();
  s->GetToolText(K::kSendBusName, tip);
  EXPECT_STREQ(tip.GetString(), "Bus-Send: Aux 2");
  // The tip fits the tool tip's buffer of 80 characters.
  const std::string longName(100, 'x');
  Item* longer = system.NewItem(longName);
  EXPECT_TRUE(s->ApplyInput(longer->Unknown(), 2));
  ASSERT_TRUE(s->GetToolText(K::kInput, tip));
  EXPECT_EQ(tip.GetLength(), 79);
  EXPECT_STREQ(tip.GetString(), ("Eingang: " + longName).substr(0, 79).c_str());
}

TEST_F(ChannelStripTest, CreationFollowsWhatTheHardwareAnswers) {
  // A: sends; B: no buses, no mute and no phase; C: stereo whose reads of the send pan, ranges
  // and pan fail.
  b->hasMute = false;
  b->hasPhase = false;
  c->count = 2;
  c->buses = {system.NewItem("FX")};
  c->failing = {"GetSendPan", "GetSendLevelRange", "GetTrimRange"};
  Make();
  CConsoleChannelStrip* sa = strips[0];
  CConsoleChannelStrip* sb = strips[1];
  CConsoleChannelStrip* sc = strips[2];

  // Without buses: "N/A", no send controls, the buttons right below the bus row.
  EXPECT_STREQ(sb->GetRecordText(K::kSendBusName).GetString(), "N/A");
  EXPECT_EQ(sb->GetCurrentSend(), -1);
  for (K::EStripControlIds id : {K::kSendPrePost, K::kSendMute, K::kSendPanValue, K::kSendLevelValue})
    EXPECT_EQ(sb->FindRecord(id), nullptr) << id;
  EXPECT_EQ(sb->GetSendPanFader().GetSafeHwnd(), nullptr);
  // Without mute and phase the solo is still there.
  EXPECT_EQ(sb->FindRecord(K::kMute), nullptr);
  EXPECT_EQ(sb->FindRecord(K::kPhase), nullptr);
  ASSERT_NE(sb->FindRecord(K::kSolo), nullptr);
  EXPECT_FALSE(::IsRectEmpty(&sb->FindRecord(K::kSolo)->rect));

  // Sizes and meter places.
  EXPECT_GE(sa->GetWidth(), 53);
  EXPECT_GE(sc->GetWidth(), 102);
  EXPECT_FALSE(sa->IsStereo());
  EXPECT_TRUE(sc->IsStereo());
  EXPECT_EQ(sa->GetMeterRect().left, 35);
  ASSERT_NE(sa->GetLevelMeter(), nullptr);
  {
    // Made and not yet laid out by the view: the stereo meter starts at 66.
    CConsoleChannelStrip made(view.get(), static_cast<IQuaxSystem*>(&system), c, 2);
    ASSERT_TRUE(made.Create(nullptr, "", WS_CHILD, RECT{0, 0, 10, 10}, view.get(), 0));
    ASSERT_TRUE(made.CreateControls(TRUE));
    EXPECT_EQ(made.GetMeterRect().left, 66);
    EXPECT_EQ(made.GetMeterRect().right, 98);
  }

  // Defaults: the send level's maximum, trim and volume at unity.
  EXPECT_EQ(sa->GetSendLevelFader().GetDefaultValue(), GainToTaperPos(2.0f));
  EXPECT_EQ(sa->GetTrimFader().GetDefaultValue(), GainToTaperPos(1.0f));
  EXPECT_EQ(sa->GetVolumeFader().GetDefault(), GainToTaperPos(1.0f));

  // C: failed reads and ranges.
  EXPECT_EQ(sc->GetSendPanFader().GetPos(), 64.0f);
  EXPECT_FALSE(sc->GetSendPanFader().IsWindowEnabled());
  EXPECT_STREQ(sc->GetRecordText(K::kSendPanValue).GetString(), "N/A");
  for (CKorvConsoleZoomFader* fader : {&sc->GetSendLevelFader(), &sc->GetTrimFader()}) {
    ASSERT_EQ(fader->GetSize(), 2);
    EXPECT_STREQ(fader->GetAt(0).text.GetString(), "-20.0");
    EXPECT_STREQ(fader->GetAt(1).text.GetString(), "6.0");
  }
}

TEST_F(ChannelStripTest, BusesWithoutANameLeaveTheSendUnread) {
  b->buses = {system.NewItem(""), system.NewItem("")};
  Make();
  CConsoleChannelStrip* s = strips[1];
  EXPECT_EQ(s->GetSendBusCount(), 2);
  EXPECT_EQ(s->GetCurrentSend(), -1);
  EXPECT_STREQ(s->GetRecordText(K::kSendBusName).GetString(), "N/A");
  for (const char* read : {"GetSendPrePost", "GetSendMute", "GetSendPan", "GetSendLevel", "GetSendLevelRange"})
    EXPECT_EQ(b->Calls(read), 0) << read;
  EXPECT_FALSE(s->IsRecordAvailable(K::kSendPrePost));
  EXPECT_FALSE(s->IsRecordAvailable(K::kSendMute));
  EXPECT_FALSE(s->GetSendPanFader().IsWindowEnabled());
  EXPECT_FALSE(s->GetSendLevelFader().IsWindowEnabled());
  // Nothing reaches the hardware for a send that is not there.
  Click(s, K::kSendMute);
  EXPECT_FALSE(s->ApplySendLevel(2, GainToTaperPos(0.5f), 3));
  EXPECT_EQ(b->Writes(), 0);
  MenuPick pick;
  g_pick = &pick;
  Click(s, K::kSendBusName);
  g_pick = nullptr;
  EXPECT_TRUE(pick.texts.empty());
}

TEST_F(ChannelStripTest, TheEffectsListFollowsTheHardwareOnRefreshAndAsksForTheEffectOnADoubleClick) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  CPatchPointCtrlEx& list = s->GetEffectsList();
  ASSERT_NE(list.GetSafeHwnd(), nullptr);
  a->chain.Append("Delay");
  s->RefreshControls();
  ASSERT_EQ(list.GetRowCount(), 3) << "the refresh lists the effects anew";
  EXPECT_STREQ(list.GetRowLabel(2).GetString(), "Delay");
  const RECT row = list.GetRow(2)->rc;
  list.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(row.left + 2, row.top + 2));
  ASSERT_EQ(list.GetSelectedIndex(), 2);
  // The double click asks for the effect and its record for the properties view; an effect
  // without pages opens none and keeps no reference.
  const int asked = a->chain.Calls("GetEffectInfo");
  Notify(s, list, K::kEffectsBin, 0x0203);
  EXPECT_EQ(a->chain.Calls("GetEffectInfo"), asked + 1);
  Drain();
  EXPECT_EQ(CEffectPropsViewFactory::GetInstance().m_map.GetCount(), 0);
  EXPECT_EQ(a->chain.slots[2].object->refs.load(), 0);

  // Nothing is asked without a selected effect; a record the list refuses gives back the effect.
  EXPECT_TRUE(OpenEffectProperties(-1, &a->chain, view.get()));
  EXPECT_EQ(a->chain.Calls("GetEffectInfo"), asked + 1);
  a->chain.failing = {"GetEffectInfo"};
  EXPECT_TRUE(OpenEffectProperties(1, &a->chain, view.get()));
  EXPECT_EQ(a->chain.Calls("GetEffectInfo"), asked + 2);
  EXPECT_EQ(a->chain.slots[1].object->refs.load(), 0);
}

TEST_F(ChannelStripTest, SendPanPositionsFollowTheHardwarePan) {
  const struct {
    float pan;
    float position;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, 64.0f}, {1.0f, 128.0f}};
  Make();
  for (const auto& k : cases) {
    a->sends[aux1].pan = k.pan;
    a->pan = k.pan;
    strips[0]->RefreshControls();
    EXPECT_EQ(strips[0]->GetSendPanFader().GetPos(), k.position) << k.pan;
    EXPECT_EQ(strips[0]->GetPanFader().GetPos(), k.position) << k.pan;
  }
}

TEST_F(ChannelStripTest, AVolumeDragReachesTheHardwareOnEveryMoveAndMarksTheProject) {
  Make();
  CConsoleChannelStrip* s = strips[1];
  CKorvConsoleFader& fader = s->GetVolumeFader();
  const float low = fader.GetMin();
  const float high = GainToTaperPos(2.0f);
  const float moves[] = {GainToTaperPos(0.5f), GainToTaperPos(0.25f), GainToTaperPos(1.5f)};
  Notify(s, fader, K::kVolume, 0x0201);
  for (float position : moves) {
    fader.CMFC_Fader::SetValue(position, FALSE);
    Notify(s, fader, K::kVolume, 0x0200);
    EXPECT_NEAR(b->volume, DbToGain(TaperPosToDb(position)), 1e-4);
    EXPECT_NEAR(Parameter(fader), (position - low) / (high - low), 1e-3);
  }
  Notify(s, fader, K::kVolume, 0x0202);
  EXPECT_EQ(b->Calls("SetVolume"), 4) << "the press and each move";
  EXPECT_EQ(view->modified, 4);
  EXPECT_STREQ(s->GetRecordText(K::kVolumeValue).GetString(), [&] {
    CString t;
    FormatDb(t, TaperPosToDb(moves[2]), TRUE);
    return t;
  }().GetString());

  // Played through the parameter: to the hardware, not written back.
  const double before = Parameter(fader);
  fader.SetValue(GainToTaperPos(0.125f), 3);
  Drain();
  EXPECT_NEAR(b->volume, DbToGain(TaperPosToDb(GainToTaperPos(0.125f))), 1e-4);
  EXPECT_NEAR(Parameter(fader), before, 1e-6);
}

TEST_F(ChannelStripTest, ARefusedHardwareWriteChangesNothing) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  a->failing = {"SetMute", "SetInput", "SetTrim"};
  const double mute = Parameter(s->GetMuteButton());
  Click(s, K::kMute);
  EXPECT_EQ(a->Calls("SetMute"), 1);
  EXPECT_EQ(s->GetMuteButton().GetValue(), 0.0f);
  EXPECT_EQ(Parameter(s->GetMuteButton()), mute);
  EXPECT_EQ(view->modified, 0);

  EXPECT_FALSE(s->ApplyInput(a->inputs[0]->Unknown(), 3));
  EXPECT_STREQ(s->GetRecordText(K::kInput).GetString(), "Line");
  EXPECT_EQ(a->input, a->inputs[1]);
  const CString trim = s->GetRecordText(K::kTrimValue);
  EXPECT_FALSE(s->ApplyTrim(2, GainToTaperPos(0.5f), 3));
  EXPECT_STREQ(s->GetRecordText(K::kTrimValue).GetString(), trim.GetString());
  EXPECT_EQ(view->modified, 0);
}

TEST_F(ChannelStripTest, ARefreshShowsWhatTheHardwareNoLongerAnswers) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  a->failing = {"GetPan", "GetMute", "GetSendLevel"};
  a->phase = TRUE;
  EXPECT_TRUE(s->RefreshControls());
  EXPECT_EQ(s->GetPanFader().GetPos(), 64.0f);
  EXPECT_FALSE(s->GetPanFader().IsWindowEnabled());
  EXPECT_STREQ(s->GetRecordText(K::kPanValue).GetString(), "N/A");
  EXPECT_FALSE(s->IsRecordAvailable(K::kMute));
  EXPECT_FALSE(s->GetSendLevelFader().IsWindowEnabled());
  EXPECT_EQ(s->GetPhaseButton().GetValue(), 1.0f);
  EXPECT_EQ(s->GetRecordBitmap(K::kMute), CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQMuteOff));
  // An unavailable mute ignores clicks.
  a->failing.clear();
  Click(s, K::kMute);
  EXPECT_EQ(a->Calls("SetMute"), 0);
  EXPECT_EQ(a->Writes(), 0);
}

TEST_F(ChannelStripTest, SoloIsCarriedOutAsMuteOfTheOtherChannels) {
  c->mute = TRUE;  // muted before any solo
  Make();
  CConsoleChannelStrip* sa = strips[0];
  CConsoleChannelStrip* sb = strips[1];
  CConsoleChannelStrip* sc = strips[2];
  Click(sa, K::kSolo);
  EXPECT_TRUE(view->IsAnySolo());
  EXPECT_FALSE(a->mute);
  EXPECT_TRUE(b->mute);
  EXPECT_TRUE(c->mute);
  EXPECT_EQ(sb->GetRecordBitmap(K::kMute), CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQMuteOn));
  EXPECT_EQ(sa->GetRecordBitmap(K::kSolo), CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQSoloOn));
  EXPECT_NEAR(Parameter(sa->GetSoloButton()), 1.0, 1e-6);

  // A mute click during the solo neither toggles nor selects.
  const int writes = b->Writes();
  Click(sb, K::kMute);
  EXPECT_EQ(b->Writes(), writes);
  EXPECT_EQ(sb->GetSelectedRecord(), 0);

  Click(sb, K::kSolo);
  EXPECT_FALSE(b->mute) << "a second solo unmutes its channel";
  EXPECT_EQ(view->GetSoloCount(), 2);
  Click(sb, K::kSolo);
  EXPECT_TRUE(b->mute) << "ending it while another solo lasts mutes it again";
  EXPECT_NEAR(Parameter(sb->GetSoloButton()), 0.0, 1e-6) << "the parameter follows the end of a solo";
  Click(sa, K::kSolo);
  EXPECT_FALSE(view->IsAnySolo());
  EXPECT_FALSE(a->mute);
  EXPECT_FALSE(b->mute);
  EXPECT_TRUE(c->mute) << "the channel muted before stays muted";
  EXPECT_FALSE(sc->GetSolo());
}

TEST_F(ChannelStripTest, TheInputMenuListsNamedInputsInByteOrderAndChoosesOne) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  MenuPick pick;
  pick.choose = "mic";
  g_pick = &pick;
  Click(s, K::kInput);
  g_pick = nullptr;
  EXPECT_EQ(pick.texts, (std::vector<std::string>{"Bass", "Line", "mic"}));
  EXPECT_EQ(pick.checked, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(a->input, a->inputs[0]);
  EXPECT_STREQ(s->GetRecordText(K::kInput).GetString(), "mic");
  EXPECT_EQ(view->modified, 1);

  // A command of a closed menu, or outside the open menu's items, changes nothing.
  s->SendMessage(WM_COMMAND, MAKEWPARAM(CConsoleChannelStrip::kFirstInputCommand + 1, 0), 0);
  EXPECT_EQ(a->input, a->inputs[0]);
  MenuPick beyond;
  beyond.choose = "-";
  g_pick = &beyond;
  s->ShowInputMenu();
  g_pick = nullptr;
  s->SendMessage(WM_COMMAND, MAKEWPARAM(CConsoleChannelStrip::kFirstInputCommand + 1, 0), 0);
  EXPECT_EQ(a->input, a->inputs[0]) << "the menu was closed with no choice";
  EXPECT_EQ(a->Calls("SetInput"), 1);

  // Up and Down step in the hardware's order, not the menu's.
  s->SendMessage(WM_LBUTTONDOWN, 0, 0);
  const POINT p = Centre(s, K::kInput);
  g_pick = nullptr;
  s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  ASSERT_EQ(s->GetSelectedRecord(), K::kInput);
  s->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(a->input, a->inputs[1]);
  s->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(a->input, a->inputs[2]);
  s->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(a->input, a->inputs[2]) << "the unnamed input is no step";
  s->SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(a->input, a->inputs[1]);
}

TEST_F(ChannelStripTest, TheSendMenuChoosesAmongTheNamedBuses) {
  Item* unnamed = system.NewItem("");
  a->buses = {aux1, unnamed, aux2};
  Make();
  CConsoleChannelStrip* s = strips[0];
  MenuPick pick;
  pick.choose = "Aux 2";
  g_pick = &pick;
  Click(s, K::kSendBusName);
  g_pick = nullptr;
  EXPECT_EQ(pick.texts, (std::vector<std::string>{"Aux 1 - Mute", "Aux 2"}));
  EXPECT_EQ(pick.checked, (std::vector<bool>{true, false}));
  EXPECT_EQ(s->GetCurrentSend(), 2) << "the unnamed bus does not shift the choice";
  EXPECT_STREQ(s->GetRecordText(K::kSendBusName).GetString(), "Aux 2");
  EXPECT_EQ(s->GetSendMuteButton().GetValue(), 0.0f);

  // The last bus: Down stays; a stale command is ignored.
  s->SelectNextSend();
  EXPECT_EQ(s->GetCurrentSend(), 2);
  s->SendMessage(WM_COMMAND, MAKEWPARAM(CConsoleChannelStrip::kFirstSendCommand, 0), 0);
  EXPECT_EQ(s->GetCurrentSend(), 2);
  s->SelectPreviousSend();
  EXPECT_EQ(s->GetCurrentSend(), 1);
  // A send value goes to the bus shown.
  s->ApplySendLevel(2, GainToTaperPos(0.5f), 3);
  EXPECT_NEAR(a->sends[unnamed].level, 0.5f, 1e-3);
}

TEST_F(ChannelStripTest, KeysClicksAndRightClicks) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  // Enter on the selected phase toggles it in the hardware.
  Click(s, K::kPhase);
  EXPECT_TRUE(a->phase);
  ASSERT_EQ(s->GetSelectedRecord(), K::kPhase);
  s->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(a->phase);
  // Shift+Tab goes back to the mute; Tab from the phase on to the pan fader.
  kv::ui::testing::PressKey(VK_SHIFT);
  kv::ui::testing::PumpMessages();
  s->SendMessage(WM_KEYDOWN, VK_TAB, 0);
  kv::ui::testing::ReleaseKey(VK_SHIFT);
  kv::ui::testing::PumpMessages();
  EXPECT_EQ(s->GetSelectedRecord(), K::kMute);
  s->SendMessage(WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(s->GetSelectedRecord(), K::kPhase);
  s->SendMessage(WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(s->GetSelectedRecord(), 0);
  EXPECT_EQ(::GetFocus(), s->GetPanFader().m_hWnd);

  // Right clicks: the mute's button menu, none for solo, the strip menu on empty ground.
  const POINT mute = Centre(s, K::kMute);
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(mute.x, mute.y));
  ASSERT_EQ(view->buttonMenus.size(), 1u);
  EXPECT_EQ(view->buttonMenus[0], &s->GetMuteButton());
  const POINT solo = Centre(s, K::kSolo);
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(solo.x, solo.y));
  EXPECT_EQ(view->buttonMenus.size(), 1u);
  EXPECT_TRUE(view->stripMenus.empty());
  const RECT strip = s->GetStripRect();
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(1, strip.bottom - strip.top - 1));
  ASSERT_EQ(view->stripMenus.size(), 1u);
  EXPECT_EQ(view->stripMenus[0], s);
}

// The faders leave their gang for a Ctrl gesture from their notifications; the drawn buttons for
// Ctrl and a press on their record, or a gang key while their record is selected.
TEST_F(ChannelStripTest, CtrlWithAPressTakesAControlOutOfItsGangUntilTheRelease) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  kv::ComPtr<IParamGang> gang;
  GUID id = GUID_NULL;
  ASSERT_EQ(gangs->Create(&id, nullptr, &gang), S_OK);
  const struct {
    CKorvConsoleControl* control;
    HWND window;
    K::EStripControlIds id;
  } faders[] = {{&s->GetVolumeFader(), s->GetVolumeFader().m_hWnd, K::kVolume},
                {&s->GetPanFader(), s->GetPanFader().m_hWnd, K::kPan},
                {&s->GetTrimFader(), s->GetTrimFader().m_hWnd, K::kTrim},
                {&s->GetSendPanFader(), s->GetSendPanFader().m_hWnd, K::kSendPan},
                {&s->GetSendLevelFader(), s->GetSendLevelFader().m_hWnd, K::kSendLevel}};
  const struct {
    CConsolePaintedButton* button;
    K::EStripControlIds id;
  } buttons[] = {{&s->GetMuteButton(), K::kMute},
                 {&s->GetPhaseButton(), K::kPhase},
                 {&s->GetSendPrePostButton(), K::kSendPrePost},
                 {&s->GetSendMuteButton(), K::kSendMute}};
  for (const auto& f : faders) ASSERT_EQ(f.control->JoinGang(0), S_OK) << f.id;
  for (const auto& b : buttons) ASSERT_EQ(b.button->JoinGang(0), S_OK) << b.id;
  for (const auto& f : faders) consoletest::ExpectNotifiedGangGestures(s->m_hWnd, *f.control, f.window, f.id);

  for (const auto& b : buttons) {
    const POINT p = Centre(s, b.id);
    consoletest::HoldCtrl(true);
    s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(b.button->IsGanged(), S_FALSE) << b.id;
    s->SendMessage(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(b.button->IsGanged(), S_OK) << b.id;
    ASSERT_EQ(s->GetSelectedRecord(), b.id);
    for (const auto& [key, leaves] : {std::pair{0xBBu, true}, {0xDDu, true}, {UINT{'A'}, false}}) {
      s->SendMessage(WM_KEYDOWN, key, 0);
      EXPECT_EQ(b.button->IsGanged(), leaves ? S_FALSE : S_OK) << b.id << " " << key;
      s->SendMessage(WM_KEYUP, key, 0);
      EXPECT_EQ(b.button->IsGanged(), S_OK) << b.id << " " << key;
    }
    consoletest::HoldCtrl(false);
    // Without Ctrl a press keeps the button in its gang.
    s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(b.button->IsGanged(), S_OK) << b.id;
    s->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
  }
  for (const auto& f : faders) f.control->ExitGang();
  for (const auto& b : buttons) b.button->ExitGang();
  gangs->Delete(gang.Get());
}

// A child's key notification: Tab walks the strip, Escape hands the keyboard to the view, the
// context-menu key opens the fader's menu, on the effects list the strip's menu only with Ctrl.
TEST_F(ChannelStripTest, TheKeysOfTheChildWindowsWalkTheStripAndOpenTheirMenus) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  const auto withKey = [](UINT key, const std::function<void()>& act) {
    kv::ui::testing::PressKey(key);
    kv::ui::testing::PumpMessages();
    act();
    kv::ui::testing::ReleaseKey(key);
    kv::ui::testing::PumpMessages();
  };
  withKey(VK_TAB, [&] { Notify(s, s->GetPanFader(), K::kPan, 0x0100); });
  EXPECT_EQ(::GetFocus(), s->GetTrimFader().m_hWnd);
  withKey(VK_TAB, [&] { Notify(s, s->GetTrimFader(), K::kTrim, 0x0100); });
  EXPECT_EQ(::GetFocus(), s->GetVolumeFader().m_hWnd);
  EXPECT_TRUE(s->IsFocused());
  withKey(VK_TAB, [&] { Notify(s, s->GetVolumeFader(), K::kVolume, 0x0100); });
  EXPECT_FALSE(s->IsFocused()) << "the mono volume is the strip's last stop";
  withKey(VK_ESCAPE, [&] { Notify(s, s->GetVolumeFader(), K::kVolume, 0x0100); });
  EXPECT_EQ(::GetFocus(), view->m_hWnd);

  withKey(VK_APPS, [&] {
    Notify(s, s->GetSendLevelFader(), K::kSendLevel, 0x0100);
    Notify(s, s->GetEffectsList(), K::kEffectsBin, 0x0100);
  });
  EXPECT_EQ(view->controlMenus, (std::vector<CBaseConsoleControl*>{&s->GetSendLevelFader()}));
  EXPECT_TRUE(view->stripMenus.empty());
  EXPECT_EQ(a->Calls("SetSendLevel"), 0);
  consoletest::HoldCtrl(true);
  withKey(VK_APPS, [&] { Notify(s, s->GetEffectsList(), K::kEffectsBin, 0x0100); });
  consoletest::HoldCtrl(false);
  EXPECT_EQ(view->stripMenus, (std::vector<CBaseConsoleStrip*>{s}));
}

// Painting leaves the records out of the background (but their bottom line) and draws them over it.
class PaintProbe : public CConsoleChannelStrip {
 public:
  using CConsoleChannelStrip::CConsoleChannelStrip;
  void PaintBackground(CDC* dc) override {
    ++paints;
    for (const auto& [key, record] : m_controls) {
      const RECT& r = record->rect;
      const RECT inside{r.left, r.top, r.right, r.bottom - 1};
      const RECT bottom{r.left, r.bottom - 1, r.right, r.bottom};
      if (dc->RectVisible(&inside)) uncovered.push_back(record->id);
      if (!dc->RectVisible(&bottom)) bottomsLeftOut.push_back(record->id);
    }
    kv::ui::SetDcRecorder(dc->GetSafeHdc(), &recorder);
    CConsoleChannelStrip::PaintBackground(dc);
  }
  int paints = 0;
  std::vector<K::EStripControlIds> uncovered;
  std::vector<K::EStripControlIds> bottomsLeftOut;
  kv::ui::DrawRecorder recorder;
};

TEST_F(ChannelStripTest, TheBackgroundLeavesTheRecordsOut) {
  Make();
  // Beside the console, in a frame that shows all of it.
  ::SetWindowPos(top, nullptr, 0, 0, 600, 520, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PaintProbe probe(view.get(), static_cast<IQuaxSystem*>(&system), a, 0);
  ASSERT_TRUE(probe.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{400, 0, 410, 10}, CWnd::FromHandle(top), 0));
  ASSERT_TRUE(probe.CreateControls(TRUE));
  probe.SetWindowPos(nullptr, 0, 0, probe.GetWidth(), 470, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  probe.MoveStrip(400, 0, TRUE);
  probe.Invalidate(TRUE);
  probe.UpdateWindow();
  ASSERT_GE(probe.paints, 1);
  EXPECT_TRUE(probe.uncovered.empty()) << probe.uncovered.front();
  EXPECT_TRUE(probe.bottomsLeftOut.empty()) << probe.bottomsLeftOut.front();
  // The records come back into the clip before they are drawn.
  const std::vector<std::string> clips = probe.recorder.Lines({"SelectClipRgn"});
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_NE(clips[0], "SelectClipRgn(null)");

  // The selected record shows a dotted frame: white inside a picture, black inside a menu record.
  const auto paintedFrame = [&] {
    probe.recorder.Clear();
    probe.Invalidate(TRUE);
    probe.UpdateWindow();
    const std::vector<std::string> pens = probe.recorder.Lines({"SelectObject"});
    const std::vector<std::string> frames = probe.recorder.Lines({"Rectangle"});
    std::string dotted;
    for (const std::string& pen : pens)
      if (pen.find("pen dot") != std::string::npos) dotted = pen;
    return std::pair{dotted, frames.size() == 1 ? frames[0] : std::string("none")};
  };
  EXPECT_EQ(paintedFrame().second, "none") << "nothing selected";
  const POINT phase = Centre(&probe, K::kPhase);
  probe.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(phase.x, phase.y));
  ASSERT_EQ(probe.GetSelectedRecord(), K::kPhase);
  const RECT p = probe.FindRecord(K::kPhase)->rect;
  auto [pen, frame] = paintedFrame();
  EXPECT_EQ(pen, "SelectObject(pen dot 1 #FFFFFF)");
  EXPECT_EQ(frame, "Rectangle(" + std::to_string(p.left) + "," + std::to_string(p.top + 2) + "," + std::to_string(p.right) + "," +
                       std::to_string(p.bottom - 2) + ")");
  const POINT input = Centre(&probe, K::kInput);
  probe.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(input.x, input.y));
  ASSERT_EQ(probe.GetSelectedRecord(), K::kInput);
  const RECT i = probe.FindRecord(K::kInput)->rect;
  std::tie(pen, frame) = paintedFrame();
  EXPECT_EQ(pen, "SelectObject(pen dot 1 #000000)");
  EXPECT_EQ(frame, "Rectangle(" + std::to_string(i.left + 1) + "," + std::to_string(i.top) + "," + std::to_string(i.right - 1) + "," +
                       std::to_string(i.bottom - 1) + ")");
}

TEST_F(ChannelStripTest, TheSendButtonsSitInTheMiddleOfTheStrip) {
  Make();
  CConsoleChannelStrip* s = strips[0];
  const int w = s->GetWidth() - 4;
  const K::ControlInfo* pre = s->FindRecord(K::kSendPrePost);
  const K::ControlInfo* mute = s->FindRecord(K::kSendMute);
  EXPECT_EQ(pre->rect.left, (w - 2 - 60) / 2);
  EXPECT_EQ(mute->rect.left, pre->rect.right + 2);
  // A strip 98 pixels wide: 16 and 48.
  struct Widened : CConsoleChannelStrip {
    using CConsoleChannelStrip::CConsoleChannelStrip;
    void Widen(int width) {
      m_nWidth = width;
      UpdateTitleWidth();
    }
  } wide(view.get(), static_cast<IQuaxSystem*>(&system), a, 0);
  ASSERT_TRUE(wide.Create(nullptr, "", WS_CHILD, RECT{0, 0, 10, 10}, view.get(), 0));
  ASSERT_TRUE(wide.CreateControls(TRUE));
  wide.Widen(98);
  EXPECT_EQ(wide.FindRecord(K::kSendPrePost)->rect.left, 16);
  EXPECT_EQ(wide.FindRecord(K::kSendMute)->rect.left, 48);
}

TEST_F(ChannelStripTest, TwoStripsShareOneLoadOfThePicturesInTheDisplaysDepth) {
  // The plain pictures have a darker top edge than the deep ones.
  const struct {
    DWORD colours;
    COLORREF edge;
  } cases[] = {{256, RGB(0xC0, 0xC0, 0xC0)}, {257, RGB(0xE0, 0xE0, 0xE0)}};
  for (const auto& k : cases) {
    CConsoleChannelStrip::SetColourCountForTesting(k.colours);
    const int loads = CConsoleChannelStrip::BitmapLoadsForTesting();
    Make();
    EXPECT_EQ(CConsoleChannelStrip::BitmapLoadsForTesting(), loads + 1) << "three strips, one load";
    EXPECT_EQ(CConsoleChannelStrip::LivingChannelStripsForTesting(), 3);
    HBITMAP solo = CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQSoloOn);
    ASSERT_NE(solo, nullptr);
    BITMAP info{};
    ASSERT_NE(::GetObject(solo, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 21);
    HDC memory = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(memory, solo);
    EXPECT_EQ(::GetPixel(memory, 5, 0), k.edge) << k.colours;
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    Destroy();
    EXPECT_EQ(CConsoleChannelStrip::LivingChannelStripsForTesting(), 0);
    EXPECT_EQ(CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQSoloOn), nullptr);
  }
}

TEST_F(ChannelStripTest, PeakOnlySwapsTheMeterForOneIndicatorPerSide) {
  c->count = 2;
  Make();
  CConsoleChannelStrip* mono = strips[0];
  CConsoleChannelStrip* stereo = strips[2];
  mono->SetPlaybackMeterRange(42);
  for (CConsoleChannelStrip* s : {mono, stereo}) s->SetPeakOnly(1);
  EXPECT_EQ(mono->GetLevelMeter(), nullptr);
  EXPECT_NE(mono->GetLeftPeak(), nullptr);
  EXPECT_EQ(mono->GetRightPeak(), nullptr);
  EXPECT_NE(stereo->GetRightPeak(), nullptr);
  mono->SetPeakOnly(0);
  ASSERT_NE(mono->GetLevelMeter(), nullptr);
  EXPECT_EQ(mono->GetLeftPeak(), nullptr);
  EXPECT_EQ(mono->GetLevelMeter()->GetRangeDb(), 42);
  EXPECT_EQ(mono->GetMeterRange(), 42);
  // The meter object answers the strip's enable flags and refuses RMS.
  IVUMeter* meter = mono->GetVUMeter();
  ASSERT_NE(meter, nullptr);
  DWORD modes = 0;
  EXPECT_EQ(meter->IsEnabled(&modes), S_OK);
  EXPECT_EQ(modes, 5u);
  EXPECT_EQ(meter->Enable(2), E_INVALIDARG);
  meter->Release();
  // Without playback meters nothing is made.
  mono->DestroyMeters();
  mono->SetShowPlaybackMeters(0);
  EXPECT_FALSE(mono->CreateMeters());
  EXPECT_EQ(mono->GetLevelMeter(), nullptr);
}

TEST_F(ChannelStripTest, AStripWithoutChannelTakesAndGivesBackNothing) {
  Make();
  const int living = CConsoleChannelStrip::LivingChannelStripsForTesting();
  const int refs = a->refs.load();
  {
    CConsoleChannelStrip lonely(view.get(), nullptr, a, 7);
    EXPECT_EQ(CConsoleChannelStrip::LivingChannelStripsForTesting(), living);
    EXPECT_EQ(a->refs.load(), refs);
  }
  EXPECT_EQ(CConsoleChannelStrip::LivingChannelStripsForTesting(), living);
  EXPECT_EQ(a->refs.load(), refs);
  EXPECT_NE(CConsoleChannelStrip::GetChannelBitmap(CConsoleChannelStrip::kQMuteOn), nullptr);
}

TEST_F(ChannelStripTest, AChannelWithoutMeterSourceFailsItsCreationAndHasNoMeterObject) {
  Make();
  c->answersMeter = false;
  CConsoleChannelStrip made(view.get(), static_cast<IQuaxSystem*>(&system), c, 2);
  ASSERT_TRUE(made.Create(nullptr, "", WS_CHILD, RECT{0, 0, 10, 10}, view.get(), 0));
  EXPECT_FALSE(made.CreateControls(TRUE));
  EXPECT_EQ(made.GetVUMeter(), nullptr);
  EXPECT_NE(made.FindRecord(K::kVolumeValue), nullptr) << "what was made stays";
}

TEST_F(ChannelStripTest, AResetAfterOkReadsEveryStripAgain) {
  a->mute = TRUE;
  Make();
  CQuadexConsoleView::SetAskForTesting([](CWnd*, const CString&) { return static_cast<int>(IDCANCEL); });
  view->OnResetHardware();
  EXPECT_EQ(system.resets, 0);
  CQuadexConsoleView::SetAskForTesting([](CWnd*, const CString&) { return static_cast<int>(IDOK); });
  view->OnResetHardware();
  CQuadexConsoleView::SetAskForTesting(nullptr);
  EXPECT_EQ(system.resets, 1);
  EXPECT_EQ(strips[0]->GetMuteButton().GetValue(), 0.0f);
}

}  // namespace

// ---- the bus strips, after the channels ----

namespace {

using kvtest::quadex::Item;

class BusStripTest : public ChannelStripTest {
 protected:
  void MakeWithBuses() {
    mono = system.AddBus("Bus 1", 1);
    stereo = system.AddBus("Main", 2);
    stereo->volumeMin = 0.0f;
    stereo->volumeMax = 1.0f;
    stereo->volume = 0.5f;
    stereo->pan = -0.5f;
    Make();
    buses = view->GetBusStrips();
  }
  static float Gain(float position) { return DbToGain(TaperPosToDb(position)); }
  Item* mono = nullptr;
  Item* stereo = nullptr;
  std::vector<CConsoleQuaxBusStrip*> buses;
};

TEST_F(BusStripTest, TheBusesFollowTheChannelsMonoNarrowStereoWide) {
  MakeWithBuses();
  ASSERT_EQ(buses.size(), 2u);
  EXPECT_EQ(buses[0]->GetKind(), K::kQuaxBus);
  EXPECT_EQ(buses[0]->GetModelIndex(), 3) << "numbered after the three channels";
  EXPECT_STREQ(buses[1]->GetName().GetString(), "Main");
  RECT r{};
  buses[0]->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 53);
  buses[1]->GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 102);
  EXPECT_NE(buses[0]->GetLeftFader().GetSafeHwnd(), nullptr);
  EXPECT_EQ(buses[0]->GetRightFader().GetSafeHwnd(), nullptr);
  EXPECT_EQ(buses[0]->FindRecord(K::kVolumeRightValue), nullptr);
  EXPECT_NE(buses[1]->GetRightFader().GetSafeHwnd(), nullptr);
  EXPECT_NE(buses[1]->FindRecord(K::kVolumeRightValue), nullptr);
  std::vector<CBaseConsoleControl*> continuous;
  buses[1]->CollectContinuousControls(continuous);
  EXPECT_EQ(continuous.size(), 3u);
  // Peak lights: one for the mono bus, two for the stereo one.
  buses[0]->SetPeakOnly(1);
  buses[1]->SetPeakOnly(1);
  EXPECT_NE(buses[0]->GetLeftPeak(), nullptr);
  EXPECT_EQ(buses[0]->GetRightPeak(), nullptr);
  EXPECT_NE(buses[1]->GetRightPeak(), nullptr);
  CString name;
  buses[1]->GetRightFader().GetName(name);
  EXPECT_STREQ(name.GetString(), "Main Lautstärke rechts");
}

TEST_F(BusStripTest, TheFadersCarryTheirControlIdentityAndFollowTheStripNumber) {
  MakeWithBuses();
  ASSERT_EQ(buses.size(), 2u);
  using Identity = CBaseConsoleControl::ControlIdentity;
  CConsoleQuaxBusStrip* s = buses[1];
  // The hardware view numbers no strip: the field holds the strip's -1 until one is given.
  const int strip = s->GetIndex(), model = s->GetModelIndex();
  EXPECT_EQ(s->GetAttenuationFader().m_identity, (Identity{strip, model + 0x2000, 0}));
  EXPECT_EQ(s->GetLeftFader().m_identity, (Identity{strip, model + 0x2400, 0}));
  EXPECT_EQ(s->GetRightFader().m_identity, (Identity{strip, model + 0x2800, 0}));
  EXPECT_EQ(s->GetMuteButton().m_identity, (Identity{-1, -1, -1}));
  EXPECT_EQ(s->GetPhaseButton().m_identity, (Identity{-1, -1, -1}));
  // Renumbered: only the strip field moves.
  s->SetIndex(7);
  EXPECT_EQ(s->GetIndex(), 7);
  EXPECT_EQ(s->GetAttenuationFader().m_identity, (Identity{7, model + 0x2000, 0}));
  EXPECT_EQ(s->GetLeftFader().m_identity, (Identity{7, model + 0x2400, 0}));
  EXPECT_EQ(s->GetRightFader().m_identity, (Identity{7, model + 0x2800, 0}));
  EXPECT_EQ(s->GetMuteButton().m_identity, (Identity{-1, -1, -1}));
}

TEST_F(BusStripTest, ABusWithAnEffectsChainHasAPatchPointThatTakesAChannelsEffectWithUndo) {
  mono = system.AddBus("Bus 1", 1);
  mono->answersEffects = true;
  mono->chain.Append("Gate");
  stereo = system.AddBus("Main", 2);
  Make();
  buses = view->GetBusStrips();
  ASSERT_EQ(buses.size(), 2u);
  CPatchPointCtrlEx& bus = buses[0]->GetBusPatchPoint();
  ASSERT_NE(bus.GetSafeHwnd(), nullptr);
  ASSERT_EQ(bus.GetRowCount(), 1);
  EXPECT_STREQ(bus.GetRowLabel(0).GetString(), "Gate");
  EXPECT_EQ(buses[1]->GetBusPatchPoint().GetSafeHwnd(), nullptr) << "no chain, no patch point";
  // Channel A's "Chorus" dropped below the bus's last row: it moves there, one undo step.
  unsigned char block[kv::quadex::kPatchDragSize];
  ASSERT_TRUE(strips[0]->GetEffectsList().FillDragBlock(1, block));
  COleDataSource offered;
  offered.CacheData(kv::console::FxInfoFormat(), block, sizeof block);
  COleDataObject data(&offered);
  RECT client{};
  bus.GetClientRect(&client);
  const int steps = doc.GetUndoHistory().GetCount();
  ASSERT_TRUE(bus.HandleDrop(POINT{5, client.bottom - 3}, &data));
  EXPECT_EQ(mono->chain.Names(), (std::vector<std::string>{"Gate", "Chorus"}));
  EXPECT_EQ(a->chain.Names(), std::vector<std::string>{"Hall"});
  ASSERT_EQ(doc.GetUndoHistory().GetCount(), steps + 1);
  ASSERT_TRUE(doc.GetUndoHistory().Undo());
  EXPECT_EQ(mono->chain.Names(), std::vector<std::string>{"Gate"});
  EXPECT_EQ(a->chain.Names(), (std::vector<std::string>{"Hall", "Chorus"}));
  // The consoles read their strips again: both lists show the chains.
  EXPECT_EQ(bus.GetRowCount(), 1);
  EXPECT_EQ(strips[0]->GetEffectsList().GetRowCount(), 2);
}

TEST_F(BusStripTest, TheStereoFadersShowVolumeAndPanAndWriteBothBack) {
  MakeWithBuses();
  CConsoleQuaxBusStrip* s = buses[1];
  // Volume 0.5, pan -0.5 over the range 0..1: the left fader shows 0.5, the right nothing.
  EXPECT_NEAR(Gain(s->GetLeftFader().GetValue()), 0.5f, 1e-3);
  EXPECT_NEAR(s->GetRightFader().GetValue(), GainToTaperPos(0.0f), 1e-3);
  stereo->pan = 0.5f;
  s->RefreshControls();
  EXPECT_NEAR(Gain(s->GetRightFader().GetValue()), 0.5f, 1e-3);
  EXPECT_NEAR(s->GetLeftFader().GetValue(), GainToTaperPos(0.0f), 1e-3);

  // The right fader moves: the larger gain is the volume, the difference over the range the pan.
  CKorvConsoleFader& right = s->GetRightFader();
  right.CMFC_Fader::SetValue(GainToTaperPos(0.8f), FALSE);
  s->SendMessage(WM_COMMAND, MAKEWPARAM(K::kVolumeRight, 0x0200), reinterpret_cast<LPARAM>(right.m_hWnd));
  const float left = Gain(s->GetLeftFader().GetValue());
  EXPECT_NEAR(stereo->volume, 0.8f, 1e-3);
  EXPECT_NEAR(stereo->pan, (0.8f - left) / 1.0f, 1e-3);
  EXPECT_GT(view->modified, 0);

  // From outside (the parameter): the hardware follows, the parameter is not written back.
  const double before = Parameter(right);
  right.SetValue(GainToTaperPos(0.25f), 3);
  Drain();
  EXPECT_NEAR(stereo->volume, std::max(0.25f, left), 1e-3);
  EXPECT_NEAR(Parameter(right), before, 1e-6);

  // An empty volume range has no balance: pan 0.
  stereo->volumeMin = stereo->volumeMax = 0.5f;
  ASSERT_TRUE(s->SetVolumes(2, GainToTaperPos(0.5f), GainToTaperPos(0.25f), CConsoleQuaxBusBase::kToHardware));
  EXPECT_EQ(stereo->pan, 0.0f);
  // Without the pan interface a stereo write fails.
  stereo->answersPan = false;
  EXPECT_FALSE(s->SetVolumes(2, GainToTaperPos(0.5f), GainToTaperPos(0.5f), CConsoleQuaxBusBase::kToHardware));
}

TEST_F(BusStripTest, ButtonsToggleTheHardwareAndTabWalksTheStrip) {
  MakeWithBuses();
  CConsoleQuaxBusStrip* s = buses[0];
  const K::ControlInfo* m = s->FindRecord(K::kMute);
  ASSERT_NE(m, nullptr);
  const POINT p{(m->rect.left + m->rect.right) / 2, (m->rect.top + m->rect.bottom) / 2};
  s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
  EXPECT_TRUE(mono->mute);
  EXPECT_EQ(s->GetMuteButton().GetValue(), 1.0f);
  EXPECT_EQ(s->GetSelectedRecord(), K::kMute);
  // Tab on phase goes to the attenuation fader; Shift+Tab on mute leaves the strip.
  EXPECT_TRUE(s->FocusNext(K::kPhase));
  EXPECT_EQ(::GetFocus(), s->GetAttenuationFader().m_hWnd);
  EXPECT_FALSE(s->FocusPrevious(K::kMute));
  EXPECT_TRUE(s->FocusNext(K::kMute));
  EXPECT_EQ(s->GetSelectedRecord(), K::kPhase);
  // Enter on the marked phase button toggles it.
  s->OnKeyDown(VK_RETURN, 1, 0);
  EXPECT_TRUE(mono->phase);
  // The mono fader is the last stop.
  EXPECT_FALSE(s->FocusNext(K::kVolume));
}

}  // namespace
