// Opening and closing the engine on the loopback core, the device lists, the output devices and
// the ports.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "audio/base/audchannels.h"
#include "audio/base/auddocument.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "engine_fixture.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/InstrMgr/namelist.h"
#include "core/audiobus.h"
#include "midi/mididevices.h"
#include "midi/midiports.h"
#include "core/seqhost.h"
#include "midi/transport.h"
#include "core/transport_services.h"
#include "testing/softsynth_fake.h"

namespace {

using kvtest::EngineTest;
using Bytes = std::vector<BYTE>;

TEST_F(EngineTest, OpenResultsFollowTheAudioEngine) {
  struct Case {
    int answer;
    int result;
  } cases[] = {{0, 0}, {3, 0}, {9, 2}, {10, 3}, {12, 4}, {11, 5}, {7, 6}};
  OutPorts({"Out A"});
  for (const Case& c : cases) {
    audio.answer = c.answer;
    EXPECT_EQ(Open(), c.result) << c.answer;
    // The MIDI side works whatever the audio side said.
    EXPECT_TRUE(IsMidiEngineOpen()) << c.answer;
    EXPECT_EQ(GetMidiOutDeviceCount(), 1) << c.answer;
    EXPECT_EQ(GetSeqCoreKind(), 32) << c.answer;
    CloseMidiEngine();
    EXPECT_EQ(GetMidiOutDevList(), nullptr);
    EXPECT_EQ(GetSeqCore(), nullptr);
  }
  EXPECT_EQ(audio.closes, 7);
}

TEST_F(EngineTest, CoreKindChoiceAndTheKernelStreamingNoticeShownOnce) {
  EXPECT_EQ(Open(16), 0);
  EXPECT_EQ(GetSeqCoreKind(), 32);
  EXPECT_EQ(audio.openedKind, 32);
  CloseMidiEngine();

  class Notices final : public IInstrMgrHostApp {
   public:
    int GetPortCount() override { return 0; }
    LPCSTR GetPortName(int) override { return ""; }
    void SetStatusText(LPCSTR, ...) override {}
    int MessageBox(LPCSTR text) override {
      if (std::strstr(text, "Kernel-Streaming") != nullptr) ++shown;
      return 1;
    }
    void InstrumentsChanged() override {}
    int shown = 0;
  } notices;
  SetInstrMgrHostApp(&notices);
  audio.kernelStreaming = TRUE;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Open(0), 0);
    EXPECT_EQ(GetSeqCoreKind(), 2000);
    EXPECT_EQ(ReadSeqOptionInt("AskedCore", 0), 1);
    CloseMidiEngine();
  }
  EXPECT_EQ(notices.shown, 1);
  SetInstrMgrHostApp(nullptr);
}

TEST_F(EngineTest, ASecondOpenAndAMissingLibrary) {
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(OpenMidiEngine(0, 9, 9, 9, 9, 9, 9, 9, 0), 1);
  EXPECT_EQ(GetMidiEngineOpenValue(1), 9);  // only the values change
  EXPECT_EQ(audio.opens, 1);
  CloseMidiEngine();

  kv::midi::SetSeqCoreLibraryForTesting("NOSUCHCORE.DLL");
  EXPECT_EQ(Open(), 6);
  kv::midi::SetSeqCoreLibraryForTesting(nullptr);
  EXPECT_FALSE(IsMidiEngineOpen());
  EXPECT_EQ(GetSeqCore(), nullptr);
  EXPECT_EQ(GetMidiOutDevList(), nullptr);
  EXPECT_EQ(audio.opens, 1);
}

TEST_F(EngineTest, FailedCoreInitialisationFails) {
  config.startFails = true;
  EXPECT_EQ(Open(), 6);
  EXPECT_FALSE(IsMidiEngineOpen());
  EXPECT_EQ(audio.opens, 0);
}

TEST_F(EngineTest, DeviceListsLeaveOutSilentInputsAndSoftSynthsUnderKernelStreaming) {
  config.mapper = true;
  config.inputs[1].answers = false;
  config.outputs[2].technology = kv::seqcore::kTechSoftSynth;
  ASSERT_EQ(Open(32), 0);
  KVList<CMidiInDev*>* inputs = GetMidiInDevList();
  ASSERT_EQ(inputs->GetCount(), 3);
  EXPECT_STREQ(inputs->GetAt(1)->GetName(), "In C");
  KVList<CMidiOutDev*>* outputs = GetMidiOutDevList();
  ASSERT_EQ(outputs->GetCount(), 5);
  EXPECT_EQ(outputs->GetAt(0)->GetDeviceNumber(), -1);  // the mapper comes first
  CloseMidiEngine();

  audio.kernelStreaming = TRUE;
  ASSERT_EQ(Open(2000), 0);
  outputs = GetMidiOutDevList();
  ASSERT_EQ(outputs->GetCount(), 4);
  for (int i = 0; i < outputs->GetCount(); ++i) EXPECT_STRNE(outputs->GetAt(i)->GetName(), "Out C");
}

TEST_F(EngineTest, OpeningSendsLocalOffToEveryOpenDevice) {
  OutPorts({"Out B", "Out D"});
  ASSERT_EQ(Open(), 0);
  std::vector<std::pair<int, Bytes>> expected;
  for (int device : {1, 3}) {
    for (int c = 0; c < 16; ++c) expected.push_back({device, Bytes{static_cast<BYTE>(0xB0 + c), 0x7A, 0x00}});
  }
  EXPECT_EQ(Sent(), expected);

  // Local On at close only when asked for.
  SetSeqOptionInt("SendLocalOn", 1);
  CloseMidiEngine();
}

TEST_F(EngineTest, PortNumbersWrapAndNameTheirDevices) {
  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out C", "nothing of that name", "Out A", "Out B"});
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(GetMidiOutDeviceCount(), 3);  // the unknown name closes up
  struct Case {
    int port;
    int device;
  } cases[] = {{0, 2}, {1, 0}, {2, 1}, {3, 2}, {5, 1}};
  for (const Case& c : cases) {
    SendShortToPort(c.port, 0x7F3C90);
    EXPECT_EQ(Sent(), (std::vector<std::pair<int, Bytes>>{{c.device, {0x90, 0x3C, 0x7F}}})) << c.port;
  }
  EXPECT_STREQ(GetPortName(1, nullptr), "Out A");
  EXPECT_STREQ(GetPortName(-1, nullptr), "");

  // Saved output ports keep their numbers.
  SaveMidiOutPorts();
  char text[32] = {};
  GetPrivateProfileStringA("MIDI Output Devices", "1", "", text, sizeof text, kSeqIniName);
  EXPECT_STREQ(text, "Out A");
  EXPECT_EQ(GetPrivateProfileIntA("MIDI Output Devices", "MaxOutPort", 99, kSeqIniName), 2u);
}

// Bus ports are named by the sequence's audio document and the device's hardware outputs.
class BusDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int GetVirtualBusCount() override { return 3; }
  int GetVirtualBusHardwareDest(int bus) override { return bus == 0 ? 1 : bus == 1 ? -1 : 0; }
  CString GetVirtualBusDescription(int bus) override { return bus == 0 ? "Drums" : bus == 1 ? "Bass" : "Flöte"; }
};
class TwoOutputs final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 0; }
  const char* GetOutputDescription(int port) override {
    text = port < 0 ? "-Keiner-" : "Ausgang " + std::to_string(port + 1);
    return text.c_str();
  }
  std::string text;
};

TEST_F(EngineTest, BusPortsNameTheBusAndItsHardwareOutput) {
  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out A"});
  audio.virtualMains = 3;
  ASSERT_EQ(Open(), 0);
  TwoOutputs outputs;
  kv::audio::SetAudChannelServices(&outputs);
  CSeq* seq = CSeq::Create(nullptr);  // the transport's sequence while the engine is open
  ASSERT_NE(seq, nullptr);
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new BusDocument();
  EXPECT_STREQ(GetPortName(-1, seq), "Drums (Ausgang 2)");
  EXPECT_STREQ(GetPortName(-2, nullptr), "Bass (-Keiner-)");
  EXPECT_STREQ(GetPortName(-3, seq), "Flöte (Ausgang 1)");
  EXPECT_STREQ(GetPortName(0, seq), "Out A");
  // A sequence without an audio document names no bus.
  CAudDocument* document = seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  EXPECT_STREQ(GetPortName(-1, seq), "");
  seq->m_pAudDoc = document;
  kv::audio::SetAudChannelServices(nullptr);
  EXPECT_EQ(CSeq::Destroy(seq), 1);
  EXPECT_STREQ(GetPortName(-1, nullptr), "");  // no transport sequence
  CloseMidiEngine();

  // Without virtual main buses no port below zero is a bus.
  audio.virtualMains = 0;
  ASSERT_EQ(Open(), 0);
  seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = new BusDocument();
  EXPECT_STREQ(GetPortName(-1, seq), "");
  CSeq::Destroy(seq);
}

TEST_F(EngineTest, TransposeAndVelocityOffsets) {
  struct Key {
    int key, transpose, sent;
  } keys[] = {{120, 10, 118}, {3, -10, 5}, {60, 12, 72}, {127, 0, 127}, {0, -1, 11}, {127, 1, 116}};
  for (const Key& k : keys) EXPECT_EQ(TransposeKey(k.key, k.transpose), k.sent) << k.key << " " << k.transpose;
  struct Velocity {
    int velocity, offset, sent;
  } velocities[] = {{0, 20, 0}, {120, 20, 127}, {5, -20, 1}, {64, 0, 64}, {64, -63, 1}};
  for (const Velocity& v : velocities) EXPECT_EQ(OffsetVelocity(v.velocity, v.offset), v.sent) << v.velocity;

  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out A"});
  ASSERT_EQ(Open(), 0);
  CEvent note(0x92);
  note.SetDataByte(0, 120);
  note.SetNoteVel(120);
  SendEventToPort(0, -1, &note, 10, 20);
  SendEventToPort(0, 5, &note, 0, 0);
  EXPECT_EQ(Sent(), (std::vector<std::pair<int, Bytes>>{{0, {0x92, 118, 127}}, {0, {0x95, 120, 120}}}));
}

TEST_F(EngineTest, EventKindsGoOutAsMessages) {
  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out A"});
  ASSERT_EQ(Open(), 0);
  CEvent rpn(0x61);
  rpn.SetCtrlNum(0x0102);
  rpn.SetCtrlVal(0x0304);
  CEvent nrpn(0x71);
  nrpn.SetCtrlNum(5);
  nrpn.SetCtrlVal(6);
  CEvent wheel(0xE1);
  wheel.SetWheel(0x2001);
  CEvent pressure(0xD0, 33);
  pressure.SetChannel(1);
  const BYTE message[] = {0xF0, 0x41, 0x10, 0xF7};
  CEvent sysx(CEvent::kSysxData, message, 4);
  CEvent command(CEvent::kMci, "play cdaudio");
  for (const CEvent* e : {&rpn, &nrpn, &wheel, &pressure, &sysx, &command}) SendEventToPort(0, -1, e, 0, 0);
  const std::vector<std::pair<int, Bytes>> expected = {
      {0, {0xB1, 101, 0x02}}, {0, {0xB1, 100, 0x02}}, {0, {0xB1, 6, 0x06}}, {0, {0xB1, 38, 0x04}},
      {0, {0xB1, 99, 0}},     {0, {0xB1, 98, 5}},     {0, {0xB1, 6, 0}},    {0, {0xB1, 38, 6}},
      {0, {0xE1, 0x01, 0x40}}, {0, {0xD1, 33}},       {0, {0xF0, 0x41, 0x10, 0xF7}},
  };
  EXPECT_EQ(Sent(), expected);  // the command event is dropped
}

TEST_F(EngineTest, BusPortsTakeControllersOnlyAndOnlyWithVirtualMains) {
  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out A"});
  ASSERT_EQ(Open(), 0);
  CEvent volume(0xB0, 7, 100);
  volume.SetChannel(3);
  SendEventToPort(-1, -1, &volume, 0, 0);
  EXPECT_TRUE(audio.busControllers.empty());
  EXPECT_TRUE(Sent().empty());
  CloseMidiEngine();

  audio.virtualMains = 2;
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(GetAudioBusPortSetting(), 2);
  CEvent reverb(0xB0, 91, 50);
  reverb.SetChannel(3);
  CEvent note(0x93);
  SendEventToPort(-2, -1, &volume, 0, 0);
  SendEventToPort(-1, 6, &reverb, 0, 0);  // 91 and 94 keep the event's own channel
  SendEventToPort(-1, 6, &volume, 0, 0);
  SendEventToPort(-1, -1, &note, 0, 0);
  EXPECT_EQ(audio.busControllers,
            (std::vector<std::vector<int>>{{1, 3, 7, 100}, {0, 3, 91, 50}, {0, 6, 7, 100}}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(EngineTest, SavingInputPortsCountsOpenDevicesOnly) {
  InPorts({"In B", "In D"});
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(GetMidiInDeviceCount(), 2);
  WritePrivateProfileStringA("MIDI Input Devices", "7", "stale", kSeqIniName);
  SaveMidiInPorts();
  char text[32] = {};
  GetPrivateProfileStringA("MIDI Input Devices", "0", "", text, sizeof text, kSeqIniName);
  EXPECT_STREQ(text, "In B");
  GetPrivateProfileStringA("MIDI Input Devices", "1", "", text, sizeof text, kSeqIniName);
  EXPECT_STREQ(text, "In D");
  GetPrivateProfileStringA("MIDI Input Devices", "7", "", text, sizeof text, kSeqIniName);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("MIDI Input Devices", "MaxInPort", 99, kSeqIniName)), 1);

  EXPECT_FALSE(AddMidiInPort("In Z"));
  EXPECT_TRUE(AddMidiInPort("In A"));
  EXPECT_EQ(GetMidiInDeviceCount(), 3);
  CloseMidiInPorts();
  SaveMidiInPorts();
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("MIDI Input Devices", "MaxInPort", 99, kSeqIniName)), -1);
}

TEST_F(EngineTest, HardwareCapabilitiesAndPatchCaching) {
  config.mapper = true;
  config.outputs[0].support = kv::seqcore::kSupportsCaching;
  config.outputs[1].technology = kv::seqcore::kTechFmSynth;
  config.outputs[1].voices = 9;
  config.outputs[1].notes = 18;
  OutPorts({"Loopback Mapper", "Out A"});
  ASSERT_EQ(Open(), 0);
  KVList<CMidiOutDev*>* outputs = GetMidiOutDevList();
  CMidiOutDev* mapper = outputs->GetAt(0);
  EXPECT_FALSE(mapper->SupportsPatchCaching());  // whatever it reports
  EXPECT_FALSE(mapper->IsFmSynth());
  EXPECT_TRUE(outputs->GetAt(1)->SupportsPatchCaching());
  EXPECT_TRUE(outputs->GetAt(2)->IsFmSynth());
  EXPECT_EQ(outputs->GetAt(2)->GetFmVoiceCount(), 27);

  CMidiOutDev* device = GetMidiOutDevice(1);
  ASSERT_EQ(device, outputs->GetAt(1));
  struct Case {
    WORD change;  // xored into word 5 by the core
    BOOL result;
  } cases[] = {{0, TRUE}, {0x200, TRUE}, {0x001, FALSE}, {0x400, FALSE}};
  for (const Case& c : cases) {
    loopback->SetCacheHandler([&](int, bool, UINT, WORD* table, UINT) {
      table[5] ^= c.change;
      return WORD{0};
    });
    WORD table[128] = {};
    table[5] = 0x0003;
    EXPECT_EQ(device->CachePatches(0, table, CMidiOutDev::kCacheBestFit), c.result) << c.change;
  }
  loopback->SetCacheHandler(nullptr);
  WORD table[128] = {};
  EXPECT_FALSE(device->CachePatches(0, table, CMidiOutDev::kCacheAll));  // refused by the core
}

TEST(SoftSynthOutput, ShortMessagesReachTheSynthOrAreAcceptedSilently) {
  kvtest::SoftSynthFake plain(false);
  kvtest::SoftSynthFake midi(true);
  {
    CMidiOutSoftware withoutMidi("plain", &plain, GUID{});
    CMidiOutSoftware withMidi("synth", &midi, GUID{});
    EXPECT_TRUE(withoutMidi.SendShort(0x7F3C90));
    EXPECT_TRUE(withMidi.SendShort(0x7F3C90));
    EXPECT_TRUE(withMidi.SendShort(0x003C80));
    EXPECT_EQ(midi.input, (std::vector<std::pair<LONG, LONG>>{{-1, 0x7F3C90}, {-1, 0x003C80}}));
    EXPECT_FALSE(withMidi.IsOpen());
    EXPECT_TRUE(withMidi.Open());
    EXPECT_TRUE(withMidi.IsOpen());
    EXPECT_EQ(withMidi.GetCoreHandle(), 0u);
    EXPECT_EQ(midi.refs, 2u);
  }
  EXPECT_EQ(midi.refs, 1u);  // the output let go of the synth
  EXPECT_EQ(plain.refs, 1u);
}

}  // namespace

namespace {

// Senders on other threads while the main thread changes the port arrays: each sender sees one
// whole array, never a half-changed one (the sanitizer build catches a freed array).
TEST_F(EngineTest, SendersRunWhileThePortsChange) {
  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out A", "Out B"});
  ASSERT_EQ(Open(), 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&stop, t] {
      while (!stop.load()) {
        SendShortToPort(t, 0x403C90);
        (void)GetMidiOutDeviceCount();
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    OpenMidiOutPorts();
    AddMidiOutPort("Out C");
    CloseMidiOutPorts();
  }
  stop.store(true);
  for (std::thread& t : senders) t.join();
  OpenMidiOutPorts();
  EXPECT_EQ(GetMidiOutDeviceCount(), 2);
  for (const auto& [device, bytes] : Sent()) {
    EXPECT_EQ(bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_LE(device, 2);
  }
}

// Soft-synth sends from several threads at once: every call hands the synth a queue holding its
// own message only.
TEST(SoftSynthOutput, ConcurrentSendsNeverShareAQueue) {
  class CountingSynth final : public kvtest::SoftSynthFake {
   public:
    HRESULT PlayInput(LONG, IMvxDataQueue* queue) override {
      LONG count = 0;
      queue->GetCount(&count);
      if (count != 1) mixed.fetch_add(1);
      calls.fetch_add(1);
      return S_OK;
    }
    std::atomic<int> mixed{0};
    std::atomic<int> calls{0};
  } synth;
  CMidiOutSoftware output("synth", &synth, GUID{});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&output] {
      for (int i = 0; i < 2000; ++i) output.SendShort(0x403C90);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(synth.calls.load(), 8000);
  EXPECT_EQ(synth.mixed.load(), 0);
}

}  // namespace

namespace {

class ActiveSeq final : public kv::midi::ITransportServices {
 public:
  explicit ActiveSeq(CSeq* seq) : m_seq(seq) { kv::midi::SetTransportServices(this); }
  ~ActiveSeq() override { kv::midi::SetTransportServices(nullptr); }
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return m_seq; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}

 private:
  CSeq* m_seq;
};

TEST(ChasePoint, TheNextSixteenthOfTheTransportSequence) {
  LONG frames = 45;
  LONG ticks = 7;
  seq16CallbackProc(1, &frames, &ticks);
  EXPECT_EQ(frames, 0);  // no transport sequence
  EXPECT_EQ(ticks, 0);

  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  ActiveSeq active(seq);
  const CTempoMap* map = seq->GetTempoMap();
  for (LONG start : {0, 1, 29, 30, 31, 3600}) {
    frames = start;
    seq16CallbackProc(1, &frames, &ticks);
    EXPECT_EQ(ticks % 240, 0) << start;
    EXPECT_GE(ticks, map->FramesToTicks(start, 2)) << start;
    EXPECT_LT(ticks - map->FramesToTicks(start, 2), 240) << start;
    EXPECT_EQ(frames, map->TicksToFrames(ticks)) << start;
  }
  frames = 30;
  ticks = 0;
  EXPECT_EQ(seq16CallbackProc(0, &frames, &ticks), 0);  // other kinds do nothing
  EXPECT_EQ(frames, 30);
  CSeq::Destroy(seq);
}

// While the engine is open the model reads the transport itself and binds sequences to it (a new
// one, and the file writer's switches); a sequence that goes away is let go first, so the
// transport never holds a destroyed one.
TEST_F(EngineTest, TheTransportServesTheModelAndLetsADestroyedSequenceGo) {
  SetSeqOptionInt("SendLocalOff", 0);
  OutPorts({"Out A"});
  ASSERT_EQ(Open(), 0);
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(CTransport::GetTransportSeq(), seq);
  kv::midi::TransportControl().SetActiveSeq(nullptr, 0);
  EXPECT_EQ(CTransport::GetTransportSeq(), nullptr);
  kv::midi::TransportControl().SetActiveSeq(seq, 0);
  EXPECT_EQ(CTransport::GetTransportSeq(), seq);
  kv::midi::ITransportServices& services = kv::midi::TransportServices();
  EXPECT_EQ(services.GetActiveSeq(), seq);
  EXPECT_FALSE(services.IsRunning());
  EXPECT_EQ(CSeq::Destroy(seq), 1);
  EXPECT_EQ(CTransport::GetTransportSeq(), nullptr);
  EXPECT_EQ(services.GetActiveSeq(), nullptr);
  CloseMidiEngine();
  EXPECT_EQ(kv::midi::TransportServices().GetActiveSeq(), nullptr);
  EXPECT_FALSE(kv::midi::TransportServices().IsRunning());
}

}  // namespace
