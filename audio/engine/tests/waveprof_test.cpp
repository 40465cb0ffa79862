#include "audio/engine/waveprof.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "audio/base/audext.h"
#include "audio/base/tests/aud_test_env.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/wavedevices.h"
#include "audio/engine/coreks.h"
#include "platform/media/ks/fakeks.h"
#include "testing/outsideprogram.h"

namespace {

// A record core whose transfers move a set number of frames; deep formats may be refused.
class ScriptedCore final : public IDXWaveCore {
 public:
  BOOL Initialize() override { return TRUE; }
  int GetOutputDeviceCount() override { return 0; }
  int GetInputDeviceCount() override { return 0; }
  int GetOutputDeviceName(int, char*, int) override { return 2; }
  int GetInputDeviceName(int, char*, int) override { return 2; }
  WaveCoreBlock* AllocWaveBuffers(int count, SHORT, DWORD bytes) override {
    auto* b = new WaveCoreBlock();
    b->count = static_cast<SHORT>(count);
    b->headers = new WAVEHDR[count]();
    b->data = new BYTE*[count]();
    b->values = new DWORD[count]();
    for (int i = 0; i < count; ++i) {
      b->data[i] = new BYTE[bytes]();
      b->headers[i].lpData = reinterpret_cast<LPSTR>(b->data[i]);
      b->headers[i].dwBufferLength = bytes;
    }
    return b;
  }
  void FreeWaveBuffers(WaveCoreBlock* b) override {
    for (int i = 0; i < b->count; ++i) delete[] b->data[i];
    delete[] b->data;
    delete[] b->headers;
    delete[] b->values;
    delete b;
  }
  MMRESULT WaveInGetDevCaps(UINT id, WaveDevCaps* caps) override {
    if (id >= names.size()) return MMSYSERR_BADDEVICEID;
    *caps = WaveDevCaps{};
    caps->kind = kind;
    caps->manufacturer = manufacturer;
    std::snprintf(caps->name, sizeof caps->name, "%s", names[id].c_str());
    return MMSYSERR_NOERROR;
  }
  MMRESULT WaveInOpen(WaveCoreBlock* b, UINT, DWORD) override {
    ++opens;
    if (onlySixteen && b->format.wBitsPerSample != 16) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
  }
  MMRESULT WaveInClose(WaveCoreBlock*) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInPrepareHeader(WaveCoreBlock*, int) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInUnprepareHeader(WaveCoreBlock*, int) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInAddBuffer(WaveCoreBlock*, int) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInPause(WaveCoreBlock*) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInStart(WaveCoreBlock* b) override {
    // Left-justified samples: the low byte of every word stays the same, the rest varies.
    if (leftJustified && b->format.nBlockAlign / b->format.nChannels == 4)
      for (DWORD w = 0; w < b->headers[0].dwBufferLength / 4; ++w) {
        const DWORD value = (w * 0x01030500u) | 0x00;
        std::memcpy(b->data[0] + 4 * w, &value, 4);
      }
    return MMSYSERR_NOERROR;
  }
  MMRESULT WaveInStop(WaveCoreBlock*) override { return MMSYSERR_NOERROR; }
  MMRESULT WaveInReset(WaveCoreBlock*) override { return MMSYSERR_NOERROR; }
  DWORD MeasureDmaBlockSize(WaveCoreBlock* b) override { return frames * b->format.nBlockAlign; }

  std::vector<std::string> names;
  DWORD kind = 1;
  WORD manufacturer = 0;
  DWORD frames = 1152;
  bool onlySixteen = false;
  bool leftJustified = false;
  int opens = 0;
};

// Answers the boxes from a script and cancels in a chosen device.
class ScriptedUi final : public IWaveProfilerUi {
 public:
  BOOL Ask(HWND, const char* text, const char* caption, Box box) override {
    asked.push_back(text);
    captions.push_back(caption);
    if (box == kOkInformation) return TRUE;
    return answers.empty() ? FALSE : [&] { BOOL a = answers.front(); answers.erase(answers.begin()); return a; }();
  }
  BOOL Create(HWND, const char*) override { return TRUE; }
  void ShowDevice(const char* name) override {
    shown.push_back(name);
    running = static_cast<int>(shown.size()) != cancelIn;
  }
  void ShowIcon(int) override {}
  BOOL Pump() override { return running ? TRUE : FALSE; }
  void Destroy() override {}

  std::vector<BOOL> answers;
  std::vector<std::string> asked, captions, shown;
  int cancelIn = 0;
  bool running = true;
};

class WaveProfilerTest : public kvtest::AudEngineTest {
 protected:
  void SetUp() override {
    AudEngineTest::SetUp();
    CAudExtension::SetCoreFactory([this](DWORD) -> IDXWaveCore* { return core = new ScriptedCore(); });
    AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
    ASSERT_NE(core, nullptr);
    InstallWaveProfilerUi(&ui);
  }
  void TearDown() override {
    InstallWaveProfilerUi(nullptr);
    SetWaveProfilerCoreKind(std::nullopt);
    AudEngineTest::TearDown();
  }
  // Record devices with their physical device (index) and names.
  void Devices(std::vector<std::pair<int, std::string>> inputs, std::vector<std::string> physical) {
    CWaveDeviceTable& table = CDXDeviceSet::Get().m_table;
    table.m_inputs.clear();
    table.m_physical.clear();
    for (const std::string& name : physical) {
      PhysicalDevice device;
      device.name = name;
      table.m_physical.push_back(device);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      table.m_inputs.push_back({static_cast<int>(i), inputs[i].first + 1});
      core->names.push_back(inputs[i].second);
    }
  }
  std::string Report() {
    std::ifstream in(WaveProfilerReportPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The file as another reader sees it.
  std::string ReadBack(const std::string& section, const std::string& key) {
    const std::string script = "import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                               "c.optionxform=str\nc.read(sys.argv[1],encoding='latin-1')\n"
                               "print(c.get(sys.argv[2],sys.argv[3],fallback='<none>'))\n";
    const std::string scriptPath = dir.File("read.py");
    std::ofstream(scriptPath) << script;
    const std::string out = dir.File("read.out");
    const std::string command = "python3 '" + scriptPath + "' '" + IniPath() + "' '" + section + "' '" + key + "' > '" + out + "'";
    EXPECT_EQ(kvtest::System(command), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
  }
  ScriptedCore* core = nullptr;
  ScriptedUi ui;
};

TEST_F(WaveProfilerTest, NoMeansNothingHappens) {
  Devices({{0, "Card In"}}, {"Card"});
  ui.answers = {FALSE};
  EXPECT_FALSE(RunWaveProfiler(TRUE, nullptr));
  EXPECT_EQ(core->opens, 0);
  EXPECT_FALSE(std::ifstream(WaveProfilerReportPath()).good());
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked[0].rfind("Korvanta muß nun eine Reihe von Tests", 0), 0u);
}

// The question of a first run and that of a later one speak of the audio hardware without the
// name of another system.
TEST_F(WaveProfilerTest, TheQuestionsNameTheAudioHardwareOnly) {
  Devices({{0, "Card In"}}, {"Card"});
  for (const BOOL firstRun : {TRUE, FALSE}) {
    ui.asked.clear();
    ui.answers = {FALSE};
    EXPECT_FALSE(RunWaveProfiler(firstRun, nullptr));
    ASSERT_EQ(ui.asked.size(), 1u) << firstRun;
    EXPECT_NE(ui.asked[0].find("Ihrer Audio-Hardware"), std::string::npos) << ui.asked[0];
    EXPECT_EQ(ui.asked[0].find("Windows"), std::string::npos) << ui.asked[0];
  }
}

TEST_F(WaveProfilerTest, NoRecordDeviceSucceedsAndWritesNothing) {
  Devices({}, {});
  ui.answers = {TRUE};
  EXPECT_TRUE(RunWaveProfiler(FALSE, nullptr));
  EXPECT_EQ(ui.asked.back(), "Die Audio-Hardware wurde erfolgreich getestet.");
  EXPECT_EQ(ui.captions.back(), "Wave Profiler (32 Bit Wave API)");
  EXPECT_EQ(Report(), "Die Audio-Hardware wurde erfolgreich getestet.");
  // The report lies beside the settings, not beside the engine library.
  EXPECT_EQ(WaveProfilerReportPath(), IniPath().substr(0, IniPath().rfind('/') + 1) + "WaveProf.Txt");
}

TEST_F(WaveProfilerTest, EachPhysicalDeviceIsMeasuredOnceUnderItsCoresKeys) {
  Devices({{0, "Card In 1"}, {0, "Card In 2"}}, {"Card (2 in, 0 out)"});
  struct Case {
    int kind;
    const char* key;
  } cases[] = {{0, "MME.2"}, {1, "NT.2"}};
  for (const Case& c : cases) {
    SetWaveProfilerCoreKind(c.kind);
    core->opens = 0;
    ui.answers = {TRUE};
    ui.shown.clear();
    ASSERT_TRUE(RunWaveProfiler(FALSE, nullptr));
    EXPECT_EQ(ui.shown, std::vector<std::string>{"Card (2 in, 0 out)"});
    EXPECT_EQ(core->opens, 40);
    EXPECT_EQ(ReadBack("Card (2 in, 0 out)", c.key), "1152 1152 1152 1152");
    EXPECT_EQ(ReadBack("Card (2 in, 0 out)", "Name"), "Card In 1");
    EXPECT_EQ(ReadBack("Card (2 in, 0 out)", "WidePacking"), "3");  // the last format, 32-bit
  }
  const std::string report = Report();
  EXPECT_NE(report.find("\r\n[Card (2 in, 0 out)]\r\nName=Card In 1\r\n"), std::string::npos);
  EXPECT_NE(report.find("16 bit (2 byte) 11025 Hz (1 channel) Size = 2304\r\n"), std::string::npos);
  EXPECT_NE(report.find("NT.0=1152 1152 1152 1152\r\n"), std::string::npos);
}

TEST_F(WaveProfilerTest, ASixteenBitDeviceFillsItsDeepValuesWithTheLargest) {
  Devices({{0, "Card In"}}, {"Card"});
  core->onlySixteen = true;
  core->frames = 1000;
  ui.answers = {TRUE};
  ASSERT_TRUE(RunWaveProfiler(FALSE, nullptr));
  EXPECT_EQ(ReadBack("Card", "NT.0"), "1000 1000 1000 1000");
  EXPECT_EQ(ReadBack("Card", "NT.4"), "1000 1000 1000 1000");
  EXPECT_EQ(ReadBack("Card", "WidePacking"), "0");
  EXPECT_EQ(ui.asked.back(),
            "Die Audio-Hardware wurde erfolgreich getestet.Manche Abtastraten werden allerdings von Ihrer Hardware "
            "nicht unterstützt.");
}

TEST_F(WaveProfilerTest, AKnownDeviceTakesItsTableValues) {
  SetWaveProfilerCoreKind(0);
  Devices({{0, "Old Card"}}, {"Old"});
  core->kind = 0;
  core->manufacturer = 21;
  ui.answers = {TRUE, TRUE};
  ASSERT_TRUE(RunWaveProfiler(FALSE, nullptr));
  EXPECT_EQ(core->opens, 0);
  EXPECT_EQ(ui.asked[1].rfind("Erkannt: Old Card\n\n", 0), 0u);
  const char* expected[] = {"1152 1152 3456 3456", "2304 2304 6912 6912", "4608 4608 13824 13824",
                            "4608 4608 13824 13824", "4608 4608 13824 13824"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(ReadBack("Old", "MME." + std::to_string(c)), expected[c]) << c;
}

TEST_F(WaveProfilerTest, CancelInTheThirdDeviceKeepsTheFirstTwo) {
  Devices({{0, "A In"}, {1, "B In"}, {2, "C In"}}, {"A", "B", "C"});
  ui.answers = {TRUE};
  ui.cancelIn = 3;
  EXPECT_FALSE(RunWaveProfiler(FALSE, nullptr));
  EXPECT_EQ(ReadBack("A", "NT.0"), "1152 1152 1152 1152");
  EXPECT_EQ(ReadBack("B", "NT.0"), "1152 1152 1152 1152");
  EXPECT_EQ(ReadBack("C", "NT.0"), "<none>");
  EXPECT_EQ(ui.asked.back(),
            "Die automatische Erkennung wurde abgebrochen.\nDie aktuellen Einstellungen wurden wieder eingerichtet.");
  EXPECT_NE(Report().find("Aborted by user\r\n"), std::string::npos);
}

TEST_F(WaveProfilerTest, LeftJustifiedWordsArePackingFour) {
  Devices({{0, "Card In"}}, {"Card"});
  core->leftJustified = true;
  ui.answers = {TRUE};
  ASSERT_TRUE(RunWaveProfiler(FALSE, nullptr));
  EXPECT_EQ(ReadBack("Card", "WidePacking"), "4");
}

TEST_F(WaveProfilerTest, ASecondRunWhileOneGoesIsRefused) {
  Devices({{0, "Card In"}}, {"Card"});
  // The second run starts from inside the first one's question.
  class Reentrant final : public IWaveProfilerUi {
   public:
    BOOL Ask(HWND, const char*, const char*, Box box) override {
      if (box == kYesNoInformation) inner = RunWaveProfiler(FALSE, nullptr);
      return FALSE;
    }
    BOOL Create(HWND, const char*) override { return TRUE; }
    void ShowDevice(const char*) override {}
    void ShowIcon(int) override {}
    BOOL Pump() override { return TRUE; }
    void Destroy() override {}
    BOOL inner = TRUE;
  } reentrant;
  InstallWaveProfilerUi(&reentrant);
  EXPECT_FALSE(RunWaveProfiler(FALSE, nullptr));
  EXPECT_FALSE(reentrant.inner);
  InstallWaveProfilerUi(&ui);
  ui.answers = {TRUE};
  EXPECT_TRUE(RunWaveProfiler(FALSE, nullptr));
}

// Kernel streaming: the input's transfer is rounded up to whole output transfers of the same card.
TEST_F(WaveProfilerTest, KernelStreamingRoundsToTheOutputTransfer) {
  AudClose();
  auto pin = [](ULONG flow, ULONG framing) {
    kv::ks::FakePinLayout layout;
    layout.dataFlow = flow;
    layout.ranges.push_back(kv::ks::PcmRange(2, 16, 24, 8000, 96000));
    layout.framing = framing;
    return layout;
  };
  kv::ks::FakeKsBackend fake({kv::ks::FakeFilterLayout{
      "card", "Card", {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE},
      {pin(KSPIN_DATAFLOW_IN, 3000), pin(KSPIN_DATAFLOW_OUT, 4000)}}});
  kv::ks::InstallBackend(&fake);
  CAudExtension::SetCoreFactory([](DWORD) -> IDXWaveCore* { return new CCoreKS(); });
  WritePrivateProfileStringA("Wave", "ProfiledKS", "1", kAudIniName);
  AudOpen(AUD_CORE_KS, 1, 0x7FFFFFFF, 16, 64);
  ASSERT_NE(dynamic_cast<CCoreKS*>(CAudExtension::GetCore()), nullptr);
  SetWaveProfilerCoreKind(2);
  CWaveDeviceTable& table = CDXDeviceSet::Get().m_table;
  PhysicalDevice device;
  device.name = "Card (1 in, 1 out)";
  table.m_physical = {device};
  table.m_inputs = {{0, 1}};
  table.m_outputs = {{0, 1}};
  ui.answers = {TRUE};
  const BOOL ok = RunWaveProfiler(FALSE, nullptr);
  AudClose();
  kv::ks::InstallBackend(nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ui.captions.front(), "Wave Profiler (WDM Kernel Streaming)");
  // 6000 bytes: 1500 stereo and 3000 mono 16-bit frames; 24 bits in 4 bytes opened last (32 bits
  // are refused), so 750 and 1500 deep frames and packing 2.
  EXPECT_EQ(ReadBack("Card (1 in, 1 out)", "WDM.0"), "1500 3000 750 1500");
  EXPECT_EQ(ReadBack("Card (1 in, 1 out)", "WidePacking"), "2");
}

}  // namespace
