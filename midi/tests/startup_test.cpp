// The start-up path from the configuration folder to the instrument of a port and channel, as the
// engine's port and strip services hand it to the sequence.
#include <filesystem>
#include <string>
#include <vector>

#include "instrdefs_fixture.h"
#include "midi/InstrMgr/instrfiles.h"
#include "midi/InstrMgr/instrmgrhost.h"
#include "midi/transportcontrol.h"
#include "core/strip_services.h"

namespace {

using kvtest::InstrDefsTest;

class RecordingHost : public IInstrMgrHostApp {
 public:
  int GetPortCount() override { return 0; }
  LPCSTR GetPortName(int) override { return ""; }
  void SetStatusText(LPCSTR, ...) override {}
  int MessageBox(LPCSTR text) override {
    messages.emplace_back(text);
    return 1;
  }
  void InstrumentsChanged() override {}
  std::vector<std::string> messages;
};

class StartupTest : public InstrDefsTest {
 protected:
  void SetUp() override {
    InstrDefsTest::SetUp();
    SetInstrMgrHostApp(&host);
    kv::midi::SetTransportControl(&transport);
    kv::midi::SetStripMidiServices(&strips);
  }
  void TearDown() override {
    kv::midi::SetStripMidiServices(nullptr);
    kv::midi::SetTransportControl(nullptr);
    SetInstrMgrHostApp(nullptr);
    InstrDefsTest::TearDown();
  }
  RecordingHost host;
  kv::midi::CMidiTransportControl transport;
  kv::midi::CMidiStripServices strips;
};

TEST_F(StartupTest, MasterInsThenTheMapGiveThePortsInstrumentAndItsNames) {
  Write("MASTER.INS",
        ".Patch Names\r\n[General MIDI]\r\n0=Acoustic Grand Piano\r\n1=Bright Piano\r\n"
        ".Instrument Definitions\r\n[GM Synth]\r\nPatch[*]=General MIDI\r\nBankSelMethod=1\r\n");
  Write("INSTRMAP.INI", "; Korvanta Instrument Assignments.\r\n2313=GM Synth\r\n");
  ASSERT_TRUE(kv::midi::ReadStartupInstrumentFiles());
  EXPECT_TRUE(host.messages.empty());

  IInstrument* instrument = kv::midi::TransportControl().GetPortChannelInstrument(9, 9);
  ASSERT_NE(instrument, nullptr);
  EXPECT_STREQ(instrument->GetName(), "GM Synth");
  EXPECT_EQ(PatchName(instrument, 0, 1), "Bright Piano");
  EXPECT_EQ(kv::midi::TransportControl().GetPortChannelInstrument(9, 8), CInstrument::GetDefault());
  KVComPtr<CNameList> defaults;
  defaults.Attach(CNameList::GetDefaultPatchNames());
  EXPECT_EQ(defaults->GetTitle(), "General MIDI");  // the file made it the default

  // The strip's bank-select methods: the instrument's, until the user picks one for the channel.
  kv::midi::IStripMidiServices& strip = kv::midi::StripMidiServices();
  EXPECT_EQ(strip.GetPortBankSelMethod(9, 9), IInstrument::Controller0);
  strip.SetPortBankSelMethod(9, 9, IInstrument::Patch100);
  EXPECT_EQ(strip.GetPortBankSelMethod(9, 9), IInstrument::Patch100);
  strip.SetPortBankSelMethod(9, 9, 9);  // no such method
  EXPECT_EQ(strip.GetPortBankSelMethod(9, 9), IInstrument::Patch100);
  EXPECT_EQ(strip.GetPortBankSelMethod(0, 0), IInstrument::Normal);
}

TEST_F(StartupTest, AMissingMasterInsIsToldAndTheBuiltInsRemain) {
  EXPECT_FALSE(kv::midi::ReadStartupInstrumentFiles());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0],
            "MASTER.INS kann nicht geöffnet werden. Es sind keine Instrumentendefinitionen verfügbar.");
  EXPECT_EQ(kv::midi::TransportControl().GetPortChannelInstrument(0, 0), CInstrument::GetDefault());
  EXPECT_EQ(PatchName(CInstrument::GetDefault(), 0, 3), "3");
}

// The definitions installed with the program stand in only while the configuration folder has no
// MASTER.INS of its own; the box tells when no definitions could be opened.
TEST_F(StartupTest, TheInstalledDefinitionsAreReadOnlyWhileTheUserHasNone) {
  std::filesystem::create_directories(dir.File("program"));
  const std::string installed = dir.File("program/MASTER.INS");
  const std::string kInstalled = ".Instrument Definitions\r\n[Installed Synth]\r\n";
  const std::string kOwn = ".Instrument Definitions\r\n[Own Synth]\r\n";
  struct Case {
    const char* what;
    bool haveInstalled;
    const char* own;  // null: no file
    const char* instrument;
    bool told;
  } cases[] = {
      {"installed only", true, nullptr, "Installed Synth", false},
      {"the user's own first", true, "own", "Own Synth", false},
      {"an empty own file is the user's", true, "", nullptr, false},
      {"neither", false, nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.File("MASTER.INS"));
    std::filesystem::remove(installed);
    if (c.haveInstalled) Write("program/MASTER.INS", kInstalled);
    if (c.own != nullptr) Write("MASTER.INS", std::string(c.own) == "own" ? kOwn : "");
    TermInstrumentDefinitions();
    kv::midi::ResetNameListsForTesting();
    InitInstrumentDefinitions(TRUE);
    host.messages.clear();
    EXPECT_EQ(kv::midi::ReadStartupInstrumentFiles(installed.c_str()), !c.told);
    EXPECT_EQ(host.messages.size(), c.told ? 1u : 0u);
    for (const char* name : {"Installed Synth", "Own Synth"}) {
      EXPECT_EQ(Instrument(name) != nullptr, c.instrument != nullptr && std::string(name) == c.instrument) << name;
    }
  }
}

TEST_F(StartupTest, WithoutDefinitionsThePortsHaveNoInstrument) {
  TermInstrumentDefinitions();
  EXPECT_EQ(kv::midi::TransportControl().GetPortChannelInstrument(9, 9), nullptr);
  EXPECT_EQ(kv::midi::StripMidiServices().GetPortBankSelMethod(9, 9), 0);
  InitInstrumentDefinitions(TRUE);
}

}  // namespace
