// The console view over a project it reads through its queries: the row of strips, the track
// hints that remove, shift and renumber strips, the meter refresh decision with the start-up
// timer, the active document and the transport, and the meter tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "core/seqbag.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "base/ui/uiservices.h"
#include "platform/ui/docview.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "platform/win/thread.h"
#include "views/console/consoleview.h"
#include "views/console/controls/consolecontrol.h"
#include "testing/chunkbytes.h"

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

// A control that keeps what it is given.
class KeptControl : public CBaseConsoleControl {
 public:
  float SetValue(float v, int source) override {
    value = v;
    return CBaseConsoleControl::SetValue(v, source);
  }
  float GetValue() override { return value; }
  void GetControlRange(float* minimum, float* maximum) override { *minimum = 0, *maximum = 1; }
  void SetDefaultValue(float) override {}
  float GetDefaultValue() override { return 0; }
  float value = 0;
};

template <>
class Counting<CMainStrip> : public CMainStrip {
 public:
  Counting(Counts* counts, CBaseConsoleView* view, int bus) : CMainStrip(view, bus), counts_(counts) {}
  void UpdateMeters() override { ++counts_->meters; }
  CBaseConsoleControl* GetControl(EStripControlIds id) override { return id == kVolume ? &volume : nullptr; }
  Counts* counts_;
  KeptControl volume;
};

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
  std::vector<CString> GetMainBuses() override {
    return engine ? CKorvConsoleView::GetMainBuses() : std::vector<CString>{"Main 1", "Main 2"};
  }
  MeterSources GetMeterSources() override { return engine ? CKorvConsoleView::GetMeterSources() : sources; }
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
    strip->SetIndex(row.index);
    return strip;
  }
  CMainStrip* NewMainStrip(int bus) override { return new Counting<CMainStrip>(&counts, this, bus); }
  void SetDocument(CDocument* doc) { m_pDocument = doc; }
  CSeqBagSet* GetChunkBags() override { return &bags; }
  CSeqBagSet bags;

  std::vector<TrackRow> rows{{0, 0, "Bass"}, {1, -1, "Gesang"}, {3, 2, "Keys"}};
  int aux = 2;
  int current = 1;
  bool playing = false;
  // The buses and meter sources as the project's audio document and its graph tell them.
  bool engine = false;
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


// ---- the stored layout ----

using kvtest::ChunkBytes;
using kvtest::Decode;
using kvtest::PutChunk;

TEST_F(ConsoleViewTest, TheChunksAreWhatAnIndependentReaderExpects) {
  TestConsole* view = Open();
  ASSERT_TRUE(view->SaveVersion());
  EXPECT_EQ(Decode("print(d == uuid.UUID('DFFAB14C-C06C-4040-8DDA-ED3A5D6F06EC').bytes_le)\n",
                   ChunkBytes(view->bags, kChunkConsoleVersion)),
            "True\n");
  (*std::next(view->GetAllStrips().begin()))->shown = FALSE;
  ASSERT_TRUE(view->SaveStrips());
  EXPECT_EQ(Decode("print(len(d) % 24, [struct.unpack_from('<6i', d, o) for o in range(0, len(d), 24)])\n",
                   ChunkBytes(view->bags, kChunkConsoleStrips)),
            "0 [(0, 0, 0, 1, 24, 2), (1, 1, 0, 0, 24, 2), (3, 0, 0, 1, 24, 2), (-1, 3, 0, 1, 24, 2), (0, 4, 0, 1, 60, 6), "
            "(1, 4, 0, 1, 60, 6)]\n");
  // The two MIDI strips' chorus, reverb, pan and volume, the audio strip's two send levels, pan
  // and volume, the mains' volume and balance and the aux strips' four: a count of 24 and 16
  // bytes each.
  view->SaveControlConfigs();
  EXPECT_EQ(Decode("print(len(d), struct.unpack_from('<i', d)[0])\n", ChunkBytes(view->bags, kChunkConsoleConfigs)), "388 24\n");
  // Without strips the stored strips stay.
  TestConsole* empty = Open(false);
  empty->rows.clear();
  empty->aux = -1;
  PutChunk(empty->bags, kChunkConsoleStrips, {1, 2, 3});
  EXPECT_TRUE(empty->SaveStrips());
  EXPECT_EQ(ChunkBytes(empty->bags, kChunkConsoleStrips), (std::vector<BYTE>{1, 2, 3}));
}

std::vector<BYTE> StripRecords(const std::vector<std::vector<std::int32_t>>& records) {
  std::vector<BYTE> bytes;
  for (const auto& r : records)
    for (std::int32_t v : r)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
  return bytes;
}

TEST_F(ConsoleViewTest, StoredStripsAreReadAsRecordsOfTheirVersionAndTakeTheirStrips) {
  // No version, 48 bytes: three old records, no ranges.
  TestConsole* old = Open(false);
  PutChunk(old->bags, kChunkConsoleStrips, StripRecords({{0, 0, 0, 0}, {1, 1, 0, 1}, {3, 0, 0, 1}}));
  old->OnInitialUpdate();
  EXPECT_EQ(old->m_layoutVersion, GUID_ConsoleLayoutOldest);
  EXPECT_EQ(Indices(old->GetLayoutStrips()), (std::vector<int>{1, 3, -1, -1, -1}));
  EXPECT_FALSE(old->FindStripInfoByTrack(0)->strip->IsWindowVisible());

  // The current version, 48 bytes: two records.
  TestConsole* current = Open(false);
  current->SaveVersion();
  PutChunk(current->bags, kChunkConsoleStrips, StripRecords({{0, 0, 0, 0, 42, 6}, {1, 1, 1, 1, 12, 2}}));
  ASSERT_TRUE(current->LoadVersion());
  ASSERT_TRUE(current->LoadStrips24());
  ASSERT_EQ(current->GetPendingStripRecords().size(), 2u);
  EXPECT_EQ(current->GetPendingStripRecords()[1].meterRange, 12);
  current->OnInitialUpdate();
  EXPECT_EQ(Indices(current->GetLayoutStrips()), (std::vector<int>{3, -1, -1, -1}));

  // A version chunk shorter than a version counts as none.
  PutChunk(current->bags, kChunkConsoleVersion, {1, 2, 3});
  EXPECT_TRUE(current->LoadVersion());
  EXPECT_EQ(current->m_layoutVersion, GUID_ConsoleLayoutOldest);
}

TEST_F(ConsoleViewTest, ViewDataKeepTheSettingsAndReadRmsBackAsPeak) {
  TestConsole* view = Open();
  view->m_dwPlaybackMeterFlags = 3;
  view->m_dwRecordMeterFlags = 6;
  view->m_dwMainMeterRange = 42;
  view->m_bShowAux = FALSE;
  view->m_dwPeakOnly = 1;
  CMemFile file(1024);
  ASSERT_TRUE(view->SaveViewData(&file, TRUE));
  ASSERT_EQ(file.GetLength(), kViewDataSize);
  TestConsole* other = Open();
  file.SeekToBegin();
  ASSERT_TRUE(other->RestoreViewData(&file, &GUID_ConsoleLayoutCurrent, kViewDataSize, TRUE));
  EXPECT_EQ(other->m_dwPlaybackMeterFlags, 1u);
  EXPECT_EQ(other->m_dwRecordMeterFlags, 5u);
  EXPECT_EQ(other->m_dwMainMeterRange, 42u);
  EXPECT_FALSE(other->m_bShowAux);
  EXPECT_EQ(other->m_dwPeakOnly.load(), 1u);

  // The older class id: 92 bytes, the flags and the refresh period.
  std::vector<BYTE> older(kOlderViewDataSize, 0);
  older[44] = 1;  // MIDI shown, the other kinds not
  older[68] = 1;  // peak only
  older[72] = 100;
  CMemFile oldFile(1024);
  oldFile.Write(older.data(), static_cast<UINT>(older.size()));
  oldFile.SeekToBegin();
  TestConsole* third = Open();
  ASSERT_TRUE(third->RestoreViewData(&oldFile, &GUID_ConsoleLayoutOlder, kOlderViewDataSize, TRUE));
  EXPECT_TRUE(third->m_bShowMidi);
  EXPECT_FALSE(third->m_bShowAudio);
  EXPECT_EQ(third->m_dwMeterPeriod, 100u);
  EXPECT_EQ(third->m_dwPlaybackMeterFlags, 5u);

  // Short data change nothing.
  CMemFile shortFile(1024);
  shortFile.Write(older.data(), 40);
  shortFile.SeekToBegin();
  TestConsole* fourth = Open();
  EXPECT_FALSE(fourth->RestoreViewData(&shortFile, &GUID_ConsoleLayoutCurrent, 40, TRUE));
  EXPECT_EQ(fourth->m_dwPlaybackMeterFlags, 5u);
  EXPECT_TRUE(fourth->m_bShowAux);
}

TEST_F(ConsoleViewTest, ReadersCutAtEveryByteOrMutatedReadOnlyWhatTheDataHold) {
  TestConsole* view = Open();
  view->SaveVersion();
  view->SaveStrips();
  view->SaveControlConfigs();
  std::vector<BYTE> configs = ChunkBytes(view->bags, kChunkConsoleConfigs);
  // A count far beyond the records that follow.
  configs = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<BYTE> strips = ChunkBytes(view->bags, kChunkConsoleStrips);
  std::mt19937 random(122);
  for (int round = 0; round < 200; ++round) {
    std::vector<BYTE> cut(strips.begin(), strips.begin() + static_cast<long>(random() % (strips.size() + 1)));
    for (BYTE& b : cut)
      if (random() % 8 == 0) b = static_cast<BYTE>(random());
    PutChunk(view->bags, kChunkConsoleStrips, cut);
    ASSERT_TRUE(view->LoadStrips24());
    EXPECT_EQ(view->GetPendingStripRecords().size(), cut.size() / 24);
    view->ApplyStripRecords();
    std::vector<BYTE> version(random() % 20);
    for (BYTE& b : version) b = static_cast<BYTE>(random());
    PutChunk(view->bags, kChunkConsoleVersion, version);
    EXPECT_TRUE(view->LoadVersion());
    std::vector<BYTE> c(configs.begin(), configs.begin() + static_cast<long>(random() % (configs.size() + 1)));
    PutChunk(view->bags, kChunkConsoleConfigs, c);
    view->LoadControlConfigs();
  }
  for (size_t n = 0; n < kViewDataSize; ++n) {
    std::vector<BYTE> data(n, 0x5A);
    CMemFile file(1024);
    if (n > 0) file.Write(data.data(), static_cast<UINT>(n));
    file.SeekToBegin();
    EXPECT_FALSE(view->RestoreViewData(&file, &GUID_ConsoleLayoutCurrent, static_cast<DWORD>(n), TRUE));
    EXPECT_EQ(view->m_dwMainMeterTap, 6u);
  }
}

TEST_F(ConsoleViewTest, TheTickMetersOnlyTheStripsInsideTheClientWidth) {
  TestConsole* view = Open(false);
  view->rows.clear();
  for (int i = 0; i < 20; ++i) view->rows.push_back({i, -1, ""});
  view->aux = -1;
  view->OnInitialUpdate();
  // 20 audio strips of 60 and 2 mains in a client of 800: fourteen in view.
  view->OnSchedule(1);
  EXPECT_EQ(view->counts.meters, 14);
  view->HandleHScroll(SB_THUMBPOSITION, 40);
  view->counts = Counts{};
  view->OnSchedule(1);
  EXPECT_EQ(view->counts.meters, 14);
  // At the right end eleven audio strips and the two mains of 64: the strips are taller than the
  // view, whose vertical bar leaves a client of 784.
  view->HandleHScroll(SB_RIGHT, 0);
  view->counts = Counts{};
  view->OnSchedule(1);
  EXPECT_EQ(view->counts.meters, 13);
}

TEST_F(ConsoleViewTest, ARenameIsOneUndoStepOfTheTracksNameAndHintFive) {
  auto doc = std::make_unique<CKorvantaDoc>();
  ASSERT_NE(CTrack::Create(doc->GetSeq(), 0, 0), nullptr);
  ASSERT_NE(CTrack::Create(doc->GetSeq(), 1, -1), nullptr);
  TestConsole* view = Open(false);
  doc->AddView(view);
  view->rows = {{0, 0, ""}, {1, -1, ""}};
  view->OnInitialUpdate();
  auto* strip = static_cast<CTrackStrip*>(view->FindStripInfoByTrack(0)->strip);
  EXPECT_STREQ(strip->GetName().GetString(), "Track 1");
  const int before = doc->GetUndoHistory().GetCount();
  ASSERT_TRUE(strip->RenameTrack("Bass"));
  EXPECT_STREQ(doc->FindSeqTrack(0)->GetName(), "Bass");
  EXPECT_STREQ(strip->GetName().GetString(), "Bass");
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), before + 1);
  // The same name is no step.
  EXPECT_FALSE(strip->RenameTrack("Bass"));
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_STREQ(doc->FindSeqTrack(0)->GetName(), "");
  EXPECT_STREQ(strip->GetName().GetString(), "Track 1");
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_STREQ(strip->GetName().GetString(), "Bass");
  // A key that is no letter or digit starts no edit.
  EXPECT_FALSE(strip->BeginRename('#'));
  doc->RemoveView(view);
  view->SetDocument(nullptr);
}

TEST_F(ConsoleViewTest, ArmingCountsAnArmedInputForRecordMeteringAndChangesNothingWhilePlaying) {
  auto doc = std::make_unique<CKorvantaDoc>();
  ASSERT_NE(CTrack::Create(doc->GetSeq(), 1, 0), nullptr);
  TestConsole* view = Open(false);
  doc->AddView(view);
  view->rows = {{1, 0, ""}};
  view->OnInitialUpdate();
  view->OnStartupTimer(1);
  auto* strip = static_cast<CTrackStrip*>(view->FindStripInfoByTrack(1)->strip);
  strip->SetInputForTesting(0);
  view->playing = true;
  strip->SetArm(1, 3, FALSE);
  EXPECT_EQ(strip->IsArmed(), 0u);
  EXPECT_EQ(doc->FindSeqTrack(1)->GetStrip().GetArm(), 0);
  view->playing = false;
  strip->SetArm(1, 3, FALSE);
  EXPECT_EQ(strip->IsArmed(), 1u);
  EXPECT_EQ(doc->FindSeqTrack(1)->GetStrip().GetArm(), 1);
  EXPECT_EQ(view->GetArmedStripCount(), 1);
  EXPECT_TRUE(view->IsMetering());
  // The same state again is nothing; disarming drops the count.
  strip->SetArm(1, 3, FALSE);
  EXPECT_EQ(view->GetArmedStripCount(), 1);
  strip->SetArm(0, 3, FALSE);
  EXPECT_EQ(view->GetArmedStripCount(), 0);
  // A removed armed strip leaves the count.
  strip->SetArm(1, 3, FALSE);
  view->RemoveTrackStrip(1);
  EXPECT_EQ(view->GetArmedStripCount(), 0);
  doc->RemoveView(view);
  view->SetDocument(nullptr);
}

TEST_F(ConsoleViewTest, TheAutomationMethodsReachAStripsControlByKindIdAndIndex) {
  TestConsole* view = Open();
  EXPECT_EQ(view->GetAutomationKind(), kv::docauto::IAutomationView::kConsole);
  kv::docauto::IConsoleParam* param = view->FindParam(K::kMainBus, K::kVolume, 1);
  ASSERT_NE(param, nullptr);
  param->SetValue(0.25f, FALSE);
  EXPECT_FLOAT_EQ(param->GetValue(), 0.25f);
  auto* second = static_cast<Counting<CMainStrip>*>(view->GetAllStrips().back()->strip);
  EXPECT_FLOAT_EQ(second->volume.value, 0.25f);
  EXPECT_EQ(second->volume.GetValueSource(), 2);
  EXPECT_EQ(view->FindParam(K::kMainBus, K::kVolume, 7), nullptr);
  EXPECT_EQ(view->FindParam(K::kMainBus, K::kPan, 0), nullptr);
  EXPECT_NE(view->FindParam(K::kAuxBus, K::kAuxSendLevel, 1), nullptr);
  EXPECT_EQ(view->FindParam(K::kAuxBus, K::kAuxSendLevel, 2), nullptr);
  EXPECT_EQ(view->FindControlData(K::kMainBus, K::kVolume, 1), 0u);
}

// The engine's side of the project: the audio document's buses and the state of its graph.
class StateGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
  BOOL IsStopped() override { return stopped; }
  BOOL IsInputQuiet() override { return quiet; }
  HRESULT GetStreamCount(int kind, long* count) override {
    *count = kind == 0 ? previews : 0;
    return S_OK;
  }
  BOOL stopped = TRUE;
  BOOL quiet = TRUE;
  long previews = 0;
};

class BusesAudio final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int GetVirtualBusCount() override { return static_cast<int>(names.size()); }
  CString GetVirtualBusDescription(int bus) override { return names.at(static_cast<std::size_t>(bus)); }
  std::vector<CString> names{"Haupt", "Kopfhörer", "Monitor"};
  StateGraph graph;
};

class ConsoleEngineTest : public ConsoleViewTest {
 protected:
  void SetUp() override {
    ConsoleViewTest::SetUp();
    CMainStrip::SetAudioFinderForTesting([this](CKorvantaDoc*) { return &audio; });
  }
  void TearDown() override {
    ConsoleViewTest::TearDown();
    CMainStrip::SetAudioFinderForTesting({});
  }
  TestConsole* OpenOverProject() {
    TestConsole* view = Open(false);
    view->engine = true;
    view->SetDocument(&project);
    view->OnInitialUpdate();
    return view;
  }
  BusesAudio audio;
  CKorvantaDoc project;
};

TEST_F(ConsoleEngineTest, TheMainStripsAreTheAudioDocumentsBusesByTheirDescriptions) {
  TestConsole* view = OpenOverProject();
  std::vector<std::string> mains;
  for (SStripInfo* info : view->GetLayoutStrips())
    if (info->strip->GetKind() == K::kMainBus) mains.push_back(info->strip->GetName().GetString());
  EXPECT_EQ(mains, (std::vector<std::string>{"Haupt", "Kopfhörer", "Monitor"}));
  EXPECT_EQ(view->GetLayoutStrips().back()->strip->GetKind(), K::kMainBus);
}

TEST_F(ConsoleEngineTest, TheGraphsStateDecidesWhetherTheMetersRun) {
  TestConsole* view = OpenOverProject();
  view->OnStartupTimer(1);
  struct Case {
    const char* what;
    BOOL stopped;
    long previews;
    BOOL quiet;
    DWORD playbackLevels;
    DWORD mainLevels;
    bool meters;
  } const cases[] = {
      {"nothing sounds", TRUE, 0, TRUE, 1, 1, false},
      {"the graph runs", FALSE, 0, TRUE, 1, 0, true},
      {"preview streams with main levels", TRUE, 2, TRUE, 0, 1, true},
      {"preview streams without main levels", TRUE, 2, TRUE, 1, 0, false},
      {"a live input is monitored", TRUE, 0, FALSE, 1, 0, true},
      {"a live input with levels off", TRUE, 0, FALSE, 0, 0, false},
  };
  view->m_dwShowRecordLevels = 0;
  for (const Case& c : cases) {
    view->EnableMeters(FALSE);
    audio.graph.stopped = c.stopped;
    audio.graph.previews = c.previews;
    audio.graph.quiet = c.quiet;
    view->m_dwShowPlaybackLevels = c.playbackLevels;
    view->m_dwShowMainLevels = c.mainLevels;
    view->EnableMeters(TRUE);
    EXPECT_EQ(view->IsMetering() != FALSE, c.meters) << c.what;
  }
  view->EnableMeters(FALSE);
}

}  // namespace
