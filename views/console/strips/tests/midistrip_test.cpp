// The MIDI track strip over a project of two MIDI tracks, two hardware ports (the first one's
// channel 1 plays an instrument of the test) and a soft-synth port: the rows' texts and tips,
// their menus, arrow steps and commands, each change one undo step, the patch browser, the
// controls' names and controller numbers, the button places and the keyboard walk.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/seqhost.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "platform/win/thread.h"
#include "testing/tempdir.h"
#include "views/console/consoleview.h"
#include "views/console/strips/midistrip.h"
#include "effect_pages.h"
#include "tip_probe.h"

namespace {

using K = CBaseConsoleStrip;
using S = CMidiTrackStrip;

class TwoPorts final : public kv::midi::detail::NoMidiTransport {
 public:
  int GetMidiOutDeviceCount() override { return 2; }
  IInstrument* GetPortChannelInstrument(int port, int channel) override {
    return port == 0 && channel == 0 ? instrument : CInstrument::GetDefault();
  }
  IInstrument* instrument = nullptr;
};

class HintView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(static_cast<int>(hint)); }
  std::vector<int> hints;
};

class MidiConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return {{0, 0, "Bass"}, {1, 0, "Keys"}}; }
  int GetAuxBusCount() override { return 0; }
  std::vector<CString> GetMainBuses() override { return {}; }
  BOOL IsTransportPlaying() override { return playing; }
  BOOL IsRecordingFlag() override { return recording; }
  void PostNcDestroy() override {}
  BOOL playing = FALSE;
  BOOL recording = FALSE;
};

KVComPtr<CNameList> NewList(const char* title, std::initializer_list<std::pair<int, const char*>> names, int count = 128) {
  KVComPtr<CNameList> list(new CRealNameList(count, title, nullptr));
  for (const auto& [n, text] : names) list->SetName(n, text);
  return list;
}

struct Item {
  UINT id;
  std::string text;
  bool checked;
  bool breaks;
};

std::vector<Item> Items(HMENU menu) {
  std::vector<Item> items;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    char text[128] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT state = ::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back({::GetMenuItemID(menu, i), text, (state & MF_CHECKED) != 0, (state & MF_MENUBARBREAK) != 0});
  }
  ::DestroyMenu(menu);
  return items;
}

int g_browsed = 0;
BOOL ChooseBank5Patch2(IInstrument*, CTrack*, CWnd*, int* bank, int* patch) {
  ++g_browsed;
  *bank = 5;
  *patch = 2;
  return TRUE;
}
BOOL Cancel(IInstrument*, CTrack*, CWnd*, int*, int*) {
  ++g_browsed;
  return FALSE;
}

class MidiStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(config.Path());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    InitInstrumentDefinitions(TRUE);
    synth = new CInstrument("Synth");
    ASSERT_TRUE(AddInstrument(*CInstrument::GetAll(), synth));
    synth->SetPatchNames(0, NewList("GM", {{0, "Piano"}, {1, "Orgel"}, {2, "Harfe"}, {127, "Schuss"}}));
    synth->SetPatchNames(5, NewList("Flächen", {{0, "Wärme"}, {1, "Glas"}, {2, "Chor"}}));
    synth->SetPatchNames(9, NewList("Drums", {{0, "Kit"}, {7, "Besen"}}, 8));
    ports.instrument = synth;
    kv::midi::SetTransportControl(&ports);
    S::SetPortsForTesting({[] { return 3; }, [](int p) { return p >= 0 && p < 2 ? TRUE : FALSE; },
                           [](int p) { return p == 2 ? TRUE : FALSE; },
                           [](int p) {
                             const char* names[] = {"Out A", "Out B", "Synth 1"};
                             return CString(p >= 0 && p < 3 ? names[p] : "");
                           }});
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    CSeq* seq = doc.GetSeq();
    ASSERT_NE(seq, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_NE(CTrack::Create(seq, i, 0), nullptr);
    Track(0).GetStrip().SetChannel(0);
    Track(0).GetStrip().SetBank(0);
    Track(0).GetStrip().SetPatch(1);
    CreateAppPalette();  // as the application makes it at start-up
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr, nullptr, nullptr);
    view = std::make_unique<MidiConsole>();
    doc.AddView(view.get());
    doc.AddView(&hints);
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 650}, CWnd::FromHandle(top), 1));
    view->OnInitialUpdate();
    ASSERT_GE(view->GetAllStrips().size(), 2u);
    ASSERT_NE(dynamic_cast<S*>(Strip(1)), nullptr);
    hints.hints.clear();
  }
  void TearDown() override {
    doc.RemoveView(&hints);
    doc.RemoveView(view.get());
    view->DestroyWindow();
    view.reset();
    ::DestroyWindow(top);
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    S::SetPortsForTesting({});
    S::InstallPatchBrowser(nullptr);
    S::SetMenuRowsForTesting(0);
    g_bRecording = FALSE;
    kv::midi::SetTransportControl(nullptr);
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  S* Strip(int i) { return static_cast<S*>((*std::next(view->GetAllStrips().begin(), i))->strip); }
  CTrack& Track(int i) { return *doc.GetSeq()->GetTrack(i); }
  CXStrip& Xs(int i) { return Track(i).GetStrip(); }
  std::string Text(int i, K::EStripControlIds row) { return Strip(i)->GetRowText(row).GetString(); }
  std::string Tip(int i, K::EStripControlIds row) { return Strip(i)->GetRowTip(row).GetString(); }
  static std::string Name(CBaseConsoleControl& control) {
    CString name;
    control.GetName(name);
    return name.GetString();
  }

  kvtest::TempDir config;
  TwoPorts ports;
  CInstrument* synth = nullptr;
  CScheduleThread scheduler;
  CKorvantaDoc doc;
  HintView hints;
  consoletest::PagedChain paged{2};
  HWND top = nullptr;
  std::unique_ptr<MidiConsole> view;
};

TEST_F(MidiStripTest, TheRowsShowPortChannelBankPatchAndInput) {
  // Port 1, channel 1 plays the test's instrument; track 2 has no channel.
  EXPECT_EQ(Text(0, K::kOutputPort), "1-Synth");
  EXPECT_EQ(Tip(0, K::kOutputPort), "Ausgang: 1-Synth");
  EXPECT_EQ(Text(0, K::kMidiChannel), "Kanal: 1");
  EXPECT_EQ(Text(0, K::kBank), "0-GM");
  EXPECT_EQ(Tip(0, K::kBank), "Bank: 0-GM");
  EXPECT_EQ(Text(0, K::kPatchRow), "Orgel");
  EXPECT_EQ(Tip(0, K::kPatchRow), "Patch: Orgel");
  EXPECT_EQ(Text(0, K::kInput), "keine");
  EXPECT_EQ(Tip(0, K::kInput), "Eingang: keine");
  EXPECT_EQ(Text(1, K::kOutputPort), "1-Out A");
  EXPECT_EQ(Text(1, K::kMidiChannel), "Kanal: keiner");
  EXPECT_EQ(Text(1, K::kBank), "Bank: ---");
  EXPECT_EQ(Text(1, K::kPatchRow), "keiner");

  S* s = Strip(0);
  struct PortCase {
    int port;
    int channel;
    const char* text;
  } const portCases[] = {{0, 0, "1-Synth"}, {0, -1, "1-Out A"}, {0, 3, "1-Out A"}, {1, 0, "2-Out B"},
                         {2, 0, "3-Synth 1"}, {3, 0, "4-"}, {-1, 0, "0-"}};
  for (const PortCase& c : portCases) EXPECT_STREQ(s->FormatPortText(c.port, c.channel).GetString(), c.text) << c.port << "/" << c.channel;

  // A bank the instrument does not name shows the track's own bank with its list's title.
  Xs(0).SetBank(7);
  s->UpdateBankText(7, 0, 0);
  EXPECT_EQ(Text(0, K::kBank), "7-0..127");
  EXPECT_EQ(s->GetShownBank(), 7);
  s->UpdateBankText(5, 0, 0);
  EXPECT_EQ(Text(0, K::kBank), "5-Flächen");
  Xs(0).SetBank(0);

  // Patch texts: none, the name, beyond the list the last name.
  const std::pair<int, const char*> patches[] = {{0, "keiner"}, {1, "Piano"}, {3, "Harfe"}, {128, "Schuss"}, {500, "Schuss"}};
  for (const auto& [n, text] : patches) {
    s->UpdatePatchText(0, 0, 0, n);
    EXPECT_EQ(Text(0, K::kPatchRow), text) << n;
  }

  const std::pair<DWORD, const char*> inputs[] = {
      {0, "keine"}, {S::kOmniFlag, "MIDI Omni"}, {0x1, "MIDI-Kan.1"}, {0x5, "MIDI-Kan.1, 3"}, {0x8000, "MIDI-Kan.16"}};
  for (const auto& [flags, text] : inputs) {
    Xs(0).ChangeInputFlags(flags, ~flags);
    s->UpdateInputDisplay();
    EXPECT_EQ(Text(0, K::kInput), text) << std::hex << flags;
  }
}

TEST_F(MidiStripTest, APatchBeyondTheListAtCreationIsLimitedLikeEveryOtherPatchText) {
  Xs(1).SetChannel(0);
  Xs(1).SetBank(9);
  Xs(1).SetPatch(127);  // the "Drums" list of bank 9 holds 8 patches
  doc.RemoveView(view.get());
  view->DestroyWindow();
  view = std::make_unique<MidiConsole>();
  doc.AddView(view.get());
  ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 650}, CWnd::FromHandle(top), 1));
  view->OnInitialUpdate();
  EXPECT_EQ(Text(1, K::kPatchRow), "Besen");
}

TEST_F(MidiStripTest, TheMenusListTheirChoicesWithTheCurrentOneChecked) {
  S* s = Strip(0);
  std::vector<Item> portItems = Items(s->BuildRowMenu(K::kOutputPort));
  ASSERT_EQ(portItems.size(), 3u);
  EXPECT_EQ(portItems[0].id, 32868u);
  EXPECT_EQ(portItems[0].text, "1-Synth");
  EXPECT_TRUE(portItems[0].checked);
  EXPECT_EQ(portItems[2].text, "3-Synth 1");

  std::vector<Item> channels = Items(s->BuildRowMenu(K::kMidiChannel));
  ASSERT_EQ(channels.size(), 17u);
  EXPECT_EQ(channels[0].text, "Kanal: keiner");
  EXPECT_EQ(channels[0].id, 32885u);
  EXPECT_EQ(channels[16].text, "Kanal: 16");
  EXPECT_EQ(channels[16].id, 32901u);
  EXPECT_TRUE(channels[1].checked);

  std::vector<Item> banks = Items(s->BuildRowMenu(K::kBank));
  ASSERT_EQ(banks.size(), 4u);
  EXPECT_EQ(banks[0].text, "Bank: ---");
  EXPECT_EQ(banks[1].text, "0-GM");
  EXPECT_EQ(banks[1].id, 32903u);
  EXPECT_TRUE(banks[1].checked);
  EXPECT_EQ(banks[2].text, "5-Flächen");
  EXPECT_EQ(banks[2].id, 32908u);

  // Ten rows a column: "keiner" and patches 0-8 fill the first, patch 9 starts the second.
  S::SetMenuRowsForTesting(10);
  std::vector<Item> patches = Items(s->BuildRowMenu(K::kPatchRow));
  ASSERT_EQ(patches.size(), 129u);
  EXPECT_EQ(patches[0].text, "keiner");
  EXPECT_EQ(patches[2].text, "Orgel");
  EXPECT_TRUE(patches[2].checked);
  EXPECT_EQ(patches[128].id, 49414u);
  std::vector<size_t> breaks;
  for (size_t i = 0; i < patches.size(); ++i)
    if (patches[i].breaks) breaks.push_back(i);
  ASSERT_EQ(breaks.size(), 12u);
  EXPECT_EQ(breaks[0], 10u);
  EXPECT_EQ(breaks[1], 20u);

  // The input menu: none checked for an empty set, nothing for two channels; not while playing.
  std::vector<Item> inputs = Items(s->BuildRowMenu(K::kInput));
  ASSERT_EQ(inputs.size(), 18u);
  EXPECT_EQ(inputs[0].text, "keine");
  EXPECT_TRUE(inputs[0].checked);
  EXPECT_EQ(inputs[1].text, "MIDI Omni");
  EXPECT_EQ(inputs[1].id, 50825u);
  EXPECT_EQ(inputs[2].text, "MIDI-Kan. 1");
  Xs(0).ChangeInputFlags(0x5, 0);
  for (const Item& item : Items(s->BuildRowMenu(K::kInput))) EXPECT_FALSE(item.checked) << item.text;
  Xs(0).ChangeInputFlags(0x4, 0x1);
  EXPECT_TRUE(Items(s->BuildRowMenu(K::kInput))[4].checked);
  view->playing = TRUE;
  EXPECT_EQ(s->BuildRowMenu(K::kInput), nullptr);
  view->playing = FALSE;
  view->recording = TRUE;
  EXPECT_EQ(s->BuildRowMenu(K::kInput), nullptr);
  HMENU other = s->BuildRowMenu(K::kMidiChannel);
  EXPECT_NE(other, nullptr) << "the other menus stay";
  ::DestroyMenu(other);
}

TEST_F(MidiStripTest, TheArrowStepsStopAtTheEnds) {
  S* s = Strip(0);
  struct Case {
    K::EStripControlIds row;
    int from;
    bool down;
    int to;
  } const cases[] = {
      {K::kMidiChannel, 0, false, -1}, {K::kMidiChannel, -1, false, -1}, {K::kMidiChannel, 15, true, 15},
      {K::kMidiChannel, 3, true, 4},   {K::kPatchRow, 0, false, -1},     {K::kPatchRow, 127, true, 127},
      {K::kPatchRow, -1, true, 0},     {K::kOutputPort, 0, false, 0},    {K::kOutputPort, 2, true, 2},
      {K::kOutputPort, 0, true, 1},    {K::kBank, 0, false, 0},          {K::kBank, 0, true, 5},
      {K::kBank, 9, true, 9},          {K::kBank, 5, false, 0},          {K::kBank, -1, true, -1},
  };
  for (const Case& c : cases) {
    Track(0).SetPort(0);
    switch (c.row) {
      case K::kMidiChannel: Xs(0).SetChannel(c.from); break;
      case K::kPatchRow: Xs(0).SetPatch(c.from); break;
      case K::kOutputPort: Track(0).SetPort(c.from); break;
      default: Xs(0).SetBank(c.from); break;
    }
    Xs(0).SetChannel(c.row == K::kMidiChannel ? c.from : 0);
    if (c.down) s->StepNext(c.row);
    else s->StepPrevious(c.row);
    const int now = c.row == K::kMidiChannel ? Xs(0).GetChannel()
                    : c.row == K::kPatchRow  ? Xs(0).GetPatch()
                    : c.row == K::kOutputPort ? Track(0).GetPort()
                                               : Xs(0).GetBank();
    EXPECT_EQ(now, c.to) << c.row << " from " << c.from << (c.down ? " down" : " up");
  }

  // Input steps; several channels go to the lowest alone.
  struct InputCase {
    DWORD from;
    bool down;
    DWORD to;
  } const inputs[] = {{0x1, false, S::kOmniFlag}, {S::kOmniFlag, true, 0x1}, {0, true, S::kOmniFlag}, {0, false, 0},
                      {S::kOmniFlag, false, 0}, {0x4, false, 0x2},           {0x4, true, 0x8},        {0x8000, true, 0x8000},
                      {0x5, true, 0x5},         {0x5, false, 0x1},           {0x6, false, 0x2}};
  for (const InputCase& c : inputs) {
    Xs(0).ChangeInputFlags(c.from, ~c.from);
    hints.hints.clear();
    if (c.down) s->StepNext(K::kInput);
    else s->StepPrevious(K::kInput);
    EXPECT_EQ(Xs(0).GetInputFlags(), c.to) << std::hex << c.from << (c.down ? " down" : " up");
    // Up on no input does nothing at all; every other step announces itself.
    EXPECT_EQ(hints.hints.empty(), !c.down && c.from == 0) << std::hex << c.from;
  }
}

TEST_F(MidiStripTest, EveryChangeIsOneUndoStepThatPutsTrackRowsAndHintsBack) {
  S* s = Strip(0);
  CUndoHistory& history = doc.GetUndoHistory();
  struct Case {
    UINT command;
    std::vector<int> hints;
    K::EStripControlIds row;
    const char* before;
    const char* after;
  } const cases[] = {
      {32886 + 2, {9, 7}, K::kMidiChannel, "Kanal: 1", "Kanal: 3"},
      {32903 + 5, {9, 8}, K::kBank, "0-GM", "5-Flächen"},
      {49287 + 2, {9}, K::kPatchRow, "Orgel", "Harfe"},
      {32868 + 1, {7}, K::kOutputPort, "1-Synth", "2-Out B"},
      {50826 + 3, {6}, K::kInput, "keine", "MIDI-Kan.4"},
  };
  for (const Case& c : cases) {
    const int steps = history.GetPosition();
    const std::string before = Text(0, c.row);
    ASSERT_EQ(before, c.before) << c.command;
    hints.hints.clear();
    doc.SetModifiedFlag(FALSE);
    ASSERT_TRUE(s->RunRowCommand(c.command));
    EXPECT_EQ(hints.hints, c.hints) << c.command;
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(Text(0, c.row), c.after) << c.command;
    ASSERT_EQ(history.GetPosition(), steps + 1) << c.command;
    hints.hints.clear();
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Text(0, c.row), c.before) << c.command;
    EXPECT_EQ(hints.hints, c.hints) << "undo sends the same hints";
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Text(0, c.row), c.after) << c.command;
    ASSERT_TRUE(history.Undo());
  }
  EXPECT_EQ(Xs(0).GetChannel(), 0);
  EXPECT_EQ(Xs(0).GetBank(), 0);
  EXPECT_EQ(Xs(0).GetPatch(), 1);
  EXPECT_EQ(Track(0).GetPort(), 0);
  EXPECT_EQ(Xs(0).GetInputFlags(), 0u);

  // Choosing the current value, an arrow that stops at its end and ids outside the ranges add
  // no step.
  const int steps = history.GetPosition();
  EXPECT_TRUE(s->RunRowCommand(32886));
  Xs(0).SetPatch(127);
  s->StepNext(K::kPatchRow);
  EXPECT_TRUE(s->RunRowCommand(49800));
  EXPECT_TRUE(s->RunRowCommand(51849));  // channel index 1023
  EXPECT_FALSE(s->RunRowCommand(32867));
  EXPECT_EQ(history.GetPosition(), steps);
  EXPECT_EQ(Xs(0).GetInputFlags(), 0u);

  // A bank change keeps the patch number and names it in the new bank.
  Xs(0).SetPatch(1);
  ASSERT_TRUE(s->RunRowCommand(32903 + 5));
  EXPECT_EQ(Text(0, K::kPatchRow), "Glas");
}

// The document's automation reads the channel and patch rows as positions after "keiner" and
// chooses like the menus, one undo step each; a position outside the row is refused.
TEST_F(MidiStripTest, TheChannelAndPatchRowsAnswerTheDocumentsAutomation) {
  S* s = Strip(0);
  CUndoHistory& history = doc.GetUndoHistory();
  kv::docauto::IConsoleSelector* channel = s->GetSelector(K::kMidiChannel);
  kv::docauto::IConsoleSelector* patch = s->GetSelector(K::kPatchRow);
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(s->GetSelector(K::kVolume), nullptr);
  EXPECT_EQ(channel->GetCount(), 17);
  EXPECT_EQ(patch->GetCount(), 129);
  EXPECT_EQ(channel->GetCurSel(), 1) << "channel 1";
  EXPECT_EQ(patch->GetCurSel(), 2);
  EXPECT_EQ(channel->GetItemText(0), "keiner");
  EXPECT_EQ(channel->GetItemText(3), "3");
  const int steps = history.GetPosition();
  ASSERT_TRUE(channel->SetCurSel(3));
  EXPECT_EQ(Xs(0).GetChannel(), 2);
  EXPECT_EQ(Text(0, K::kMidiChannel), "Kanal: 3");
  EXPECT_EQ(history.GetPosition(), steps + 1);
  EXPECT_FALSE(channel->SetCurSel(17));
  EXPECT_FALSE(patch->SetCurSel(-1));
  EXPECT_EQ(history.GetPosition(), steps + 1);
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(channel->GetCurSel(), 1);
}

TEST_F(MidiStripTest, TheInputKindNoneDisarmsATrackLeftWithoutInput) {
  S* s = Strip(0);
  s->SetInput(S::kChannelInput, 2);
  Xs(0).SetArm(1);
  ASSERT_EQ(Xs(0).GetArm(), 1);
  s->SetInput(S::kNoInput, -1);
  EXPECT_EQ(Xs(0).GetArm(), 0);
  EXPECT_EQ(Text(0, K::kInput), "keine");
}

TEST_F(MidiStripTest, TheBrowsersChoiceSetsBankThenPatchAndCancelChangesNothing) {
  S* s = Strip(0);
  CUndoHistory& history = doc.GetUndoHistory();
  const int steps = history.GetPosition();
  S::InstallPatchBrowser(&Cancel);
  g_browsed = 0;
  const RECT bank = s->FindRecord(K::kBank)->rect;
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(bank.left + 2, bank.top + 2));
  EXPECT_EQ(g_browsed, 1);
  EXPECT_EQ(history.GetPosition(), steps);
  S::InstallPatchBrowser(&ChooseBank5Patch2);
  const RECT patch = s->FindRecord(K::kPatchRow)->rect;
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(patch.left + 2, patch.top + 2));
  EXPECT_EQ(g_browsed, 2);
  EXPECT_EQ(Xs(0).GetBank(), 5);
  EXPECT_EQ(Xs(0).GetPatch(), 2);
  EXPECT_EQ(Text(0, K::kPatchRow), "Chor");
  EXPECT_EQ(history.GetPosition(), steps + 2);
  // A right click elsewhere is the strip's own menu, not the browser.
  const RECT channel = s->FindRecord(K::kMidiChannel)->rect;
  S::InstallPatchBrowser(&Cancel);
  s->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(channel.left + 2, channel.top + 2));
  EXPECT_EQ(g_browsed, 2);
}

TEST_F(MidiStripTest, TheControlsCarryTheirNamesControllersAndTheTracksChannel) {
  S* s = Strip(0);
  EXPECT_STREQ(s->GetModuleName().GetString(), "Konsole-Spurmodul 0");
  EXPECT_STREQ(Strip(1)->GetModuleName().GetString(), "Konsole-Spurmodul 1");
  struct Case {
    CKorvConsoleControl* control;
    const char* name;
    int controller;
  } const cases[] = {{&s->Volume(), "Spur 1 Lautstärke", 7}, {&s->Pan(), "Spur 1 Pan", 10},
                     {&s->Chorus(), "Spur 1 MIDI-Chorus", 93}, {&s->Reverb(), "Spur 1 MIDI-Hall", 91},
                     {&s->Mute(), "Spur 1 Stumm", -1},        {&s->Solo(), "Spur 1 Solo", -1},
                     {&s->Arm(), "Spur 1 Bereit", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Name(*c.control), c.name);
    EXPECT_EQ(c.control->m_controller.m_value, c.controller) << c.name;
    EXPECT_EQ(c.control->m_channel.m_value, 0) << c.name;
  }
  // Track 2 has no channel: channel 0; a chosen channel reaches every control.
  EXPECT_EQ(Strip(1)->Volume().m_channel.m_value, 0);
  ASSERT_TRUE(s->RunRowCommand(32886 + 4));
  for (const Case& c : cases) EXPECT_EQ(c.control->m_channel.m_value, 4) << c.name;
  EXPECT_EQ(s->GetControl(K::kChorus), &s->Chorus());
  EXPECT_EQ(s->GetControl(K::kReverb), &s->Reverb());
}

TEST_F(MidiStripTest, ButtonsSpanTheStripAndThePanIsCentred) {
  S* s = Strip(0);
  RECT client{};
  s->GetClientRect(&client);
  ASSERT_EQ(client.right, 60);
  const std::pair<K::EStripControlIds, std::pair<int, int>> spans[] = {
      {K::kMute, {1, 21}}, {K::kSolo, {21, 39}}, {K::kRecordArm, {39, 59}}};
  for (const auto& [id, span] : spans) {
    const RECT r = s->FindRecord(id)->rect;
    EXPECT_EQ(r.left, span.first) << id;
    EXPECT_EQ(r.right, span.second) << id;
    EXPECT_EQ(r.bottom - r.top, 22) << id;
  }
  RECT pan{};
  s->Pan().GetWindowRect(&pan);
  s->ScreenToClient(&pan);
  EXPECT_EQ(pan.left, 3);
  // The input row sits at the bottom, one free row above it.
  const RECT input = s->FindRecord(K::kInput)->rect;
  EXPECT_EQ(input.bottom, client.bottom - 2);
}

TEST_F(MidiStripTest, HintTenMovesTheFadersOnlyWhileTheTransportStands) {
  S* s = Strip(0);
  s->Volume().SetValue(3.0f, 0);
  view->playing = TRUE;
  s->OnUpdate(nullptr, 10, 0);
  EXPECT_EQ(s->Volume().GetValue(), 3.0f);
  view->playing = FALSE;
  s->OnUpdate(nullptr, 10, 0);
  EXPECT_NE(s->Volume().GetValue(), 3.0f);
}

TEST_F(MidiStripTest, TabWalksTheStripAndLeavesItAtBothEnds) {
  S* s = Strip(0);
  // Records are selected, windows take the focus.
  s->FocusStrip(TRUE);
  EXPECT_EQ(s->GetSelectedRecord(), K::kTitle);
  K::EStripControlIds at = K::kTitle;
  const K::EStripControlIds order[] = {K::kTitle,  K::kEffectsBin, K::kOutputPort, K::kMidiChannel, K::kBank,
                                       K::kPatchRow, K::kChorus,   K::kReverb,     K::kMute,        K::kSolo,
                                       K::kRecordArm, K::kPan,     K::kVolume,     K::kInput};
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_TRUE(s->FocusNext(at)) << at;
    const K::EStripControlIds now = s->GetSelectedRecord();
    if (now != 0) {
      EXPECT_EQ(now, order[i]) << "after " << at;
    } else {
      EXPECT_EQ(::GetFocus(), dynamic_cast<CWnd*>(order[i] == K::kEffectsBin ? static_cast<CWnd*>(s->GetPatchPoint())
                                                                           : dynamic_cast<CWnd*>(s->GetControl(order[i])))
                                  ->m_hWnd)
          << "after " << at;
    }
    at = order[i];
  }
  // From the input row to the next strip's name row; back from its name row to this input row.
  EXPECT_FALSE(s->FocusNext(K::kInput));
  EXPECT_EQ(Strip(1)->GetSelectedRecord(), K::kTitle);
  EXPECT_FALSE(Strip(1)->FocusPrevious(K::kTitle));
  EXPECT_EQ(s->GetSelectedRecord(), K::kInput);
}

TEST_F(MidiStripTest, EnterOnTheMuteOfAnArchivedTrackDoesNothing) {
  S* s = Strip(0);
  Xs(0).SetArchive(1);
  s->FocusStrip(TRUE);
  s->FocusNext(K::kPatchRow);
  s->FocusNext(K::kChorus);
  s->FocusNext(K::kReverb);
  ASSERT_EQ(s->GetSelectedRecord(), K::kMute);
  s->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Xs(0).GetMuteFlags() & CXStrip::kMuteUser, 0);
  Xs(0).SetArchive(0);
  s->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_NE(Xs(0).GetMuteFlags() & CXStrip::kMuteUser, 0);
}

// A click flips the button and selects it, so Enter flips it back; on an archived track's mute a
// click changes and selects nothing.
TEST_F(MidiStripTest, AClickedButtonFlipsAndBecomesTheSelectedRecord) {
  S* s = Strip(0);
  const auto click = [&](K::EStripControlIds id) {
    const RECT r = s->FindRecord(id)->rect;
    s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    s->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  };
  struct Case {
    K::EStripControlIds id;
    std::function<bool()> on;
  } const cases[] = {
      {K::kMute, [&] { return (Xs(0).GetMuteFlags() & CXStrip::kMuteUser) != 0; }},
      {K::kSolo, [&] { return Xs(0).GetSolo() != 0; }},
      {K::kRecordArm, [&] { return Xs(0).GetArm() != 0; }},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.on()) << c.id;
    click(c.id);
    EXPECT_TRUE(c.on()) << c.id;
    EXPECT_EQ(s->GetSelectedRecord(), c.id);
    s->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(c.on()) << c.id << ": Enter on the selected button";
  }
  s->FocusStrip(TRUE);
  Xs(0).SetArchive(1);
  click(K::kMute);
  EXPECT_EQ(Xs(0).GetMuteFlags() & CXStrip::kMuteUser, 0);
  EXPECT_EQ(s->GetSelectedRecord(), K::kTitle) << "the selection stays";
  Xs(0).SetArchive(0);
}

// A press in the fader band beside the volume fader makes the strip's track the current one;
// one below the band, on no record, changes nothing.
TEST_F(MidiStripTest, APressInTheFaderBandMakesTheTrackCurrent) {
  S* s = Strip(1);
  RECT fader{};
  s->Volume().GetWindowRect(&fader);
  POINT top{fader.left, fader.top};
  ::ScreenToClient(s->m_hWnd, &top);
  RECT client{};
  s->GetClientRect(&client);
  const int x = client.right - 6;  // right of the fader window, inside the band
  ASSERT_GT(x, top.x + 33);
  const int before = doc.GetCurrentTrack();
  ASSERT_NE(before, 1);
  const POINT below{x, top.y + 191 + 1};
  ASSERT_EQ(s->RecordAt(below), 0) << "the test's point below the band lies on no record";
  s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(below.x, below.y));
  EXPECT_EQ(doc.GetCurrentTrack(), before);
  s->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, top.y + 50));
  EXPECT_EQ(doc.GetCurrentTrack(), 1);
}

TEST_F(MidiStripTest, TheFadersHoldTheApplicationsPalette) {
  const HPALETTE palette = static_cast<HPALETTE>(g_palette.GetSafeHandle());
  ASSERT_NE(palette, nullptr);
  S* s = Strip(0);
  for (HPALETTE held : {s->Chorus().m_hPalette, s->Reverb().m_hPalette, s->Pan().m_hPalette, s->Volume().m_hPalette})
    EXPECT_EQ(held, palette);
}

TEST_F(MidiStripTest, ALongToolTipIsCut) {
  S* s = Strip(0);
  s->Pan().SetName(CString(std::string(100, 'x').c_str()));
  CString tip;
  ASSERT_TRUE(s->GetToolText(K::kPan, tip));
  EXPECT_EQ(tip.GetLength(), 79);
}

TEST_F(MidiStripTest, TheBinsRequestOpensItsSelectedEffectAsATrackInsert) {
  CPatchPointCtrl* bin = Strip(1)->GetPatchPoint();
  ASSERT_NE(bin, nullptr);
  bin->SetEffectChain(&paged, 1, TRUE);
  consoletest::ExpectEnterOpensTheSelectedEffectAs(*bin, paged, kInsertTrack);
}

}  // namespace

namespace {

using striptest::TipProbe;

TEST_F(MidiStripTest, TheTipWindowShowsTheTextOfTheRecordOrControlUnderThePointer) {
  S* s = Strip(0);
  s->Pan().SetValue(32.0f, 2);
  s->Volume().SetValue(100.4f, 2);
  TipProbe tips;
  struct Case {
    const char* what;
    POINT at;
    std::string text;
  } const cases[] = {
      {"title", TipProbe::RecordCentre(s, K::kTitle), "Track 1"},
      {"port row", TipProbe::RecordCentre(s, K::kOutputPort), "Ausgang: 1-Synth"},
      {"patch row", TipProbe::RecordCentre(s, K::kPatchRow), "Patch: Orgel"},
      {"mute button", TipProbe::RecordCentre(s, K::kMute), "Stumm"},
      {"arm button", TipProbe::RecordCentre(s, K::kRecordArm), "Aufnahmebereit"},
      {"pan window", TipProbe::WindowCentre(s, s->Pan()), "Spur 1 Pan = 50% L"},
      {"volume window", TipProbe::WindowCentre(s, s->Volume()), "Spur 1 Lautstärke = 101"},
  };
  for (const Case& c : cases) EXPECT_EQ(tips.At(s, c.at), c.text) << c.what;

  // Where no record or control lies, no tip.
  RECT client{};
  s->GetClientRect(&client);
  const POINT bare{client.right - 2, client.bottom - 2};
  ASSERT_EQ(s->RecordAt(bare), 0);
  ASSERT_EQ(::ChildWindowFromPoint(s->m_hWnd, bare), s->m_hWnd);
  EXPECT_EQ(tips.At(s, bare), "");

  // The title's tip follows a rename; a long text is cut to the tip's 79 characters.
  s->SetName("Tiefbass");
  EXPECT_EQ(tips.At(s, TipProbe::RecordCentre(s, K::kTitle)), "Tiefbass");
  s->SetName(CString(std::string(100, 'x').c_str()));
  EXPECT_EQ(tips.At(s, TipProbe::RecordCentre(s, K::kPatchRow)), "Patch: Orgel");
  EXPECT_EQ(tips.At(s, TipProbe::RecordCentre(s, K::kTitle)).size(), 79u);

  // A record that a layout moved has its tool where it is now.
  K::ControlInfo* bank = s->FindRecord(K::kBank);
  ASSERT_NE(bank, nullptr);
  const POINT before = TipProbe::Centre(bank->rect);
  ::OffsetRect(&bank->rect, 0, 300 - bank->rect.top);
  ASSERT_EQ(s->RecordAt(before), 0);
  EXPECT_EQ(tips.At(s, TipProbe::Centre(bank->rect)), "Bank: 0-GM");
}

TEST_F(MidiStripTest, AStripsTipGoesWhenThePointerComesOverTheNextStrip) {
  TipProbe tips;
  ASSERT_EQ(tips.At(Strip(0), TipProbe::RecordCentre(Strip(0), K::kTitle)), "Track 1");
  kv::ui::testing::MoveMouse(Strip(1)->m_hWnd, 30, 60);
  striptest::RunMessageLoop();
  EXPECT_EQ(TipProbe::Showing(Strip(0)), "");
  EXPECT_EQ(tips.At(Strip(1), TipProbe::RecordCentre(Strip(1), K::kTitle)), "Track 2");
  // Back on the first strip's title, its tip shows again.
  EXPECT_EQ(tips.At(Strip(0), TipProbe::RecordCentre(Strip(0), K::kTitle)), "Track 1");
  EXPECT_EQ(TipProbe::Showing(Strip(1)), "");
}

}  // namespace
