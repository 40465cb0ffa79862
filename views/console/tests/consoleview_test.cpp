// The console view over a project it reads through its queries: the row of strips, the track
// hints that remove, shift and renumber strips, the meter refresh decision with the start-up
// timer, the active document and the transport, and the meter tick.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "base/ui/uiservices.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/thread.h"
#include "views/console/consoleview.h"

namespace {

struct Counts {
  int meters = 0;
  int recordMeters = 0;
};

template <class Base>
class Counting : public Base {
 public:
  template <class... A>
  explicit Counting(Counts* counts, A... args) : Base(args...), counts_(counts) {}
  void UpdateMeters() override { ++counts_->meters; }
  void UpdateRecordMeter() { ++counts_->recordMeters; }
  Counts* counts_;
};

class PlainDoc : public CDocument {};

template <>
class Counting<CAudioTrackStrip> : public CAudioTrackStrip {
 public:
  Counting(Counts* counts, CBaseConsoleView* view, int index) : CAudioTrackStrip(view, index), counts_(counts) {}
  void UpdateMeters() override { ++counts_->meters; }
  void UpdateRecordMeter() override { ++counts_->recordMeters; }
  Counts* counts_;
};

class TestConsole : public CKorvConsoleView {
 public:
  std::vector<TrackRow> GetTrackRows() override { return rows; }
  int GetAuxBusCount() override { return aux; }
  std::vector<CString> GetMainBuses() override { return {"Main 1", "Main 2"}; }
  MeterSources GetMeterSources() override { return sources; }
  int GetCurrentTrack() override { return current; }
  int GetTrackCount() override { return 8; }
  BOOL GetTrackRow(int index, TrackRow* row, BOOL* hidden) override {
    for (const TrackRow& r : rows) {
      if (r.index != index) continue;
      *row = r;
      *hidden = FALSE;
      return TRUE;
    }
    return FALSE;
  }
  BOOL IsTransportPlaying() override { return playing; }
  void SetDocumentModified() override {}
  void PostNcDestroy() override {}
  CTrackStrip* NewTrackStrip(const TrackRow& row) override {
    CTrackStrip* strip = nullptr;
    if (row.port >= 0) {
      strip = new Counting<CMidiTrackStrip>(&counts, this, row.index);
    } else {
      strip = new Counting<CAudioTrackStrip>(&counts, this, row.index);
    }
    strip->SetName(row.name);
    return strip;
  }
  CMainStrip* NewMainStrip(int bus) override { return new Counting<CMainStrip>(&counts, this, bus); }
  void SetDocument(CDocument* doc) { m_pDocument = doc; }

  std::vector<TrackRow> rows{{0, 0, "Bass"}, {1, -1, "Gesang"}, {3, 2, "Keys"}};
  int aux = 2;
  int current = 1;
  bool playing = false;
  MeterSources sources;
  Counts counts;
};

class ConsoleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 900, 500, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
  }
  void TearDown() override {
    for (auto& v : views) v->DestroyWindow();
    views.clear();
    ::DestroyWindow(top);
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
  }
  TestConsole* Open(bool initial = true) {
    views.push_back(std::make_unique<TestConsole>());
    TestConsole* view = views.back().get();
    EXPECT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 800, 400}, CWnd::FromHandle(top), 1));
    if (initial) view->OnInitialUpdate();
    return view;
  }
  static std::vector<int> Kinds(CStripInfoList& list) {
    std::vector<int> kinds;
    for (SStripInfo* info : list) kinds.push_back(info->strip->GetKind());
    return kinds;
  }
  static std::vector<int> Indices(CStripInfoList& list) {
    std::vector<int> indices;
    for (SStripInfo* info : list) indices.push_back(info->strip->GetIndex());
    return indices;
  }
  int Left(CKorvConsoleView* view, CWnd* w) {
    RECT r{};
    w->GetWindowRect(&r);
    POINT p{r.left, r.top};
    ::ScreenToClient(view->m_hWnd, &p);
    return p.x;
  }
  static void Hint(CKorvConsoleView* view, int hint, LONG value) {
    CHintObject object(hint, value);
    view->OnUpdate(nullptr, hint, &object);
  }

  CScheduleThread scheduler;
  HWND top = nullptr;
  std::vector<std::unique_ptr<TestConsole>> views;
};

using K = CBaseConsoleStrip;

TEST_F(ConsoleViewTest, TheRowHoldsTracksByIndexThenTheAuxContainerThenTheMainsAtRunningX) {
  TestConsole* view = Open();
  CStripInfoList& row = view->GetLayoutStrips();
  EXPECT_EQ(Kinds(row), (std::vector<int>{K::kMidiTrack, K::kAudioTrack, K::kMidiTrack, K::kAuxContainer, K::kMainBus, K::kMainBus}));
  EXPECT_EQ(Indices(row), (std::vector<int>{0, 1, 3, -1, -1, -1}));
  int x = 0;
  for (SStripInfo* info : row) {
    EXPECT_EQ(Left(view, info->strip), x);
    RECT r{};
    info->strip->GetWindowRect(&r);
    EXPECT_EQ(r.bottom - r.top, view->m_nStripHeight);
    x += r.right - r.left;
  }
  EXPECT_EQ(view->m_nTotalWidth, x);
  auto* container = static_cast<CAuxStripContainer*>((*std::next(row.begin(), 3))->strip);
  ASSERT_EQ(container->GetStrips().size(), 2u);
  EXPECT_EQ(container->GetStrips()[1]->GetBusIndex(), 1);
  EXPECT_STREQ(container->GetName().GetString(), "Aux-Busse");
  EXPECT_STREQ(row.back()->strip->GetName().GetString(), "Main 2");
  EXPECT_EQ(view->GetCurrentTrackStrip(), (*std::next(row.begin()))->strip);
  EXPECT_EQ(view->GetCommandID(), 32809u);
}

TEST_F(ConsoleViewTest, TrackHintsShiftRenumberAndRemoveStrips) {
  TestConsole* view = Open();
  CStripInfoList& all = view->GetAllStrips();
  Hint(view, kv::hint::kTracksShifted, kv::hint::PackTrackShift(3, -1));
  EXPECT_EQ(Indices(all), (std::vector<int>{0, 1, 2, -1, -1, -1}));

  CBaseConsoleStrip* first = all.front()->strip;
  auto table = std::make_shared<kv::hint::TrackRemapTable>();
  for (int i = 0; i < 2048; ++i) (*table)[static_cast<size_t>(i)] = static_cast<std::int16_t>(i);
  (*table)[0] = 1;
  (*table)[1] = 0;
  CHintObject remap(kv::hint::kTracksReordered, std::shared_ptr<const kv::hint::TrackRemapTable>(table));
  view->OnUpdate(nullptr, kv::hint::kTracksReordered, &remap);
  EXPECT_EQ(Indices(all), (std::vector<int>{0, 1, 2, -1, -1, -1}));
  EXPECT_EQ(Kinds(all)[0], K::kAudioTrack);
  EXPECT_EQ(*std::next(all.begin()), view->FindStripInfo(first));
  EXPECT_EQ(Left(view, first), Left(view, all.front()->strip) + all.front()->strip->GetWidth());

  // Removing the current strip, which is also the context strip and owns the context control.
  CBaseConsoleStrip* audio = all.front()->strip;
  ASSERT_EQ(view->GetCurrentTrackStrip(), audio);
  view->SetContextStrip(audio);
  Hint(view, kv::hint::kTrackRemoved, 0);
  EXPECT_EQ(view->FindStripInfoByTrack(0), nullptr);
  EXPECT_EQ(view->GetAllStrips().size(), 5u);
  EXPECT_EQ(view->GetLayoutStrips().size(), 5u);
  EXPECT_EQ(view->GetCurrentTrackStrip(), nullptr);
  EXPECT_EQ(view->GetContextStrip(), nullptr);
  EXPECT_EQ(Left(view, view->GetLayoutStrips().front()->strip), 0);
}

TEST_F(ConsoleViewTest, RenumberingReadsOnlyWhatTheTableHoldsAndSortingKeepsListOrderForEqualIndices) {
  TestConsole* view = Open();
  view->RenumberTrackStrips(std::vector<std::int16_t>{5});
  EXPECT_EQ(Indices(view->GetAllStrips()), (std::vector<int>{5, 1, 3, -1, -1, -1}));
  view->SortStrips();
  EXPECT_EQ(Indices(view->GetAllStrips()), (std::vector<int>{1, 3, 5, -1, -1, -1}));
  EXPECT_EQ(Kinds(view->GetAllStrips()), (std::vector<int>{K::kAudioTrack, K::kMidiTrack, K::kMidiTrack, K::kAuxContainer, K::kMainBus, K::kMainBus}));
  // A strip hidden by kind is removed from both lists all the same.
  view->SetKindShown(K::kAudioTrack, FALSE);
  view->RebuildLayoutList();
  view->RemoveTrackStrip(1);
  EXPECT_EQ(view->FindStripInfoByTrack(1), nullptr);
  EXPECT_EQ(view->GetLayoutStrips().size(), 5u);
}

TEST_F(ConsoleViewTest, AnAddedTrackGetsItsStripInTrackOrderWithTheViewsMeterSettings) {
  TestConsole* view = Open();
  view->rows.push_back({2, -1, "Gitarre"});
  Hint(view, kv::hint::kTrackContentChanged, 2);
  EXPECT_EQ(Indices(view->GetAllStrips()), (std::vector<int>{0, 1, 2, 3, -1, -1, -1}));
  CBaseConsoleStrip* added = view->FindStripInfoByTrack(2)->strip;
  EXPECT_EQ(added->GetShowRecordMeters(), 1u);
  EXPECT_EQ(added->GetShowPlaybackMeters(), 1u);
  // An index that has a strip or no track adds nothing.
  EXPECT_FALSE(view->AddTrackStrip(2));
  EXPECT_FALSE(view->AddTrackStrip(7));
}

TEST_F(ConsoleViewTest, MetersRunOnlyAfterTheStartUpTimerAndOnlyWhenSomethingSounds) {
  TestConsole* view = Open();
  view->sources.hasAudio = true;
  view->sources.stopped = false;
  view->EnableMeters(TRUE);
  EXPECT_FALSE(view->IsMetering());
  view->OnStartupTimer(1);
  EXPECT_TRUE(view->IsMetering());
  // Peak only while metering: off, then on again.
  view->TogglePeakOnly();
  EXPECT_TRUE(view->IsMetering());
  // Idle engine, no synths: nothing to meter.
  view->EnableMeters(FALSE);
  view->sources.stopped = true;
  view->EnableMeters(TRUE);
  EXPECT_FALSE(view->IsMetering());
  view->sources.softSynths = true;
  view->EnableMeters(TRUE);
  EXPECT_TRUE(view->IsMetering());
  // All three levels off: no timer.
  view->EnableMeters(FALSE);
  view->m_dwShowPlaybackLevels = 0;
  view->m_dwShowRecordLevels = 0;
  view->m_dwShowMainLevels = 0;
  view->EnableMeters(TRUE);
  view->AddArmedStrip();
  EXPECT_FALSE(view->IsMetering());
  // Armed with record levels shown.
  view->m_dwShowRecordLevels = 1;
  view->AddArmedStrip();
  EXPECT_TRUE(view->IsMetering());
}

TEST_F(ConsoleViewTest, AConsoleOpenedWithLevelsOffMetersOnceTheyAreSwitchedOn) {
  TestConsole* view = Open(false);
  view->m_dwShowPlaybackLevels = 0;
  view->m_dwShowRecordLevels = 0;
  view->m_dwShowMainLevels = 0;
  view->sources.softSynths = true;
  view->OnInitialUpdate();
  // The start-up timer of the view's window fires all the same.
  for (int i = 0; i < 400 && !view->m_bStartupDone; ++i) {
    kv::ui::testing::PumpMessages();
    ::Sleep(10);
  }
  ASSERT_TRUE(view->m_bStartupDone);
  EXPECT_FALSE(view->IsMetering());
  view->ToggleShowPlaybackLevels();
  EXPECT_TRUE(view->IsMetering());
}

TEST_F(ConsoleViewTest, OnlyTheActiveDocumentsConsoleMetersWhileIdleAndBothWhilePlaying) {
  PlainDoc one;
  PlainDoc two;
  TestConsole* a = Open();
  TestConsole* b = Open();
  a->SetDocument(&one);
  b->SetDocument(&two);
  for (TestConsole* v : {a, b}) {
    v->sources.softSynths = true;
    v->OnStartupTimer(1);
  }
  ASSERT_TRUE(a->IsMetering());
  ASSERT_TRUE(b->IsMetering());
  a->OnActiveDocumentChanged(&one, &two);
  EXPECT_TRUE(a->IsMetering());
  EXPECT_FALSE(b->IsMetering());
  CBaseConsoleView::NotifyPlayStart(&two);
  EXPECT_TRUE(b->IsMetering());
  // Playing: a change of the active document leaves both running.
  a->playing = b->playing = true;
  b->OnActiveDocumentChanged(&two, &one);
  EXPECT_TRUE(a->IsMetering());
  EXPECT_TRUE(b->IsMetering());
  a->SetDocument(nullptr);
  b->SetDocument(nullptr);
}

TEST_F(ConsoleViewTest, TheTickMetersMainsAndUnarmedAudioAndRecordMetersForArmedInputs) {
  TestConsole* view = Open();
  view->OnSchedule(1);
  // Audio 1 and the two mains.
  EXPECT_EQ(view->counts.meters, 3);
  EXPECT_EQ(view->counts.recordMeters, 0);
  auto* audio = static_cast<CTrackStrip*>(view->FindStripInfoByTrack(1)->strip);
  audio->SetArmedForTesting(1);
  audio->SetInputForTesting(0);
  view->AddArmedStrip();
  view->counts = Counts{};
  view->OnSchedule(1);
  EXPECT_EQ(view->counts.meters, 2);
  EXPECT_EQ(view->counts.recordMeters, 1);
  // A strip scrolled out of the view is not metered.
  view->SetKindShown(K::kMainBus, FALSE);
  view->counts = Counts{};
  view->OnSchedule(1);
  EXPECT_EQ(view->counts.meters, 0);
}

}  // namespace
