#include "settings/options/projectoptions.h"

#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "midi/midiports.h"
#include "midi/tests/engine_fixture.h"
#include "platform/com/stream.h"
#include "platform/ui/afxdlg.h"
#include "platform/win/profile.h"
#include "options_fixture.h"

namespace {

using kvtest::ModalScript;

class HintView final : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* object) override {
    auto* payload = dynamic_cast<CHintObject*>(object);
    const LONG* value = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
    heard.push_back({static_cast<int>(hint), value != nullptr ? *value : 0});
  }
  std::vector<std::pair<int, LONG>> heard;
};

class ProjectOptionsTest : public kvtest::OptionsSheetTest {
 protected:
  void SetUp() override {
    OptionsSheetTest::SetUp();
    kv::settings::ResetProjectOptionsPageForTesting();
    CMidiEcho::ResetLocalOnPort();
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    ASSERT_NE(seq, nullptr);
    SetActiveSeq(seq);
    doc->AddView(&view);
  }
  void TearDown() override {
    SetActiveSeq(nullptr);
    doc->RemoveView(&view);
    doc.reset();
    CMidiEcho::ResetLocalOnPort();
    OptionsSheetTest::TearDown();
  }

  BOOL Run(std::vector<std::function<void(HWND)>> steps, int startPage = -1) {
    ModalScript script(std::move(steps));
    return ShowProjectOptions(doc.get(), startPage);
  }
  // The records of the project stream that the sheet edits, as stored, and the timebase.
  std::string Stream() {
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    CSeqInputProps input = seq->GetInputProps();
    CSeqOutputProps output = seq->GetOutputProps();
    for (CQVSPersistObject* record : std::initializer_list<CQVSPersistObject*>{&seq->m_metronome, &seq->m_midiEcho, &input, &output}) {
      EXPECT_EQ(record->Save(stream, TRUE), S_OK);
    }
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    stream->Seek(zero, STREAM_SEEK_END, &end);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string bytes(static_cast<std::size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    stream->Release();
    return bytes + "timebase " + std::to_string(seq->GetTimeServer()->GetTimebase());
  }
  static bool Checked(HWND page, int id) { return ::SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static void SetText(HWND page, int id, const char* text) { ::SetDlgItemTextA(page, id, text); }
  static void Pick(HWND page, int id) {
    ::SendDlgItemMessageA(page, id, BM_CLICK, 0, 0);
  }

  HintView view;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

TEST(ClockPropPage, TimebaseTableBothWays) {
  const int table[15] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480, 600, 720, 960};
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(CClockPropPage::IndexOfTimebase(table[i]), i);
    EXPECT_EQ(CClockPropPage::TimebaseOfIndex(i), table[i]);
  }
  for (int missing : {100, 264, 0, -48, 1920}) EXPECT_EQ(CClockPropPage::IndexOfTimebase(missing), 3) << missing;
  for (int outside : {-1, 15, 1000}) EXPECT_EQ(CClockPropPage::TimebaseOfIndex(outside), 120) << outside;
}

// The four tabs; Cancel after changes on every page leaves the project and the history alone.
TEST_F(ProjectOptionsTest, CancelWritesNothing) {
  const std::string before = Stream();
  std::vector<std::string> tabs;
  EXPECT_FALSE(Run({[&](HWND sheet) {
    tabs = Tabs(sheet);
    Pick(Show(sheet, 0), CClockPropPage::kFirstButtonId + 14);
    Click(Show(sheet, 1), 1067);
    Click(Show(sheet, 2), 1109);
    Click(Show(sheet, 3), 1140);
    Cancel(sheet);
  }}));
  EXPECT_EQ(tabs, (std::vector<std::string>{"Zeitgeber", "Metronom", "MIDI-Eingabe", "MIDI-Out"}));
  EXPECT_EQ(Stream(), before);
  EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
  EXPECT_FALSE(doc->IsModified());
}

// A timebase outside the table shows as 120 and stays as it is on OK; 960 picked goes to the
// sequence with hint 15 (new << 16 | old), as one undo step that gives the stream back.
TEST_F(ProjectOptionsTest, TimebaseOutsideTheTableStaysAndAPickedOneIsOneUndoStep) {
  ASSERT_EQ(seq->SetTimebase(264), S_OK);
  bool shown120 = false;
  EXPECT_TRUE(Run({[&](HWND sheet) {
    shown120 = Checked(Page(sheet), CClockPropPage::kFirstButtonId + 3);
    Ok(sheet);
  }}));
  EXPECT_TRUE(shown120);
  EXPECT_EQ(seq->GetTimeServer()->GetTimebase(), 264);
  EXPECT_TRUE(doc->IsModified());

  const std::string unchanged = Stream();
  view.heard.clear();
  EXPECT_TRUE(Run({[&](HWND sheet) {
    Pick(Show(sheet, 0), CClockPropPage::kFirstButtonId + 14);
    Ok(sheet);
  }}));
  EXPECT_EQ(seq->GetTimeServer()->GetTimebase(), 960);
  EXPECT_EQ(view.heard, (std::vector<std::pair<int, LONG>>{{15, (960 << 16) | 264}}));
  const std::string changed = Stream();
  EXPECT_NE(changed, unchanged);

  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(seq->GetTimeServer()->GetTimebase(), 264);
  EXPECT_EQ(Stream(), unchanged);
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Stream(), changed);
}

// The metronome port shown modulo the output ports in use and saved back in that form; without
// ports it accepts only 1 and stores 0. Channel shown 1-based.
TEST_F(ProjectOptionsTest, MetronomePortFollowsTheOutputPortsInUse) {
  struct Case {
    std::vector<std::string> ports;
    int stored, shown, saved;
  };
  for (const Case& c : {Case{{"Out A", "Out B"}, 5, 2, 1}, Case{{"Out A", "Out B"}, -3, 1, 0}, Case{{}, 4, 1, 0}}) {
    for (std::size_t i = 0; i < c.ports.size(); ++i) {
      WritePrivateProfileStringA("MIDI Output Devices", std::to_string(i).c_str(), c.ports[i].c_str(), kSeqIniName);
    }
    WritePrivateProfileStringA("MIDI Output Devices", "MaxOutPort", std::to_string(int(c.ports.size()) - 1).c_str(),
                               kSeqIniName);
    kvtest::LoopbackEngine engine({}, {{"Out A"}, {"Out B"}});
    ASSERT_TRUE(engine.Ready());
    ASSERT_EQ(GetMidiOutDeviceCount(), static_cast<int>(c.ports.size()));
    seq->m_metronome.m_nPort = c.stored;
    seq->m_metronome.m_nChannel = 9;
    std::string port, channel, refused;
    EXPECT_TRUE(Run({[&](HWND sheet) {
                       HWND page = Show(sheet, 1);
                       port = Text(page, 1073);
                       channel = Text(page, 1074);
                       // A port beyond those in use is refused when the page is left.
                       SetText(page, 1073, "3");
                       Ok(sheet);
                       refused = service_.texts.empty() ? "" : service_.texts.back();
                       SetText(page, 1073, port.c_str());
                       Ok(sheet);
                     }},
                    0));
    EXPECT_EQ(port, std::to_string(c.shown)) << c.stored;
    EXPECT_EQ(channel, "10");
    EXPECT_FALSE(refused.empty()) << "port 3 of " << c.ports.size();
    EXPECT_EQ(seq->m_metronome.m_nPort, c.saved) << c.stored;
    EXPECT_EQ(seq->m_metronome.m_nChannel, 9);
    service_.texts.clear();
  }
}

// The echo fields: enabled only with "&Manuell", shown 1-based with 0 meaning none; the channel
// mask rebuilt from the sixteen boxes; the output settings the page does not bind come back as
// they were.
TEST_F(ProjectOptionsTest, InputAndEchoFieldsAndTheCarriedOutputSettings) {
  CSeqInputProps input = seq->GetInputProps();
  input.m_dwChannelMask = 0xFFFF00F0u;  // the high half is no channel: the boxes drop it
  seq->SetInputProps(input);
  CSeqOutputProps output = seq->GetOutputProps();
  output.m_bSyncSwitchA = 1;
  output.m_nSyncPort = 3;
  output.m_dwSyncDelay = 7;
  output.m_bSendMmc = 1;
  output.m_dwMmcDeviceId = 0x7F;
  output.m_bResetAfterStop = 1;
  seq->SetOutputProps(output);
  seq->m_midiEcho.SetMode(CMidiEcho::kDisabled, 0);
  seq->m_midiEcho.SetChannel(4, 0);

  std::vector<bool> enabledByMode;
  std::string channelShown, localShown;
  std::vector<bool> boxes;
  EXPECT_TRUE(Run({[&](HWND sheet) {
    HWND page = Show(sheet, 2);
    for (int i = 0; i < 16; ++i) boxes.push_back(Checked(page, 1109 + i));
    channelShown = Text(page, 1105);
    localShown = Text(page, 1108);
    for (int mode : {0, 1102, 1103, 1101, 1102}) {
      if (mode != 0) Pick(page, mode);
      for (int id : {1104, 1105, 1106, 1107}) enabledByMode.push_back(Enabled(page, id));
      enabledByMode.push_back(Enabled(page, 1108));
    }
    SetText(page, 1105, "0");
    SetText(page, 1106, "-12");
    Click(page, 1109);  // channel 1 on
    Click(page, 1113);  // channel 5 off
    Click(Show(sheet, 3), 1140);
    Ok(sheet);
  }}));
  std::vector<bool> expectedBoxes(16, false);
  for (int i : {4, 5, 6, 7}) expectedBoxes[i] = true;
  EXPECT_EQ(boxes, expectedBoxes);
  EXPECT_EQ(channelShown, "5");
  EXPECT_EQ(localShown, "0");
  const std::vector<bool> off{false, false, false, false, true}, on{true, true, true, true, true};
  std::vector<bool> expected;
  for (const auto* row : {&off, &on, &off, &off, &on}) expected.insert(expected.end(), row->begin(), row->end());
  EXPECT_EQ(enabledByMode, expected);

  EXPECT_EQ(seq->m_midiEcho.GetMode(), CMidiEcho::kManual);
  EXPECT_EQ(seq->m_midiEcho.GetChannel(), -1);
  EXPECT_EQ(seq->m_midiEcho.GetKeyOffset(), -12);
  EXPECT_EQ(CMidiEcho::GetLocalOnPort(), -1);
  EXPECT_EQ(seq->GetInputProps().m_dwChannelMask, 0x000000E1u);
  const CSeqOutputProps& now = seq->GetOutputProps();
  EXPECT_EQ(now.m_bResetAfterStop, 0);
  EXPECT_EQ(now.m_bChaseBeforePlay, output.m_bChaseBeforePlay);
  EXPECT_EQ(now.m_bSyncSwitchA, 1);
  EXPECT_EQ(now.m_nSyncPort, 3);
  EXPECT_EQ(now.m_dwSyncDelay, 7u);
  EXPECT_EQ(now.m_bSendMmc, 1);
  EXPECT_EQ(now.m_dwMmcDeviceId, 0x7Fu);
}

// -1 opens on the page last left and remembers it; the metronome command's 0 opens "Zeitgeber"
// and leaves the remembered page alone.
TEST_F(ProjectOptionsTest, StartPages) {
  int page = -1;
  auto leaveOn = [&](int index) {
    return [&, index](HWND sheet) {
      page = Sheet(sheet)->GetActiveIndex();
      Show(sheet, index);
      Cancel(sheet);
    };
  };
  Run({leaveOn(2)});
  EXPECT_EQ(page, 0);
  Run({leaveOn(1)});
  EXPECT_EQ(page, 2);
  Run({leaveOn(3)}, 0);
  EXPECT_EQ(page, 0);
  Run({leaveOn(0)});
  EXPECT_EQ(page, 1);
}

// The record stored, one to four of its bytes after the chunk's head changed, and read back.
void ReadDamaged(CQVSPersistObject* record, std::mt19937& random) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(record->Save(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  stream->Seek(zero, STREAM_SEEK_END, &end);
  std::vector<BYTE> bytes(static_cast<std::size_t>(end.QuadPart));
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG done = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
  const std::size_t head = std::min<std::size_t>(8, bytes.size());
  for (int n = 1 + static_cast<int>(random() % 4); n > 0 && bytes.size() > head; --n) {
    bytes[head + random() % (bytes.size() - head)] = static_cast<BYTE>(random());
  }
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  record->Load(stream);
  stream->Release();
}

// Damaged settings (of damaged project streams and QVSSEQ.INI) open with every field
// inside its page's range, and OK without a change writes none of them back; the metronome port
// alone is stored in its shown form.
TEST_F(ProjectOptionsTest, DamagedSettingsOpenInRangeAndStayUnwrittenOnOk) {
  std::mt19937 random(95);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<std::int32_t> near(-300, 300);
  auto damaged = [&] { return random() % 2 == 0 ? any(random) : near(random); };
  for (int round = 0; round < 40; ++round) {
    CMidiEcho::ResetLocalOnPort();
    WritePrivateProfileStringA("Options", "LocalOnPort", std::to_string(damaged()).c_str(), kSeqIniName);
    CMetronome& m = seq->m_metronome;
    for (std::int32_t* field : {&m.m_bDuringPlayback, &m.m_bDuringRecording, &m.m_bAccentFirstBeat, &m.m_nCountIn,
                                &m.m_nCountInUnit, &m.m_bPcSpeaker, &m.m_bMidiNote, &m.m_nPort, &m.m_nChannel,
                                &m.m_nFirstBeatKey, &m.m_nOtherBeatsKey, &m.m_nFirstBeatVelocity,
                                &m.m_nOtherBeatsVelocity, &m.m_nDuration}) {
      *field = damaged();
    }
    CMidiEcho& echo = seq->m_midiEcho;
    echo.SetMode(damaged(), 0);
    echo.SetPort(damaged(), 0);
    echo.SetChannel(damaged(), 0);
    echo.SetKeyOffset(damaged(), 0);
    echo.SetVelocityOffset(damaged(), 0);
    CSeqOutputProps output = seq->GetOutputProps();
    output.m_bResetAfterStop = damaged();
    output.m_bChaseBeforePlay = damaged();
    output.m_nSyncPort = damaged();
    seq->SetOutputProps(output);
    CSeqInputProps input = seq->GetInputProps();
    input.m_dwChannelMask = static_cast<DWORD>(damaged());
    seq->SetInputProps(input);
    // The records as a damaged project stream gives them: stored, a few bytes changed, read back.
    output = seq->GetOutputProps();
    input = seq->GetInputProps();
    for (CQVSPersistObject* record : std::initializer_list<CQVSPersistObject*>{&m, &echo, &output, &input}) {
      ReadDamaged(record, random);
    }
    seq->SetOutputProps(output);
    seq->SetInputProps(input);
    const kv::settings::ProjectSettings before = kv::settings::ProjectSettings::Of(seq);

    std::vector<std::pair<int, int>> outOfRange;  // (control, value)
    auto within = [&](HWND page, int id, int low, int high) {
      BOOL ok = FALSE;
      const int value = static_cast<int>(::GetDlgItemInt(page, id, &ok, TRUE));
      if (!ok || value < low || value > high) outOfRange.push_back({id, value});
    };
    EXPECT_TRUE(Run({[&](HWND sheet) {
      HWND metro = Show(sheet, 1);
      within(metro, 1070, 0, 0x7FFFFFFF);
      within(metro, 1073, 1, 1);
      within(metro, 1074, 1, 16);
      within(metro, 1075, 0, 0x7FFFFFFF);
      within(metro, 1077, 1, 127);
      within(metro, 1079, 1, 127);
      HWND in = Show(sheet, 2);
      within(in, 1104, 1, 1);
      within(in, 1105, 0, 16);
      within(in, 1106, -127, 127);
      within(in, 1107, -127, 127);
      within(in, 1108, 0, 0);
      Show(sheet, 3);
      Ok(sheet);
    }}));
    EXPECT_TRUE(outOfRange.empty()) << "round " << round << ": control " << outOfRange.front().first << " shows "
                                    << outOfRange.front().second;
    EXPECT_TRUE(service_.texts.empty()) << "round " << round << ": " << service_.texts.front();
    service_.texts.clear();

    const kv::settings::ProjectSettings after = kv::settings::ProjectSettings::Of(seq);
    CMetronome expected = before.metronome;
    expected.m_nPort = 0;
    EXPECT_EQ(std::memcmp(&after.metronome.m_bDuringPlayback, &expected.m_bDuringPlayback,
                          sizeof(std::int32_t) * 14),
              0)
        << "round " << round;
    EXPECT_EQ(after.echoMode, before.echoMode);
    EXPECT_EQ(after.echoPort, before.echoPort);
    EXPECT_EQ(after.echoChannel, before.echoChannel);
    EXPECT_EQ(after.echoKeyOffset, before.echoKeyOffset);
    EXPECT_EQ(after.echoVelocityOffset, before.echoVelocityOffset);
    EXPECT_EQ(after.localOnPort, before.localOnPort);
    EXPECT_EQ(after.output.m_bResetAfterStop, before.output.m_bResetAfterStop);
    EXPECT_EQ(after.output.m_bChaseBeforePlay, before.output.m_bChaseBeforePlay);
    EXPECT_EQ(after.output.m_nSyncPort, before.output.m_nSyncPort);
    EXPECT_EQ(after.input.m_dwChannelMask, before.input.m_dwChannelMask);
    if (HasFailure()) break;
  }
}

}  // namespace
