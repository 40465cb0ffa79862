#include "settings/u8/u8control.h"

#include <atomic>
#include <thread>

#include "app/framework/baseapp.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/mididevices.h"
#include "midi/midiports.h"
#include "midi/tests/engine_fixture.h"
#include "platform/ui/docview.h"
#include "u8_fixture.h"

namespace {

using u8test::Message;
using u8test::U8Test;

std::vector<Message> Msgs(std::initializer_list<Message> list) { return list; }

// ---- messages ---------------------------------------------------------------------------------

TEST(U8SysxMessage, DataSetsCarryTheLow24AddressBitsTheLowValueByteAndTheirChecksum) {
  struct Case {
    DWORD address, value;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {
      {0x200203, 100, {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x20, 0x02, 0x03, 0x64, 0x77, 0xF7}},
      {0x000000, 0, {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF7}},
      // 0x32 + 0x02 + 0x21 + 0x0C = 0x61: 128 - 97 = 31.
      {0x320221, 12, {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x32, 0x02, 0x21, 0x0C, 0x1F, 0xF7}},
      // Bits above 24 and above the low byte are not sent.
      {0x7F200203, 0x164, {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x20, 0x02, 0x03, 0x64, 0x77, 0xF7}},
  };
  for (const Case& c : cases) {
    const CU8SysxMessage m(c.address, c.value);
    ASSERT_EQ(m.GetLength(), 12);
    EXPECT_EQ(std::vector<BYTE>(m.GetBytes(), m.GetBytes() + 12), c.bytes) << std::hex << c.address;
  }
}

TEST_F(U8Test, WithoutAPortNothingIsSentAndTheSurfaceModeSwitchesOneLightOfFour) {
  SendU8Parameter(0x200203, 1);  // no port: dropped
  GetU8Link().midiOut = &port_;
  SetU8SurfaceMode(3);
  EXPECT_EQ(port_.Take(), Msgs({{0x320003, 0}, {0x320004, 0}, {0x320005, 1}, {0x320006, 0}}));
  EXPECT_EQ(GetU8SurfaceMode(), 3);
  SetU8SurfaceMode(0);
  EXPECT_EQ(port_.Take(), Msgs({{0x320003, 0}, {0x320004, 0}, {0x320005, 0}, {0x320006, 0}}));
}

// A port that hands each byte on by itself: two senders without a lock mix their messages.
class BytewisePort final : public CMidiOutDev {
 public:
  BOOL SendLong(const BYTE* b, DWORD length) override {
    for (DWORD i = 0; i < length; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stream.push_back(b[i]);
      }
      if (i % 4 == 3) std::this_thread::yield();
    }
    return TRUE;
  }
  std::mutex mutex;
  std::vector<BYTE> stream;
};

TEST_F(U8Test, TwoThreadsSendingParametersReachThePortAsWholeMessagesOnly) {
  BytewisePort port;
  GetU8Link().midiOut = &port;
  constexpr int kEach = 10000;
  auto send = [](DWORD address) {
    for (int i = 0; i < kEach; ++i) SendU8Parameter(address, static_cast<DWORD>(i & 0x7F));
  };
  std::thread input(send, 0x200203);
  std::thread ui(send, 0x320210);
  input.join();
  ui.join();
  ASSERT_EQ(port.stream.size(), 2u * kEach * 12);
  int levels = 0;
  for (std::size_t at = 0; at < port.stream.size(); at += 12) {
    const BYTE* m = &port.stream[at];
    ASSERT_EQ(m[0], 0xF0) << at;
    ASSERT_EQ(m[11], 0xF7) << at;
    const CU8SysxMessage again((DWORD{m[6]} << 16) | (DWORD{m[7]} << 8) | m[8], m[9]);
    ASSERT_EQ(std::vector<BYTE>(m, m + 12), std::vector<BYTE>(again.GetBytes(), again.GetBytes() + 12)) << at;
    levels += m[6] == 0x20 ? 1 : 0;
  }
  EXPECT_EQ(levels, kEach);
}

// ---- the sink ---------------------------------------------------------------------------------

TEST_F(U8Test, TheSinkAnswersItsInterfacesCountsWithoutDyingAndPassesMidiToTheU8Port) {
  CRolandU8CtrlNotify sink;
  void* p = nullptr;
  for (const GUID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IRolandU8CtrlNotify}) {
    EXPECT_EQ(sink.QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IRolandU8CtrlNotify*>(&sink));
  }
  EXPECT_EQ(sink.QueryInterface(IID_IU8Control, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(sink.GetRefCount(), 4);
  for (int i = 0; i < 4; ++i) sink.Release();
  EXPECT_EQ(sink.Release(), 0xFFFFFFFFu);  // counts down past zero; the shut-down deletes it
  UINT count = 0;
  EXPECT_EQ(sink.GetTypeInfoCount(&count), E_NOTIMPL);
  LONG out = 7;
  EXPECT_EQ(sink.QueryValue(0, 0, &out), S_OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(sink.QueryFlag(0, nullptr), S_OK);
  EXPECT_EQ(sink.QueryHostReady(&out), S_OK);
  EXPECT_EQ(out, 1);

  const BYTE bytes[] = {0xF0, 0x41, 0x10, 0x00, 0x21, 0x12, 0x20, 0x02, 0x03, 0x64, 0x77, 0xF7};
  EXPECT_EQ(sink.SendMidi(bytes, 12, 1, 2, 3, 4), S_OK);  // no port yet: dropped
  GetU8Link().midiOut = &port_;
  EXPECT_EQ(sink.SendMidi(bytes, 12, 1, 2, 3, 4), S_OK);
  EXPECT_EQ(port_.Take(), Msgs({{0x200203, 100}}));
}

// ---- connection and shut-down -------------------------------------------------------------------

class U8ConnectTest : public U8Test {
 protected:
  void SetUp() override {
    U8Test::SetUp();
    ::WritePrivateProfileStringA("WINKORV", "U8MidiOut", "U-8 MIDI", "KORVANTA.INI");
    ::WritePrivateProfileStringA("WINKORV", "U8MidiIn", "U-8 MIDI", "KORVANTA.INI");
    engine_ = std::make_unique<kvtest::LoopbackEngine>(std::vector<kv::seqcore::LoopbackDevice>{{"In"}, {"U-8 MIDI"}},
                                                       std::vector<kv::seqcore::LoopbackDevice>{{"Out"}, {"U-8 MIDI"}});
    ASSERT_TRUE(engine_->Ready());
  }
  void TearDown() override {
    if (GetU8Link().control != nullptr) ShutdownU8Control(0);
    engine_.reset();
    U8Test::TearDown();
  }
  // What reached the U-8 output device.
  std::vector<Message> Sent() {
    std::vector<Message> out;
    for (const auto& m : engine_->loopback->TakeSent()) {
      if (m.bytes.size() == 12 && m.bytes[0] == 0xF0)
        out.emplace_back((DWORD{m.bytes[6]} << 16) | (DWORD{m.bytes[7]} << 8) | m.bytes[8], m.bytes[9]);
    }
    return out;
  }
  std::unique_ptr<kvtest::LoopbackEngine> engine_;
};

TEST_F(U8ConnectTest, AConnectionOpensAdvisesActivatesFindsThePortsAndSendsTheOpeningParameters) {
  const std::string script = WriteScript();
  ASSERT_EQ(CreateU8Control(), S_OK);
  ConnectU8Control();
  const U8LinkState& link = GetU8Link();
  EXPECT_EQ(link.connected, 1);
  ASSERT_NE(link.midiOut, nullptr);
  EXPECT_STREQ(link.midiOut->GetName(), "U-8 MIDI");
  ASSERT_NE(link.midiIn, nullptr);
  EXPECT_STREQ(link.midiIn->GetName(), "U-8 MIDI");
  EXPECT_EQ(link.audioInput, 2);
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[0].rfind("Open ", 0), 0u);
  EXPECT_NE(calls[0].find(script), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 6),
            (std::vector<std::string>{"QueryContainer", "FindConnectionPoint", "Advise", "Notify 666 961", "Activate"}));
  EXPECT_EQ(Sent(), Msgs({{0x000000, 2}, {0x200000, 0}, {0x200247, 1}, {0x200248, 0}}));

  // The object calls back through the sink: its bytes reach the U-8 port.
  const CU8SysxMessage level(0x200203, 64);
  EXPECT_EQ(sendMidi_(level.GetBytes(), 12), S_OK);
  EXPECT_EQ(Sent(), Msgs({{0x200203, 64}}));

  ShutdownU8Control(0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Notify 666 962", "Deactivate", "Terminate", "Unadvise 77", "Released"}));
  EXPECT_EQ(Sent(), Msgs({{0x000000, 1}}));
  EXPECT_EQ(link.control, nullptr);
  EXPECT_EQ(link.sink, nullptr);
  EXPECT_EQ(link.point, nullptr);
  EXPECT_EQ(link.container, nullptr);
  EXPECT_EQ(link.connected, 0);
}

TEST_F(U8ConnectTest, AMissingScriptOrAFailingOpenLeavesTheLinkUnconnectedSilently) {
  ::WritePrivateProfileStringA("WINKORV", "U8ScriptPath", (config_.Path() + "/none.ctl").c_str(), "KORVANTA.INI");
  ASSERT_EQ(CreateU8Control(), S_OK);
  ConnectU8Control();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(GetU8Link().connected, 0);
  EXPECT_EQ(GetU8Link().midiOut, nullptr);  // no ports looked for
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(service_.texts.empty());

  WriteScript();
  reset_(1, 0);
  ConnectU8Control();
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rfind("Open ", 0), 0u);
  EXPECT_EQ(GetU8Link().connected, 0);
  EXPECT_TRUE(Sent().empty());
  ShutdownU8Control(0);
  // Not connected: no Deactivate or Terminate, the object only released.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Notify 666 962", "Released"}));
}

TEST_F(U8ConnectTest, WithoutAConnectionPointTheLinkConnectsButIsNeitherAdvisedNorActivated) {
  WriteScript();
  reset_(0, 1);
  ASSERT_EQ(CreateU8Control(), S_OK);
  ConnectU8Control();
  EXPECT_EQ(GetU8Link().connected, 1);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "QueryContainer");
  EXPECT_EQ(Sent(), Msgs({{0x000000, 2}, {0x200000, 0}, {0x200247, 1}, {0x200248, 0}}));
}

TEST_F(U8Test, WithoutTheObjectNothingIsOfferedOrDone) {
  // No class registered under the id: the object is not there.
  ::CoUninitialize();
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  auto unreg = reinterpret_cast<HRESULT (*)()>(::dlsym(double_, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_TRUE(FAILED(CreateU8Control()));
  EXPECT_EQ(GetU8Link().control, nullptr);
  WriteScript();
  ConnectU8Control();
  GetU8Link().midiOut = &port_;
  DoU8SurfaceCommand("SetEffectsControl1", 5);
  NotifyU8Control(961, 0, TRUE);
  EXPECT_FALSE(IsU8Present());
  EXPECT_FALSE(IsU8EffectWindowOpen());
  EXPECT_FALSE(IsU8MixerVisible());
  EXPECT_TRUE(port_.Take().empty());
}

// ---- discovery --------------------------------------------------------------------------------

TEST(U8Buses, TheLastMatchingBusOfEachKindWinsSoTheMoreNegativePort) {
  EXPECT_EQ(PickU8Buses({{-1, "U-8 MASTER (Out 1)"}, {-2, "Bus 2"}, {-3, "U-8 MASTER (Out 3)"}, {-4, "U-8 EFFECTS"}}).master, -3);
  EXPECT_EQ(PickU8Buses({{-1, "U-8 EFFECTS"}, {-2, "U-8 EFFECTS B"}}).effects, -2);
  const U8Buses none = PickU8Buses({{-1, "MASTER"}, {-2, "EFFECTS"}, {-3, "U-8"}});
  EXPECT_EQ(none.master, 0);
  EXPECT_EQ(none.effects, 0);
  // A name with both words counts as the master.
  const U8Buses both = PickU8Buses({{-1, "U-8 MASTER EFFECTS"}});
  EXPECT_EQ(both.master, -1);
  EXPECT_EQ(both.effects, 0);
}

TEST_F(U8Test, TheU8IsPresentOnlyWithTheObjectItsInputAndBothBuses) {
  ASSERT_EQ(CreateU8Control(), S_OK);
  FindU8AudioChannels();
  EXPECT_EQ(GetU8Link().audioInput, 2);
  GetU8Link().masterPort = -1;
  GetU8Link().effectsPort = -2;
  EXPECT_TRUE(IsU8Present());
  inputs_.names = {"Line 1", "Mic"};
  FindU8AudioChannels();
  EXPECT_EQ(GetU8Link().audioInput, -1);
  EXPECT_FALSE(IsU8Present());
}

TEST_F(U8Test, TheMidiPortsAreTheMakersUsbCardsU8PortsElseThePortsNamedInTheProfile) {
  using kv::seqcore::LoopbackDevice;
  using kv::seqcore::PortOrigin;
  const PortOrigin maker{1, kU8UsbVendor, 0x0010};
  const PortOrigin other{2, 0x1234, 0x0010};
  const PortOrigin noUsb{3, 0, 0};
  auto device = [](const char* name, PortOrigin origin) {
    LoopbackDevice d{name};
    d.origin = origin;
    return d;
  };
  struct Case {
    const char* what;
    std::vector<LoopbackDevice> inputs, outputs;
    const char* profileIn;
    const char* profileOut;
    int in, out;  // the chosen devices; -1: none
  };
  const Case cases[] = {
      {"the maker's card wins over the profile",
       {{"In"}, device("U-8 MIDI 1", maker)},
       {{"Out"}, device("Synth", maker), device("U-8 MIDI 1", maker)},
       "In", "Out", 1, 2},
      {"another vendor's or a card without USB ids is not the U-8",
       {device("U-8 MIDI 1", other)},
       {device("U-8 MIDI 1", other), device("U-8 MIDI 2", noUsb)},
       "", "", -1, -1},
      {"a software port of the U-8's name before it would be opened instead: none",
       {{"In"}},
       {{"U-8 MIDI 1"}, device("U-8 MIDI 1", maker)},
       "", "U-8 MIDI 1", -1, -1},
      {"software clients only: the profile's names",
       {{"In"}, {"U-8 MIDI"}},
       {{"U-8 MIDI"}, {"Out"}},
       "U-8 MIDI", "U-8 MIDI", 1, 0},
      {"names in the profile but no such port",
       {{"In"}},
       {{"Out"}},
       "U-8 MIDI", "U-8 MIDI", -1, -1},
  };
  ASSERT_EQ(CreateU8Control(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::WritePrivateProfileStringA("MIDI Output Devices", nullptr, nullptr, "QVSSEQ.INI");
    ::WritePrivateProfileStringA("MIDI Input Devices", nullptr, nullptr, "QVSSEQ.INI");
    ::WritePrivateProfileStringA("WINKORV", "U8MidiIn", c.profileIn, "KORVANTA.INI");
    ::WritePrivateProfileStringA("WINKORV", "U8MidiOut", c.profileOut, "KORVANTA.INI");
    kvtest::LoopbackEngine engine(c.inputs, c.outputs);
    ASSERT_TRUE(engine.Ready());
    FindU8MidiPorts();
    U8LinkState& link = GetU8Link();
    EXPECT_EQ(link.midiIn != nullptr ? link.midiIn->GetDeviceNumber() : -1, c.in);
    EXPECT_EQ(link.midiOut != nullptr ? link.midiOut->GetDeviceNumber() : -1, c.out);
    // Looked for again, the ports already open serve: nothing more is opened.
    CMidiInDev* in = link.midiIn;
    CMidiOutDev* out = link.midiOut;
    const int ins = GetMidiInDeviceCount();
    const int outs = GetMidiOutDeviceCount();
    FindU8MidiPorts();
    EXPECT_EQ(link.midiIn, in);
    EXPECT_EQ(link.midiOut, out);
    EXPECT_EQ(GetMidiInDeviceCount(), ins);
    EXPECT_EQ(GetMidiOutDeviceCount(), outs);
    link.midiIn = nullptr;
    link.midiOut = nullptr;
  }
}

TEST(U8Devices, OnlyAPortOfTheMakersUsbCardNamingTheU8IsTheDevice) {
  const kv::seqcore::PortOrigin maker{0, kU8UsbVendor, 0x0001};
  EXPECT_EQ(PickU8Device({{0, "Midi Through Port-0", {}}, {1, "Synth", maker}, {2, "U-8 MIDI 1", maker},
                          {3, "U-8 MIDI 2", maker}}),
            2);
  EXPECT_EQ(PickU8Device({{4, "U-8 MIDI 1", {}}, {5, "U-8 MIDI 1", {0, 0x0499, 0x0001}}}), -1);
  EXPECT_EQ(PickU8Device({}), -1);
}

// ---- status -----------------------------------------------------------------------------------

class U8StatusTest : public U8Test {
 protected:
  void SetUp() override {
    U8Test::SetUp();
    doc_ = std::make_unique<u8test::HintDoc>();
    seq_ = doc_->GetSeq();
    GetU8Link().midiOut = &port_;
  }
  void TearDown() override {
    doc_.reset();
    U8Test::TearDown();
  }
  CTrack* Track(int index) {
    CTrack* t = seq_->GetTrack(index);
    return t != nullptr ? t : CTrack::Create(seq_, index, 0);
  }
  std::unique_ptr<u8test::HintDoc> doc_;
  CSeq* seq_ = nullptr;
};

TEST_F(U8StatusTest, AForcedRefreshSendsAllValuesAnUnforcedOneOnlyChanges) {
  UpdateU8SurfaceStatus(doc_.get(), TRUE);
  const std::vector<Message> all = port_.Take();
  ASSERT_EQ(all.size(), 37u);
  EXPECT_EQ(std::vector<Message>(all.begin(), all.begin() + 5),
            Msgs({{0x32000B, 0}, {0x32000C, 0}, {0x32001B, 0}, {0x32001C, 0}, {0x32001C, 0}}));
  EXPECT_EQ(all[5].first, 0x320200u);
  EXPECT_EQ(all[12].first, 0x320207u);
  EXPECT_EQ(all[13].first, 0x320210u);
  EXPECT_EQ(all[21].first, 0x320220u);
  EXPECT_EQ(all[36].first, 0x320237u);

  UpdateU8SurfaceStatus(doc_.get(), FALSE);
  EXPECT_TRUE(port_.Take().empty());

  Track(9)->GetStrip().SetSolo(TRUE);
  UpdateU8SurfaceStatus(doc_.get(), FALSE);
  // Track 9 fills the sixth slot and its own light.
  EXPECT_EQ(port_.Take(), Msgs({{0x320205, 1}, {0x320221, 1}}));

  // Without a document everything goes back to zero.
  UpdateU8SurfaceStatus(nullptr, FALSE);
  EXPECT_EQ(port_.Take(), Msgs({{0x320205, 0}, {0x320221, 0}}));
}

TEST_F(U8StatusTest, TrackLightsTellSoloMuteAndArmAndTrack17FillsTheFifthSlot) {
  Track(0)->GetStrip().SetSolo(TRUE);
  Track(1)->SetMute(TRUE);
  CTrack* armed = Track(2);
  armed->GetStrip().ChangeInputFlags(1, 0);
  armed->GetStrip().SetArm(TRUE);
  Track(17)->GetStrip().SetSolo(TRUE);
  Track(5);  // a track with nothing set
  U8SurfaceStatus status = BuildU8SurfaceStatus(seq_);
  EXPECT_EQ(status.tracks[0], 1);
  EXPECT_EQ(status.tracks[1], 5);
  EXPECT_EQ(status.tracks[2], 12);
  EXPECT_EQ(status.tracks[5], 0);
  EXPECT_EQ(status.tracks[3], 0);  // no track
  EXPECT_EQ(std::vector<int>(status.slots, status.slots + 8), (std::vector<int>{1, 5, 12, 0, 1, 0, 0, 0}));
  EXPECT_EQ(status.record, 3);

  g_bRecording = TRUE;
  g_bPlaying = TRUE;
  status = BuildU8SurfaceStatus(seq_);
  EXPECT_EQ(status.tracks[2], 4);
  EXPECT_EQ(status.record, 1);
  EXPECT_EQ(status.playing, 1);

  g_bRecording = FALSE;
  seq_->m_bAutoPunch = 1;
  EXPECT_EQ(BuildU8SurfaceStatus(seq_).punch, 1);
}

// ---- surface commands -------------------------------------------------------------------------

TEST(U8SurfaceCommands, ANameRunsTheEntryOfItsFirstOccurrenceWhenACodeStandsBeforeIt) {
  const std::pair<const char*, int> cases[] = {
      {"OpenEffectWindow", 1}, {"CloseMixerWindow", 4}, {"SetEffectsControl3", 8}, {"Next", 11},
      {"NextMeas", 11},        {"PrevTick", 12},       {"[2]/Next", 15},         {"Select", 16},
      {"SetAndToggleLoop", 17}, {"Window", 0},          {"ontrol1", 0},           {"Bogus", 0},
      {"", 0},                 {"\x01OpenEffectWindow", 0},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(FindU8SurfaceCommand(name), code) << name;
  EXPECT_EQ(FindU8SurfaceCommand(nullptr), 0);
}

class U8CommandTest : public U8StatusTest {
 protected:
  void SetUp() override {
    U8StatusTest::SetUp();
    main_ = new CFrameWnd;
    ASSERT_TRUE(main_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
    app_.m_pMainWnd = main_;
    SetActiveBaseDocument(doc_.get());
    CreateWithPort();
    Calls();
  }
  void TearDown() override {
    if (GetU8Link().control != nullptr) ShutdownU8Control(0);
    SetActiveBaseDocument(nullptr);
    main_->DestroyWindow();
    Pump();
    app_.m_pMainWnd = nullptr;
    U8StatusTest::TearDown();
  }
  // The commands posted to the main window, taken from its queue.
  std::vector<WPARAM> Posted() {
    std::vector<WPARAM> ids;
    MSG msg;
    while (::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) ids.push_back(msg.wParam);
    return ids;
  }
  CBaseApp app_;
  CFrameWnd* main_ = nullptr;
};

TEST_F(U8CommandTest, TransportCommandsPostToTheMainWindowAndRestWhileRecording) {
  for (const char* name : {"PrevMeas", "Next", "OpenEffectWindow", "OpenMixerWindow", "[1]/Prev", "[2]/Next"})
    DoU8SurfaceCommand(name, 0);
  EXPECT_EQ(Posted(), (std::vector<WPARAM>{32910, 32911, 33422, 33421, 32823, 32824}));

  DoU8SurfaceCommand("SetAndToggleLoop", 0);
  EXPECT_EQ(Posted(), std::vector<WPARAM>{32900});  // no loop yet: the loop dialog

  g_bRecording = TRUE;
  seq_->SetNow(10);
  for (const char* name : {"PrevMeas", "NextMeas", "PrevTick", "NextTick", "SetAndToggleLoop"}) DoU8SurfaceCommand(name, 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(seq_->GetNow(), 10);
  EXPECT_TRUE(doc_->hints.empty());
}

TEST_F(U8CommandTest, TickStepsStopAtZeroAndTellTheViews) {
  struct Case {
    TIME from;
    const char* name;
    TIME to;
  };
  for (const Case& c : {Case{0, "PrevTick", 0}, Case{1, "PrevTick", 0}, Case{5, "PrevTick", 4}, Case{5, "NextTick", 6}}) {
    seq_->SetNow(c.from);
    doc_->hints.clear();
    DoU8SurfaceCommand(c.name, 0);
    EXPECT_EQ(seq_->GetNow(), c.to) << c.name << " " << c.from;
    EXPECT_EQ(doc_->hints, (std::vector<std::pair<int, LONG>>{{13, static_cast<LONG>(c.to)}}));
  }
}

TEST_F(U8CommandTest, EffectsControlsSendTheirAddressAndTellTheObject) {
  DoU8SurfaceCommand("SetEffectsControl2", 77);
  EXPECT_EQ(port_.Take(), Msgs({{0x302001, 77}}));
  EXPECT_EQ(Calls(), std::vector<std::string>{"SetEffectsControl 3153921 77"});
  DoU8SurfaceCommand("CloseEffectWindow", 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"CloseEffectWindow"});
}

TEST_F(U8CommandTest, TheMixerAndEffectWindowsOpenOnceCloseByCommandAndLetNotificationsThrough) {
  NotifyU8Control(963, 0x90, FALSE);  // nothing open, no wizard: not passed on
  EXPECT_TRUE(Calls().empty());

  OpenU8Mixer();
  CU8MixerDlg* mixer = GetU8Link().mixer;
  ASSERT_NE(mixer, nullptr);
  char caption[64] = {};
  ::GetWindowTextA(mixer->GetSafeHwnd(), caption, sizeof caption);
  EXPECT_STREQ(caption, "Roland U-8 Mixer");
  EXPECT_TRUE(IsU8MixerVisible());
  EXPECT_EQ(Calls(), std::vector<std::string>{"CreateMixerWindow style 1073741824 640x480"});
  EXPECT_NE(::GetWindow(mixer->GetSafeHwnd(), GW_CHILD), nullptr);  // the object's window in it
  OpenU8Mixer();
  EXPECT_EQ(GetU8Link().mixer, mixer);
  EXPECT_TRUE(Calls().empty());
  NotifyU8Control(963, 0x90, FALSE);
  EXPECT_EQ(Calls(), std::vector<std::string>{"Notify 666 963 144"});

  DoU8SurfaceCommand("CloseMixerWindow", 0);
  EXPECT_EQ(GetU8Link().mixer, nullptr);
  EXPECT_EQ(Calls(), std::vector<std::string>{"DestroyMixerWindow"});

  EXPECT_FALSE(IsU8EffectWindowOpen());
  EXPECT_EQ(OpenU8EffectWindow(), S_OK);
  EXPECT_TRUE(IsU8EffectWindowOpen());
  EXPECT_EQ(OpenU8EffectWindow(), 1);  // already open: not asked again
  EXPECT_EQ(Calls(), std::vector<std::string>{"OpenEffectWindow 640x480"});
  NotifyU8Control(964, 0, FALSE);
  EXPECT_EQ(Calls(), std::vector<std::string>{"Notify 666 964"});
  DoU8SurfaceCommand("CloseEffectWindow", 0);
  EXPECT_FALSE(IsU8EffectWindowOpen());
  Calls();

  SetU8SurfaceMode(2);  // a wizard runs: passed on
  NotifyU8Control(963, 0, FALSE);
  EXPECT_EQ(Calls(), std::vector<std::string>{"Notify 666 963"});
}

}  // namespace

namespace {

// A wizard as the surface commands see it: its Back, Next and Finish buttons, and the current
// page it names when asked.
class FakeWizard final : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == PSM_GETCURRENTPAGEHWND) return reinterpret_cast<LRESULT>(page);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  HWND page = nullptr;
};

class U8WizardCommandTest : public U8CommandTest {
 protected:
  void SetUp() override {
    U8CommandTest::SetUp();
    ASSERT_TRUE(wizard_.CreateEx(0, "STATIC", "Wizard", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, main_->GetSafeHwnd(), nullptr));
    for (int id : {12323, 12324, 12325}) Child(wizard_.GetSafeHwnd(), id, id != 12325);
    ::SetActiveWindow(wizard_.GetSafeHwnd());
    ASSERT_EQ(::GetActiveWindow(), wizard_.GetSafeHwnd());
  }
  void TearDown() override {
    wizard_.DestroyWindow();
    U8CommandTest::TearDown();
  }
  static HWND Child(HWND parent, int id, bool visible) {
    return ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | (visible ? WS_VISIBLE : 0), 0, 0, 20, 20, parent,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
  }
  // The commands posted to a window: id and whether lParam named the window of that id.
  static std::vector<std::pair<WPARAM, bool>> PostedTo(HWND window) {
    std::vector<std::pair<WPARAM, bool>> out;
    MSG msg;
    while (::PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      out.emplace_back(msg.wParam, msg.lParam != 0 && reinterpret_cast<HWND>(msg.lParam) == ::GetDlgItem(window, static_cast<int>(msg.wParam)));
    return out;
  }
  FakeWizard wizard_;
};

TEST_F(U8WizardCommandTest, WhileAWizardRunsPrevAndNextPressItsButtonsAndFinishWhenItShows) {
  SetU8SurfaceMode(2);
  DoU8SurfaceCommand("[1]/Prev", 0);
  DoU8SurfaceCommand("[2]/Next", 0);
  EXPECT_EQ(PostedTo(wizard_.GetSafeHwnd()), (std::vector<std::pair<WPARAM, bool>>{{12323, true}, {12324, true}}));
  ::ShowWindow(::GetDlgItem(wizard_.GetSafeHwnd(), 12325), SW_SHOW);
  DoU8SurfaceCommand("[2]/Next", 0);
  EXPECT_EQ(PostedTo(wizard_.GetSafeHwnd()), (std::vector<std::pair<WPARAM, bool>>{{12325, true}}));
  EXPECT_TRUE(Posted().empty());  // nothing for the main window's markers
}

TEST_F(U8WizardCommandTest, SelectPicksThePagesEffectUnlessItsCheckBoxHasTheFocus) {
  SetU8SurfaceMode(2);
  HWND page = Child(wizard_.GetSafeHwnd(), 1, true);
  wizard_.page = page;
  HWND effect = Child(page, 1625, true);
  HWND patch = Child(effect, 1, true);
  HWND check = Child(page, 1624, true);
  DoU8SurfaceCommand("Select", 0);
  MSG msg;
  ASSERT_TRUE(::PeekMessageA(&msg, patch, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 40003u);

  // With the check box focused the space bar goes in: the wizard runs modally over the main window.
  ::SetFocus(check);
  main_->EnableWindow(FALSE);
  DoU8SurfaceCommand("Select", 0);
  EXPECT_FALSE(::PeekMessageA(&msg, patch, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  bool down = false, up = false;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    down |= msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE;
    up |= msg.message == WM_KEYUP && msg.wParam == VK_SPACE;
  }
  EXPECT_TRUE(down && up);
  main_->EnableWindow(TRUE);

  // Without a wizard the main window selects a time range.
  SetU8SurfaceMode(0);
  ::SetActiveWindow(main_->GetSafeHwnd());
  DoU8SurfaceCommand("Select", 0);
  EXPECT_EQ(Posted(), std::vector<WPARAM>{32847});
}

}  // namespace
