#include "settings/u8/ezrwizard.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/document/docfile.h"
#include "app/framework/baseapp.h"
#include "app/undo/undohistory.h"
#include "app/views/quickstartdlg.h"
#include "app/shell/ddeserver.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "projfile/tests/projfile_fakes.h"
#include "settings/u8/ezrtracks.h"
#include "testing/vumeter_fake.h"
#include "u8_fixture.h"

namespace {

using u8test::Message;

// The engine's input meters as the record-level page asks for them.
kvtest::VUMeterFake* g_inputMeter = nullptr;
int g_meterLocation = -1;
int g_meterTrack = -1;
LONG InputMeters(CAudDocument*, int location, int index, IVUMeter** out) {
  g_meterLocation = location;
  g_meterTrack = index;
  g_inputMeter->AddRef();
  *out = g_inputMeter;
  return S_OK;
}

// Projects on a fake engine, which their file can store.
kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

// The template the sheet's current page was made from.
UINT CurrentPage(HWND sheet) {
  HWND page = reinterpret_cast<HWND>(::SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  auto* p = dynamic_cast<CPropertyPage*>(CWnd::FromHandlePermanent(page));
  return p != nullptr ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(p->m_psp.pszTemplate)) : 0;
}

HWND CurrentPageWindow(HWND sheet) { return reinterpret_cast<HWND>(::SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// A wizard button pressed as its window would report it.
void Press(HWND sheet, int id) {
  ::PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(sheet, id)));
}

class EzrWizardTest : public u8test::U8Test {
 protected:
  void SetUp() override {
    U8Test::SetUp();
    main_ = new CFrameWnd;
    ASSERT_TRUE(main_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300)));
    app_.m_pMainWnd = main_;
    doc_ = std::make_unique<u8test::HintDoc>();
    seq_ = doc_->GetSeq();
    SetActiveBaseDocument(doc_.get());
    CreateWithPort();
    U8LinkState& link = GetU8Link();
    link.audioInput = 2;
    link.masterPort = -1;
    link.effectsPort = -2;
    Calls();
  }
  void TearDown() override {
    CEzrGt5PropPage::SetMeterSourceForTesting(nullptr);
    CMidiInputMonitor::RemoveAll();
    if (GetU8Link().control != nullptr) ShutdownU8Control(0);
    SetActiveBaseDocument(nullptr);
    doc_.reset();
    main_->DestroyWindow();
    Pump();
    app_.m_pMainWnd = nullptr;
    U8Test::TearDown();
  }
  CTrack* Track(int index) {
    CTrack* t = seq_->GetTrack(index);
    return t != nullptr ? t : CTrack::Create(seq_, index, 0);
  }
  void Note(int index) {
    CStream* stream = CStream::Create(Track(index), 1, CStream::kClipStream);
    CEvent note(0x90, 60, 100);
    stream->AddEvent(&note);
  }
  // One step per wait of the wizard: the page it expects (0: any), then its own action. The
  // pages seen are kept.
  struct Step {
    UINT page;
    std::function<void(HWND sheet, HWND page)> act;
  };
  std::unique_ptr<kvtest::ModalScript> Drive(std::vector<Step> steps) {
    std::vector<std::function<void(HWND)>> script;
    for (Step& step : steps) {
      script.push_back([this, step](HWND sheet) {
        const UINT page = CurrentPage(sheet);
        seen_.push_back(page);
        if (step.page != 0) EXPECT_EQ(page, step.page);
        step.act(sheet, CurrentPageWindow(sheet));
      });
    }
    return std::make_unique<kvtest::ModalScript>(std::move(script));
  }
  static Step Next(UINT page) { return {page, [](HWND s, HWND) { Press(s, ID_WIZNEXT); }}; }
  static Step Back(UINT page) { return {page, [](HWND s, HWND) { Press(s, ID_WIZBACK); }}; }
  static Step Finish(UINT page) { return {page, [](HWND s, HWND) { Press(s, ID_WIZFINISH); }}; }
  static Step Choose(UINT page, int id) { return {page, [id](HWND, HWND p) { kvtest::ClickControl(p, id); }}; }
  static Step Cancel(UINT page) { return {page, [](HWND, HWND) { kv::ui::testing::TypeKey(VK_ESCAPE); }}; }
  // The messages from the first of the address on.
  static std::vector<Message> From(const std::vector<Message>& all, DWORD address) {
    auto it = std::find_if(all.begin(), all.end(), [&](const Message& m) { return m.first == address; });
    return std::vector<Message>(it, all.end());
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // The project as its file stores it.
  std::string ProjectBytes() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kvezrwizard_" + std::to_string(::getpid()))).string();
    EXPECT_EQ(kv::doc::WriteSeqFile(seq_, path.c_str(), CSeq::kFormatProject), kv::doc::kFileOk);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
  }

  CBaseApp app_;
  CFrameWnd* main_ = nullptr;
  std::unique_ptr<u8test::HintDoc> doc_;
  CSeq* seq_ = nullptr;
  std::vector<UINT> seen_;
};

TEST_F(EzrWizardTest, TheGuitarWizardWalksItsSixPagesAndLeavesTheProposedTrackArmedOnTheU8Input) {
  Note(0);  // track 1 is used: track 2 is proposed
  bool sawEffectPage = false;
  bool sawObserver = false;
  std::vector<Message> levelSent;
  std::vector<Message> earlier;
  auto script = Drive({Choose(650, 1703), Next(650),
                       {651,
                        [](HWND s, HWND p) {
                          EXPECT_EQ(::IsDlgButtonChecked(p, 1702), BST_CHECKED);
                          EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(s, ID_WIZBACK)));
                          Press(s, ID_WIZNEXT);
                        }},
                       Next(652),
                       {653,
                        [&](HWND, HWND p) {
                          sawEffectPage = GetU8Link().effectPage == 1 && ::GetDlgItem(p, 1625) != nullptr &&
                                          ::GetDlgItem(p, 1914) == nullptr;
                          kvtest::ClickControl(p, 1624);
                        }},
                       Next(653),
                       {654,
                        [&](HWND s, HWND p) {
                          sawObserver = GetEzrLevelObserver() != nullptr && ::GetDlgItem(p, 1957) != nullptr;
                          // The device's volume knob, as the MIDI input brings it, sets its record level.
                          earlier = port_.Take();
                          CMidiInputMonitor::NotifyMessage(0xB8 | (7 << 8) | (100 << 16));
                          levelSent = port_.Take();
                          EXPECT_EQ(GetU8Link().effectPage, 0);
                          Press(s, ID_WIZNEXT);
                        }},
                       {655, [](HWND s, HWND) {
                          EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(s, ID_WIZNEXT)));
                          Press(s, ID_WIZFINISH);
                        }}});
  port_.Take();
  RunEzrGuitarWizard(doc_.get());
  EXPECT_EQ(script->StepsRun(), 8);
  EXPECT_TRUE(sawEffectPage);
  EXPECT_TRUE(sawObserver);
  EXPECT_EQ(levelSent, (std::vector<Message>{{0x200203, 100}}));
  EXPECT_EQ(GetEzrLevelObserver(), nullptr);
  CTrack* armed = seq_->GetTrack(1);
  ASSERT_NE(armed, nullptr);
  EXPECT_EQ(armed->GetStrip().GetArm(), 1);
  EXPECT_EQ(armed->GetStrip().GetInput(), 2 + 2);  // stereo instrument
  EXPECT_EQ(armed->GetPort(), -1);
  EXPECT_EQ(seq_->GetArmedCount(), 1);
  EXPECT_EQ(GetU8SurfaceMode(), 0);
  EXPECT_EQ(GetU8Link().effectPage, 0);

  const std::vector<std::string> calls = Calls();
  const std::vector<std::string> scenes = [&] {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.rfind("SelectScene", 0) == 0) out.push_back(c);
    return out;
  }();
  EXPECT_EQ(scenes, (std::vector<std::string>{"SelectScene 0 0", "SelectScene 2 2", "SelectScene 2 4", "SelectScene 3 5",
                                              "SelectScene 3 6", "SelectScene 1 1"}));
  EXPECT_TRUE(Has(calls, "CreateEffectControl 1625 1350631424"));
  EXPECT_TRUE(Has(calls, "DestroyEffectControl"));

  std::vector<Message> sent = earlier;
  for (const Message& m : port_.Take()) sent.push_back(m);
  // Mode 2 while it ran, none after; then the insert effect and a forced refresh of the lights.
  ASSERT_GE(sent.size(), 8u + 2 + 37);
  EXPECT_EQ(std::vector<Message>(sent.begin(), sent.begin() + 8),
            (std::vector<Message>{{0x320003, 0}, {0x320004, 1}, {0x320005, 0}, {0x320006, 0}, {0x320003, 0}, {0x320004, 0},
                                  {0x320005, 0}, {0x320006, 0}}));
  const std::vector<Message> tail = From(sent, 0x200247);
  ASSERT_EQ(tail.size(), 2u + 37);
  EXPECT_EQ(tail[0], (Message{0x200247, 3}));
  EXPECT_EQ(tail[1], (Message{0x200270, 6}));
  EXPECT_EQ(tail[2 + 3 + 2 + 8 + 1], (Message{0x320211, 12}));  // track 2's light: armed
}

TEST_F(EzrWizardTest, TheFirstPageDecidesTheInputOffsetAndTheRoutingOfTheDevice) {
  struct Case {
    bool mic;
    int choice;
    int offset;
    const char* scene;
  };
  for (const Case& c : {Case{false, 1701, 1, "SelectScene 2 2"}, Case{false, 1702, 1, "SelectScene 2 3"},
                        Case{false, 1703, 2, "SelectScene 2 4"}, Case{true, 1701, 0, "SelectScene 4 7"},
                        Case{true, 1702, 2, "SelectScene 4 8"}, Case{true, 1703, 2, "SelectScene 4 9"}}) {
    const UINT first = c.mic ? 656 : 650;
    auto script = Drive({Choose(first, c.choice), Next(first), Next(651), Next(652), Next(653), Next(654), Finish(655)});
    Calls();
    port_.Take();
    c.mic ? RunEzrMicWizard(doc_.get()) : RunEzrGuitarWizard(doc_.get());
    EXPECT_EQ(script->StepsRun(), 7) << c.choice;
    ASSERT_NE(seq_->GetTrack(0), nullptr);
    EXPECT_EQ(seq_->GetTrack(0)->GetStrip().GetInput(), 2 + c.offset) << c.mic << " " << c.choice;
    EXPECT_EQ(seq_->GetTrack(0)->GetStrip().GetArm(), 1);
    EXPECT_EQ(seq_->GetClock(), 3);
    EXPECT_TRUE(Has(Calls(), c.scene)) << c.scene;
    // No insert effect: the plain routing.
    const std::vector<Message> tail = From(port_.Take(), 0x200247);
    ASSERT_GE(tail.size(), 2u);
    EXPECT_EQ(tail[0], (Message{0x200247, 2}));
    EXPECT_EQ(tail[1], (Message{0x200270, 0}));
  }
}

TEST_F(EzrWizardTest, TheDevicesPrevAndNextButtonsWalkTheMicrophoneWizardToItsFinish) {
  auto next = [](UINT page) { return Step{page, [](HWND, HWND) { DoU8SurfaceCommand("[2]/Next", 0); }}; };
  auto script = Drive({next(656), next(651), {652, [](HWND, HWND) { DoU8SurfaceCommand("[1]/Prev", 0); }}, next(651),
                       next(652), next(653), next(654), next(655)});
  RunEzrMicWizard(doc_.get());
  EXPECT_EQ(script->StepsRun(), 8);
  EXPECT_EQ(seen_, (std::vector<UINT>{656, 651, 652, 651, 652, 653, 654, 655}));
  ASSERT_NE(seq_->GetTrack(0), nullptr);
  EXPECT_EQ(seq_->GetTrack(0)->GetStrip().GetArm(), 1);
  EXPECT_EQ(seq_->GetTrack(0)->GetStrip().GetInput(), 2);  // one microphone: the U-8 input itself
  EXPECT_TRUE(Has(Calls(), "SelectScene 1 1"));
}

TEST_F(EzrWizardTest, WithTracksOneToEightAllInUseTheTrackPageProposesTrackOne) {
  for (int i = 0; i < 8; ++i) Note(i);
  int checked = -1;
  auto script = Drive({Next(650), {651, [&](HWND, HWND p) {
                         for (int id = 1701; id <= 1708; ++id)
                           if (::IsDlgButtonChecked(p, id) == BST_CHECKED) checked = id;
                         kv::ui::testing::TypeKey(VK_ESCAPE);
                       }}});
  RunEzrGuitarWizard(doc_.get());
  EXPECT_EQ(script->StepsRun(), 2);
  EXPECT_EQ(checked, 1701);
  EXPECT_EQ(seq_->GetArmedCount(), 0);
}

TEST_F(EzrWizardTest, CancellingARecordingWizardGivesBackTheArmsTheTracksHadBefore) {
  ASSERT_TRUE(ArmTrackForRecording(doc_.get(), 3, 3));  // armed before, on input 5
  Note(0);
  Note(1);
  Note(2);  // track 4 (index 3) is free of events: proposed
  auto script = Drive({Next(650), Next(651), {652, [](HWND, HWND) {
                         kv::ui::testing::TypeKey(VK_ESCAPE);
                       }}});
  port_.Take();
  Calls();
  RunEzrGuitarWizard(doc_.get());
  EXPECT_EQ(script->StepsRun(), 3);
  EXPECT_EQ(seq_->GetTrack(3)->GetStrip().GetArm(), 1);
  EXPECT_EQ(seq_->GetTrack(3)->GetStrip().GetInput(), 5);
  EXPECT_EQ(seq_->GetArmedCount(), 1);
  EXPECT_TRUE(Has(Calls(), "SelectScene 1 0"));
  const std::vector<Message> sent = port_.Take();
  EXPECT_TRUE(From(sent, 0x200247).empty());
  EXPECT_FALSE(From(sent, 0x32000B).empty());  // the lights are refreshed all the same
}

TEST_F(EzrWizardTest, TheMixdownWizardSkipsPagesItDoesNotNeedAndActsOnTheEffectChosen) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<UINT> pages;
    DWORD routing;
    bool routed;     // tracks 1 to 8 on the master, made where missing
    int armedTrack;  // -1: none
  };
  const std::vector<Case> cases = {
      {"outside recorder, no effect, with Back",
       {Choose(657, 1702), Next(657), Next(658), Back(2081), Back(658), Next(657), Next(658), Finish(2081)},
       {657, 657, 658, 2081, 658, 657, 658, 2081},
       0,
       false,
       -1},
      {"into a track, insert effect on INST",
       {Next(657), Next(2080), Choose(658, 1703), Choose(658, 1704), Next(658), Next(659), Finish(2081)},
       {657, 2080, 658, 658, 658, 659, 2081},
       1,
       true,
       0},
      {"into a track, system effect", {Next(657), Next(2080), Choose(658, 1702), Next(658), Next(659), Finish(2081)},
       {657, 2080, 658, 658, 659, 2081}, 3, false, 0},
      {"outside recorder, insert effect on WAVE",
       {Choose(657, 1702), Next(657), Choose(658, 1703), Choose(658, 1706), Next(658), Back(659), Next(658), Next(659),
        Finish(2081)},
       {657, 657, 658, 658, 658, 659, 658, 659, 2081},
       1,
       false,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_ = std::make_unique<u8test::HintDoc>();
    seq_ = doc_->GetSeq();
    SetActiveBaseDocument(doc_.get());
    Track(5)->SetPort(0);
    seen_.clear();
    auto script = Drive(c.steps);
    port_.Take();
    RunEzrMixdownWizard(doc_.get());
    EXPECT_EQ(script->StepsRun(), static_cast<int>(c.steps.size()));
    EXPECT_EQ(seen_, c.pages);
    const std::vector<Message> tail = From(port_.Take(), 0x200247);
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail[0], (Message{0x200247, c.routing}));
    for (int i = 0; i < 8; ++i) {
      CTrack* track = seq_->GetTrack(i);
      if (c.routed) {
        ASSERT_NE(track, nullptr) << i;
        EXPECT_EQ(track->GetPort(), -1) << i;
      }
    }
    if (!c.routed) EXPECT_EQ(seq_->GetTrack(5)->GetPort(), 0);
    EXPECT_EQ(seq_->GetArmedCount(), c.armedTrack >= 0 ? 1 : 0);
    if (c.armedTrack >= 0) EXPECT_EQ(seq_->GetTrack(c.armedTrack)->GetStrip().GetInput(), 2 + 2);
    EXPECT_EQ(GetU8SurfaceMode(), 0);
  }
}

TEST_F(EzrWizardTest, ACancelledMixdownChangesNoTrack) {
  Track(0)->SetPort(0);
  const int input = Track(0)->GetStrip().GetInput();
  seq_->SetClock(0);
  // The track page arms its track on the way; the cancel takes that back.
  auto script = Drive({Next(657), {2080, [](HWND s, HWND) { Press(s, ID_WIZNEXT); }}, {658, [this](HWND, HWND) {
                         EXPECT_EQ(seq_->GetArmedCount(), 1);
                         kv::ui::testing::TypeKey(VK_ESCAPE);
                       }}});
  RunEzrMixdownWizard(doc_.get());
  EXPECT_EQ(script->StepsRun(), 3);
  EXPECT_EQ(seq_->GetArmedCount(), 0);
  EXPECT_EQ(seq_->GetTrack(0)->GetPort(), 0);
  EXPECT_EQ(seq_->GetTrack(0)->GetStrip().GetInput(), input);
  EXPECT_EQ(seq_->GetClock(), 0);
}

TEST_F(EzrWizardTest, TheRecordLevelMeterShowsTheLevelOfTheArmedTracksInput) {
  kvtest::VUMeterFake meter;
  meter.modes = 0;
  g_inputMeter = &meter;
  CEzrGt5PropPage::SetMeterSourceForTesting(&InputMeters);
  g_meterLocation = g_meterTrack = -1;
  Note(0);  // track 2 is proposed and armed
  CMeterCtrl::Shown silent{}, loud{};
  DWORD modesWhileShown = 0;
  auto script = Drive({Next(650), Next(651), Next(652), Next(653), {654, [&](HWND s, HWND p) {
                         auto* page = dynamic_cast<CEzrGt5PropPage*>(CWnd::FromHandlePermanent(p));
                         ASSERT_NE(page, nullptr);
                         ASSERT_NE(page->GetMeter(), nullptr);
                         modesWhileShown = meter.modes;
                         silent = page->GetMeter()->GetShown();
                         meter.Set(0, -6.0f, -9.0f, -6.0f);
                         meter.Set(1, -12.0f, -15.0f, -12.0f);
                         // The page's own timer brings the level to the control.
                         const int polls = meter.polls;
                         kvtest::PumpUntil([&] { return meter.polls > polls + 1; });
                         loud = page->GetMeter()->GetShown();
                         Press(s, ID_WIZNEXT);
                       }},
                       Finish(655)});
  RunEzrGuitarWizard(doc_.get());
  CEzrGt5PropPage::SetMeterSourceForTesting(nullptr);
  g_inputMeter = nullptr;
  EXPECT_EQ(script->StepsRun(), 6);
  EXPECT_EQ(g_meterLocation, 3);  // the source stream's input meter
  EXPECT_EQ(g_meterTrack, 1);
  EXPECT_EQ(modesWhileShown, CMeterCtrl::kPeakMetering | CMeterCtrl::kRmsMetering);
  EXPECT_LE(silent.peakDb[0], -60.0f);  // the floor of its 60 dB
  EXPECT_NEAR(loud.peakDb[0], -6.0f, 0.01f);
  EXPECT_NEAR(loud.peakDb[1], -12.0f, 0.01f);
  // A vertical bar rises from the bottom: the louder channel's peak stands higher.
  EXPECT_LT(loud.peak[0], loud.peak[1]);
  EXPECT_LT(loud.peak[1], silent.peak[1]);
  // Left behind as it was found: switched off and released.
  EXPECT_EQ(meter.modes, 0u);
  EXPECT_EQ(meter.refs, 1);
}

TEST_F(EzrWizardTest, ThePresentU8ShowsTheQuickStartWhileItsDialogRuns) {
  struct Case {
    const char* name;
    std::int32_t effectsPort;  // 0: not present
    std::int32_t modeDuring;
    std::vector<Message> sent;
  };
  const std::vector<Case> cases = {
      {"present", -2, 1,
       {{0x320003, 1}, {0x320004, 0}, {0x320005, 0}, {0x320006, 0}, {0x320003, 0}, {0x320004, 0}, {0x320005, 0},
        {0x320006, 0}}},
      {"not present", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetU8Link().effectsPort = c.effectsPort;
    port_.Take();
    std::vector<CString> recent;
    CQuickStartDlg dialog(32947, 98870, main_);
    dialog.SetRecentFiles(&recent);
    std::int32_t modeDuring = -1;
    std::vector<Message> sentBefore;
    kvtest::ModalScript script({[&](HWND d) {
      modeDuring = GetU8SurfaceMode();
      sentBefore = port_.Take();
      kvtest::ClickControl(d, CQuickStartDlg::kNewId);
    }});
    EXPECT_EQ(RunU8QuickStart(dialog), IDOK);
    EXPECT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(modeDuring, c.modeDuring);
    std::vector<Message> sent = sentBefore;
    for (const Message& m : port_.Take()) sent.push_back(m);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(GetU8SurfaceMode(), 0);
    MSG msg;
    while (::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    }
  }
}

TEST_F(EzrWizardTest, TheStartPageOffersOnlyFinishAndPostsWhatTheUserChose) {
  struct Case {
    int choice;
    UINT message;
    WPARAM command;
  };
  const std::string last = "/tmp/ezr-last.kvp";
  for (const Case& c : {Case{0, WM_COMMAND, MAKEWPARAM(32947, 1)}, Case{1, WM_COMMAND, MAKEWPARAM(57601, 1)},
                        Case{2, WM_KV_OPENFILE, 0}}) {
    std::int32_t modeDuring = -1;
    std::string shown;
    auto script = Drive({Choose(2077, 1701 + c.choice), {2077, [&](HWND s, HWND p) {
                           modeDuring = GetU8SurfaceMode();
                           char text[256] = {};
                           ::GetDlgItemTextA(p, 2076, text, sizeof text);
                           shown = text;
                           EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(s, ID_WIZBACK)));
                           EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(s, ID_WIZFINISH)));
                           Press(s, ID_WIZFINISH);
                         }}});
    RunEzrStart(main_, {last, "/tmp/older.kvp"});
    EXPECT_EQ(script->StepsRun(), 2);
    EXPECT_EQ(modeDuring, 1);
    EXPECT_EQ(shown, last);
    EXPECT_EQ(GetU8SurfaceMode(), 0);
    MSG msg;
    ASSERT_TRUE(::PeekMessageA(&msg, main_->GetSafeHwnd(), c.message, c.message, PM_REMOVE)) << c.choice;
    if (c.message == WM_COMMAND) {
      EXPECT_EQ(msg.wParam, c.command);
    } else {
      std::unique_ptr<std::string> path = TakeOpenPath(msg.lParam);
      EXPECT_EQ(*path, last);
    }
  }
  // Cancelled: nothing is posted.
  auto script = Drive({Cancel(2077)});
  RunEzrStart(main_, {last});
  MSG msg;
  EXPECT_FALSE(::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_FALSE(::PeekMessageA(&msg, main_->GetSafeHwnd(), WM_KV_OPENFILE, WM_KV_OPENFILE, PM_REMOVE));
}

}  // namespace

TEST_F(EzrWizardTest, AFinishedWizardIsOneUndoStepThatGivesBackTheProjectByteForByte) {
  struct Case {
    const char* name;
    void (*run)(CKorvantaDoc*);
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      // Arms a track it makes, on the U-8 input and master port, and switches the clock.
      {"guitar", RunEzrGuitarWizard,
       {Choose(650, 1703), Next(650), Next(651), Next(652), Next(653), Next(654), Finish(655)}},
      // Makes and routes tracks 1 to 8, arming the first, and takes the earlier arm away.
      {"mixdown, insert effect on INST", RunEzrMixdownWizard,
       {Next(657), Next(2080), Choose(658, 1703), Choose(658, 1704), Next(658), Next(659), Finish(2081)}},
  };
  kvtest::FakeProjectEngine engine;
  g_engine = &engine;
  CKorvantaDoc::InstallSeqMaker(&EngineSeq);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_ = std::make_unique<u8test::HintDoc>();
    seq_ = doc_->GetSeq();
    SetActiveBaseDocument(doc_.get());
    Note(0);
    Track(5)->SetPort(0);
    Track(5)->GetStrip().SetInput(6);
    Track(5)->GetStrip().SetArm(TRUE);
    // The surface's lights read each track's derived mute state, which the file holds too.
    for (int i : {0, 5}) Track(i)->GetStrip().UpdateMuteState(nullptr);
    CUndoHistory& history = doc_->GetUndoHistory();
    const int steps = history.GetCount();
    const int clock = seq_->GetClock();
    const std::string before = ProjectBytes();
    auto script = Drive(c.steps);
    c.run(doc_.get());
    EXPECT_EQ(script->StepsRun(), static_cast<int>(c.steps.size()));
    const std::string after = ProjectBytes();
    ASSERT_NE(after, before);
    ASSERT_EQ(history.GetCount(), steps + 1);
    ASSERT_TRUE(history.CanUndo());

    port_.Take();
    ASSERT_TRUE(history.Undo());
    EXPECT_FALSE(From(port_.Take(), 0x32000B).empty()) << "the lights follow the undo";
    EXPECT_TRUE(ProjectBytes() == before) << "the file after undo";
    EXPECT_EQ(seq_->GetTrack(1), nullptr);
    EXPECT_EQ(seq_->GetTrack(5)->GetStrip().GetArm(), 1);
    EXPECT_EQ(seq_->GetTrack(5)->GetPort(), 0);
    EXPECT_EQ(seq_->GetClock(), clock);

    ASSERT_TRUE(history.Redo());
    EXPECT_TRUE(ProjectBytes() == after) << "the file after redo";
    EXPECT_EQ(seq_->GetArmedCount(), 1);
  }
  SetActiveBaseDocument(nullptr);
  doc_.reset();
  CKorvantaDoc::InstallSeqMaker(nullptr);
  g_engine = nullptr;
}

TEST_F(EzrWizardTest, AWizardThatChangesNothingLeavesNoUndoStep) {
  // The external recorder without an effect: nothing was armed, routed or made.
  auto script = Drive({Choose(657, 1702), Next(657), Next(658), Finish(2081)});
  const int steps = doc_->GetUndoHistory().GetCount();
  RunEzrMixdownWizard(doc_.get());
  EXPECT_EQ(script->StepsRun(), 4);
  EXPECT_EQ(doc_->GetUndoHistory().GetCount(), steps);
}

TEST_F(EzrWizardTest, TheWizardsStepIsNotUndoneWhileATrackItMadeHoldsEvents) {
  Note(0);  // track 2 is made and armed
  auto script = Drive({Next(650), Next(651), Next(652), Next(653), Next(654), Finish(655)});
  RunEzrGuitarWizard(doc_.get());
  ASSERT_EQ(script->StepsRun(), 6);
  ASSERT_NE(seq_->GetTrack(1), nullptr);
  Note(1);  // recorded outside the history
  const int position = doc_->GetUndoHistory().GetPosition();
  EXPECT_FALSE(doc_->GetUndoHistory().Undo());
  EXPECT_EQ(doc_->GetUndoHistory().GetPosition(), position);
  ASSERT_NE(seq_->GetTrack(1), nullptr);
  EXPECT_EQ(seq_->GetTrack(1)->GetStrip().GetArm(), 1);
  EXPECT_EQ(seq_->GetTrack(1)->GetStreams()->GetItem(0)->GetEventCount(), 1);
}
