// The loop, marker, audio-engine and panic commands on a project document of their own, with a
// transport control that records its stops and starts and output devices that record what they
// are sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/framework/baseapp.h"
#include "app/selection/selection.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "app/transport/autoshuttledlg.h"
#include "app/transport/loopcmds.h"
#include "app/transport/tests/transport_fake.h"
#include "audio/engine/audfiltergraph.h"
#include "app/views/shellwnds.h"
#include "app/dialogs/percentdone.h"
#include "base/threadmsg.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/midioutdev.h"
#include "midi/seqengine.h"
#include "midi/transportedit.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/dlgapi.h"
#include "platform/win/profile.h"
#include "ui_test_util.h"

namespace {

class GuardTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return playing; }
  void Stop() override {
    ++stops;
    playing = FALSE;
  }
  void Play() override {
    ++starts;
    playing = TRUE;
  }
  BOOL playing = FALSE;
  int stops = 0, starts = 0;
};

class RecordingOutDev final : public CMidiOutDev {
 public:
  BOOL IsOpen() override { return open ? TRUE : FALSE; }
  BOOL SendShort(DWORD message) override {
    sent.push_back(message);
    if (onSend) onSend();
    return TRUE;
  }
  bool open = true;
  std::vector<DWORD> sent;
  std::function<void()> onSend;
};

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

class SwitchGraph final : public kvtest::StackGraph {
 public:
  HRESULT Invalidate() override {
    ++invalidations;
    stopped = TRUE;
    return S_OK;
  }
  BOOL IsStopped() override { return stopped; }
  BOOL stopped = FALSE;
  int invalidations = 0;
};

class TransportCmdTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SetUserInterfaceThread(TRUE);
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    ASSERT_NE(seq, nullptr);
    SetActiveSeq(seq);
    doc->AddView(&view);
    kv::transport::InstallControl(&transport);
  }
  void TearDown() override {
    kv::transport::InstallControl(nullptr);
    kv::transportcmd::Hooks() = {};
    g_bPlaying = FALSE;
    g_bRecording = FALSE;
    SetActiveSeq(nullptr);
    doc->RemoveView(&view);
    doc.reset();
    UiTest::TearDown();
  }
  void AddMarker(LONGLONG ticks) {
    Marker m;
    m.time = ticks * kUTicksPerTick;
    ASSERT_EQ(seq->GetMarkerMap()->Add(m), 1);
  }
  void SetNow(TIME ticks) { seq->SetNowTime(CXTime(seq->GetTimeServer(), XTimeUTicks{ticks * kUTicksPerTick})); }

  GuardTransport transport;
  HintView view;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

TEST_F(TransportCmdTest, MarkerJumpsGoToTheNeighbourOfAMarkerTheNowTimeStandsOn) {
  EXPECT_FALSE(kv::transportcmd::CanJumpToMarker());
  kv::transportcmd::OnNextMarker();  // no markers: nothing
  EXPECT_EQ(seq->GetNow(), 0);
  AddMarker(960);
  AddMarker(1920);
  AddMarker(3840);
  EXPECT_TRUE(kv::transportcmd::CanJumpToMarker());
  struct Case {
    TIME now;
    bool next;
    TIME expected;
  };
  const Case cases[] = {
      {0, true, 960},      // before the first: the first
      {1920, true, 3840},  // on a marker: the following
      {2000, true, 3840},
      {3840, true, 3840},  // on the last: nothing
      {1920, false, 960},  // on a marker: the one before
      {2000, false, 1920},
      {960, false, 960},   // on the first: nothing
      {100, false, 100},   // before the first: nothing
  };
  for (const Case& c : cases) {
    SetNow(c.now);
    transport.playing = TRUE;
    transport.stops = transport.starts = 0;
    c.next ? kv::transportcmd::OnNextMarker() : kv::transportcmd::OnPrevMarker();
    EXPECT_EQ(seq->GetNow(), c.expected) << c.now << (c.next ? " next" : " previous");
    const int moved = c.expected != c.now ? 1 : 0;
    EXPECT_EQ(transport.stops, moved) << "a jump stops and restarts a playing transport";
    EXPECT_EQ(transport.starts, moved);
  }
}

TEST_F(TransportCmdTest, LoopToggleSetsBothFlagsUnlessBothAreOn) {
  struct Case {
    int stopAtEnd, endless, expected;
  };
  for (const Case c : {Case{1, 0, 1}, Case{0, 1, 1}, Case{0, 0, 1}, Case{1, 1, 0}}) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    props.m_bStopAtEnd = c.stopAtEnd;
    props.m_bEndlessLoop = c.endless;
    seq->SetShuttleProps(props);
    kv::transportcmd::OnLoopToggle();
    EXPECT_EQ(seq->GetShuttleProps().m_bStopAtEnd, c.expected) << c.stopAtEnd << c.endless;
    EXPECT_EQ(seq->GetShuttleProps().m_bEndlessLoop, c.expected) << c.stopAtEnd << c.endless;
    EXPECT_EQ(kv::transportcmd::IsLoopOn(), c.expected);
  }
  std::vector<std::pair<int, LONG>> loopHints;
  for (const auto& h : view.heard) {
    if (h.first == 1) loopHints.push_back(h);
  }
  EXPECT_EQ(loopHints, (std::vector<std::pair<int, LONG>>(4, {1, -1}))) << "every change ends with hint 1 (-1)";
  // Refused while recording.
  g_bRecording = TRUE;
  EXPECT_FALSE(kv::transportcmd::CanEditLoop());
  kv::transportcmd::OnLoopToggle();
  EXPECT_FALSE(kv::transportcmd::IsLoopOn()) << "unchanged";
}

TEST_F(TransportCmdTest, LoopFromSelectionTakesTheSelectedRangeAndSwitchesTheLoopOn) {
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_NE(selection, nullptr);
  const CXTime from(seq->GetTimeServer(), XTimeUTicks{480 * kUTicksPerTick});
  const CXTime thru(seq->GetTimeServer(), XTimeUTicks{2400 * kUTicksPerTick});
  selection->SetTimeRange(&from, &thru, FALSE);
  transport.playing = TRUE;
  kv::transportcmd::OnLoopFromSelection();
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 480 * kUTicksPerTick);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 2400 * kUTicksPerTick);
  EXPECT_TRUE(kv::transportcmd::IsLoopOn());
  EXPECT_EQ(transport.stops, 1) << "a sequence whose loop reaches no quiet path is changed under a stopped transport";
  EXPECT_EQ(transport.starts, 1);
}

TEST_F(TransportCmdTest, AutoShuttleDialogOpensAnOffLoopAsOnAndStoresWholeTicks) {
  kv::transportcmd::AutoShuttleValues shown;
  kv::transportcmd::InstallAutoShuttleDialog([&](CSeq*, kv::transportcmd::AutoShuttleValues* values) {
    shown = *values;
    values->startTicks = 960;
    values->endTicks = 1919;
    values->rewindOnStop = TRUE;
    values->endlessLoop = FALSE;
    return TRUE;
  });
  CSeqShuttleProps props = seq->GetShuttleProps();
  props.m_llLoopEnd = 3840 * kUTicksPerTick + 0x8000;  // rounds up
  props.m_bRewindOnStop = 1;
  seq->SetShuttleProps(props);
  kv::transportcmd::OnLoopAutoShuttle(doc.get());
  EXPECT_TRUE(shown.stopAtEnd);
  EXPECT_TRUE(shown.endlessLoop);
  EXPECT_FALSE(shown.rewindOnStop) << "an off loop opens with rewind cleared";
  EXPECT_EQ(shown.endTicks, 3841);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 960 * kUTicksPerTick);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 1919 * kUTicksPerTick);
  EXPECT_EQ(seq->GetShuttleProps().m_bRewindOnStop, 1);
  EXPECT_EQ(seq->GetShuttleProps().m_bStopAtEnd, 1);
  EXPECT_EQ(seq->GetShuttleProps().m_bEndlessLoop, 0);
  // Cancel changes nothing.
  kv::transportcmd::InstallAutoShuttleDialog([](CSeq*, kv::transportcmd::AutoShuttleValues* values) {
    values->startTicks = 0;
    return FALSE;
  });
  kv::transportcmd::OnLoopAutoShuttle(doc.get());
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 960 * kUTicksPerTick);
  kv::transportcmd::InstallAutoShuttleDialog(nullptr);
}

TEST_F(TransportCmdTest, AutoShuttleDialogShowsAndTakesMeasureTimes) {
  kv::transportcmd::AutoShuttleValues values;
  values.stopAtEnd = TRUE;
  values.startTicks = 3840;
  values.endTicks = 7680 + 960;
  std::string start, end;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    char text[64] = {};
    ::GetDlgItemTextA(modal, CAutoShuttleDlg::kStartId, text, sizeof text);
    start = text;
    ::GetDlgItemTextA(modal, CAutoShuttleDlg::kEndId, text, sizeof text);
    end = text;
    ::SetDlgItemTextA(modal, CAutoShuttleDlg::kEndId, "4:1:0");
    ::CheckDlgButton(modal, CAutoShuttleDlg::kEndlessId, 1);
    ::SendMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  ASSERT_TRUE(CAutoShuttleDlg::Run(seq, &values, nullptr));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(start, "2:1:000");
  EXPECT_EQ(end, "3:2:000");
  EXPECT_EQ(values.startTicks, 3840);
  EXPECT_EQ(values.endTicks, 3 * 3840);
  EXPECT_TRUE(values.endlessLoop);
  EXPECT_TRUE(values.stopAtEnd);
  EXPECT_FALSE(values.rewindOnStop);
  // Cancel leaves the values.
  kv::ui::testing::SetModalDriver([](HWND) { return false; });
  EXPECT_FALSE(CAutoShuttleDlg::Run(seq, &values, nullptr));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(values.endTicks, 3 * 3840);
}

// "End&losschleife" follows "Bei Endzeit an&halten"; an end before the start beeps and keeps the
// dialog with the focus on the start time.
TEST_F(TransportCmdTest, AutoShuttleDialogRefusesAnEndBeforeItsStart) {
  kv::transportcmd::AutoShuttleValues values;
  values.startTicks = 3840;
  values.endTicks = 7680;
  auto enabled = [](HWND d, int id) { return ::IsWindowEnabled(::GetDlgItem(d, id)) != FALSE; };
  std::vector<bool> endless;
  bool stayed = false, focusOnStart = false;
  int beeps = 0;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    endless.push_back(enabled(modal, CAutoShuttleDlg::kEndlessId));
    ::SendDlgItemMessageA(modal, CAutoShuttleDlg::kStopAtEndId, BM_CLICK, 0, 0);
    endless.push_back(enabled(modal, CAutoShuttleDlg::kEndlessId));
    ::SendDlgItemMessageA(modal, CAutoShuttleDlg::kStopAtEndId, BM_CLICK, 0, 0);
    endless.push_back(enabled(modal, CAutoShuttleDlg::kEndlessId));
    ::SetDlgItemTextA(modal, CAutoShuttleDlg::kEndId, "1:1:0");
    const int before = kv::ui::testing::BeepCount();
    ::SetFocus(::GetDlgItem(modal, CAutoShuttleDlg::kEndId));
    ::SendMessageA(modal, WM_COMMAND, IDOK, 0);
    beeps = kv::ui::testing::BeepCount() - before;
    stayed = ::IsWindow(modal) != FALSE;
    focusOnStart = ::GetFocus() == ::GetDlgItem(modal, CAutoShuttleDlg::kStartId);
    ::SetDlgItemTextA(modal, CAutoShuttleDlg::kEndId, "9:1:0");
    ::SendMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  ASSERT_TRUE(CAutoShuttleDlg::Run(seq, &values, nullptr));
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_EQ(endless, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(focusOnStart);
  EXPECT_EQ(values.endTicks, 8 * 3840);
}

TEST_F(TransportCmdTest, TempoFactorCommandsNeedAnInternalClockWithoutAudio) {
  EXPECT_TRUE(kv::transportcmd::CanSetTempoFactor());
  seq->SetClock(CSeq::kClockMidiSync);
  EXPECT_FALSE(kv::transportcmd::CanSetTempoFactor());
  SetActiveSeq(nullptr);
  EXPECT_FALSE(kv::transportcmd::CanSetTempoFactor());
  EXPECT_FALSE(kv::transportcmd::CanEditLoop());
}

TEST_F(TransportCmdTest, EngineSwitchCountsAStarveWhileRunningAndAcknowledgesWhenStopped) {
  SwitchGraph graph;
  std::vector<int> starved;
  int acknowledged = 0;
  kv::transportcmd::Hooks().acknowledgeDropout = [&] { ++acknowledged; };
  auto record = [&](int s) { starved.push_back(s); };
  kv::transportcmd::SwitchAudioEngine(&graph, record, doc.get());  // running
  kv::transportcmd::SwitchAudioEngine(&graph, record, doc.get());  // stopped
  EXPECT_EQ(starved, (std::vector<int>{1, 0}));
  EXPECT_EQ(graph.invalidations, 2);
  EXPECT_EQ(acknowledged, 2);
  EXPECT_EQ(view.heard, (std::vector<std::pair<int, LONG>>{{28, 0}, {29, 0}, {28, 0}, {29, 0}}));
  // Without a transport sequence the switch is disabled and does nothing.
  EXPECT_FALSE(kv::transportcmd::CanSwitchAudioEngine());
  kv::transportcmd::OnAudioEngine();
  EXPECT_EQ(view.heard.size(), 4u);
}

TEST_F(TransportCmdTest, FrameCommandsRunAndUpdateByTheirIds) {
  auto update = [](UINT id) {
    CTestCmdUI ui;
    ui.m_nID = id;
    EXPECT_TRUE(kv::transportcmd::RouteFrameCommand(id, CN_UPDATE_COMMAND_UI, &ui, nullptr));
    return ui;
  };
  EXPECT_EQ(update(32953).m_nCheck, 0);
  EXPECT_TRUE(kv::transportcmd::RouteFrameCommand(32953, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(update(32953).m_nCheck, 1);
  EXPECT_FALSE(update(32823).m_bEnabled) << "no markers";
  const CTestCmdUI engine = update(33614);
  EXPECT_FALSE(engine.m_bEnabled) << "no transport sequence";
  EXPECT_STREQ(engine.m_strText.GetString(), "Audio starten");
  const int selected = seq->GetTempoMap()->GetSelectedTempoFactor();
  EXPECT_EQ(update(32774 + selected).m_nCheck, 1);
  EXPECT_EQ(update(32774 + (selected + 1) % 3).m_nCheck, 0);
  EXPECT_TRUE(update(32900).m_bEnabled) << "the active document's loop dialog";
  EXPECT_FALSE(kv::transportcmd::RouteFrameCommand(32901, CN_UPDATE_COMMAND_UI, nullptr, nullptr));
  // Record shows checked while a panel widget's touch is recorded.
  EXPECT_EQ(update(32796).m_nCheck, 0);
  g_bWidgetTouch = TRUE;
  EXPECT_EQ(update(32796).m_nCheck, 1);
  g_bWidgetTouch = FALSE;
}

// ---- panic ---------------------------------------------------------------------------------------

class PanicTest : public TransportCmdTest {
 protected:
  void SetUp() override {
    TransportCmdTest::SetUp();
    ::WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
    ASSERT_EQ(OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0), kMidiEngineOpened);
    list = GetMidiOutDevList();
    ASSERT_NE(list, nullptr);
    for (RecordingOutDev* d : {&a, &b, &closed}) list->InsertAt(list->GetCount(), d);
    closed.open = false;
    iniName = "panic-" + std::to_string(::getpid()) + ".ini";
    app.SetIniFile(iniName.c_str(), "WINKORV");
  }
  void TearDown() override {
    for (RecordingOutDev* d : {&a, &b, &closed}) list->Remove(d);
    CloseMidiEngine();
    std::remove(app.GetIniPath().GetString());
    TransportCmdTest::TearDown();
  }
  // The messages one device gets for the table, 16 channels each, in order.
  static std::vector<DWORD> TableMessages() {
    const int table[9][3] = {{0xE0, 0, 0x40}, {0xB0, 1, 0},  {0xB0, 7, 127},  {0xB0, 10, 64}, {0xB0, 64, 0},
                             {0xB0, 66, 0},   {0xB0, 67, 0}, {0xB0, 121, 0}, {0xB0, 123, 0}};
    std::vector<DWORD> out;
    for (const auto& m : table) {
      for (int channel = 0; channel < 16; ++channel) out.push_back(CMidiOutDev::Pack(m[0] + channel, m[1], m[2]));
    }
    return out;
  }

  CBaseApp app;
  std::string iniName;
  KVList<CMidiOutDev*>* list = nullptr;
  RecordingOutDev a, b, closed;
};

TEST_F(PanicTest, StrengthZeroSendsTheNineResetsOnEveryChannelOfEveryOpenDevice) {
  std::vector<std::string> status;
  kv::transportcmd::Hooks().setStatusText = [&](LPCSTR text) { status.push_back(text != nullptr ? text : "<clear>"); };
  kv::transportcmd::OnPanic();
  EXPECT_EQ(a.sent, TableMessages());
  EXPECT_EQ(b.sent, TableMessages());
  EXPECT_TRUE(closed.sent.empty()) << "a closed device is left alone";
  EXPECT_EQ(status, (std::vector<std::string>{"Rücksetzen: Räder, Pedale, Controller...", "<clear>"}));
  EXPECT_EQ(GetPercentDoneWindow(), nullptr) << "the progress window is closed";
}

TEST_F(PanicTest, StrengthOneSendsNoteOffsFirstAndStopsAPlayingTransport) {
  app.WriteIniString("PanicStrength", "1");
  int stops = 0;
  kv::transportcmd::Hooks().stopTransport = [&] {
    ++stops;
    g_bPlaying = FALSE;
  };
  g_bPlaying = TRUE;
  kv::transportcmd::OnPanic();
  EXPECT_EQ(stops, 1);
  std::vector<DWORD> expected;
  for (int note = 0; note < 128; ++note) {
    for (int channel = 0; channel < 16; ++channel) expected.push_back(CMidiOutDev::Pack(0x80 + channel, note, 0));
  }
  const std::vector<DWORD> table = TableMessages();
  expected.insert(expected.end(), table.begin(), table.end());
  EXPECT_EQ(a.sent, expected);
}

TEST_F(PanicTest, CancellingTheProgressWindowStopsSendingAtOnce) {
  app.WriteIniString("PanicStrength", "1");
  std::vector<std::string> status;
  kv::transportcmd::Hooks().setStatusText = [&](LPCSTR text) { status.push_back(text != nullptr ? text : "<clear>"); };
  // The user cancels while the first block of notes goes out.
  a.onSend = [&] {
    if (a.sent.size() == 16 * 3) {
      if (CPercentDoneDlg* window = GetPercentDoneWindow()) window->OnCancel();
    }
  };
  kv::transportcmd::OnPanic();
  EXPECT_EQ(a.sent.size(), 16u * 16u) << "the notes of the block that was running, then nothing";
  EXPECT_EQ(b.sent.size(), 16u * 16u);
  EXPECT_EQ(status.back(), "<clear>");
  EXPECT_EQ(GetPercentDoneWindow(), nullptr);
}

}  // namespace
