// The console view base and the strip base with a test view and test strips: the row layout and
// scrolling, the kind filter, the meter settings and the refresh guard, value tooltips, the gain
// text, the shared button pictures, the title and the background's running texture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/controls/consolebitmaps.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "ui_test_util.h"
#include "views/console/consolebase.h"
#include "views/console/controls/consolecontrol.h"

namespace {

// A strip of a fixed size that records the view's calls.
class RowStrip : public CBaseConsoleStrip {
 public:
  RowStrip(CBaseConsoleView* view, int kind, int width, int height, int index = -1)
      : CBaseConsoleStrip(view, kind), height_(height), index_(index) {
    m_nWidth = width;
  }
  BOOL IsContainer() override { return GetKind() == kAuxContainer; }
  SIZE GetExtent() override { return SIZE{m_nWidth, height_}; }
  int GetIndex() override { return index_; }
  void SetIndex(int index) override { index_ = index; }
  void MoveStrip(int x, int y, BOOL resize) override {
    moves.push_back(x);
    CBaseConsoleStrip::MoveStrip(x, y, resize);
  }
  void ResetMeters() override { ++resets; }
  void SetMeterEnable(DWORD v) override { calls.push_back("enable " + std::to_string(v)); }
  void SetPlaybackMeterRange(int v) override { calls.push_back("range " + std::to_string(v)); }
  void RestartMeters(DWORD v) override { calls.push_back("tap " + std::to_string(v)); }
  void SetPlaybackMeterFlags(DWORD v) override { calls.push_back("flags " + std::to_string(v)); }
  void SetPeakOnly(DWORD v) override {
    calls.push_back("peak " + std::to_string(v));
    CBaseConsoleStrip::SetPeakOnly(v);
  }
  CBaseConsoleControl* GetControl(EStripControlIds id) override { return id == kPan ? control : nullptr; }

  int height_;
  int index_;
  std::vector<int> moves;
  std::vector<std::string> calls;
  int resets = 0;
  CBaseConsoleControl* control = nullptr;
};

class TestView : public CBaseConsoleView {
 public:
  TestView() : CBaseConsoleView(32809) {}
  UINT GetAcceleratorID() override { return 508; }
  SIZE GetToolBarSize() override { return SIZE{100, 20}; }
  void ShowStripMenu(CBaseConsoleStrip*, int, int) override {}
  BOOL CreateStrips() override { return TRUE; }
  void OnPlayStart() override {}
  void OnPlayStop() override {}
  BOOL IsTransportPlaying() override { return FALSE; }
  void EnableMeters(BOOL on) override {
    enables.push_back(on);
    if (on) {
      StartMetering();
    } else {
      StopMetering();
    }
  }
  void OnNowChanged(DWORD) override {}
  void BroadcastUpdate(CView*, DWORD, DWORD, BOOL) override {}
  void OnDestroyView() override {}
  void OnStartupTimer(UINT_PTR) override {}
  void OnSchedule(int) override {}
  CBaseAppViewFactory* GetFactory() override { return nullptr; }
  UINT GetCommandID() override { return 32809; }
  void GetTitle(CString& title) override { title = "Konsole"; }
  void PostNcDestroy() override {}
  std::vector<BOOL> enables;
};

class ConsoleBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::app::InstallUiServices();
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    top = ::CreateWindowExA(0, "STATIC", "console", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    view = std::make_unique<TestView>();
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, CWnd::FromHandle(top), 1));
  }
  void TearDown() override {
    view->StopMetering();
    for (SStripInfo* info : view->GetAllStrips()) {
      info->strip->DestroyWindow();
      delete info->strip;
      delete info;
    }
    view->GetAllStrips().clear();
    view->GetLayoutStrips().clear();
    view->DestroyWindow();
    view.reset();
    ::DestroyWindow(top);
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
  }
  RowStrip* Add(int kind, int width, int height, int index = -1) {
    auto* strip = new RowStrip(view.get(), kind, width, height, index);
    EXPECT_TRUE(strip->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{10, 10, 10 + width, 10 + height}, view.get(), 0));
    strip->CreateControls(TRUE);
    view->GetAllStrips().push_back(new SStripInfo{strip, FALSE, TRUE});
    return strip;
  }
  // A strip window's top-left in the view's client.
  POINT Origin(CWnd* w) {
    RECT r{};
    w->GetWindowRect(&r);
    POINT p{r.left, r.top};
    ::ScreenToClient(view->m_hWnd, &p);
    return p;
  }
  int Left(CWnd* w) { return Origin(w).x; }
  int Top(CWnd* w) { return Origin(w).y; }
  bool HasVerticalBar() { return (view->GetStyle() & WS_VSCROLL) != 0; }
  void Lay() {
    view->m_bInitialized = TRUE;
    view->RebuildLayoutList();
    view->RecalcLayout(FALSE);
  }

  CScheduleThread scheduler;
  HWND top = nullptr;
  std::unique_ptr<TestView> view;
};

TEST_F(ConsoleBaseTest, StripsStandInARowAtTheTallestHeightAndAContainerOnlyConsoleTakesItsExtent) {
  RowStrip* a = Add(CBaseConsoleStrip::kMidiTrack, 40, 100, 0);
  RowStrip* b = Add(CBaseConsoleStrip::kAudioTrack, 50, 120, 1);
  RowStrip* aux = Add(CBaseConsoleStrip::kAuxContainer, 60, 300);
  Lay();
  EXPECT_EQ(view->m_nStripHeight, 120);
  EXPECT_EQ(view->m_nTotalWidth, 150);
  EXPECT_EQ(Left(a), 0);
  EXPECT_EQ(Left(b), 40);
  EXPECT_EQ(Left(aux), 90);
  EXPECT_EQ(a->moves.back(), 0);
  EXPECT_EQ(aux->moves.back(), 90);
  EXPECT_EQ(view->GetStripOffset(aux), 90);
  EXPECT_EQ(view->HitTestStrip(45, 10), b);
  EXPECT_EQ(view->HitTestStrip(500, 10), nullptr);

  // Only the container left in the row.
  view->GetAllStrips().front()->shown = FALSE;
  (*std::next(view->GetAllStrips().begin()))->shown = FALSE;
  view->RebuildLayoutList();
  view->RecalcLayout(FALSE);
  EXPECT_EQ(view->m_nStripHeight, 300);
}

TEST_F(ConsoleBaseTest, AnEmptyConsoleHasNoHeightAndNoHorizontalRange) {
  Lay();
  EXPECT_EQ(view->m_nStripHeight, 0);
  EXPECT_EQ(view->m_nTotalWidth, 0);
  // 300 / 60 + 1 - 300 is below 0.
  EXPECT_EQ(view->m_nHorzLimit, 0);
  EXPECT_EQ(view->m_nHorzPage, 5);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  view->GetScrollInfo(SB_HORZ, &info, SIF_ALL);
  EXPECT_EQ(info.nMax, 0);
  // A position outside 0..limit is not written.
  EXPECT_FALSE(view->SetScrollBar(SB_HORZ, 1, 5, 0));
  EXPECT_FALSE(view->SetScrollBar(SB_HORZ, -1, 5, 0));
}

TEST_F(ConsoleBaseTest, LineStepsScrollBySixtyOrWhatIsLeftAndNeverPastTheEnds) {
  for (int i = 0; i < 10; ++i) Add(CBaseConsoleStrip::kMidiTrack, 100, 100, i);
  Lay();
  // 1000 wide in a client of 300: limit 1000 - 300 + 5 + 1.
  EXPECT_EQ(view->m_nHorzLimit, 706);
  CBaseConsoleStrip* first = view->GetAllStrips().front()->strip;
  view->HandleHScroll(SB_LINERIGHT, 0);
  EXPECT_EQ(view->m_nHorzPos, 60);
  EXPECT_EQ(Left(first), -60);
  view->HandleHScroll(SB_THUMBPOSITION, 37);
  EXPECT_EQ(view->m_nHorzPos, 37);
  view->HandleHScroll(SB_LINELEFT, 0);
  EXPECT_EQ(view->m_nHorzPos, 0);
  EXPECT_EQ(Left(first), 0);
  view->HandleHScroll(SB_LINELEFT, 0);
  EXPECT_EQ(view->m_nHorzPos, 0);
  // The right end: last position limit - page + 1; line right there stays.
  view->HandleHScroll(SB_RIGHT, 0);
  EXPECT_EQ(view->m_nHorzPos, 702);
  view->HandleHScroll(SB_LINERIGHT, 0);
  EXPECT_EQ(view->m_nHorzPos, 702);
  view->HandleKeyDown(VK_LEFT);
  EXPECT_EQ(view->m_nHorzPos, 642);
}

TEST_F(ConsoleBaseTest, StripsTallerThanTheViewGetTheVerticalBarWhichMovesTheRowAndGoesWithThem) {
  RowStrip* a = Add(CBaseConsoleStrip::kMidiTrack, 100, 100, 0);
  RowStrip* b = Add(CBaseConsoleStrip::kAudioTrack, 100, 100, 1);
  Lay();
  EXPECT_FALSE(HasVerticalBar()) << "strips shorter than the view";
  RECT client{};
  view->GetClientRect(&client);
  const LONG wide = client.right;

  b->SetWindowPos(nullptr, 0, 0, 100, 400, SWP_NOMOVE | SWP_NOZORDER);
  view->RecalcLayout(FALSE);
  ASSERT_TRUE(HasVerticalBar());
  view->GetClientRect(&client);
  EXPECT_LT(client.right, wide) << "the bar takes its room from the client";
  const int h = client.bottom;
  EXPECT_EQ(view->m_nVertPage, h / 30);
  EXPECT_EQ(view->m_nVertLimit, 400 - h + h / 30 - 1);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  view->GetScrollInfo(SB_VERT, &info, SIF_ALL);
  EXPECT_EQ(info.nMax, view->m_nVertLimit);
  EXPECT_EQ(static_cast<int>(info.nPage), view->m_nVertPage);

  // The bar and the keys move the row up; a new layout keeps it where the bar says.
  view->HandleVScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(view->m_nVertPos, 15);
  EXPECT_EQ(Top(a), -15);
  view->HandleKeyDown(VK_END);
  const int bottom = view->m_nVertLimit - view->m_nVertPage + 1;
  EXPECT_EQ(view->m_nVertPos, bottom);
  EXPECT_EQ(Top(b), -bottom);
  view->RecalcLayout(FALSE);
  EXPECT_EQ(Top(a), -bottom);
  EXPECT_EQ(Top(b), -bottom);
  EXPECT_EQ(view->HitTestStrip(150, 10 - bottom), b);
  view->HandleVScroll(SB_TOP, 0);
  EXPECT_EQ(Top(a), 0);

  // Short strips again: the bar goes and the row stands at the top.
  view->HandleVScroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(view->m_nVertPos, 30);
  // (The layout gave every strip the row's height.)
  for (RowStrip* strip : {a, b}) strip->SetWindowPos(nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  view->RecalcLayout(FALSE);
  EXPECT_FALSE(HasVerticalBar());
  EXPECT_EQ(view->m_nVertPos, 0);
  EXPECT_EQ(Top(a), 0);
  EXPECT_EQ(Top(b), 0);
  view->GetClientRect(&client);
  EXPECT_EQ(client.right, wide);
}

TEST_F(ConsoleBaseTest, AStripHiddenByKindLeavesTheRowAndComesBackWithIt) {
  RowStrip* midi = Add(CBaseConsoleStrip::kMidiTrack, 40, 100, 0);
  RowStrip* audio = Add(CBaseConsoleStrip::kAudioTrack, 50, 100, 1);
  Lay();
  view->SetKindShown(CBaseConsoleStrip::kMidiTrack, FALSE);
  view->RebuildLayoutList();
  view->RecalcLayout(FALSE);
  EXPECT_FALSE(midi->IsWindowVisible());
  EXPECT_EQ(view->GetLayoutStrips().size(), 1u);
  EXPECT_EQ(Left(audio), 0);
  view->SetKindShown(CBaseConsoleStrip::kMidiTrack, TRUE);
  view->RebuildLayoutList();
  view->RecalcLayout(FALSE);
  EXPECT_TRUE(midi->IsWindowVisible());
  EXPECT_EQ(Left(audio), 40);
}

TEST_F(ConsoleBaseTest, MeterSettingsReachTheirKindsAndPeakOnlyRestartsTheRefresh) {
  RowStrip* audio = Add(CBaseConsoleStrip::kAudioTrack, 50, 100, 1);
  RowStrip* main = Add(CBaseConsoleStrip::kMainBus, 50, 100);
  Lay();
  view->SetPlaybackMeterFlags(6);
  view->SetMainMeterOptions(3);
  EXPECT_EQ(audio->calls, std::vector<std::string>{"enable 6"});
  EXPECT_EQ(main->calls, std::vector<std::string>{"flags 3"});
  view->m_dwShowMainLevels = 0;
  view->TogglePeakOnly();
  EXPECT_EQ(view->enables, (std::vector<BOOL>{FALSE, TRUE}));
  EXPECT_EQ(audio->GetPeakOnly(), 1u);
  EXPECT_EQ(audio->GetShowPlaybackMeters(), 1u);
  EXPECT_EQ(main->GetShowPlaybackMeters(), 0u);
  EXPECT_TRUE(view->IsMetering());
  // All levels off: the refresh stays off.
  view->m_dwShowPlaybackLevels = 0;
  view->m_dwShowRecordLevels = 0;
  view->enables.clear();
  view->ApplyMeterVisibility();
  EXPECT_EQ(view->enables, (std::vector<BOOL>{FALSE, FALSE}));
  EXPECT_FALSE(view->IsMetering());
  EXPECT_GE(audio->resets, 1);
}

TEST_F(ConsoleBaseTest, SixtyDecibelsFromThePlaybackMenuSetTheRangeAndReapplyTheRest) {
  RowStrip* audio = Add(CBaseConsoleStrip::kAudioTrack, 50, 100, 1);
  Lay();
  view->m_dwPlaybackMeterRange = 24;
  view->ApplyMeterChoice(1, 33499);
  EXPECT_EQ(view->m_dwPlaybackMeterRange, 60u);
  EXPECT_EQ(audio->calls, (std::vector<std::string>{"range 60", "tap 2", "flags 1", "enable 5"}));
  // Not a range: the range is not handed on again.
  audio->calls.clear();
  view->ApplyMeterChoice(1, 33512);
  EXPECT_EQ(audio->calls, (std::vector<std::string>{"tap 2", "flags 1", "enable 7"}));
}

// "&RMS" and "Peak + R&MS" are commands this edition hides: the menus offer neither, so their
// keys choose nothing, while "&Peak" still does.
TEST_F(ConsoleBaseTest, TheMeterMenusOfferNoHiddenMeterKinds) {
  struct Row {
    UINT key;
    const char* text;
    DWORD flags;
  };
  const Row rows[] = {{'R', "r", 0}, {'M', "m", 0}, {'P', "p", 1}};
  for (int group = 0; group < 3; ++group) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "group " << group << " key " << row.text);
      view->m_dwRecordMeterFlags = view->m_dwPlaybackMeterFlags = view->m_dwMainMeterFlags = 0;
      kvtest::ModalScript script({[&](HWND) { kv::ui::testing::TypeKey(row.key, row.text); }});
      view->ShowMeterMenu(group, 20, 20, CWnd::FromHandle(top));
      EXPECT_GE(script.StepsRun(), 1);
      const DWORD flags[] = {view->m_dwRecordMeterFlags, view->m_dwPlaybackMeterFlags, view->m_dwMainMeterFlags};
      EXPECT_EQ(flags[group] & 3, row.flags);
    }
  }
}

TEST_F(ConsoleBaseTest, TheMeterPauseRestartsOnlyWhatRanOrAsksTheViewWithRestart) {
  Add(CBaseConsoleStrip::kAudioTrack, 50, 100, 1);
  Lay();
  {
    CMeterPause pause(view.get(), FALSE);
    EXPECT_FALSE(view->IsMetering());
  }
  EXPECT_FALSE(view->IsMetering());
  view->StartMetering();
  {
    CMeterPause pause(view.get(), FALSE);
    EXPECT_FALSE(view->IsMetering());
  }
  EXPECT_TRUE(view->IsMetering());
  view->StopMetering();
  view->enables.clear();
  { CMeterPause pause(view.get(), TRUE); }
  EXPECT_EQ(view->enables, std::vector<BOOL>{TRUE});
}

TEST_F(ConsoleBaseTest, TheTransportNotificationsReachOnlyTheViewsOfTheDocument) {
  struct Counting : TestView {
    void OnPlayStart() override { ++plays; }
    void OnPlayStop() override { ++stops; }
    int plays = 0;
    int stops = 0;
  };
  Counting other;
  const size_t before = CBaseConsoleView::GetRegistry().size();
  EXPECT_GE(before, 2u);
  CBaseConsoleView::NotifyRecordStart(nullptr);
  CBaseConsoleView::NotifyPlayStop(nullptr);
  EXPECT_EQ(other.plays, 1);
  EXPECT_EQ(other.stops, 1);
  CBaseConsoleView::NotifyPlayStart(reinterpret_cast<CDocument*>(&other));
  EXPECT_EQ(other.plays, 1);
  EXPECT_NE(CBaseConsoleView::GetStripClipboardFormat(), 0u);
}

TEST(ConsoleGainText, DecibelsWithOneDecimalZeroAtUnityAndMinusInfinityForNoGain) {
  kv::app::InstallUiServices();
  struct Case {
    float gain;
    const char* text;
  };
  for (const Case& c : {Case{1.0f, "0 dB"}, Case{0.5f, "-6.0 dB"}, Case{0.0f, "-INF"}, Case{2.0f, "6.0 dB"}}) {
    CString text;
    CBaseConsoleView::FormatGain(text, c.gain);
    EXPECT_STREQ(text.GetString(), c.text) << c.gain;
  }
}

class TipControl : public CBaseConsoleControl {
 public:
  float GetValue() override { return value; }
  void GetControlRange(float* minimum, float* maximum) override { *minimum = 0, *maximum = 127; }
  void SetDefaultValue(float) override {}
  float GetDefaultValue() override { return 0; }
  float value = 0;
};

TEST_F(ConsoleBaseTest, TipsShowTheNameAndTheValueTextOfTheControlKind) {
  RowStrip* strip = Add(CBaseConsoleStrip::kMidiTrack, 40, 100, 0);
  TipControl pan;
  pan.SetName("Pan");
  pan.SetValueTextKind(CBaseConsoleControl::kTextPan);
  strip->control = &pan;
  struct Case {
    float value;
    const char* text;
  };
  for (const Case& c : {Case{0, "Pan = 100% L"}, Case{127, "Pan = 100% R"}, Case{64, "Pan = C"}, Case{32, "Pan = 50% L"}}) {
    pan.value = c.value;
    CString text;
    EXPECT_TRUE(strip->FormatControlTip(CBaseConsoleStrip::kPan, text));
    EXPECT_STREQ(text.GetString(), c.text);
  }
  pan.SetValueTextKind(CBaseConsoleControl::kTextInterleave);
  CString text;
  EXPECT_TRUE(strip->FormatControlTip(CBaseConsoleStrip::kPan, text));
  EXPECT_STREQ(text.GetString(), "Stereo (automatische Auswahl)");
  pan.SetValueTextKind(CBaseConsoleControl::kTextRoundedUp);
  pan.value = 3.2f;
  EXPECT_TRUE(strip->FormatControlTip(CBaseConsoleStrip::kPan, text));
  EXPECT_STREQ(text.GetString(), "Pan = 4");
  EXPECT_FALSE(strip->FormatControlTip(CBaseConsoleStrip::kVolume, text));
}

TEST_F(ConsoleBaseTest, TheFirstStripLoadsTheButtonPicturesAndTheLastFreesThem) {
  EXPECT_EQ(CBaseConsoleStrip::LivingStripsForTesting(), 0);
  EXPECT_EQ(CBaseConsoleStrip::GetButtonBitmap(CBaseConsoleStrip::kMuteOn), nullptr);
  {
    RowStrip one(view.get(), CBaseConsoleStrip::kMidiTrack, 40, 100);
    RowStrip two(view.get(), CBaseConsoleStrip::kMidiTrack, 40, 100);
    for (int i = 0; i < CBaseConsoleStrip::kButtonBitmapCount; ++i) {
      EXPECT_NE(CBaseConsoleStrip::GetButtonBitmap(static_cast<CBaseConsoleStrip::ButtonBitmap>(i)), nullptr) << i;
    }
    BITMAP info{};
    ::GetObjectA(CBaseConsoleStrip::GetButtonBitmap(CBaseConsoleStrip::kPhaseOut), sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 29);
    EXPECT_EQ(info.bmHeight, 21);
    ::GetObjectA(CBaseConsoleStrip::GetButtonBitmap(CBaseConsoleStrip::kSoloOn), sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 18);
  }
  EXPECT_EQ(CBaseConsoleStrip::GetButtonBitmap(CBaseConsoleStrip::kMuteOn), nullptr);
  EXPECT_EQ(kv::ctl::ConsoleBitmapRefsForTesting(), 0);
}

TEST_F(ConsoleBaseTest, TheTitleFollowsTheNameAndTheFirstSelectedRecordIsCleared) {
  RowStrip* strip = Add(CBaseConsoleStrip::kMidiTrack, 60, 100, 0);
  strip->SetName("Bass");
  CBaseConsoleStrip::ControlInfo* title = strip->FindRecord(CBaseConsoleStrip::kTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(title->text->GetString(), "Bass");
  EXPECT_EQ(title->rect.right - title->rect.left, 56);
  strip->MoveStrip(0, 0, TRUE);
  EXPECT_EQ(title->rect.left, 2);
  EXPECT_EQ(title->rect.top, 2);
  strip->AddRecord(new CBaseConsoleStrip::ControlInfo{CBaseConsoleStrip::kMute, RECT{0, 30, 20, 52}, nullptr, TRUE, 0});
  strip->AddRecord(new CBaseConsoleStrip::ControlInfo{CBaseConsoleStrip::kSolo, RECT{20, 30, 40, 52}, nullptr, TRUE, 0});
  ClearRecordSelection(strip);
  EXPECT_FALSE(strip->FindRecord(CBaseConsoleStrip::kMute)->selected);
  EXPECT_TRUE(strip->FindRecord(CBaseConsoleStrip::kSolo)->selected);
  ClearRecordSelection(strip);
  ClearRecordSelection(strip);
  EXPECT_FALSE(strip->FindRecord(CBaseConsoleStrip::kSolo)->selected);
}

TEST_F(ConsoleBaseTest, TheBackgroundTextureRunsOnAcrossStrips) {
  RowStrip* a = Add(CBaseConsoleStrip::kMidiTrack, 40, 60, 0);
  RowStrip* b = Add(CBaseConsoleStrip::kMidiTrack, 40, 60, 1);
  Lay();
  auto paint = [](RowStrip* s) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HDC screen = ::GetDC(nullptr);
    CBitmap bitmap;
    bitmap.Attach(::CreateCompatibleBitmap(screen, 40, 60));
    ::ReleaseDC(nullptr, screen);
    CBitmap* old = dc.SelectObject(&bitmap);
    s->PaintBackground(&dc);
    std::vector<COLORREF> row;
    for (int x = 0; x < 40; ++x) row.push_back(dc.GetPixel(x, 30));
    dc.SelectObject(old);
    return row;
  };
  const std::vector<COLORREF> left = paint(a);
  const std::vector<COLORREF> right = paint(b);
  // The texture at x = 40 of the view is where the second strip starts; the frame's column aside.
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  ConsoleBitmaps* shared = GetConsoleBitmaps();
  ASSERT_NE(shared, nullptr);
  CBitmap* old = dc.SelectObject(&shared->consoleBackground);
  EXPECT_EQ(right[5], dc.GetPixel(45, 30));
  EXPECT_EQ(left[5], dc.GetPixel(5, 30));
  dc.SelectObject(old);
  EXPECT_EQ(CBaseConsoleStrip::BackgroundSizeForTesting().cx, 893);
}

}  // namespace
