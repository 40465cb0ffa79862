// Actions against real peers: track parameters and the direct volume on tracks whose levels are
// the automation server's groups, and messages that reach a JACK client of the test through the
// MIDI engine, parsed by python3-mido with checksums recomputed there.
#include <cstdio>
#include <sstream>

#include "core/stream.h"
#include "core/tests/audio_fakes.h"
#include "midi/tests/jack_fixture.h"
#include "midi/tests/midiconnection_fixture.h"
#include "panels/actions/tests/actions_fixture.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"

// The JACK client library leaves allocations of its metadata database behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb\nleak:libjack\n"; }

namespace {

using kvtest::HostFake;

class PanelTrackLevelTest : public kvtest::MidiConnectionTest {
 protected:
  void SetUp() override {
    MidiConnectionTest::SetUp();
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
    kv::panels::ResetChangeQueueForTesting();
  }
  void TearDown() override {
    widgets.clear();
    panel.reset();
    kv::panels::ResetChangeQueueForTesting();
    MidiConnectionTest::TearDown();
  }
  CWidget* Widget(const char* alias, int kind, const char* d1, const char* d2, int parameter) {
    if (!panel) panel = std::make_unique<CPanel>(seq, &host);
    widgets.push_back(std::make_unique<CWidget>(panel.get(), new CWidgetCtl));
    CWidget* w = widgets.back().get();
    EXPECT_EQ(w->GetPrimaryAction()->Define(kind, "1", d1, d2, 0, parameter), 0);
    w->SetAliasText(alias);
    w->SetTrackNumber(1);
    return w;
  }

  HostFake host;
  std::unique_ptr<CPanel> panel;
  std::vector<std::unique_ptr<CWidget>> widgets;
};

TEST_F(PanelTrackLevelTest, VolumeAndPanParametersSetTheTrackAndReadBack) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  ASSERT_NE(track, nullptr);
  CXStrip& strip = track->GetStrip();
  CWidget* volume = Widget("vol", CAction::TrackParameter, nullptr, "vol", 6);
  CWidget* pan = Widget("pan", CAction::TrackParameter, nullptr, "pan", 7);
  volume->SetValue(127, 1, nullptr, 0);
  EXPECT_DOUBLE_EQ(strip.GetVolume(), 1.0);
  pan->SetValue(0, 1, nullptr, 1);
  EXPECT_DOUBLE_EQ(strip.GetPan(), 0.0);
  panel->RouteTrackChanged(0);
  EXPECT_EQ(panel->FindVariable("vol")->GetValue(), 127);
  strip.SetVolume(0.5);
  strip.SetPan(1.0);
  panel->RouteTrackChanged(0);
  EXPECT_EQ(panel->FindVariable("vol")->GetValue(), 64);
  EXPECT_EQ(volume->GetValue(), 64);
  EXPECT_EQ(panel->FindVariable("pan")->GetValue(), 127);
}

TEST_F(PanelTrackLevelTest, AControllerSevenWidgetSetsTheVolumeDirectlyOnlyAtTickZero) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  ASSERT_NE(track, nullptr);
  CXStrip& strip = track->GetStrip();
  CWidget* volume = Widget("v", 0xB0, "7", "v", 0);
  CWidget* pan = Widget("p", 0xB0, "10", "p", 0);
  ASSERT_EQ(seq->GetNow(), 0);
  volume->SetValue(100, 1, nullptr, 0);
  pan->SetValue(127, 1, nullptr, 0);
  EXPECT_NEAR(strip.GetVolume(), 100.0 / 127.0, 1e-9);
  EXPECT_DOUBLE_EQ(strip.GetPan(), 1.0);
  seq->SetNow(10);
  volume->SetValue(20, 1, nullptr, 0);
  EXPECT_NEAR(strip.GetVolume(), 100.0 / 127.0, 1e-9);
}

TEST_F(PanelTrackLevelTest, ASnapshotAtTickZeroMovesTheVolumeAndWritesNothing) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  ASSERT_NE(track, nullptr);
  CStream* stream = CStream::Create(track, 0, 0);
  ASSERT_NE(stream, nullptr);
  CXStrip& strip = track->GetStrip();
  CWidget* volume = Widget("v", 0xB0, "7", "v", 0);
  seq->SetNow(10);  // the value change alone does not move the volume
  volume->SetValue(100, 1, nullptr, 0);
  strip.SetVolume(0.25);
  volume->SnapshotToTrack(seq, 0);
  EXPECT_NEAR(strip.GetVolume(), 100.0 / 127.0, 1e-9);
  EXPECT_EQ(stream->GetEventCount(), 0);
  // The mix value read back for the widget: volume x 127, rounded.
  strip.SetVolume(0.5);
  std::int32_t mix = -1;
  ASSERT_TRUE(volume->GetTrackMixValue(&mix));
  EXPECT_EQ(mix, 64);
  volume->SnapshotToTrack(seq, 480);
  EXPECT_EQ(stream->GetEventCount(), 1);
}

class PanelJackTest : public kvtest::jackpath::JackEngineTest {};

// The messages that mido reads from the bytes, one line each; Roland data-set messages also
// tell whether their checksum holds.
std::string ParseWithMido(const std::vector<BYTE>& bytes) {
  std::ostringstream hex;
  for (BYTE b : bytes) hex << static_cast<int>(b) << ",";
  const std::string script =
      "import sys, mido\n"
      "data = bytes(int(x) for x in sys.argv[1].split(',') if x)\n"
      "for m in mido.parse_all(data):\n"
      "  if m.type == 'sysex':\n"
      "    d = list(m.data)\n"
      "    line = 'sysex ' + ' '.join('%02x' % b for b in d)\n"
      "    if d[:4] == [0x41, 0x10, 0x42, 0x12]:\n"
      "      line += ' ok' if sum(d[4:]) % 128 == 0 else ' bad'\n"
      "    print(line)\n"
      "  elif m.type == 'control_change':\n"
      "    print('cc %d %d %d' % (m.channel, m.control, m.value))\n"
      "  else:\n"
      "    print(m.type)\n";
  // The script goes through the environment, so the shell quotes nothing of it.
  setenv("KV_MIDO_SCRIPT", script.c_str(), 1);
  FILE* pipe = kvtest::Popen("/usr/bin/python3 -c \"$KV_MIDO_SCRIPT\" " + hex.str() + " 2>&1");
  std::string out;
  if (pipe == nullptr) return out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

TEST_F(PanelJackTest, WidgetMessagesReachAJackClientAsMidoReadsThem) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) {
    KV_MISSING_PEER("python3-mido is not installed");
  }
  OutPorts({"JACK MIDI Out 1"});
  const int opened = Open();
  m_startLock.reset();
  ASSERT_EQ(opened, 0);
  ASSERT_TRUE(m_client.Connect("kvseq:midi_out_1", m_client.InName()));
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  CTrack* track = CTrack::Create(seq, 0, 0);
  ASSERT_NE(track, nullptr);
  track->GetStrip().SetChannel(0);
  {
    HostFake host;
    CPanel panel(seq, &host);
    CWidget cc(&panel, new CWidgetCtl);
    CWidget roland(&panel, new CWidgetCtl);
    CWidget pair(&panel, new CWidgetCtl);
    ASSERT_EQ(cc.GetPrimaryAction()->Define(0xB0, "1", "7", "v", 0, 0), 0);
    ASSERT_EQ(roland.GetPrimaryAction()->Define(8, nullptr, "$F0 $41 $10 $42 $12 $40 $00 $7F vol Checksum_5 $F7", nullptr, 0, 0), 0);
    ASSERT_EQ(pair.GetPrimaryAction()->Define(8, nullptr, "$F0 1 (z+1) $F7 $F0 3 4 $F7", nullptr, 0, 0), 0);
    for (CWidget* w : {&cc, &roland, &pair}) w->SetTrackNumber(1);
    cc.SetAliasText("v");
    roland.SetAliasText("vol");
    pair.SetAliasText("z");
    cc.SetValue(100, 1, nullptr, 0);
    ASSERT_TRUE(kvtest::WaitFor([&] { return m_client.Count() >= 1; }, kvtest::jackpath::kJackWait));
    roland.SetValue(0x55, 1, nullptr, 0);
    ASSERT_TRUE(kvtest::WaitFor([&] { return m_client.Count() >= 2; }, kvtest::jackpath::kJackWait));
    pair.SetValue(1, 1, nullptr, 0);
    ASSERT_TRUE(kvtest::WaitFor([&] { return m_client.Count() >= 4; }, kvtest::jackpath::kJackWait));
  }
  CSeq::Destroy(seq);
  std::vector<BYTE> bytes;
  for (int i = 0; i < m_client.Count(); ++i) {
    const auto& arrival = m_client.At(i);
    bytes.insert(bytes.end(), arrival.bytes.begin(), arrival.bytes.begin() + arrival.size);
  }
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 3), (std::vector<BYTE>{0xB0, 0x07, 0x64}));
  EXPECT_EQ(ParseWithMido(bytes),
            "cc 0 7 100\n"
            "sysex 41 10 42 12 40 00 7f 55 6c ok\n"
            "sysex 01 02\n"
            "sysex 03 04\n");
}

}  // namespace
