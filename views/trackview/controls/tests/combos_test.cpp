// The drop-down fields of the strips on a site whose context is a track of the test project: the
// routing fields (record input, output bus, MIDI inputs and port, a main bus's hardware output)
// and the channel, bank and patch fields over an instrument of the test's own; their menus, keys,
// texts, the greying while recording, and the undo steps of their changes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/shell/transportflags.h"
#include "app/undo/undohistory.h"
#include "audio/base/audchannels.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "core/audiobus.h"
#include "core/seqhost.h"
#include "platform/ui/menu.h"
#include "platform/ui/recorder.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "testing/tempdir.h"
#include "views/trackview/controls/tvcombocontrol.h"
#include "views/trackview/controls/tvmidicombos.h"
#include "views/trackview/strips/tvauxstrip.h"
#include "audio/mix/fxbus.h"
#include "control_fixture.h"

namespace controltest {
namespace {

// One menu entry as built: text, id and state.
struct Entry {
  std::string text;
  UINT id;
  bool checked, grayed, columnBreak;
};

std::vector<Entry> Entries(CMenu* menu) {
  std::vector<Entry> out;
  for (UINT i = 0; i < menu->GetMenuItemCount(); ++i) {
    CString text;
    menu->GetMenuString(i, text, MF_BYPOSITION);
    const UINT state = menu->GetMenuState(i, MF_BYPOSITION);
    out.push_back(Entry{text.GetString(), menu->GetMenuItemID(static_cast<int>(i)), (state & MF_CHECKED) != 0,
                        (state & MF_GRAYED) != 0, (state & MF_MENUBARBREAK) != 0});
  }
  return out;
}

// A field whose popup is answered by the test: it keeps the entries and gives back `answer`.
template <class C>
class Probe : public C {
 public:
  using C::C;
  UINT TrackMenu(CMenu* menu, POINT) override {
    ++shown;
    entries = Entries(menu);
    return answer;
  }
  int shown = 0;
  UINT answer = 0;
  std::vector<Entry> entries;
};

// Two inputs and two outputs of an audio device.
class TwoChannels final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 2; }
  const char* GetInputDescription(int port) override { return port == 0 ? "In 1" : "In 2"; }
  const char* GetOutputDescription(int port) override { return port == 0 ? "Out 1" : "Out 2"; }
};

// One hardware MIDI port whose instrument is the test's.
class OnePort final : public kv::midi::detail::NoMidiTransport {
 public:
  int GetMidiOutDeviceCount() override { return 1; }
  IInstrument* GetPortChannelInstrument(int port, int) override { return port == 0 ? instrument : nullptr; }
  IInstrument* instrument = nullptr;
};

// An aux bus's effect loop: its output bus, and how often it was set.
class TestLoop final : public IFxLoop {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  int GetCaps() override { return 7; }
  IFxChain* GetFxChain() override { return nullptr; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int bus) override {
    output = bus;
    ++sets;
  }
  int GetOutput() override { return output; }
  void SetIndex(int) override {}
  int output = 0;
  int sets = 0;
};

// Two main buses; the second one's output cannot be set beyond output 1. One aux loop.
class BusAudio final : public ServerAudio {
 public:
  using ServerAudio::ServerAudio;
  IFxLoop* GetFxLoop(int index) override { return index == 0 ? &loop : nullptr; }
  TestLoop loop;
  int GetVirtualBusCount() override { return 2; }
  int GetVirtualBusHardwareDest(int bus) override { return bus == 0 || bus == 1 ? outputs[bus] : -1; }
  void SetVirtualBusHardwareDest(int bus, int output) override {
    if (bus < 0 || bus > 1 || (bus == 1 && output > 1)) return;
    outputs[bus] = output;
  }
  int outputs[2] = {0, 1};
};

KVComPtr<CNameList> NewList(const char* name, std::initializer_list<std::pair<int, const char*>> names) {
  KVComPtr<CNameList> list(new CRealNameList(128, name, nullptr));
  for (const auto& [n, text] : names) list->SetName(n, text);
  return list;
}

// The strip of the tests, counting its refreshes.
class ComboSite : public TrackSite {
 public:
  using TrackSite::TrackSite;
  void UpdateControlsFromModel() override {
    ++refreshes;
    TrackSite::UpdateControlsFromModel();
  }
  int refreshes = 0;
};

class ComboTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    kv::SetConfigRootForTesting(config.Path());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    InitInstrumentDefinitions(TRUE);
    synth = new CInstrument("Synth");
    ASSERT_TRUE(AddInstrument(*CInstrument::GetAll(), synth));
    ports.instrument = synth;
    kv::midi::SetTransportControl(&ports);
    kv::audio::SetAudChannelServices(&channels);
    auto* buses = new BusAudio(automation.Get());
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = buses;
    audio = buses;
    for (int i = 0; i < 3; ++i) CTrack::Create(seq, i, 0);
    track = seq->GetTrack(1);
    strip = std::make_unique<ComboSite>(doc.get(), track);
    CTVControl::SetFontMetricsForTesting(12, 7);
  }
  void TearDown() override {
    g_bRecording = FALSE;
    kv::midi::g_virtualMainCount.store(-1);
    kv::trackview::InstallPatchBrowser(nullptr);
    strip.reset();
    kv::audio::SetAudChannelServices(nullptr);
    kv::midi::SetTransportControl(nullptr);
    ControlTest::TearDown();
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  template <class C, class... A>
  Probe<C>* Make(A... args) {
    auto* control = new Probe<C>(strip.get(), args...);
    strip->AddControl(control);
    const POINT corner{10, 20};
    control->SetPosition(&corner, FALSE);
    control->SetControlSize(120, 14, FALSE);
    return control;
  }
  template <class C>
  static std::vector<Entry> Menu(Probe<C>* control) {
    control->ShowMenu();
    return control->entries;
  }
  static std::vector<UINT> Checked(const std::vector<Entry>& entries) {
    std::vector<UINT> ids;
    for (const Entry& e : entries)
      if (e.checked) ids.push_back(e.id);
    return ids;
  }
  static CString Hint(CTVControl* control) {
    CString text;
    control->GetHintText(text);
    return text;
  }
  CXStrip& Strip() { return track->GetStrip(); }
  CUndoHistory& History() { return doc->GetUndoHistory(); }

  kvtest::TempDir config;
  TwoChannels channels;
  OnePort ports;
  BusAudio* audio = nullptr;
  CInstrument* synth = nullptr;
  CTrack* track = nullptr;
  std::unique_ptr<ComboSite> strip;
};

TEST(InputMask, IndexesAndMasks) {
  const std::pair<DWORD, int> toIndex[] = {{0, 0},       {0x80000000u, 1}, {0x4, 4},   {0x10000, -1},
                                           {0x80000004u, 1}, {0x8000, 17},   {0x6, 3}};
  for (const auto& [mask, index] : toIndex) EXPECT_EQ(InputMaskToIndex(mask), index) << std::hex << mask;
  const std::pair<int, DWORD> toMask[] = {{0, 0}, {1, 0x80000000u}, {2, 0x1}, {4, 0x4}, {17, 0x8000}};
  for (const auto& [index, mask] : toMask) EXPECT_EQ(IndexToInputMask(index), mask) << index;
}

// Box (10, 20)-(130, 34), average character 7, arrow 9 x 9.
TEST_F(ComboTest, LayoutDrawingAndWhereAClickOpensTheMenu) {
  auto* port = Make<CTVAudioPortCtrl>();
  EXPECT_EQ(CTVComboControl::GetArrowSize().cx, 9);
  EXPECT_EQ(port->GetLabelRect().left, 11);
  EXPECT_EQ(port->GetLabelRect().right, 51);
  const RECT& value = port->GetValueRect();
  EXPECT_EQ((std::vector<LONG>{value.left, value.top, value.right, value.bottom}), (std::vector<LONG>{53, 21, 121, 33}));
  const RECT& arrow = port->GetArrowRect();
  EXPECT_EQ((std::vector<LONG>{arrow.left, arrow.top, arrow.right, arrow.bottom}), (std::vector<LONG>{121, 23, 130, 32}));

  kv::ui::CRecordingDC dc(200, 60);
  port->Draw(&dc);
  const auto lines = dc.Recorder().Lines({"Draw3dRect", "SetTextColor", "DrawText"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Draw3dRect(51,20,130,34,#ADAEB3,#ADAEB3)");
  EXPECT_EQ(lines[2], "DrawText(\"Out\",11,20,51,34,38)");
  EXPECT_EQ(lines[4].rfind("DrawText(\"\",53,21,121,33,36)", 0), 0u) << lines[4];

  // The arrow band is 130 - 9 - 2 = 119 and right of it.
  for (int x : {20, 60, 118}) {
    const POINT p{x, 25};
    port->OnLButtonDown(0, &p);
    port->OnLButtonUp(0, &p);
  }
  EXPECT_EQ(port->shown, 0) << "left of the arrow band";
  const POINT band{119, 25};
  port->OnLButtonDown(0, &band);
  EXPECT_EQ(port->shown, 1);
  EXPECT_FALSE(port->IsTracking()) << "tracking ends with the menu";
  port->OnLButtonDblClk(0, &band);
  port->OnKeyDown(VK_RETURN, 1, 0);
  port->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(port->shown, 4);
  EXPECT_EQ(port->OnKeyDown('A', 1, 0), 0);
  EXPECT_EQ(port->BeginTouch(), S_OK);
}

TEST_F(ComboTest, AudioInputMenuKeysHintsAndUndo) {
  Strip().SetInput(-1);
  auto* source = Make<CTVAudioSourceCtrl>();
  EXPECT_STREQ(source->GetValueText(), "keine");
  auto menu = Menu(source);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].text, "keine");
  EXPECT_EQ(menu[2].text, "In 2");
  EXPECT_EQ(menu[2].id, 3u);
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{1}));

  source->OnKeyDown(VK_OEM_MINUS, 1, 0);
  EXPECT_EQ(Strip().GetInput(), -1) << "minus keeps none";
  EXPECT_FALSE(History().CanUndo());
  source->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetInput(), 0);
  EXPECT_EQ(strip->hints.back(), std::make_pair(6, 1)) << "hint 6 with the track";
  EXPECT_STREQ(Hint(source), "Eingang: In 1");
  source->answer = 3;
  source->ShowMenu();
  EXPECT_EQ(Strip().GetInput(), 1);
  source->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetInput(), 1) << "the last input";
  source->answer = 1;
  source->ShowMenu();
  EXPECT_EQ(Strip().GetInput(), -1);

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetInput(), 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetInput(), 0);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetInput(), -1);
  EXPECT_FALSE(History().CanUndo());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Strip().GetInput(), -1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetInput(), 1);
}

TEST_F(ComboTest, WhileRecordingRoutingMenusAreGreyedAndTheirSettersChangeNothing) {
  kv::midi::g_virtualMainCount.store(2);
  track->SetPort(-1);
  Strip().SetInput(0);
  auto* source = Make<CTVAudioSourceCtrl>();
  auto* out = Make<CTVAudioPortCtrl>();
  auto* main = Make<CTVMainAudioPortCtrl>(0);
  auto* midiIn = Make<CTVMidiSourceCtrl>();
  auto* midiOut = Make<CTVMidiPortCtrl>();
  auto* channel = Make<CTVChannelControl>();
  auto* patch = Make<CTVPatchControl>();
  g_bRecording = TRUE;
  auto allGreyed = [](const std::vector<Entry>& entries) {
    for (const Entry& e : entries)
      if (!e.grayed) return false;
    return !entries.empty();
  };
  EXPECT_TRUE(allGreyed(Menu(source)));
  EXPECT_TRUE(allGreyed(Menu(out)));
  EXPECT_TRUE(allGreyed(Menu(main)));
  EXPECT_TRUE(allGreyed(Menu(midiIn)));
  for (const Entry& e : Menu(channel)) EXPECT_FALSE(e.grayed) << e.text;
  for (const Entry& e : Menu(patch)) EXPECT_FALSE(e.grayed) << e.text;

  source->SelectInput(1);
  out->SelectPort(-2);
  main->SelectOutput(1);
  midiIn->SelectInputMask(0x4);
  EXPECT_EQ(Strip().GetInput(), 0);
  EXPECT_EQ(track->GetPort(), -1);
  EXPECT_EQ(audio->outputs[0], 0);
  EXPECT_EQ(Strip().GetInputFlags(), 0u);
  EXPECT_FALSE(History().CanUndo());

  channel->ApplyValue(3);
  patch->ApplyValue(4);
  EXPECT_EQ(Strip().GetChannel(), 3);
  EXPECT_EQ(Strip().GetPatch(), 4);
  midiOut->SelectPort(0);
  EXPECT_EQ(track->GetPort(), 0) << "the MIDI port is no routing menu of the recording";
}

TEST_F(ComboTest, AudioOutputBuses) {
  track->SetPort(-1);
  auto* out = Make<CTVAudioPortCtrl>();
  EXPECT_TRUE(Menu(out).empty()) << "no buses offered as ports";
  kv::midi::g_virtualMainCount.store(3);
  track->SetPort(-2);
  auto menu = Menu(out);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[2].id, 3u);
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{2}));
  out->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(track->GetPort(), -3);
  out->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(track->GetPort(), -3) << "the last bus";
  out->answer = 1;
  out->ShowMenu();
  EXPECT_EQ(track->GetPort(), -1);
  out->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(track->GetPort(), -1);
  EXPECT_EQ(strip->hints.back(), std::make_pair(7, 1));
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(track->GetPort(), -3);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(track->GetPort(), -2);
  EXPECT_FALSE(History().CanUndo());
}

TEST_F(ComboTest, MainBusHardwareOutput) {
  auto* main = Make<CTVMainAudioPortCtrl>(0);
  EXPECT_STREQ(main->GetValueText(), "Out 1");
  main->answer = 1;
  auto menu = Menu(main);
  EXPECT_EQ(audio->outputs[0], -1) << "\"keine\" is no hardware output";
  EXPECT_EQ(menu[0].text, "keine");
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{}));  // outputs counted by the device: none here
  EXPECT_STREQ(main->GetValueText(), "keine");
  EXPECT_EQ(strip->hints.back(), std::make_pair(7, -1));
  main->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(audio->outputs[0], -1);

  auto* second = Make<CTVMainAudioPortCtrl>(1);
  const std::size_t hints = strip->hints.size();
  second->SelectOutput(3);
  EXPECT_EQ(audio->outputs[1], 1);
  EXPECT_EQ(strip->hints.size(), hints) << "a refused output sends nothing";

  auto* missing = Make<CTVMainAudioPortCtrl>(5);
  EXPECT_STREQ(missing->GetValueText(), "");
  EXPECT_TRUE(Checked(Menu(missing)).empty());
  missing->OnKeyDown(VK_SUBTRACT, 1, 0);
  missing->OnKeyDown(VK_ADD, 1, 0);

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(audio->outputs[0], 0);
  EXPECT_FALSE(History().CanUndo()) << "the refused output filed nothing";
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(audio->outputs[0], -1);
}

TEST_F(ComboTest, AuxBusOutputOnlyOnAnAuxStrip) {
  kv::midi::g_virtualMainCount.store(3);
  auto* elsewhere = Make<CTVAuxPortCtrl>(0);
  EXPECT_STREQ(elsewhere->GetValueText(), "");
  EXPECT_TRUE(Menu(elsewhere).empty()) << "not an aux strip";
  elsewhere->ApplyValue(2);
  EXPECT_EQ(audio->loop.output, 0);

  CTVAuxStrip aux(0, nullptr, doc.get());
  auto* port = new Probe<CTVAuxPortCtrl>(&aux, 0);
  aux.AddControl(port);
  const POINT corner{10, 20};
  port->SetPosition(&corner, FALSE);
  port->SetControlSize(120, 14, FALSE);
  kv::midi::g_virtualMainCount.store(0);
  EXPECT_TRUE(Menu(port).empty()) << "no buses offered as ports";
  kv::midi::g_virtualMainCount.store(3);
  auto menu = Menu(port);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].id, 2u);
  EXPECT_EQ(menu[2].id, 4u);
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{2})) << "bus 0 is port -1";
  port->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(audio->loop.output, 1);
  port->answer = 4;
  port->ShowMenu();
  EXPECT_EQ(audio->loop.output, 2);
  port->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(audio->loop.output, 2) << "the last bus";
  const int sets = audio->loop.sets;
  port->ApplyValue(3);
  EXPECT_EQ(audio->loop.sets, sets) << "the bus it has is not set again";
  port->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(audio->loop.output, 1);
  port->OnKeyDown(VK_SUBTRACT, 1, 0);
  port->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(audio->loop.output, 0) << "minus from bus 0 stays there";
  g_bRecording = TRUE;
  port->ApplyValue(2);
  EXPECT_EQ(audio->loop.output, 1) << "no recording test";
  g_bRecording = FALSE;

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(audio->loop.output, 0);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(audio->loop.output, 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(audio->loop.output, 2);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(audio->loop.output, 1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(audio->loop.output, 0);
  EXPECT_FALSE(History().CanUndo());
  aux.DeleteAllControls();
}

TEST_F(ComboTest, MidiInputChannels) {
  auto* input = Make<CTVMidiSourceCtrl>();
  struct Case {
    DWORD mask;
    const char* text;
    std::vector<UINT> checked;
  };
  const Case cases[] = {{0, "keine", {1}},
                        {0x80000004u, "MIDI Omni", {2, 5}},
                        {0x4, "Kanal: 3", {5}},
                        {0x8001, "Kanal: 1", {3}},
                        // No channel 1..16 and no omni: no lowest channel to show.
                        {0x10000, "keine", {}}};
  for (const Case& c : cases) {
    Strip().ChangeInputFlags(c.mask, 0xFFFFFFFFu);
    EXPECT_STREQ(input->GetValueText(), c.text) << std::hex << c.mask;
    EXPECT_EQ(Checked(Menu(input)), c.checked) << std::hex << c.mask;
  }
  EXPECT_EQ(input->entries.size(), 18u);
  EXPECT_EQ(input->entries[17].text, "MIDI-Kan. 16");

  Strip().ChangeInputFlags(0, 0xFFFFFFFFu);
  strip->typed = "3";
  input->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(Strip().GetInputFlags(), 0x4u) << "the editor's 3 is channel 3";
  EXPECT_EQ(input->shown, 5) << "Enter and F2 edit, they open no menu";
  EXPECT_EQ(strip->hints.back(), std::make_pair(6, 1));
  input->OnKeyDown(VK_OEM_PLUS, 1, 0);
  EXPECT_EQ(Strip().GetInputFlags(), 0x8u);
  Strip().ChangeInputFlags(0x8000, 0xFFFFFFFFu);
  input->OnKeyDown(VK_OEM_PLUS, 1, 0);
  EXPECT_EQ(Strip().GetInputFlags(), 0x8000u) << "channel 16 is the last";
  Strip().ChangeInputFlags(0x80000000u, 0xFFFFFFFFu);
  input->OnKeyDown(VK_OEM_MINUS, 1, 0);
  EXPECT_EQ(Strip().GetInputFlags(), 0u);
  input->OnKeyDown(VK_OEM_MINUS, 1, 0);
  EXPECT_EQ(Strip().GetInputFlags(), 0u);
  input->answer = 2;
  input->ShowMenu();
  EXPECT_EQ(Strip().GetInputFlags(), 0x80000000u);
  EXPECT_STREQ(Hint(input), "Eingang: MIDI Omni");

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetInputFlags(), 0u);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetInputFlags(), 0x80000000u) << "the state before the minus key";
}

TEST_F(ComboTest, MidiPortWithoutPortsAndTheEntryTexts) {
  auto* port = Make<CTVMidiPortCtrl>();
  EXPECT_STREQ(port->GetValueText(), "Ausgang");
  EXPECT_TRUE(Menu(port).empty());
  CString hint;
  port->GetHintText(hint);
  EXPECT_STREQ(hint, "Ausgang: Ausgang");
  EXPECT_STREQ(port->GetPortEntryText(3), "4-") << "no such port: the number only";

  Strip().SetBank(2);
  Strip().SetPatch(5);
  port->SelectPort(3);
  EXPECT_EQ(track->GetPort(), 3);
  EXPECT_EQ(Strip().GetBank(), 2);
  EXPECT_EQ(strip->hints.back(), std::make_pair(7, 1));
  EXPECT_GT(strip->refreshes, 0) << "the whole strip reads the track again";
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(track->GetPort(), 0);
}

TEST_F(ComboTest, ChannelField) {
  Strip().SetChannel(-1);
  auto* channel = Make<CTVChannelControl>();
  EXPECT_STREQ(channel->GetValueText(), "Kein");
  EXPECT_STREQ(Hint(channel), "MIDI-Kanal = Kein");
  auto menu = Menu(channel);
  ASSERT_EQ(menu.size(), 17u);
  EXPECT_EQ(menu[0].text, "Kein");
  EXPECT_EQ(menu[16].text, "Kanal: 16");
  EXPECT_EQ(menu[16].id, 17u);
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{1}));

  channel->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetChannel(), 0);
  EXPECT_STREQ(channel->GetValueText(), "1");
  EXPECT_EQ(strip->hints.back(), std::make_pair(7, 1));
  EXPECT_EQ(Checked(Menu(channel)), (std::vector<UINT>{2}));
  strip->typed = "0";
  channel->OnKeyDown(VK_RETURN, 1, 0);
  EXPECT_EQ(Strip().GetChannel(), -1) << "the editor's 0 is none";
  channel->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(Strip().GetChannel(), -1);
  strip->typed = "17";
  channel->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(Strip().GetChannel(), -1) << "beyond 16 is refused";
  channel->answer = 17;
  channel->ShowMenu();
  EXPECT_EQ(Strip().GetChannel(), 15);
  channel->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetChannel(), 15);

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetChannel(), -1);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetChannel(), 0);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetChannel(), -1);
  EXPECT_FALSE(History().CanUndo());
}

TEST_F(ComboTest, BankFieldTextsMenuAndEnds) {
  synth->SetPatchNames(0, NewList("GM", {{0, "Piano"}}));
  synth->SetPatchNames(5, NewList("very long bank list", {{0, "Pad"}}));
  Strip().SetChannel(0);
  auto* bank = Make<CTVBankControl>();
  EXPECT_STREQ(bank->GetValueText(), "Bank: ---");
  auto menu = Menu(bank);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].text, "Bank: ---");
  EXPECT_EQ(menu[1].text, "0-GM");
  EXPECT_EQ(menu[1].id, 2u);
  EXPECT_EQ(menu[2].text, "5-very long bank list");
  EXPECT_EQ(menu[2].id, 7u);
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{1}));

  bank->OnKeyDown(VK_SUBTRACT, 1, 0);
  EXPECT_EQ(Strip().GetBank(), -1);
  bank->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetBank(), 0);
  EXPECT_STREQ(bank->GetValueText(), "0-GM");
  EXPECT_EQ(strip->hints.back(), std::make_pair(8, 1));
  // The field holds (121 - 53) / 7 = 9 characters: "5-very long bank list" is too long.
  bank->answer = 7;
  bank->ShowMenu();
  EXPECT_EQ(Strip().GetBank(), 5);
  EXPECT_STREQ(bank->GetValueText(), "VeryLongBankList");
  EXPECT_STREQ(Hint(bank), "Bank: 5-very long bank list");
  strip->typed = "16383";
  bank->OnKeyDown(VK_F2, 1, 0);
  EXPECT_EQ(Strip().GetBank(), 16383);
  bank->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetBank(), 16383);

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetBank(), 5);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetBank(), 0);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetBank(), -1);
  EXPECT_FALSE(History().CanUndo());

  ports.instrument = nullptr;
  EXPECT_EQ(Menu(bank).size(), 1u) << "no instrument, no banks";
}

TEST_F(ComboTest, PatchFieldNamesColumnsAndBrowser) {
  synth->SetPatchNames(0, NewList("GM", {{0, "Piano"}, {4, "E-Piano"}}));
  Strip().SetChannel(0);
  Strip().SetBank(0);
  auto* patch = Make<CTVPatchControl>();
  EXPECT_STREQ(patch->GetValueText(), "keiner");
  patch->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_STREQ(patch->GetValueText(), "Piano");
  EXPECT_STREQ(Hint(patch), "Patch: Piano");
  EXPECT_EQ(strip->hints.back(), std::make_pair(9, 1));
  patch->answer = 6;
  auto menu = Menu(patch);
  EXPECT_EQ(Strip().GetPatch(), 4);
  ASSERT_EQ(menu.size(), 129u);
  EXPECT_EQ(menu[0].text, "keiner");
  EXPECT_EQ(menu[5].text, "E-Piano");
  EXPECT_EQ(Checked(menu), (std::vector<UINT>{2}));

  const int rows = ::GetSystemMetrics(SM_CYSCREEN) / ::GetSystemMetrics(SM_CYMENU);
  ASSERT_GT(rows, 0);
  ASSERT_LT(rows, 128) << "the test needs a break";
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const bool expected = i > 1 && (i - 1) % static_cast<std::size_t>(rows) == 0;
    EXPECT_EQ(menu[i].columnBreak, expected) << i;
  }
  CAppRegKey("", TRUE).SetDword("MultiCol Menus", 0);
  for (const Entry& e : Menu(patch)) EXPECT_FALSE(e.columnBreak) << e.text;
  EXPECT_EQ(patch->entries.size(), 129u);

  strip->typed = "128";
  patch->OnKeyDown(VK_RETURN, 1, 0);
  EXPECT_EQ(Strip().GetPatch(), 4);
  Strip().SetPatch(127);
  patch->OnKeyDown(VK_ADD, 1, 0);
  EXPECT_EQ(Strip().GetPatch(), 127);

  static int browsed = 0;
  kv::trackview::InstallPatchBrowser([](IInstrument*, CTrack*, CWnd*, int* bank, int* chosen) -> BOOL {
    ++browsed;
    *bank = 0;
    *chosen = 9;
    return TRUE;
  });
  const POINT p{20, 25};
  patch->OnRButtonUp(0, &p);
  EXPECT_EQ(Strip().GetPatch(), 9);
  auto* bank = Make<CTVBankControl>();
  Strip().SetPatch(2);
  const std::size_t hints = strip->hints.size();
  bank->OnRButtonUp(0, &p);
  EXPECT_EQ(Strip().GetPatch(), 9);
  EXPECT_EQ(strip->hints.size(), hints) << "from the bank field without a hint";
  EXPECT_EQ(browsed, 2);
  kv::trackview::InstallPatchBrowser([](IInstrument*, CTrack*, CWnd*, int*, int*) -> BOOL { return FALSE; });
  Strip().SetPatch(3);
  patch->OnRButtonUp(0, &p);
  EXPECT_EQ(Strip().GetPatch(), 3) << "a cancelled browser changes nothing";

  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetPatch(), 2);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Strip().GetPatch(), 127);
}

}  // namespace
}  // namespace controltest
