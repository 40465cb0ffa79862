#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/duperswapper.h"
#include "app/undo/tests/selectiondoc.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "core/stream.h"
#include "core/tests/stream_fixture.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

namespace {

// ---- menu names ---------------------------------------------------------------------------

TEST(CleanMenuTextTest, CutsAndStripsAmpersands) {
  struct Case {
    const char* text;
    bool japanese;
    const char* name;
  };
  const Case cases[] = {
      {"&Transponieren...\tStrg+T", false, "Transponieren"},
      {"Tempo(&T)...", true, "Tempo"},
      {"Tempo(&T)...", false, "Tempo(T)"},
      {"&Quantisieren\tStrg+Q", false, "Quantisieren"},
      {"Sch&nitt\bRechts", false, "Schnitt"},
      {"Rock && Roll", false, "Rock  Roll"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv::undo::CleanMenuText(c.text, c.japanese), c.name) << c.text;
  }
}

// ---- history --------------------------------------------------------------------------------

// An action that records its undo and redo calls and its deletion.
class CountingAction final : public CUndoAction {
 public:
  CountingAction(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {
    m_state = kDone;
  }
  ~CountingAction() override {
    if (m_log) m_log->push_back("delete " + m_name);
  }
  std::string GetName() override { return m_name; }
  BOOL Undo() override {
    if (m_state != kDone) return FALSE;
    m_state = kUndone;
    if (m_log) m_log->push_back("undo " + m_name);
    return TRUE;
  }
  BOOL Redo() override {
    if (m_state != kUndone) return FALSE;
    m_state = kDone;
    if (m_log) m_log->push_back("redo " + m_name);
    return TRUE;
  }

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
};

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("kv-undo-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    kv::SetConfigRootForTesting(root_.string());
  }
  void TearDown() override {
    kv::SetConfigRootForTesting("");
    std::filesystem::remove_all(root_);
  }
  void AddNamed(CUndoHistory& history, const std::string& name) { history.Add(new CountingAction(name, &log)); }

  std::vector<std::string> log;
  std::filesystem::path root_;
};

TEST_F(HistoryTest, AddAfterUndoDropsTheUndonePart) {
  CUndoHistory history;
  for (const char* name : {"a", "b", "c"}) AddNamed(history, name);
  ASSERT_TRUE(history.Undo());
  AddNamed(history, "d");
  EXPECT_EQ(history.GetCount(), 3);
  EXPECT_EQ(history.GetPosition(), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"undo c", "delete c"}));
  EXPECT_EQ(history.GetAt(2)->GetName(), "d");
}

TEST_F(HistoryTest, UndoAndRedoMoveThePositionOnlyWhenPossible) {
  CUndoHistory history;
  EXPECT_FALSE(history.Undo());
  EXPECT_FALSE(history.Redo());
  AddNamed(history, "a");
  EXPECT_FALSE(history.Redo());
  EXPECT_TRUE(history.Undo());
  EXPECT_FALSE(history.Undo());
  EXPECT_EQ(history.GetPosition(), 0);
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(history.GetPosition(), 1);
}

TEST_F(HistoryTest, TheOldestLeavesAtTheMaximum) {
  CUndoHistory history;
  ASSERT_EQ(history.GetMaximum(), 128);
  for (int i = 0; i < 129; ++i) AddNamed(history, std::to_string(i));
  EXPECT_EQ(history.GetCount(), 128);
  EXPECT_EQ(history.GetPosition(), 128);
  EXPECT_EQ(history.GetAt(0)->GetName(), "1");
  EXPECT_EQ(log, (std::vector<std::string>{"delete 0"}));
}

TEST_F(HistoryTest, MaximumOfZeroKeepsOne) {
  CUndoHistory history;
  history.SetMaximum(0);
  AddNamed(history, "a");
  AddNamed(history, "b");
  EXPECT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.GetAt(0)->GetName(), "b");
}

TEST_F(HistoryTest, MaximumComesFromTheSettingsWhenItIsADword) {
  const char* key = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\Undo";
  EXPECT_EQ(kv::undo::ReadMaxUndoSteps(), 128);
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key, &handle), ERROR_SUCCESS);
  const char text[] = "12";
  RegSetValueExA(handle, "MaxUndoSteps", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  EXPECT_EQ(CUndoHistory().GetMaximum(), 128);
  const DWORD twelve = 12;
  RegSetValueExA(handle, "MaxUndoSteps", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&twelve), sizeof twelve);
  RegCloseKey(handle);
  EXPECT_EQ(CUndoHistory().GetMaximum(), 12);
}

TEST_F(HistoryTest, MenuTexts) {
  CUndoHistory history;
  EXPECT_EQ(history.GetUndoMenuText(), "&R\xC3\xBC" "ckg\xC3\xA4ngig ");
  EXPECT_EQ(history.GetRedoMenuText(), "Erneut au&sf\xC3\xBChren \tStrg+A");
  AddNamed(history, "Transponieren");
  EXPECT_EQ(history.GetUndoMenuText(), "&R\xC3\xBC" "ckg\xC3\xA4ngig Transponieren");
  history.Undo();
  EXPECT_EQ(history.GetRedoMenuText(), "Erneut au&sf\xC3\xBChren Transponieren\tStrg+A");
}

TEST_F(HistoryTest, DialogMovesToTheChosenState) {
  CUndoHistory history;
  for (const char* name : {"a", "b", "c"}) AddNamed(history, name);
  EXPECT_EQ(history.GetDialogEntries(), (std::vector<std::string>{"c", "b", "a", "<start>"}));
  std::vector<CUndoHistory::DialogChoice> answers = {{3, 128, false}, {0, 128, false}};
  CUndoHistory::InstallDialogRunner([&](CUndoHistory& h, CUndoHistory::DialogChoice& choice) {
    EXPECT_EQ(choice.listIndex, h.GetCount() - h.GetPosition());
    choice = answers.front();
    answers.erase(answers.begin());
    return true;
  });
  history.ShowHistoryDialog();
  EXPECT_EQ(history.GetPosition(), 0);
  history.ShowHistoryDialog();
  EXPECT_EQ(history.GetPosition(), 3);
  CUndoHistory::InstallDialogRunner([](CUndoHistory&, CUndoHistory::DialogChoice& choice) {
    choice.listIndex = 3;
    return false;
  });
  history.ShowHistoryDialog();
  EXPECT_EQ(history.GetPosition(), 3);
  CUndoHistory::InstallDialogRunner(nullptr);
}

TEST_F(HistoryTest, DialogClearsAndStoresTheMaximum) {
  CUndoHistory history;
  AddNamed(history, "a");
  history.ApplyDialogChoice({0, 40, true});
  EXPECT_EQ(history.GetCount(), 0);
  EXPECT_EQ(kv::undo::ReadMaxUndoSteps(), 40);
}

// Lowering the maximum while everything is undone keeps the oldest undone steps so that they
// can still be redone in order.
TEST_F(HistoryTest, TrimmingDropsTheRedoTailFirst) {
  CUndoHistory history;
  for (const char* name : {"a", "b", "c", "d"}) AddNamed(history, name);
  for (int i = 0; i < 4; ++i) history.Undo();
  log.clear();
  history.ApplyDialogChoice({4, 2, false});
  EXPECT_EQ(history.GetCount(), 2);
  EXPECT_EQ(history.GetPosition(), 0);
  EXPECT_EQ(history.GetAt(0)->GetName(), "a");
  EXPECT_EQ(history.GetAt(1)->GetName(), "b");
  EXPECT_TRUE(history.Redo());
  EXPECT_TRUE(history.Redo());
  EXPECT_EQ(log, (std::vector<std::string>{"delete d", "delete c", "redo a", "redo b"}));
}

TEST_F(HistoryTest, TrimmingFollowsTheChosenStateThroughDroppedOldActions) {
  CUndoHistory history;
  for (const char* name : {"a", "b", "c", "d"}) AddNamed(history, name);
  // Keep two; the chosen state is "after c" (list index 1).
  history.ApplyDialogChoice({1, 2, false});
  EXPECT_EQ(history.GetCount(), 2);
  EXPECT_EQ(history.GetPosition(), 1);
  EXPECT_EQ(history.GetAt(0)->GetName(), "c");
}

// ---- commands ------------------------------------------------------------------------------

class FakeTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return playing; }
  BOOL IsRecording() override { return recording; }
  void Play() override { playing = startsPlaying; }
  void Stop() override { playing = FALSE; }
  void StartRecording() override {
    recording = TRUE;
    log.push_back("start");
  }
  void StopRecording() override {
    recording = FALSE;
    log.push_back("stop");
  }
  void RunIdle() override {
    if (onIdle) onIdle();
    if (++idleRounds >= 3) playing = FALSE;
  }
  std::function<void()> onIdle;
  BOOL playing = FALSE;
  BOOL recording = FALSE;
  BOOL startsPlaying = FALSE;
  int idleRounds = 0;
  std::vector<std::string> log;
};

class SwapCountingSnapshot final : public CDuperSwapper {
 public:
  explicit SwapCountingSnapshot(CSeq* working) : m_working(working) {}
  ~SwapCountingSnapshot() override { ++released; }
  CSeq* GetWorkingSeq() override { return m_working; }
  CTrack* DupeTrack(CTrack*) override { return nullptr; }
  CStream* DupeStream(CStream*) override { return nullptr; }
  BOOL Swap(BOOL swapFlag, BOOL stop) override {
    swaps.push_back({swapFlag, stop});
    return TRUE;
  }
  int GetAudioTrackAdjustment() override { return adjustment; }
  void OnSelectionDestroyed(CSelection*) override {}

  static inline CSeq* nextWorking = nullptr;
  static inline SwapCountingSnapshot* last = nullptr;
  static inline int released = 0;
  static CDuperSwapper* Make(CSeq*, CSelection*) { return last = new SwapCountingSnapshot(nextWorking); }

  std::vector<std::pair<BOOL, BOOL>> swaps;
  int adjustment = 0;

 private:
  CSeq* m_working;
};

class TestCommand final : public CCommand {
 public:
  UINT GetCommandId() override { return 32900; }
  BOOL DoIt(CSelection*) override {
    ++doIts;
    return doItResult;
  }
  BOOL CheckParameters(CSelection*, CDuperSwapper*) override { return checkResult; }
  BOOL CanSwapWhilePlaying(CSelection*) override { return live; }
  using CCommand::CanAddAudioTrack;
  int doIts = 0;
  BOOL doItResult = TRUE;
  BOOL checkResult = TRUE;
  BOOL live = FALSE;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = CSeq::Create(nullptr);
    working = CSeq::Create(nullptr);
    selection = std::make_unique<CTrkEvtSelection>(seq, nullptr);
    SwapCountingSnapshot::nextWorking = working;
    SwapCountingSnapshot::released = 0;
    CDuperSwapper::InstallMaker(&SwapCountingSnapshot::Make);
    kv::transport::InstallControl(&transport);
  }
  void TearDown() override {
    kv::transport::InstallControl(nullptr);
    CDuperSwapper::InstallMaker(nullptr);
    selection.reset();
    CSeq::Destroy(working);
    CSeq::Destroy(seq);
  }
  CSeq* seq = nullptr;
  CSeq* working = nullptr;
  std::unique_ptr<CTrkEvtSelection> selection;
  FakeTransport transport;
};

TEST_F(CommandTest, ExecuteUndoRedoSwapTheSameSnapshot) {
  TestCommand command;
  EXPECT_FALSE(command.Undo());
  ASSERT_TRUE(command.Execute(selection.get()));
  EXPECT_EQ(command.GetState(), CUndoAction::kDone);
  EXPECT_FALSE(command.Redo());
  EXPECT_TRUE(command.Undo());
  EXPECT_FALSE(command.Undo());
  EXPECT_EQ(command.GetState(), CUndoAction::kUndone);
  EXPECT_TRUE(command.Redo());
  EXPECT_FALSE(command.Redo());
  // The swap flag only on the first swap; the transport stops unless the edit may run live.
  const std::vector<std::pair<BOOL, BOOL>> expected = {{TRUE, TRUE}, {FALSE, TRUE}, {FALSE, TRUE}};
  EXPECT_EQ(SwapCountingSnapshot::last->swaps, expected);
}

TEST_F(CommandTest, RefusedCommandLeavesNothing) {
  struct Case {
    BOOL check;
    BOOL doIt;
    int doIts;
  };
  for (const Case c : {Case{FALSE, TRUE, 0}, Case{TRUE, FALSE, 1}}) {
    auto command = std::make_unique<TestCommand>();
    command->checkResult = c.check;
    command->doItResult = c.doIt;
    EXPECT_FALSE(command->Execute(selection.get()));
    EXPECT_EQ(command->GetState(), CUndoAction::kNew);
    EXPECT_EQ(command->doIts, c.doIts);
    EXPECT_TRUE(SwapCountingSnapshot::last->swaps.empty());
    EXPECT_FALSE(command->CanUndo());
    const int before = SwapCountingSnapshot::released;
    command.reset();
    EXPECT_EQ(SwapCountingSnapshot::released, before + 1);
  }
}

TEST_F(CommandTest, RecordingRestartsOnBothPaths) {
  for (BOOL check : {TRUE, FALSE}) {
    transport.recording = TRUE;
    transport.log.clear();
    TestCommand command;
    command.checkResult = check;
    EXPECT_EQ(command.Execute(selection.get()), check);
    EXPECT_EQ(transport.log, (std::vector<std::string>{"stop", "start"}));
    EXPECT_TRUE(transport.recording);
  }
}

TEST_F(CommandTest, CanAddAudioTrackCountsTheAdjustment) {
  TestCommand command;
  EXPECT_FALSE(command.CanAddAudioTrack());
  ASSERT_TRUE(command.Execute(selection.get()));
  EXPECT_TRUE(command.CanAddAudioTrack());
  SwapCountingSnapshot::last->adjustment = 8;
  EXPECT_FALSE(command.CanAddAudioTrack());
  SwapCountingSnapshot::last->adjustment = 7;
  EXPECT_TRUE(command.CanAddAudioTrack());
}

TEST_F(CommandTest, LiveEditSwapsWithoutStoppingTheTransport) {
  TestCommand command;
  command.live = TRUE;
  transport.playing = TRUE;
  ASSERT_TRUE(command.Execute(selection.get()));
  EXPECT_EQ(SwapCountingSnapshot::last->swaps.front(), (std::pair<BOOL, BOOL>{TRUE, FALSE}));
}

using AuditionDoc = kvtest::SelectionDoc;

// An audition executes on a copy, plays until the transport stops, and always takes the edit back.
TEST_F(CommandTest, AuditionTakesTheEditBack) {
  AuditionDoc doc(seq);
  for (BOOL starts : {FALSE, TRUE}) {
    transport.startsPlaying = starts;
    transport.idleRounds = 0;
    TestCommand command;
    EXPECT_EQ(command.Audition(nullptr, nullptr, &doc), starts);
    EXPECT_EQ(command.GetState(), CUndoAction::kUndone);
    EXPECT_EQ(command.GetSnapshot(), nullptr);
    EXPECT_EQ(transport.idleRounds, starts ? 3 : 0);
    // It can be executed again for real.
    EXPECT_TRUE(command.Execute(selection.get()));
  }
}

// While it plays only the selected tracks sound, in a loop over at most the audition's length
// from the selection's start; afterwards loop, now time, clock and archive flags are as before.
TEST_F(CommandTest, AuditionPlaysTheSelectedTracksInALoopAndRestoresTheSequence) {
  AuditionDoc doc(seq);
  for (int index : {0, 1}) ASSERT_NE(CTrack::Create(seq, index, 0), nullptr);
  seq->GetTrack(1)->GetStrip().SetArchive(1);
  CTrkEvtSelection* current = doc.holder.GetSelection();
  ASSERT_NE(current, nullptr);
  current->SelectTrack(0, TRUE);
  current->SelectTrack(1, FALSE);
  const CXTime start(seq->GetTimeServer(), static_cast<TIME>(960));
  const CXTime end(seq->GetTimeServer(), static_cast<TIME>(960 * 400));
  current->SetTimeRange(&start, &end, FALSE);
  seq->SetNow(5);
  const CSeqShuttleProps before = seq->GetShuttleProps();
  CCommand::SetAuditionDuration(2);
  std::vector<int> archives;
  LONGLONG loopStart = -1;
  LONGLONG loopEnd = -1;
  TIME now = -1;
  BOOL loopOn = FALSE;
  transport.startsPlaying = TRUE;
  transport.idleRounds = 0;
  transport.onIdle = [&] {
    archives = {seq->GetTrack(0)->GetStrip().GetArchive(), seq->GetTrack(1)->GetStrip().GetArchive()};
    loopStart = seq->GetShuttleProps().m_llLoopStart;
    loopEnd = seq->GetShuttleProps().m_llLoopEnd;
    loopOn = seq->GetShuttleProps().IsLoopOn();
    now = seq->GetNow();
  };
  TestCommand command;
  EXPECT_TRUE(command.Audition(nullptr, nullptr, &doc));
  transport.onIdle = nullptr;
  CCommand::SetAuditionDuration(5);
  EXPECT_EQ(archives, (std::vector<int>{0, 1}));
  EXPECT_TRUE(loopOn);
  EXPECT_EQ(loopStart, start.GetUTicks());
  CXTime twoSeconds(seq->GetTimeServer());
  twoSeconds.SetSeconds(start.GetSeconds() + 2.0);
  EXPECT_EQ(loopEnd, twoSeconds.GetUTicks());
  EXPECT_LT(loopEnd, end.GetUTicks());
  EXPECT_EQ(now, 960);
  EXPECT_EQ(seq->GetNow(), 5);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, before.m_llLoopEnd);
  EXPECT_EQ(seq->GetShuttleProps().IsLoopOn(), before.IsLoopOn());
  EXPECT_EQ(seq->GetTrack(0)->GetStrip().GetArchive(), 0);
  EXPECT_EQ(seq->GetTrack(1)->GetStrip().GetArchive(), 1);
  EXPECT_EQ(command.GetState(), CUndoAction::kUndone);
}

// The owner window sets the caption to "Stop" while the audition plays; when a dropout stopped
// it, the button shows its idle caption again.
TEST_F(CommandTest, AuditionAfterADropoutGivesTheButtonItsIdleCaption) {
  AuditionDoc doc(seq);
  for (const BOOL dropout : {FALSE, TRUE}) {
    SCOPED_TRACE(dropout);
    HWND top = ::CreateWindowExA(0, "STATIC", "plug-in", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND button = ::CreateWindowExA(0, "BUTTON", "Stop", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, 60, 20, top,
                                    reinterpret_cast<HMENU>(static_cast<LONG_PTR>(CCommand::kAuditionButtonId)), nullptr,
                                    nullptr);
    ASSERT_NE(button, nullptr);
    CWnd owner;
    owner.Attach(top);
    CCommand::InstallDropoutQuery([dropout] { return dropout; });
    BOOL enabledWhilePlaying = FALSE;
    transport.startsPlaying = TRUE;
    transport.idleRounds = 0;
    transport.onIdle = [&] { enabledWhilePlaying = ::IsWindowEnabled(button); };
    TestCommand command;
    EXPECT_TRUE(command.Audition(&owner, nullptr, &doc));
    transport.onIdle = nullptr;
    EXPECT_TRUE(enabledWhilePlaying);
    char caption[32] = {};
    ::GetWindowTextA(button, caption, sizeof caption);
    EXPECT_STREQ(caption, dropout ? "Hören" : "Stop");
    CCommand::InstallDropoutQuery(nullptr);
    owner.Detach();
    ::DestroyWindow(top);
  }
}

// Selected audio plays to the audio clock, anything else to the internal one; the clock the
// sequence had comes back afterwards.
TEST_F(CommandTest, AuditionOfSelectedAudioPlaysToTheAudioClock) {
  CTrack* track = CTrack::Create(seq, 0, 0);
  ASSERT_NE(track, nullptr);
  CStream* notes = CStream::Create(track, 1, CStream::kClipStream);
  CEvent note(CEvent::kNote);
  note.SetXTime(0);
  ASSERT_TRUE(notes->InsertEventAt(0, &note));
  CStream* audio = CStream::Create(track, 1, CStream::kClipStream);
  kvtest::AudioClip clip(44100);
  CEvent sound(clip);
  sound.SetTimeUTicks(0);
  ASSERT_TRUE(audio->InsertEventAt(0, &sound));
  const struct {
    CStream* stream;
    int clock;
  } cases[] = {{notes, CSeq::kClockInternal}, {audio, CSeq::kClockAudio}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    AuditionDoc doc(seq);
    CTrkEvtSelection* current = doc.holder.GetSelection();
    ASSERT_NE(current, nullptr);
    current->SelectTrack(0, TRUE);
    ASSERT_TRUE(current->GetEvtSel(c.stream)->GetRanges().AddRange(0, 1));
    const CXTime start(seq->GetTimeServer(), static_cast<TIME>(0));
    const CXTime end(seq->GetTimeServer(), static_cast<TIME>(960 * 4));
    current->SetTimeRange(&start, &end, FALSE);
    seq->SetClock(1);
    int playedTo = -1;
    transport.startsPlaying = TRUE;
    transport.idleRounds = 0;
    transport.onIdle = [&] { playedTo = seq->m_nClock; };
    TestCommand command;
    EXPECT_TRUE(command.Audition(nullptr, nullptr, &doc));
    transport.onIdle = nullptr;
    EXPECT_EQ(playedTo, c.clock);
    EXPECT_EQ(seq->m_nClock, 1);
  }
}

TEST(TransportEditGuardTest, NestedGuardsStopAndRestartOnce) {
  FakeTransport transport;
  transport.playing = TRUE;
  transport.startsPlaying = TRUE;
  kv::transport::InstallControl(&transport);
  std::vector<bool> hints;
  kv::transport::InstallGuardHook([&](CSeq*, bool begin) { hints.push_back(begin); });
  CSeq* seq = CSeq::Create(nullptr);
  ASSERT_NE(seq, nullptr);
  {
    CTransportEditGuard outer(seq);
    EXPECT_FALSE(transport.playing);
    {
      CTransportEditGuard inner(seq);
      EXPECT_EQ(CTransportEditGuard::Depth(), 2);
    }
    EXPECT_FALSE(transport.playing);
  }
  EXPECT_TRUE(transport.playing);
  EXPECT_EQ(hints, (std::vector<bool>{true, false}));
  kv::transport::InstallGuardHook(nullptr);
  kv::transport::InstallControl(nullptr);
  CSeq::Destroy(seq);
}

}  // namespace
