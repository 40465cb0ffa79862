// The track pane in a project's track view: a strip per track in step with the tracks' hints,
// rows and scrolling, selection by click, drag and keys, track drags, strip heights and the
// meter refresh while tracks are armed.
#include <variant>

#include "app/ruler/xtimeruler.h"
#include "platform/ui/recorder.h"
#include "trackpane_fixture.h"
#include "views/trackview/strips/tvtrackstrip.h"

namespace {

TEST_F(TrackPaneTest, OneStripPerTrackOfItsKindStackedFromTheTop) {
  ASSERT_NO_FATAL_FAILURE(Open(12, 4));
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(states->GetCount(0), 12);
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(Strip(row)->GetKindOfStrip(), row < 4 ? kStripAudioTrack : kStripMidiTrack) << row;
    EXPECT_TRUE(Strip(row)->IsWindowVisible()) << row;
    CRect rect;
    Strip(row)->GetWindowRect(&rect);
    pane->ScreenToClient(&rect);
    EXPECT_EQ(rect.top, row * CTVBaseView::kMinimisedHeight) << row;
    EXPECT_EQ(rect.Height(), CTVBaseView::kMinimisedHeight) << row;
    EXPECT_EQ(pane->RowAtY(rect.top + 5), row);
  }
  EXPECT_EQ(pane->RowAtY(12 * CTVBaseView::kMinimisedHeight + 5), -1);
}

TEST_F(TrackPaneTest, TrackHintsCreateRemoveAndReKeyStrips) {
  ASSERT_NO_FATAL_FAILURE(Open(5));
  // New tracks: hint 14 with -1 creates every missing strip; 2047 is never a strip.
  CTrack::Create(seq, 5, 0);
  CTrack::Create(seq, 6, -1);
  doc->RebuildTrackMap();
  Hint(kv::hint::kTrackContentChanged, 2047);
  EXPECT_EQ(StripKeys().size(), 5u);
  Hint(kv::hint::kTrackContentChanged, -1);
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Strip(6)->GetKindOfStrip(), kStripAudioTrack);
  EXPECT_EQ(states->GetCount(0), 7);
  // Removal takes the strip and its state.
  Hint(kv::hint::kTrackRemoved, 6);
  Hint(kv::hint::kTrackRemoved, 5);
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(states->GetCount(0), 5);
  // A shift of +1 from 2 re-keys the strips and tells each its index.
  CTVTrackStrip* third = Strip(2);
  Hint(kv::hint::kTracksShifted, kv::hint::PackTrackShift(2, 1));
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 3, 4, 5}));
  EXPECT_EQ(Strip(3), third);
  EXPECT_EQ(third->GetTrackIndex(), 3);
  // A reorder refills the map in table order: here 0 and 5 trade places.
  auto table = std::make_shared<kv::hint::TrackRemapTable>();
  for (int i = 0; i < 2048; ++i) (*table)[static_cast<size_t>(i)] = static_cast<std::int16_t>(i);
  (*table)[0] = 5;
  (*table)[5] = 0;
  CTVTrackStrip* firstStrip = Strip(0);
  CTVTrackStrip* lastStrip = Strip(5);
  doc->NotifyViews(nullptr, kv::hint::kTracksReordered, std::shared_ptr<const kv::hint::TrackRemapTable>(table));
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 3, 4, 5}));
  EXPECT_EQ(Strip(5), firstStrip);
  EXPECT_EQ(Strip(0), lastStrip);
  EXPECT_EQ(states->GetCount(0), 5);
}

TEST_F(TrackPaneTest, RemovingAnArmedAudioTrackCountsItDisarmed) {
  CScheduleThread scheduler;
  CTVBaseView::SetSchedulerForTesting(&scheduler);
  ASSERT_NO_FATAL_FAILURE(Open(3, 2));
  pane->m_bMetersShown = FALSE;
  Strip(1)->SetArmed(TRUE, TRUE);
  ASSERT_TRUE(pane->IsMeterTimerRunning());
  Hint(kv::hint::kTrackRemoved, 1);
  EXPECT_EQ(pane->GetArmedCount(), 0);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
}

TEST_F(TrackPaneTest, ScrollingStopsAtTheLastRowAndMovesTheStrips) {
  ASSERT_NO_FATAL_FAILURE(Open(6));
  const UINT down = (SB_LINEDOWN << 8) | 0xFF, up = (SB_LINEUP << 8) | 0xFF;
  EXPECT_FALSE(pane->OnScroll(up, 0, TRUE));
  EXPECT_TRUE(pane->OnScroll(down, 0, TRUE));
  EXPECT_EQ(pane->GetFirstVisible(), 1);
  EXPECT_EQ(states->GetFirstVisible(0), 1);
  EXPECT_FALSE(Strip(0)->IsWindowVisible());
  EXPECT_EQ(pane->RowAtY(5), 1);
  // Without the do-scroll flag nothing moves.
  EXPECT_FALSE(pane->OnScroll(down, 0, FALSE));
  EXPECT_EQ(pane->GetFirstVisible(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pane->OnScroll(down, 0, TRUE));
  EXPECT_EQ(pane->GetFirstVisible(), 5);
  EXPECT_FALSE(pane->OnScroll(down, 0, TRUE));
  // The clips pane's rows scroll in step.
  auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
  ASSERT_NE(clips, nullptr);
  EXPECT_EQ(clips->RowToY(5), 0);
  EXPECT_EQ(clips->YToRow(5), 5);
  EXPECT_EQ(clips->RowToY(4), -CTVBaseView::kMinimisedHeight);
  EXPECT_TRUE(pane->OnScroll((SB_TOP << 8) | 0xFF, 0, TRUE));
  EXPECT_EQ(clips->RowToY(5), 5 * CTVBaseView::kMinimisedHeight);
  EXPECT_EQ(pane->GetFirstVisible(), 0);
  EXPECT_TRUE(Strip(0)->IsWindowVisible());
}

// A scroll moves only the strips on screen; where they end up is where the full layout puts them,
// also past hidden and taller strips, after a strip went and back up again.
TEST_F(TrackPaneTest, AScrollStepLeavesTheStripsWhereTheFullLayoutPutsThem) {
  ASSERT_NO_FATAL_FAILURE(Open(60, 0, 400));
  SetHeight(7, 54);
  StripState hidden;
  ASSERT_EQ(states->GetState(0, 12, &hidden), S_OK);
  hidden.shown = FALSE;
  ASSERT_EQ(states->SetState(0, 12, &hidden), S_OK);
  pane->LayoutStrips(FALSE, 0, FALSE, 0);
  auto placement = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < 60; ++row) {
      CTVTrackStrip* strip = Strip(row);
      if (strip == nullptr || !strip->IsWindowVisible()) continue;
      CRect rect;
      strip->GetWindowRect(&rect);
      pane->ScreenToClient(&rect);
      out.push_back(std::to_string(row) + "@" + std::to_string(rect.top) + "+" + std::to_string(rect.Height()));
    }
    return out;
  };
  const UINT down = (SB_LINEDOWN << 8) | 0xFF, up = (SB_LINEUP << 8) | 0xFF;
  auto check = [&](const char* where) {
    const std::vector<std::string> scrolled = placement();
    pane->LayoutStrips(FALSE, 0, FALSE, 0);
    EXPECT_EQ(scrolled, placement()) << where;
  };
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(pane->OnScroll(down, 0, TRUE));
  check("nine down");
  EXPECT_FALSE(Strip(8)->IsWindowVisible());
  Hint(17, 20);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pane->OnScroll(down, 0, TRUE));
  check("after a removal");
  ASSERT_TRUE(pane->OnScroll((SB_PAGEDOWN << 8) | 0xFF, 0, TRUE));
  ASSERT_TRUE(pane->OnScroll(up, 0, TRUE));
  check("page down and one up");
}

TEST_F(TrackPaneTest, AStripsTipWindowComesWithThePointer) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  CTVTrackStrip* strip = Strip(1);
  EXPECT_EQ(strip->GetToolTipCtrl()->GetSafeHwnd(), nullptr) << "none before the pointer came";
  MSG move{strip->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(40, 9), 0, {40, 9}};
  strip->PreTranslateMessage(&move);
  ASSERT_NE(strip->GetToolTipCtrl()->GetSafeHwnd(), nullptr);
  // The strip's own tool and one for each control.
  EXPECT_EQ(static_cast<CToolTipCtrl*>(strip->GetToolTipCtrl())->GetToolCount(),
            1 + static_cast<int>(strip->GetControls().size()));
  const HWND tip = strip->GetToolTipCtrl()->GetSafeHwnd();
  strip->PreTranslateMessage(&move);
  EXPECT_EQ(strip->GetToolTipCtrl()->GetSafeHwnd(), tip) << "one tip window a strip";
}

TEST_F(TrackPaneTest, PlainShiftAndCtrlClicksChangeTheSelection) {
  ASSERT_NO_FATAL_FAILURE(Open(6));
  const CXTime start(seq->GetTimeConverter(), TIME{480}), end(seq->GetTimeConverter(), TIME{960});
  // The only selected track: deselected, the time range kept.
  pane->OnStripClick(Strip(2), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  selection->SetTimeRange(&start, &end, FALSE);
  pane->OnStripClick(Strip(2), 0);
  EXPECT_TRUE(Selected().empty());
  CXTime s, e;
  EXPECT_EQ(selection->GetStartTime(s).GetUTicks(), start.GetUTicks());
  EXPECT_EQ(selection->GetEndTime(e).GetUTicks(), end.GetUTicks());
  // Shift adds, ctrl toggles, a plain click on one of several leaves only it.
  pane->OnStripClick(Strip(1), 0);
  pane->OnStripClick(Strip(3), MK_SHIFT);
  pane->OnStripClick(Strip(4), MK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3, 4}));
  pane->OnStripClick(Strip(3), MK_CONTROL);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
  pane->OnStripClick(Strip(4), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
  EXPECT_EQ(pane->GetEchoes().back(), "(TrackSelect 1 4)");
  // Select-all and back.
  pane->ToggleSelectAll();
  EXPECT_EQ(pane->GetEchoes().back(), "(TrackSelect 1 -1)");
  EXPECT_EQ(Selected().size(), 6u);
  pane->ToggleSelectAll();
  EXPECT_TRUE(Selected().empty());
}

TEST_F(TrackPaneTest, ADragFromRowFiveToRowTwoSelectsTheShownRowsBetween) {
  ASSERT_NO_FATAL_FAILURE(Open(8));
  ASSERT_EQ(states->SetShown(0, 3, FALSE, doc), S_OK);
  pane->LayoutStrips(FALSE, 0, FALSE, 0);
  pane->OnStripClick(Strip(5), 0);
  CPoint from = RowPoint(5);
  pane->ClientToScreen(&from);
  pane->BeginRangeSelect(from);
  pane->OnMouseMove(MK_LBUTTON, RowPoint(4));
  pane->OnMouseMove(MK_LBUTTON, RowPoint(2));
  pane->OnLButtonUp(0, RowPoint(2));
  EXPECT_FALSE(pane->IsRangeSelecting());
  EXPECT_EQ(Selected(), (std::vector<int>{2, 4, 5}));
}

TEST_F(TrackPaneTest, ATrackDragMovesOnlyPastThreePixelsAndToAnotherRow) {
  ASSERT_NO_FATAL_FAILURE(Open(6));
  const CPoint start = RowPoint(1);
  struct Case {
    CPoint move;
    CPoint release;
    bool moved;
  };
  const Case cases[] = {
      {start + CPoint(2, 2), RowPoint(4), false},  // under 3 pixels: never moving
      {RowPoint(4), start, false},                 // back on its own row
      {RowPoint(4), RowPoint(4), true},
  };
  for (const Case& c : cases) {
    const std::size_t before = pane->GetMoves().size();
    CPoint screen = start;
    pane->ClientToScreen(&screen);
    ::SetCursorPos(screen.x, screen.y);
    pane->BeginTrackDrag();
    EXPECT_EQ(pane->GetDragMode(), 1);
    pane->OnMouseMove(MK_LBUTTON, c.move);
    pane->OnLButtonUp(0, c.release);
    EXPECT_EQ(pane->GetDragMode(), 0);
    EXPECT_EQ(pane->GetMoves().size(), before + (c.moved ? 1 : 0));
    for (int row = 0; row < 6; ++row) EXPECT_FALSE(Strip(row)->HasMarker());
  }
  EXPECT_EQ(pane->GetMoves().back(), std::make_pair(1, 4));
}

TEST_F(TrackPaneTest, PageDownMakesTheNewTopStripCurrent) {
  ASSERT_NO_FATAL_FAILURE(Open(60, 0, 400));
  doc->SetCurrentTrack(0, FALSE);
  pane->SetActiveStrip(Strip(0));
  pane->OnKeyDown(VK_NEXT, 1, 0);
  const int top = pane->GetFirstVisible();
  EXPECT_GT(top, 0);
  EXPECT_EQ(doc->GetCurrentTrack(), top);
  EXPECT_EQ(pane->GetActiveStrip(), Strip(top));
  EXPECT_EQ(states->GetFirstVisible(0), top);
}

TEST_F(TrackPaneTest, HeightKeysAreOneViewStepEach) {
  ASSERT_NO_FATAL_FAILURE(Open(4));
  for (int row = 0; row < 4; ++row) SetHeight(row, 50);
  const int steps = states->GetUndoCount();
  pane->OnGrowAll();
  EXPECT_EQ(states->GetUndoCount(), steps + 1);
  StripState state;
  for (int row = 0; row < 4; ++row) {
    ASSERT_EQ(states->GetState(0, row, &state), S_OK);
    EXPECT_EQ(state.height, 60) << row;
  }
  doc->SetCurrentTrack(2, FALSE);
  pane->OnShrinkCurrent();
  EXPECT_EQ(states->GetUndoCount(), steps + 2);
  ASSERT_EQ(states->GetState(0, 2, &state), S_OK);
  EXPECT_EQ(state.height, 54);
  ASSERT_EQ(states->GetState(0, 1, &state), S_OK);
  EXPECT_EQ(state.height, 60);
}

TEST_F(TrackPaneTest, ArmingTheFirstAudioTrackStartsTheMeterRefreshAndDisarmingTheLastStopsIt) {
  CScheduleThread scheduler;
  CTVBaseView::SetSchedulerForTesting(&scheduler);
  ASSERT_NO_FATAL_FAILURE(Open(4, 2));
  pane->m_bMetersShown = FALSE;
  pane->EnableMeters(FALSE);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
  Strip(0)->SetArmed(TRUE, TRUE);
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  Strip(1)->SetArmed(TRUE, TRUE);
  EXPECT_EQ(pane->GetArmedCount(), 2);
  pane->OnSchedule(1);
  EXPECT_EQ(Strip(0)->GetMeterRefreshes(), 2);  // input and playback meter
  EXPECT_EQ(Strip(2)->GetMeterRefreshes(), 0);  // MIDI strips have none
  // A MIDI strip's arming is not counted.
  Strip(3)->SetArmed(TRUE, TRUE);
  EXPECT_EQ(pane->GetArmedCount(), 2);
  // Hints 28 and 29 stop and restart it.
  Hint(28, 0);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
  Hint(29, 0);
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  Strip(0)->SetArmed(FALSE, TRUE);
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  Strip(1)->SetArmed(FALSE, TRUE);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
  // Shown playback meters keep it running past the last disarm.
  pane->m_bMetersShown = TRUE;
  Strip(0)->SetArmed(TRUE, TRUE);
  Strip(0)->SetArmed(FALSE, TRUE);
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  pane->EnableMeters(FALSE);
}

TEST_F(TrackPaneTest, InputMeterSettingsReachTheAudioStripsAndTheirToggleStopsTheRefresh) {
  CScheduleThread scheduler;
  CTVBaseView::SetSchedulerForTesting(&scheduler);
  ASSERT_NO_FATAL_FAILURE(Open(4, 2));
  CTVTrackStrip* audio = Strip(0);
  CTVTrackStrip* midi = Strip(2);
  EXPECT_EQ(std::vector<int>({audio->GetInputMeterStyle(), audio->GetInputMeterMode(), audio->GetInputMeterRange(),
                              audio->GetInputMeterLocation()}),
            (std::vector<int>{1, 5, 60, 3}));
  EXPECT_EQ(audio->GetInputMeterWidth(), 12) << "labels shown";
  pane->SetInputMeterStyle(2);
  pane->SetInputMeterMode(1);
  pane->SetInputMeterRange(90);
  for (int row : {0, 1}) {
    EXPECT_EQ(Strip(row)->GetInputMeterStyle(), 2);
    EXPECT_EQ(Strip(row)->GetInputMeterMode(), 1);
    EXPECT_EQ(Strip(row)->GetInputMeterRange(), 90);
  }
  EXPECT_EQ(audio->GetInputMeterWidth(), 8);
  EXPECT_EQ(midi->GetInputMeterStyle(), 1) << "MIDI strips have no input meter";
  EXPECT_FALSE(midi->IsInputMeterShown());
  // A strip made afterwards takes the pane's settings.
  CTrack::Create(seq, 4, -1);
  doc->RebuildTrackMap();
  Hint(14, -1);
  ASSERT_NE(Strip(4), nullptr);
  EXPECT_EQ(Strip(4)->GetInputMeterRange(), 90);

  pane->m_bMetersShown = FALSE;
  audio->SetArmed(TRUE, TRUE);
  ASSERT_TRUE(pane->IsMeterTimerRunning());
  pane->ToggleInputMeters();
  EXPECT_FALSE(pane->m_bInputMeters);
  EXPECT_FALSE(audio->IsInputMeterShown());
  EXPECT_FALSE(pane->IsMeterTimerRunning()) << "armed strips alone need shown input meters";
  pane->UpdateInputMeterFlag();
  EXPECT_FALSE(pane->m_bInputMeters);
  pane->ToggleInputMeters();
  EXPECT_TRUE(Strip(1)->IsInputMeterShown());
  EXPECT_TRUE(pane->IsMeterTimerRunning());
  audio->SetArmed(FALSE, TRUE);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
}

TEST_F(TrackPaneTest, TheGKeyCentresTheRulerOnTheNowTime) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  CXTimeRulerView* ruler = frame->GetTimeRuler();
  ASSERT_NE(ruler, nullptr);
  const LONGLONG now = ruler->XToTime(ruler->ClientWidth()) * 5;
  ruler->SetNow(now);
  ruler->CenterTime(0);
  ASSERT_EQ(ruler->GetLeftTime(), 0);
  ASSERT_EQ(ruler->GetNowTime(), now);
  pane->SendMessage(WM_COMMAND, MAKEWPARAM(CTrackView::kIdCmdCenterNow, 0), 0);
  EXPECT_EQ(ruler->GetLeftTime(), now - ruler->XToTime(ruler->ClientWidth()) / 2);
}

TEST_F(TrackPaneTest, TheZoomKeyPostsTheZoomToolTwiceUnlessGuarded) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  struct Guard {
    static BOOL On(CView*) { return TRUE; }
  };
  int posted = 0;
  auto count = [&] {
    MSG msg;
    while (::PeekMessageA(&msg, frame->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      if (LOWORD(msg.wParam) == CTrackView::kIdZoomTool) ++posted;
  };
  pane->OnZoomKey();
  pane->OnZoomKey();  // held down: once
  pane->OnKeyUp('Z', 1, 0);
  count();
  EXPECT_EQ(posted, 2);
  CTrackView::SetZoomKeyGuard(&Guard::On);
  posted = 0;
  pane->OnZoomKey();
  pane->OnKeyUp('Z', 1, 0);
  count();
  CTrackView::SetZoomKeyGuard(nullptr);
  EXPECT_EQ(posted, 0);
}

}  // namespace

namespace {

// The bytes of a memory file.
std::vector<BYTE> Bytes(CMemFile& file) {
  std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}
std::int32_t Int(const std::vector<BYTE>& bytes, size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void Put(std::vector<BYTE>& bytes, size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Signature, length and version, then the ten meter settings and the options.
constexpr size_t kSettingsAt = 24;
constexpr size_t kOptionAt = kSettingsAt + 40;
constexpr size_t kRecordsAt = kOptionAt + 12;  // option, strip setting, count
constexpr size_t kStripRecord = 4 + 16 + 8 + 40;
// An audio strip writes its input meter's record ahead of the strip block.
constexpr size_t kAudioRecord = 24 + 20;

class ViewStateTest : public TrackPaneTest {
 protected:
  // The pane's record as it writes it now.
  std::vector<BYTE> Save(BOOL toRegistry = FALSE) {
    CMemFile file;
    EXPECT_TRUE(pane->SaveViewState(&file, toRegistry));
    return Bytes(file);
  }
  // Reads the record as a project's (mode 0) and builds the strips anew.
  void Load(const std::vector<BYTE>& bytes, int mode = 0) {
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    EXPECT_TRUE(pane->LoadViewState(&file, mode));
    pane->Rebuild();
  }
};

TEST_F(ViewStateTest, TheRecordRoundTripsByteForByte) {
  ASSERT_NO_FATAL_FAILURE(Open(4, 2));
  SetHeight(1, 40);
  ASSERT_EQ(states->SetShown(0, 2, FALSE, doc), S_OK);
  pane->LayoutStrips(FALSE, 0, FALSE, 0);
  pane->m_nInputMeterRangeDb = 48;
  pane->m_nMeterRange = 72;
  const std::vector<BYTE> saved = Save();
  ASSERT_EQ(saved.size(), kRecordsAt + 4 * kStripRecord + 2 * kAudioRecord);
  GUID tag;
  std::memcpy(&tag, saved.data(), 16);
  EXPECT_EQ(tag, GUID_TrackViewState);
  EXPECT_EQ(Int(saved, 16), static_cast<std::int32_t>(saved.size() - 16));
  EXPECT_EQ(Int(saved, 20), 4);
  EXPECT_EQ(Int(saved, kSettingsAt + 4 * 4), 72);
  EXPECT_EQ(Int(saved, kSettingsAt + 5 * 4), 48);
  EXPECT_EQ(Int(saved, kRecordsAt - 4), 4);
  EXPECT_EQ(Int(saved, kRecordsAt + kStripRecord + kAudioRecord), 1);  // the second record's track index

  // Another pane state, then the record: the same bytes come out again.
  pane->m_nInputMeterRangeDb = 60;
  pane->m_nMeterRange = 60;
  SetHeight(1, 18);
  ASSERT_EQ(states->SetShown(0, 2, TRUE, doc), S_OK);
  Load(saved);
  EXPECT_EQ(pane->m_nMeterRange, 72);
  EXPECT_EQ(pane->m_nInputMeterRangeDb, 48);
  StripState state;
  ASSERT_EQ(states->GetState(0, 1, &state), S_OK);
  EXPECT_EQ(state.height, 40);
  ASSERT_EQ(states->GetState(0, 2, &state), S_OK);
  EXPECT_FALSE(state.shown);
  EXPECT_EQ(Save(), saved);
}

TEST_F(ViewStateTest, RecordsWithoutStripsOrOfAnotherProjectApplyOnlyTheMeterSettings) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  SetHeight(0, 50);
  pane->m_nMeterRange = 90;
  const std::vector<BYTE> registry = Save(TRUE);
  EXPECT_EQ(registry.size(), kRecordsAt);
  EXPECT_EQ(Int(registry, kRecordsAt - 4), 0);
  const std::vector<BYTE> project = Save();
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    int mode;
    int tracks;
  };
  const Case cases[] = {{"to the registry", registry, 0, 3},
                        {"from a layout", project, 1, 3},
                        {"another strip count", project, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (seq->GetTrack(c.tracks - 1) == nullptr) CTrack::Create(seq, c.tracks - 1, 0);
    doc->RebuildTrackMap();
    SetHeight(0, 18);
    pane->m_nMeterRange = 60;
    Load(c.bytes, c.mode);
    EXPECT_EQ(pane->m_nMeterRange, 90);
    StripState state;
    ASSERT_EQ(states->GetState(0, 0, &state), S_OK);
    EXPECT_EQ(state.height, 18);
  }
}

TEST_F(ViewStateTest, AnOlderRecordCarriesTheOptionAfterItsStrips) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  SetHeight(1, 30);
  pane->LayoutStrips(FALSE, 0, FALSE, 0);  // the strips write the size they have
  std::vector<BYTE> v4 = Save();
  // Version 3: the settings, the strip count and records, then the option.
  std::vector<BYTE> v3(v4.begin(), v4.begin() + kOptionAt);
  Put(v3, 20, 3);
  v3.insert(v3.end(), v4.begin() + kRecordsAt - 4, v4.end());
  v3.resize(v3.size() + 4);
  Put(v3, v3.size() - 4, 0);
  Put(v3, 16, static_cast<std::int32_t>(v3.size() - 16));
  SetHeight(1, 18);
  pane->m_bLinearEnvelopes = TRUE;
  Load(v3);
  EXPECT_FALSE(pane->m_bLinearEnvelopes);
  StripState state;
  ASSERT_EQ(states->GetState(0, 1, &state), S_OK);
  EXPECT_EQ(state.height, 30);
}

TEST_F(ViewStateTest, AnEmptyPendingStateGivesAStripPerTrackAndTheScaleOnlyAppliesToARecord) {
  ASSERT_NO_FATAL_FAILURE(Open(3, 0, 400));
  pane->SetWindowPos(nullptr, 0, 0, 300, 320, SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_EQ(pane->GetClientHeight(), 320);
  pane->m_dStripScale = 2.0;
  pane->GetPendingState().SetLength(0);
  pane->Rebuild();
  EXPECT_EQ(StripKeys(), (std::vector<int>{0, 1, 2}));
  StripState state;
  ASSERT_EQ(states->GetState(0, 0, &state), S_OK);
  EXPECT_EQ(state.height, 18);
  std::vector<BYTE> registry = Save(TRUE);
  Load(registry);
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(states->GetState(0, row, &state), S_OK);
    EXPECT_EQ(state.height, 20) << row;
  }
}

TEST_F(ViewStateTest, DamagedRecordsNeverReadPastTheirBytes) {
  ASSERT_NO_FATAL_FAILURE(Open(3, 1));
  SetHeight(2, 44);
  pane->LayoutStrips(FALSE, 0, FALSE, 0);
  const std::vector<BYTE> saved = Save();
  // A length beyond the bytes there, or below its own size: skipped, the pending state kept.
  for (std::int32_t length : {static_cast<std::int32_t>(saved.size()), 3, 0, -1}) {
    SCOPED_TRACE(length);
    std::vector<BYTE> bad = saved;
    Put(bad, 16, length);
    Load(saved);
    const std::vector<BYTE> pending = Bytes(pane->GetPendingState());
    CMemFile file;
    file.Write(bad.data(), static_cast<UINT>(bad.size()));
    file.SeekToBegin();
    EXPECT_TRUE(pane->LoadViewState(&file, 0));
    EXPECT_EQ(Bytes(pane->GetPendingState()), pending);
    EXPECT_LE(file.GetPosition(), file.GetLength());
  }
  // Cut at every byte, with the length made to fit: the strips come, nothing else breaks.
  for (size_t cut = 20; cut < saved.size(); ++cut) {
    std::vector<BYTE> part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
    Put(part, 16, static_cast<std::int32_t>(cut - 16));
    Load(part);
    ASSERT_EQ(StripKeys().size(), 3u) << cut;
  }
  // Seeded mutations of the body.
  for (unsigned seed : {1u, 7u, 42u, 1234u}) {
    std::srand(seed);
    std::vector<BYTE> bad = saved;
    for (int i = 0; i < 12; ++i) bad[20 + static_cast<size_t>(std::rand()) % (bad.size() - 20)] = static_cast<BYTE>(std::rand());
    Load(bad);
    ASSERT_EQ(StripKeys().size(), 3u) << seed;
  }
}

}  // namespace

// ---- the track strip header ----

namespace {

// Every hint the document broadcasts, with its value.
class HintSpy : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* object) override {
    const auto* h = dynamic_cast<CHintObject*>(object);
    const LONG* value = h != nullptr ? std::get_if<LONG>(&h->GetPayload()) : nullptr;
    hints.emplace_back(static_cast<int>(hint), value != nullptr ? *value : -99);
  }
  std::vector<std::pair<int, int>> hints;
};

// The commands a window receives, before its own handling.
std::vector<UINT> g_commands;
WNDPROC g_paneProc = nullptr;
LRESULT CALLBACK CommandSpy(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
  return CallWindowProcA(g_paneProc, hwnd, message, wParam, lParam);
}

}  // namespace

class TrackStripHeaderTest : public TrackPaneTest {
 protected:
  void SetUp() override {
    TrackPaneTest::SetUp();
    g_commands.clear();
  }
  void TearDown() override {
    if (doc != nullptr) doc->RemoveView(&spy);
    TrackPaneTest::TearDown();
  }
  void Spy() {
    doc->AddView(&spy);
    g_paneProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(pane->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CommandSpy)));
  }
  void Unspy() {
    SetWindowLongPtrA(pane->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_paneProc));
  }
  std::vector<std::string> Header(CTVTrackStrip* strip, std::vector<std::string> names) {
    kv::ui::CRecordingDC dc(980, 18);
    strip->DrawHeader(&dc);
    return names.empty() ? dc.Recorder().Lines() : dc.Recorder().Lines(names);
  }
  HintSpy spy;
};

TEST_F(TrackStripHeaderTest, DrawsTheNumberHighlightsAndSeparators) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  CTVTrackStrip* first = Strip(0);
  ASSERT_EQ(doc->GetCurrentTrack(), 0);
  const int width = first->GetHeaderRect()->right;
  std::vector<std::string> tiles = Header(first, {"BitBlt"});
  // The MIDI strip's icon follows the tiles.
  ASSERT_FALSE(tiles.empty());
  EXPECT_EQ(tiles.back(), "BitBlt(30,2,15,15,0,0,13369376)");
  tiles.pop_back();
  ASSERT_EQ(tiles.size(), static_cast<size_t>((width + 63) / 64));
  EXPECT_EQ(tiles[1], "BitBlt(64,0,64,18,0,0,13369376)");
  const std::string record = std::to_string(first->GetRecordButton().GetRect().right + 1);
  const std::string current = "AlphaBlend(1,1," + std::to_string(width - 2) + ",16,0,0,8,8,85,0)";
  EXPECT_EQ(Header(first, {"AlphaBlend", "DrawText", "Draw3dRect"}),
            (std::vector<std::string>{current, "DrawText(\"1\",1,0,30,18,37)", "Draw3dRect(28,3,30,15,#808080,#FFFFFF)",
                                      "Draw3dRect(" + std::to_string(std::stoi(record) - 1) + ",3," +
                                          std::to_string(std::stoi(record) + 1) + ",15,#808080,#FFFFFF)"}));
  // A selected track that is not the current one: colour 42 at 64 over the number cell only.
  selection->SelectTrack(2, TRUE);
  EXPECT_EQ(Header(Strip(2), {"AlphaBlend", "DrawText"}),
            (std::vector<std::string>{"AlphaBlend(1,1,28,16,0,0,8,8,64,0)", "DrawText(\"3\",1,0,30,18,37)"}));
  // Without the number area neither the number nor its separator.
  Strip(1)->EnableNumberArea(FALSE);
  EXPECT_EQ(Header(Strip(1), {"DrawText", "Draw3dRect"}).size(), 1u);
  // The buttons and the name are drawn above the header by the paint.
  CString name;
  EXPECT_STREQ(*first->GetStripName(&name), "Spur 1");
  seq->GetTrack(0)->SetName("Bass");
  EXPECT_STREQ(*first->GetStripName(&name), "Bass");
}

// A control that notes what its device context holds while it draws.
class PaintProbe : public CTVControl {
 public:
  explicit PaintProbe(CTVControlSite* site) : CTVControl(site) {}
  void Draw(CDC* dc) override {
    palette = ::GetCurrentObject(dc->GetSafeHdc(), OBJ_PAL);
    font = ::GetCurrentObject(dc->GetSafeHdc(), OBJ_FONT);
    ++draws;
  }
  HGDIOBJ palette = nullptr, font = nullptr;
  int draws = 0;
};

TEST_F(TrackStripHeaderTest, PaintsSelectAndRealiseTheProgramsPalette) {
  if (g_palette.GetSafeHandle() == nullptr) CreateAppPalette();
  ASSERT_NE(g_palette.GetSafeHandle(), nullptr);
  ASSERT_NO_FATAL_FAILURE(Open(2, 1));
  // The header's tiles take the target's palette and give it back.
  kv::ui::CRecordingDC dc(980, 18);
  CPalette own;
  ASSERT_TRUE(own.CreateHalftonePalette(&dc));
  CPalette* before = dc.SelectPalette(&own, FALSE);
  dc.Recorder().Clear();
  Strip(1)->DrawHeader(&dc);
  const std::vector<std::string> lines = dc.Recorder().Lines({"SelectPalette", "RealizePalette", "SelectObject"});
  const std::string halftone = "SelectPalette(palette " + std::to_string(own.GetPaletteEntries(0, 0, nullptr)) + ",0)";
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], halftone);
  EXPECT_EQ(lines[1], "RealizePalette()");
  EXPECT_EQ(lines[2].rfind("SelectObject(bitmap 64x18", 0), 0u) << lines[2];
  EXPECT_EQ(std::count(lines.begin(), lines.end(), halftone), 1) << "and the tiles' own is put back";
  EXPECT_EQ(::GetCurrentObject(dc.GetSafeHdc(), OBJ_PAL), own.GetSafeHandle());
  dc.SelectPalette(before, FALSE);

  // The paint draws every control with the program's palette and the GUI font.
  CTVTrackStrip* strip = Strip(0);
  auto* probe = new PaintProbe(strip);
  strip->AddControl(probe);
  const SIZE size{20, 10};
  probe->SetSize(&size, FALSE);
  const POINT at{strip->GetNameControl()->GetRect().left, 2};
  probe->SetPosition(&at, FALSE);
  strip->Invalidate(FALSE);
  strip->UpdateWindow();
  Pump();
  EXPECT_GE(probe->draws, 1);
  EXPECT_EQ(probe->palette, g_palette.GetSafeHandle());
  EXPECT_EQ(probe->font, ::GetStockObject(DEFAULT_GUI_FONT));
  strip->RemoveControl(probe);
  delete probe;
  // The audio strip's meter has the program's palette.
  ASSERT_NE(strip->GetMeter(), nullptr);
  EXPECT_EQ(strip->GetMeter()->m_hPalette, g_palette.GetSafeHandle());
}

TEST_F(TrackStripHeaderTest, IndexAndArmChangesRepaintAndBroadcastOnlyWhenTheyChange) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  Spy();
  CTVTrackStrip* strip = Strip(1);
  strip->UpdateWindow();
  RECT dirty{};
  strip->SetTrackIndex(1);
  EXPECT_FALSE(::GetUpdateRect(strip->m_hWnd, &dirty, FALSE));
  strip->SetTrackIndex(7);
  ASSERT_TRUE(::GetUpdateRect(strip->m_hWnd, &dirty, FALSE));
  EXPECT_EQ(CRect(dirty), CRect(*strip->GetHeaderRect()));
  EXPECT_EQ(Header(strip, {"DrawText"}), (std::vector<std::string>{"DrawText(\"8\",1,0,30,18,37)"}));
  strip->SetTrackIndex(1);

  strip->SetRecordArmed(FALSE, TRUE);
  EXPECT_TRUE(spy.hints.empty());
  strip->SetRecordArmed(TRUE, FALSE);
  EXPECT_TRUE(strip->IsRecordArmed());
  EXPECT_LT(strip->GetRecordButton().CTVControl::GetValue(), 0.5) << "the button is left alone";
  EXPECT_EQ(spy.hints, (std::vector<std::pair<int, int>>{{6, 1}}));
  strip->SetRecordArmed(TRUE, TRUE);
  EXPECT_EQ(spy.hints.size(), 1u);
  Unspy();
}

TEST_F(TrackStripHeaderTest, HintSixSetsTheButtonsFromTheTrack) {
  ASSERT_NO_FATAL_FAILURE(Open(3));
  seq->GetTrack(1)->GetStrip().SetSolo(1);
  seq->GetTrack(2)->SetMute(1);
  seq->GetTrack(1)->GetStrip().SetArm(1);
  Hint(6, -1);
  auto stored = [&](CTVControl& control) { return control.CTVControl::GetValue(); };
  EXPECT_TRUE(seq->GetTrack(0)->GetStrip().IsSoloMuted());
  EXPECT_EQ(stored(Strip(0)->GetMuteButton()), 0.0) << "silenced by another's solo: mute shows off";
  EXPECT_EQ(stored(Strip(2)->GetMuteButton()), 1.0);
  EXPECT_EQ(stored(Strip(1)->GetSoloButton()), 1.0);
  EXPECT_EQ(stored(Strip(1)->GetRecordButton()), 1.0);
  EXPECT_EQ(stored(Strip(0)->GetRecordButton()), 0.0);
  // A click on the mute button mutes the track and shows it; the next unmutes it.
  namespace ut = kv::ui::testing;
  const RECT mute = Strip(0)->GetMuteButton().GetRect();
  ut::Click(Strip(0)->m_hWnd, mute.left + 3, mute.top + 3);
  Pump();
  BYTE flags = 0;
  seq->GetTrack(0)->GetStrip().UpdateMuteState(&flags);
  EXPECT_EQ(flags & 1, 1);
  ut::Click(Strip(0)->m_hWnd, mute.left + 3, mute.top + 3);
  Pump();
  seq->GetTrack(0)->GetStrip().UpdateMuteState(&flags);
  EXPECT_EQ(flags & 1, 0);
}

TEST_F(TrackStripHeaderTest, ClicksAndKeysOnTheNumber) {
  ASSERT_NO_FATAL_FAILURE(Open(4));
  Spy();
  CTVTrackStrip* strip = Strip(2);
  namespace ut = kv::ui::testing;
  // A double click on the number selects every shown track and opens nothing.
  ut::Click(strip->m_hWnd, 10, 9);
  ut::Click(strip->m_hWnd, 10, 9);
  Pump();
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(std::count(g_commands.begin(), g_commands.end(), 32778u), 0);
  // Beside the controls it asks the pane for the track's properties.
  const int x = strip->GetNameControl()->GetRect().right + 40;
  ut::Click(strip->m_hWnd, x, 9);
  ut::Click(strip->m_hWnd, x, 9);
  Pump();
  EXPECT_EQ(std::count(g_commands.begin(), g_commands.end(), 32778u), 1);
  // x = 30 starts the select drag but selects nothing; inside the number cell it selects.
  selection->DeselectAll();
  CTVTrackStrip* other = Strip(1);
  ut::PressMouse(other->m_hWnd, 30, 9);
  Pump();
  EXPECT_TRUE(pane->IsRangeSelecting());
  ut::ReleaseMouse(other->m_hWnd, 30, 9);
  Pump();
  EXPECT_TRUE(Selected().empty());
  ut::Click(Strip(3)->m_hWnd, 10, 9);
  Pump();
  EXPECT_EQ(Selected(), (std::vector<int>{3}));

  // ",": MK_SHIFT only with Shift held.
  selection->DeselectAll();
  EXPECT_TRUE(Strip(1)->OnStripKeyDown(VK_OEM_COMMA, 1, 0));
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  ut::PressKey(VK_SHIFT);
  EXPECT_TRUE(Strip(3)->OnStripKeyDown(VK_OEM_COMMA, 1, 0));
  ut::ReleaseKey(VK_SHIFT);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));

  // The menu's track commands go to the pane.
  g_commands.clear();
  for (UINT id : {33520u, 32785u, 32993u}) EXPECT_TRUE(strip->OnStripMenuCommand(id, 0, 0));
  EXPECT_EQ(g_commands, (std::vector<UINT>{33520, 32785, 32993}));
  EXPECT_TRUE(strip->IsShown()) << "33520 does not hide the strip by itself";
  Unspy();
}
