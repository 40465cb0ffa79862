// The staff view's frame on the framework's main frame: opened through its factory, refused for
// meters it cannot show, its title, size fader, hints through the document and view data.
#include <gtest/gtest.h>

#include <string>

#include "app/controls/zoomfader.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "core/metermap.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "platform/mfc/memfile.h"
#include "platform/win/registry.h"
#include "settings/appregkey.h"
#include "view_fixture.h"
#include "views/auxviews/tempo/tempoviewframe.h"
#include "views/staff/printconfigdlg.h"
#include "views/staff/staffframe.h"
#include "platform/ui/afxprint.h"

namespace {

class StaffFrameTest : public kvtest::ViewTest {
 protected:
  void SetUp() override {
    kvtest::ViewTest::SetUp();
    doc_->AddTracks(3);
    for (int n = 0; n < 3; ++n) {
      CTrack* track = doc_->m_seq->GetTrack(n);
      track->m_nStaffClef = 10;
      CStream::Create(track, 1, CStream::kClipStream);
    }
    doc_->m_seq->GetTrack(1)->SetName("Bass");
  }
  void SetMeter(int beats, int exponent) {
    ASSERT_TRUE(doc_->m_seq->GetMeterMap()->SetEntry(0, MeterKeyEntry{1, beats, exponent, 0}, 1));
  }
  CStaffViewMDIFrame* Open(CBaseDocument* doc = nullptr) {
    CBaseAppView* opened = GetStaffViewFactory().CreateView(doc != nullptr ? doc : doc_, nullptr);
    if (opened != nullptr) opened->ShowViewFrame(0);
    Pump();
    auto* frame = dynamic_cast<CStaffViewMDIFrame*>(opened);
    if (frame != nullptr) {
      frame->MoveWindow(0, 0, 700, 450, TRUE);
      Pump();
    }
    return frame;
  }
  void Show(CStaffViewMDIFrame* frame, std::initializer_list<int> numbers) {
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    CSeq* seq = frame->GetStaffWnd()->Page().seq;
    for (int n : numbers) set->SetAt(n, seq->GetTrack(n));
    frame->GetStaffWnd()->Page().SetTracks(set);
  }
  static std::string Caption(CWnd* frame) {
    CString text;
    frame->GetWindowText(text);
    return text.GetString();
  }
  void Hint(int hint, LONG value) {
    CHintObject object(hint, value);
    doc_->UpdateAllViews(nullptr, hint, &object);
    Pump();
  }
};

TEST_F(StaffFrameTest, AMeterOfSixteenQuartersOpensNoFrameFifteenOpensOne) {
  SetMeter(16, 2);
  EXPECT_EQ(GetStaffViewFactory().CreateView(doc_, nullptr), nullptr);
  ASSERT_EQ(app_.warnings.size(), 1u);
  EXPECT_NE(app_.warnings[0].find("16 Viertelnoten"), std::string::npos) << app_.warnings[0];
  SetMeter(15, 2);
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->GetStaffWnd(), nullptr);
  EXPECT_EQ(app_.warnings.size(), 1u);
  EXPECT_TRUE(frame->GetStaffWnd()->Page().initialized);
  // The size fader sits in the tool bar's place for it, at the view's point size.
  ASSERT_NE(frame->GetSizeFader(), nullptr);
  EXPECT_EQ(frame->GetToolBar().GetItemID(6), kv::staffview::kSizeFader);
  EXPECT_EQ(frame->GetSizeFader()->GetPos(), frame->GetStaffWnd()->Page().pointSize);
  // The open view warns and closes once the meter grows too long.
  const HWND window = frame->GetSafeHwnd();
  SetMeter(16, 2);
  Hint(3, -1);
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(app_.warnings.size(), 2u);
}

TEST_F(StaffFrameTest, TheTitleNamesTheOnlyShownTrackOrSaysSeveral) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {1});
  const std::string doc = doc_->GetTitle().GetString();
  EXPECT_EQ(Caption(frame), doc + " - Partitur - Spur 2 Bass");
  Show(frame, {0, 2});
  EXPECT_EQ(Caption(frame), doc + " - Partitur - Mehrere Spuren");
  // Tracks inserted before the shown ones: the same tracks under their new numbers.
  Hint(18, kv::hint::PackTrackShift(1, 1));
  EXPECT_EQ(frame->GetStaffWnd()->Page().trackEntries[1].track, 3);
}

TEST_F(StaffFrameTest, TheSizeFaderAndTheZoomCommandsSetThePointSize) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffView& page = frame->GetStaffWnd()->Page();
  frame->GetSizeFader()->SetPos(60.0f, TRUE);
  Pump();
  EXPECT_EQ(page.pointSize, 60);
  frame->SendMessage(WM_COMMAND, kv::staffview::kSmaller, 0);
  EXPECT_EQ(page.pointSize, 59);
  EXPECT_EQ(frame->GetSizeFader()->GetPos(), 59.0f);
  frame->GetSizeFader()->SetPos(128.0f, TRUE);
  Pump();
  frame->SendMessage(WM_COMMAND, kv::staffview::kLarger, 0);
  EXPECT_EQ(page.pointSize, 128);
}

TEST_F(StaffFrameTest, ADeletedShownTrackClosesTheFrameAnotherDoesNot) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {1});
  const HWND window = frame->GetSafeHwnd();
  Hint(17, 2);
  ASSERT_TRUE(::IsWindow(window));
  Hint(17, 1);
  EXPECT_FALSE(::IsWindow(window));
}

TEST_F(StaffFrameTest, ViewDataGoThroughTheFrameUnderBothClassIds) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0, 2});
  frame->GetStaffWnd()->Page().toolCode = 2;
  CMemFile file(1024);
  ASSERT_TRUE(frame->SaveViewData(&file, FALSE));
  const auto size = static_cast<DWORD>(file.GetLength());
  EXPECT_EQ(size, 84u);
  EXPECT_TRUE(GetStaffViewFactory().MatchesClassID(&CLSID_StaffView, size));
  EXPECT_TRUE(GetStaffViewFactory().MatchesClassID(&CLSID_StaffViewOlder, 68));
  EXPECT_FALSE(GetStaffViewFactory().MatchesClassID(&CLSID_TempoViewOlder, size));

  Show(frame, {1});
  file.SeekToBegin();
  EXPECT_FALSE(frame->RestoreViewData(&file, &CLSID_TempoViewOlder, size, FALSE));
  file.SeekToBegin();
  ASSERT_TRUE(frame->RestoreViewData(&file, &CLSID_StaffView, size, FALSE));
  EXPECT_EQ(frame->GetStaffWnd()->Page().trackEntryCount, 2);
  EXPECT_EQ(frame->GetStaffWnd()->Page().toolCode, 2);
  EXPECT_NE(Caption(frame).find("Mehrere Spuren"), std::string::npos);
}

TEST_F(StaffFrameTest, TheDurationFieldTakesTypedTextOnEnterAndRestoresItOnEscape) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffView& page = frame->GetStaffWnd()->Page();
  CDurationEdit& edit = frame->GetDurationEdit();
  const auto text = [&] {
    CString t;
    edit.GetWindowText(t);
    return std::string(t.GetString());
  };
  const std::string quarter = text();
  ASSERT_FALSE(quarter.empty());
  MSG one{frame->GetSafeHwnd(), WM_CHAR, '1', 0, 0, {}};
  EXPECT_TRUE(frame->PreTranslateMessage(&one));
  const struct {
    const char* typed;
    UINT key;
    bool taken;
  } cases[] = {{"2:000", VK_ESCAPE, false}, {"2:000", VK_RETURN, true}, {"0:480", VK_TAB, true}, {"zz", VK_RETURN, false}};
  int expected = 960;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    edit.SetFocus();
    Pump();
    // The staff keys stay out of the field while it has the focus.
    one.hwnd = edit.GetSafeHwnd();
    EXPECT_FALSE(frame->PreTranslateMessage(&one));
    edit.SetWindowText(c.typed);
    if (c.key == VK_ESCAPE) {
      edit.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      edit.SendMessage(WM_CHAR, c.key == VK_RETURN ? '\r' : '\t', 0);
    }
    Pump();
    EXPECT_NE(::GetFocus(), edit.GetSafeHwnd());
    if (c.taken) expected = std::string(c.typed) == "2:000" ? 1920 : 480;
    EXPECT_EQ(page.insertDuration, expected);
    CString shown;
    CPropDur(expected).Format(shown, page.seq);
    EXPECT_EQ(text(), std::string(shown.GetString()));
    one.hwnd = frame->GetSafeHwnd();
    EXPECT_TRUE(frame->PreTranslateMessage(&one));
  }
}

TEST_F(StaffFrameTest, ArrowAndPageKeysScrollTheView) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0, 1, 2});
  CStaffWnd* wnd = frame->GetStaffWnd();
  CStaffView& page = wnd->Page();
  wnd->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(page.layoutStartTick, 960);
  wnd->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(page.layoutStartTick, 0);
  wnd->SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(page.scrollOrigin[1], 8);
  wnd->SendMessage(WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(page.scrollOrigin[1], 0);
  wnd->SendMessage(WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(page.firstVisibleStaff, 1);
  // Esc and Delete with nothing under way change nothing.
  wnd->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  wnd->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(page.firstVisibleStaff, 1);
  EXPECT_EQ(page.layoutStartTick, 0);
}

// The preview takes the main window's client area with the staff bar (501); the view goes back to
// its frame when it closes.
TEST_F(StaffFrameTest, ThePrintPreviewShowsInTheMainWindowAndGivesTheViewBack) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffWnd* view = frame->GetStaffWnd();
  frame->SetActiveView(view);
  CWnd* client = CWnd::FromHandle(main_->m_hWndMDIClient);
  EXPECT_TRUE(kvtest::CommandState(view, ID_FILE_PRINT_PREVIEW).first);
  view->SendMessage(WM_COMMAND, ID_FILE_PRINT_PREVIEW, 0);
  Pump();
  auto* preview = dynamic_cast<CPreviewView*>(main_->GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(client->IsWindowVisible());
  EXPECT_EQ(view->GetParent(), frame);
  CWnd* bar = main_->GetDlgItem(AFX_IDW_PREVIEW_BAR);
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(bar->GetDlgItem(CPrintConfigDlg::kIdPrintConfig), nullptr);
  EXPECT_TRUE(view->Page().previewing);
  kvtest::ClickControl(bar->m_hWnd, AFX_ID_PREVIEW_CLOSE);
  Pump();
  EXPECT_EQ(main_->GetDlgItem(AFX_IDW_PANE_FIRST), client);
  EXPECT_EQ(frame->GetActiveView(), view);
  EXPECT_FALSE(view->Page().previewing);
  frame->DestroyWindow();
  Pump();
}

TEST_F(StaffFrameTest, JapaneseWidensTheResolutionComboAndTheDurationField) {
  const int saved = kv::app::Settings().language;
  const int savedWidth = g_nAvgCharWidth;
  g_nAvgCharWidth = 7;
  const auto widths = [&](int language) {
    kv::app::Settings().language = language;
    CStaffViewMDIFrame* frame = Open();
    EXPECT_NE(frame, nullptr);
    UINT id = 0, style = 0;
    int combo = 0, edit = 0;
    frame->GetToolBar().GetButtonInfo(16, id, style, combo);
    EXPECT_EQ(id, kv::staffview::kResolutionCombo);
    frame->GetNoteToolBar().GetButtonInfo(10, id, style, edit);
    EXPECT_EQ(id, kv::staffview::kDurationEdit);
    frame->DestroyWindow();
    Pump();
    return std::pair<int, int>{combo, edit};
  };
  const auto plain = widths(kv::app::kGerman);
  const auto japanese = widths(kv::app::kJapanese);
  kv::app::Settings().language = saved;
  g_nAvgCharWidth = savedWidth;
  EXPECT_EQ(plain.first, 6 * 7);
  EXPECT_EQ(japanese.first, 9 * 7);
  EXPECT_EQ(japanese.second - plain.second, 2 * 7);
}

// A click in the time band moves the now time to the snapped tick there, also after a drag of 2
// pixels; a drag of 3 pixels selects instead.
TEST_F(StaffFrameTest, AClickInTheRulersTimeBandMovesTheNowTime) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffTimeRulerWnd& ruler = frame->GetRuler();
  CStaffView& page = frame->GetStaffWnd()->Page();
  ASSERT_NE(ruler.GetSafeHwnd(), nullptr);
  CRect r;
  ruler.GetClientRect(&r);
  ASSERT_EQ(r.Height(), CStaffTimeRulerWnd::GetHeight());
  const int y = r.bottom - 3;
  const int x = page.TimeToX(3840 + 960, false) - page.scrollOrigin[0];
  ASSERT_GT(x, 0);
  for (int drag : {0, 2}) {
    doc_->m_seq->SetNow(0);
    ruler.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ruler.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + drag, y));
    ruler.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x + drag, y));
    EXPECT_EQ(doc_->m_seq->GetNow(), 3840 + 960) << drag;
    EXPECT_FALSE(ruler.RangeDragging());
  }
  doc_->m_seq->SetNow(0);
  ruler.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  const int further = page.TimeToX(2 * 3840, false) - page.scrollOrigin[0];
  ruler.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(further, y));
  EXPECT_TRUE(ruler.RangeDragging());
  EXPECT_EQ(ruler.RangeStart(), 3840 + 960);
  EXPECT_EQ(ruler.RangeEnd(), 2 * 3840);
  ruler.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(further, y));
  EXPECT_EQ(doc_->m_seq->GetNow(), 0);
  EXPECT_FALSE(ruler.RangeDragging());
}

TEST_F(StaffFrameTest, AResolutionChosenInOneFrameReLaysEveryFrameOfItsProjectOnly) {
  // A sixteenth at 0 and a thirty-second after it: the coarser resolution joins them.
  CStream* stream = doc_->m_seq->GetTrack(0)->GetStreams()->GetItem(0);
  stream->SetLength(CXTime(doc_->m_seq->GetTimeServer(), 3840 * 8));
  for (auto [tick, length] : {std::pair<int, int>{0, 240}, {240, 120}, {360, 120}}) {
    CEvent note(CEvent::kNote);
    note.SetDataByte(0, 72);
    note.SetVelocity(100);
    note.SetXTime(tick);
    note.SetDuration(length);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &note));
  }
  kvtest::TestDoc other;
  other.m_template = template_;
  other.m_bAutoDelete = FALSE;
  other.AddTracks(1);
  other.m_seq->GetTrack(0)->m_nStaffClef = 10;
  CStream::Create(other.m_seq->GetTrack(0), 1, CStream::kClipStream);

  CStaffViewMDIFrame* first = Open();
  CStaffViewMDIFrame* second = Open();
  CStaffViewMDIFrame* elsewhere = Open(&other);
  ASSERT_TRUE(first != nullptr && second != nullptr && elsewhere != nullptr);
  ASSERT_NE(first, second);
  Show(first, {0});
  Show(second, {0});
  Show(elsewhere, {0});
  const auto firstColumn = [](CStaffViewMDIFrame* frame) {
    StaffVoice* voice = frame->GetStaffWnd()->Page().measures[1].voices[0];
    return voice != nullptr && voice->columns != nullptr ? static_cast<int>(voice->columns->len32) : -1;
  };
  EXPECT_EQ(first->GetResolutionCombo().GetCurSel(), 2);
  EXPECT_EQ(first->GetResolutionCombo().GetCount(), 4);
  EXPECT_EQ(first->GetResolutionCombo().GetItemData(3), 380u);
  const auto choose = [](CStaffViewMDIFrame* frame, int item) {
    frame->GetResolutionCombo().SetCurSel(item);
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(kv::staffview::kResolutionCombo, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(frame->GetResolutionCombo().GetSafeHwnd()));
    Pump();
  };
  choose(first, 3);
  for (CStaffViewMDIFrame* frame : {first, second}) {
    const CStaffView& page = frame->GetStaffWnd()->Page();
    EXPECT_EQ(page.GetResolution(), 3);
    EXPECT_EQ(page.StepTicks(), 120);
    EXPECT_EQ(page.HalfStepTicks(), 60);
    EXPECT_EQ(frame->GetResolutionCombo().GetCurSel(), 3);
    EXPECT_EQ(firstColumn(frame), 2);
  }
  EXPECT_EQ(elsewhere->GetStaffWnd()->Page().GetResolution(), 2);
  EXPECT_EQ(CAppRegKey("Staff View", FALSE).GetDword("Resolution", 99), 3u);
  // The item already chosen stores nothing.
  CAppRegKey("Staff View", TRUE).SetDword("Resolution", 7);
  choose(second, 3);
  EXPECT_EQ(CAppRegKey("Staff View", FALSE).GetDword("Resolution", 99), 7u);
  // The frame made when one floats hears it too.
  second->OnFloatRequest(CRect(40, 40, 640, 440));
  Pump();
  CStaffViewMDIFrame* floated = nullptr;
  for (CStaffWnd* wnd : kv::staffview::LiveStaffWindows()) {
    if (wnd->GetStaffFrame() != first && wnd->GetStaffFrame() != elsewhere) floated = wnd->GetStaffFrame();
  }
  ASSERT_NE(floated, nullptr);
  EXPECT_EQ(kv::staffview::LiveStaffWindows().size(), 3u);
  EXPECT_EQ(floated->GetStaffWnd()->Page().trackEntryCount, 1);
  choose(first, 0);
  EXPECT_EQ(floated->GetStaffWnd()->Page().GetResolution(), 0);
  EXPECT_EQ(floated->GetResolutionCombo().GetCurSel(), 0);
  EXPECT_EQ(firstColumn(floated), 8);
  for (CStaffViewMDIFrame* frame : {first, floated, elsewhere}) frame->DestroyWindow();
  Pump();
}

}  // namespace
