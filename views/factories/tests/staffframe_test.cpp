// The staff view's frame on the framework's main frame: opened through its factory, refused for
// meters it cannot show, its title, size fader, hints through the document and view data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "app/bars/barres.h"
#include "edit/commands/docautomation.h"
#include "app/controls/zoomfader.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/ruler/flagdrops.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/snapdlg.h"
#include "app/shell/transportflags.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seqsettings.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/timeserver.h"
#include "platform/mfc/memfile.h"
#include "platform/win/registry.h"
#include "app/framework/appregkey.h"
#include "testing/peers.h"
#include "view_fixture.h"
#include "views/auxviews/tempo/tempoviewframe.h"
#include "views/staff/printconfigdlg.h"
#include "views/staff/staffframe.h"
#include "views/staff/staffpalette.h"
#include "views/staff/stafftool.h"
#include "edit/dialogs/trackdlgs.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"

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
  // C5s of a length at ticks of track 0's clip, which lasts four measures.
  CStream* AddC5s(TIME duration, std::initializer_list<TIME> ticks) {
    CStream* stream = doc_->m_seq->GetTrack(0)->GetStreams()->GetItem(0);
    stream->SetLength(CXTime(doc_->m_seq->GetTimeServer(), 3840 * 4));
    for (TIME t : ticks) {
      CEvent note(CEvent::kNote);
      note.SetDataByte(0, 72);
      note.SetVelocity(90);
      note.SetDuration(duration);
      note.SetXTime(t);
      stream->AddEvent(&note);
    }
    return stream;
  }
  // The first client point (on a 2-pixel grid) where the page's own hit test in a mode gives a code;
  // (-1, -1) when none does.
  static CPoint FindHit(CStaffWnd* wnd, int code, BYTE mode = CEvent::kNote) {
    CStaffView& page = wnd->Page();
    CRect area;
    wnd->GetClientRect(&area);
    const BYTE saved = page.hitMode;
    page.hitMode = mode;
    CPoint found(-1, -1);
    for (int y = 0; y < area.bottom && found.x < 0; y += 2) {
      for (int x = 0; x < area.right; x += 2) {
        StaffHit hit;
        if (page.HitTest(page.FirstShownMeasure(), x, y, &hit, false, false, true) == code) {
          found = CPoint(x, y);
          break;
        }
      }
    }
    page.hitMode = saved;
    return found;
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

// Automation sees the staff view: its one zoom is the size fader, its readout the note
// information at the pointer.
TEST_F(StaffFrameTest, AutomationZoomsThroughTheSizeFaderAndReadsTheNoteInformation) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  auto* view = dynamic_cast<kv::docauto::IAutomationView*>(frame->GetStaffWnd());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetAutomationKind(), kv::docauto::IAutomationView::kStaff);
  EXPECT_EQ(view->GetZoomControl(1), nullptr);
  kv::docauto::IZoomControl* zoom = view->GetZoomControl(0);
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->GetLower(), 7.0f);
  EXPECT_EQ(zoom->GetUpper(), 128.0f);
  zoom->SetValueNotify(40.0f);
  Pump();
  EXPECT_EQ(frame->GetStaffWnd()->Page().pointSize, 40);
  EXPECT_EQ(frame->GetSizeFader()->GetPos(), 40.0f);
  EXPECT_EQ(zoom->GetValue(), 40.0f);
  // Off the page the readout is the page's start time.
  const std::string readout = view->GetReadout();
  EXPECT_NE(readout.find(':'), std::string::npos) << readout;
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

TEST_F(StaffFrameTest, TheTracksCommandShowsTheTracksPickedInItsDialog) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffView& page = frame->GetStaffWnd()->Page();
  {
    kvtest::ModalScript script({[](HWND d) {
      const HWND list = ::GetDlgItem(d, CTrackPickerDlg::kListId);
      ::SendMessageA(list, LB_SETSEL, FALSE, 0);
      ::SendMessageA(list, LB_SETSEL, TRUE, 1);
      ::SendMessageA(list, LB_SETSEL, TRUE, 2);
      ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CTrackPickerDlg::kListId, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
      ::SendMessageA(d, WM_COMMAND, IDOK, 0);
    }});
    frame->GetStaffWnd()->SendMessage(WM_COMMAND, kv::staffview::kCmdPickTracks, 0);
    EXPECT_EQ(script.StepsRun(), 1);
  }
  ASSERT_EQ(page.trackEntryCount, 2);
  EXPECT_EQ(page.trackEntries[0].track, 1);
  EXPECT_EQ(page.trackEntries[1].track, 2);
}

// The snap dialog, from a Shift-click on the snap button, a right click on it or the grid command:
// OK takes the typed value, cut to a quarter note, and switches snapping on; Cancel changes
// nothing; Shift+N only toggles.
TEST_F(StaffFrameTest, TheSnapDialogSetsTheSnapValueAndSwitchesSnappingOn) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffWnd* wnd = frame->GetStaffWnd();
  CStaffView& page = wnd->Page();
  const auto pane = [&] {
    CString t;
    frame->GetSnapDisplay().GetWindowText(t);
    return std::string(t.GetString());
  };
  const auto shown = [&](int ticks) {
    CString t;
    CPropDur(ticks).Format(t, page.seq);
    return std::string(t.GetString());
  };
  CToolBar& bar = frame->GetToolBar();
  CRect button;
  bar.GetItemRect(bar.CommandToIndex(kv::staffview::kCmdSnap), &button);
  CPoint centre = button.CenterPoint(), corner(button.left, button.bottom);
  bar.ClientToScreen(&centre);
  bar.ClientToScreen(&corner);
  enum How { kShiftClick, kRightClick, kGridCommand, kShiftN };
  const struct {
    How how;
    const char* typed;
    UINT answer;
    int snap;
  } cases[] = {{kShiftClick, "Achtel", IDOK, 480},        {kGridCommand, "1920", IDOK, 960},
               {kRightClick, "Sechzehntel", IDCANCEL, 960}, {kRightClick, "Triolenachtel", IDOK, 320},
               {kShiftN, nullptr, 0, 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    if (page.snapEnabled != 0) wnd->SendMessage(WM_COMMAND, kv::staffview::kCmdSnap, 0);
    ASSERT_EQ(page.snapEnabled, 0);
    RECT placed{};
    kvtest::ModalScript script({[&](HWND d) {
      ::GetWindowRect(d, &placed);
      ::SetDlgItemTextA(d, CSnapDlg::kIdNoteValue, c.typed);
      ::SendMessageA(d, WM_COMMAND, c.answer, 0);
    }});
    switch (c.how) {
      case kShiftClick:
        kv::ui::testing::PressKey(VK_SHIFT);
        Pump();
        wnd->SendMessage(WM_COMMAND, kv::staffview::kCmdSnap, 0);
        kv::ui::testing::ReleaseKey(VK_SHIFT);
        break;
      case kShiftN:
      {
        // Through the frame's accelerators, with both keys down.
        kv::ui::testing::PressKey(VK_SHIFT);
        kv::ui::testing::PressKey('N');
        Pump();
        MSG key{wnd->GetSafeHwnd(), WM_KEYDOWN, 'N', 0, 0, {}};
        EXPECT_TRUE(frame->PreTranslateMessage(&key));
        kv::ui::testing::ReleaseKey('N');
        kv::ui::testing::ReleaseKey(VK_SHIFT);
        break;
      }
      case kRightClick:
        // As the bar hands it up to the frame.
        bar.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(bar.GetSafeHwnd()), MAKELPARAM(centre.x, centre.y));
        break;
      case kGridCommand:
        frame->SendMessage(WM_COMMAND, kv::staffview::kCmdSnapProperties, 0);
        break;
    }
    Pump();
    EXPECT_EQ(script.StepsRun(), c.how == kShiftN ? 0 : 1);
    EXPECT_EQ(page.snapValue, c.snap);
    const bool on = c.how == kShiftN || c.answer == IDOK;
    EXPECT_EQ(page.snapEnabled, on ? 1 : 0);
    EXPECT_EQ(pane(), on ? shown(c.snap) : std::string());
    if (c.how == kRightClick) EXPECT_EQ(CPoint(placed.left, placed.top), corner);
  }
  // The snap command switches the grid itself, and the view's flag follows it; the value stays.
  wnd->SendMessage(WM_COMMAND, kv::staffview::kCmdSnap, 0);
  EXPECT_FALSE(page.snapGridOn);
  EXPECT_EQ(page.snapEnabled, 0);
  wnd->SendMessage(WM_COMMAND, kv::staffview::kCmdSnap, 0);
  EXPECT_TRUE(page.snapGridOn);
  EXPECT_EQ(page.snapEnabled, 1);
  EXPECT_EQ(page.snapValue, 320);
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
  // '/' is a staff key that leaves the insertion settings alone (the digits choose note values).
  MSG one{frame->GetSafeHwnd(), WM_CHAR, '/', 0, 0, {}};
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
    // The staff keys stay out of the field while it has the focus, the digits too.
    one.hwnd = edit.GetSafeHwnd();
    EXPECT_FALSE(frame->PreTranslateMessage(&one));
    MSG digit{edit.GetSafeHwnd(), WM_CHAR, '1', 0, 0, {}};
    EXPECT_FALSE(frame->PreTranslateMessage(&digit));
    EXPECT_TRUE(page.IsCommandChecked(kv::staffview::kCmdQuarter));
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
  // Unparsable text is put back when the field loses the focus.
  edit.SetFocus();
  Pump();
  edit.SetWindowText("zz");
  frame->GetStaffWnd()->SetFocus();
  Pump();
  EXPECT_EQ(page.insertDuration, expected);
  CString shown;
  CPropDur(expected).Format(shown, page.seq);
  EXPECT_EQ(text(), std::string(shown.GetString()));
}

// The note information at the pointer: time, pitch and number over a free place of a staff, the
// time alone over the ruler.
TEST_F(StaffFrameTest, TheNoteInformationOverTheRulerIsTheTimeAlone) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffWnd* wnd = frame->GetStaffWnd();
  const CPoint free = FindHit(wnd, kHitFree);
  ASSERT_GE(free.x, 0);
  const auto shown = [&] {
    CString text;
    frame->GetNoteInfoDisplay().GetWindowText(text);
    return std::string(text.GetString());
  };
  wnd->ShowPointerInfo(free, false);
  const std::string full = shown();
  ASSERT_NE(full.find("  "), std::string::npos) << full;
  EXPECT_EQ(full.back(), ')') << full;
  wnd->ShowPointerInfo(free, true);
  EXPECT_EQ(shown(), full.substr(0, full.find("  ")));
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
  // Esc with nothing under way beeps, Delete without a range does nothing.
  const int beeps = kv::ui::testing::BeepCount();
  wnd->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  wnd->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  EXPECT_EQ(page.firstVisibleStaff, 1);
  EXPECT_EQ(page.layoutStartTick, 0);
  // While the mouse is captured the scroll keys only beep.
  wnd->SetCapture();
  for (UINT key : {VK_RIGHT, VK_DOWN, VK_NEXT}) wnd->SendMessage(WM_KEYDOWN, key, 0);
  ::ReleaseCapture();
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 4);
  EXPECT_EQ(page.layoutStartTick, 0);
  EXPECT_EQ(page.firstVisibleStaff, 1);
}

// Ctrl+End goes to the measure of the project's last event, End alone to the bottom staff.
TEST_F(StaffFrameTest, CtrlEndGoesToTheLastEventsMeasure) {
  CStream* stream = doc_->m_seq->GetTrack(0)->GetStreams()->GetItem(0);
  stream->SetLength(CXTime(doc_->m_seq->GetTimeServer(), 3840 * 12));
  CEvent note(CEvent::kNote);
  note.SetDataByte(0, 60);
  note.SetVelocity(90);
  note.SetDuration(960);
  note.SetXTime(8 * 3840 + 960);
  stream->AddEvent(&note);
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0, 1, 2});
  CStaffWnd* wnd = frame->GetStaffWnd();
  CStaffView& page = wnd->Page();
  wnd->SendMessage(WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(page.layoutStartTick, 0);
  EXPECT_GT(page.scrollOrigin[1], 0);
  kv::ui::testing::PressKey(VK_CONTROL);
  Pump();
  wnd->SendMessage(WM_KEYDOWN, VK_END, 0);
  kv::ui::testing::ReleaseKey(VK_CONTROL);
  Pump();
  EXPECT_EQ(page.layoutStartTick, 8 * 3840);
}

// A right click on the second head of a tied note warns and opens nothing; the first head's
// right click is the note's dialog.
TEST_F(StaffFrameTest, ARightClickOnATiedContinuationHeadWarns) {
  AddC5s(3840, {1920});  // a whole note from the third beat: tied over the bar
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffWnd* wnd = frame->GetStaffWnd();
  // The continuation head, found through the page's own hit test.
  const CPoint tied = FindHit(wnd, kHitTiedNote);
  ASSERT_GE(tied.x, 0) << "no tied head on the page";
  const size_t before = app_.warnings.size();
  CPoint screen = tied;
  wnd->ClientToScreen(&screen);
  wnd->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  ASSERT_EQ(app_.warnings.size(), before + 1);
  EXPECT_NE(app_.warnings.back().find("ersten Notenkopf"), std::string::npos) << app_.warnings.back();
}

// Lyrics typed in place under the notes: the entry box takes the keys, Space stores the syllable
// and moves on, "-" stays with its syllable, and past the last note the entry stays until Enter.
TEST_F(StaffFrameTest, LyricsAreTypedInPlaceUnderTheNotes) {
  CStream* stream = AddC5s(960, {0, 960});
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffWnd* wnd = frame->GetStaffWnd();
  wnd->SendMessage(WM_COMMAND, kv::staffview::kCmdLyric, 0);
  // Under the first note, found through the page's own hit test in lyric mode.
  const CPoint under = FindHit(wnd, kHitLyricNote, CEvent::kLyric);
  ASSERT_GE(under.x, 0) << "no lyric place under a note";
  using kv::ui::testing::TypeKey;
  int boxes = 0;
  const auto typing = [&](const char* text) {
    return [&boxes, text](HWND) {
      ++boxes;
      kvtest::TypeText(text);
    };
  };
  kvtest::ModalScript script({typing("la"), [](HWND) { TypeKey(VK_SPACE, " "); }, typing("ta"),
                              [](HWND) { TypeKey(VK_OEM_MINUS, "-"); }, [](HWND) { TypeKey(VK_RETURN); }});
  wnd->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(under.x, under.y));
  wnd->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(under.x, under.y));
  Pump();
  EXPECT_EQ(script.StepsRun(), 5);
  std::vector<std::string> lyrics;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    TIME at = 0;
    const CEvent* e = stream->GetEventAtTicks(i, &at);
    if (e->GetKind() == CEvent::kLyric) lyrics.push_back(std::string(e->GetText()) + "@" + std::to_string(at));
  }
  EXPECT_EQ(lyrics, (std::vector<std::string>{"la@0", "ta-@960"}));
  EXPECT_EQ(wnd->GetDlgItem(CStaffWnd::kTextEntryId), nullptr) << "the entry box is gone";
}

// The draw tool's note follows the pointer over a kept column of the screen: pressed on a free
// place the column shows the note, and when the action ends the column's screen is back as it was.
TEST_F(StaffFrameTest, TheDrawToolsNoteStandsOverTheKeptScreen) {
  // The music font, as the program adds it at start.
  const std::string font = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string();
  if (!std::filesystem::exists(font)) KV_MISSING_PEER("QVSNOTE.TTR was not built");
  ASSERT_EQ(::AddFontResourceA(font.c_str()), 1);
  struct Added {
    const std::string& path;
    ~Added() { ::RemoveFontResourceA(path.c_str()); }
  } added{font};
  AddC5s(960, {0});
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  Show(frame, {0});
  CStaffWnd* wnd = frame->GetStaffWnd();
  CStaffView& page = wnd->Page();
  wnd->Invalidate(TRUE);
  wnd->UpdateWindow();
  Pump();
  // A free place on the middle line (B4, step 41) right of the note.
  CPoint place(-1, -1);
  for (int x = 200; x < 600 && place.x < 0; x += 2) {
    for (int y = 0; y < 400; ++y) {
      StaffHit hit;
      if (page.HitTest(page.FirstShownMeasure(), x, y, &hit, false, false, true) == kHitFree && hit.item.step == 41) {
        place = CPoint(x, y);
        break;
      }
    }
  }
  ASSERT_GE(place.x, 0);
  const int u = page.noteUnit;
  const auto column = [&] {
    std::vector<COLORREF> pixels;
    CClientDC dc(wnd);
    for (int x = place.x - 3 * u; x < place.x + 3 * u; ++x)
      for (int y = place.y - 5 * page.lineGap; y < place.y + 5 * page.lineGap; ++y) pixels.push_back(dc.GetPixel(x, y));
    return pixels;
  };
  const std::vector<COLORREF> before = column();
  wnd->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(place.x, place.y));
  const std::vector<COLORREF> shown = column();
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += shown[i] != before[i] ? 1 : 0;
  EXPECT_GT(changed, u) << "no note over the column";
  wnd->CancelToolAction(CStaffTool::kCancel);
  EXPECT_EQ(column(), before);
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
// The note bar sits to the right of the main bar where the frame is wide enough, else at the
// start of the next row; the tracks button's arrow opens the track step menu.
TEST_F(StaffFrameTest, TheNoteBarDocksRightOfTheMainBarAndTheTracksArrowOpensItsMenu) {
  CStaffViewMDIFrame* frame = Open();
  ASSERT_NE(frame, nullptr);
  CRect main, note;
  frame->MoveWindow(0, 0, 1900, 450, TRUE);
  frame->DockNoteBar();
  Pump();
  frame->GetToolBar().GetWindowRect(&main);
  frame->GetNoteToolBar().GetWindowRect(&note);
  EXPECT_EQ(note.top, main.top);
  EXPECT_NEAR(note.left, main.right - 2, 2);
  frame->MoveWindow(0, 0, main.Width() + note.Width() / 2, 450, TRUE);
  frame->DockNoteBar();
  Pump();
  frame->GetToolBar().GetWindowRect(&main);
  frame->GetNoteToolBar().GetWindowRect(&note);
  EXPECT_GE(note.top, main.bottom);
  EXPECT_LT(note.left, main.left + 10);

  CToolBar& bar = frame->GetToolBar();
  const int index = bar.CommandToIndex(32818);
  ASSERT_GE(index, 0);
  EXPECT_NE(bar.GetButtonStyle(index) & TBSTYLE_DROPDOWN, 0u);
  kvtest::ModalScript menu({[](HWND) { kv::ui::testing::TypeKey(VK_ESCAPE, ""); }});
  NMTOOLBARA notify{};
  notify.hdr.hwndFrom = bar.GetSafeHwnd();
  notify.hdr.idFrom = AFX_IDW_TOOLBAR;
  notify.hdr.code = TBN_DROPDOWN;
  notify.iItem = 32818;
  bar.GetItemRect(index, &notify.rcButton);
  frame->SendMessage(WM_NOTIFY, AFX_IDW_TOOLBAR, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(menu.StepsRun(), 1);
  CMenu loaded;
  ASSERT_TRUE(loaded.LoadMenu(kv::bars::kTrackStepMenu));
  EXPECT_EQ(loaded.GetSubMenu(0)->GetMenuItemID(0), 33314u);
  EXPECT_EQ(loaded.GetSubMenu(0)->GetMenuItemID(1), 33315u);
  EXPECT_EQ(frame->SendMessage(WM_DISPLAYCHANGE, 32, 0), 0);
}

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

// The ruler's flag band: loop and punch flags dragged to new times, a click between markers
// selecting their span, a marker edited by right click, and menu 402 elsewhere.
class StaffRulerTest : public StaffFrameTest {
 protected:
  // A project document, so that selections and undo steps are the project's own.
  void SetUp() override {
    StaffFrameTest::SetUp();
    project = std::make_unique<CKorvantaDoc>();
    CTrack* track = CTrack::Create(project->GetSeq(), 0, 0);
    track->m_nStaffClef = 10;
    CStream::Create(track, 1, CStream::kClipStream);
    template_->AddDocument(project.get());
    frame = Open(project.get());
    ASSERT_NE(frame, nullptr);
    Show(frame, {0});
    ruler = &frame->GetRuler();
    page = &frame->GetStaffWnd()->Page();
    page->snapEnabled = 0;
  }
  int X(TIME tick) const {
    const int x = page->TimeToX(tick, false);
    EXPECT_NE(x, kNoX) << tick;
    return x == kNoX ? x : x - page->scrollOrigin[0];
  }
  void Drag(int from, int to, int y = 4) {
    ruler->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from, y));
    if (to != from) {
      ruler->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from + (to > from ? 4 : -4), y));
      ruler->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to, y));
    }
    ruler->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to, y));
  }
  void SetLoop(TIME start, TIME end) {
    CSeqShuttleProps loop = project->GetSeq()->GetShuttleProps();
    loop.m_bEndlessLoop = 1;
    loop.m_llLoopStart = static_cast<LONGLONG>(start) * kUTicksPerTick;
    loop.m_llLoopEnd = static_cast<LONGLONG>(end) * kUTicksPerTick;
    project->GetSeq()->SetShuttleProps(loop);
  }
  TIME LoopStart() const { return static_cast<TIME>(project->GetSeq()->GetShuttleProps().m_llLoopStart / kUTicksPerTick); }
  TIME LoopEnd() const { return static_cast<TIME>(project->GetSeq()->GetShuttleProps().m_llLoopEnd / kUTicksPerTick); }
  std::pair<TIME, TIME> Selected() const {
    CBaseSelection* selection = project->GetSelection();
    CXTime a, b;
    return {static_cast<TIME>(selection->GetStartTime(a).GetUTicks() / kUTicksPerTick),
            static_cast<TIME>(selection->GetEndTime(b).GetUTicks() / kUTicksPerTick)};
  }
  void TearDown() override {
    if (frame != nullptr) {
      // The last view closes the project, which deletes itself.
      frame->DestroyWindow();
      Pump();
      (void)project.release();
    } else {
      template_->RemoveDocument(project.get());
      project.reset();
    }
    StaffFrameTest::TearDown();
  }
  std::unique_ptr<CKorvantaDoc> project;
  CStaffViewMDIFrame* frame = nullptr;
  CStaffTimeRulerWnd* ruler = nullptr;
  CStaffView* page = nullptr;
};

TEST_F(StaffRulerTest, LoopAndPunchFlagsDragToNewTimes) {
  EXPECT_EQ(ruler->HitLoopFlag(X(3840)), 0);  // no loop shown
  SetLoop(3840, 7680);
  EXPECT_EQ(ruler->HitLoopFlag(X(3840) + 2), 1);
  EXPECT_EQ(ruler->HitLoopFlag(X(7680) - 1), 2);
  // The end dropped at a bar is kept one tick before it.
  Drag(X(7680), X(11520));
  EXPECT_EQ(LoopStart(), 3840);
  EXPECT_EQ(LoopEnd(), 11519);
  // At or before the start both ends take the tick.
  Drag(X(11519), X(1920));
  EXPECT_EQ(LoopStart(), 1920);
  EXPECT_EQ(LoopEnd(), 1920);
  // An empty loop: a drop right of it moves the end, one left of it the start.
  Drag(X(1920) + 1, X(5760));
  EXPECT_EQ(LoopStart(), 1920);
  EXPECT_EQ(LoopEnd(), 5759);
  SetLoop(5760, 5760);
  Drag(X(5760) + 1, X(1920));
  EXPECT_EQ(LoopStart(), 1920);
  EXPECT_EQ(LoopEnd(), 5760);
  SetLoop(1920, 5759);
  // Pressed without a drag the flag leaves the loop as it is.
  Drag(X(1920) + 1, X(1920) + 1);
  EXPECT_EQ(LoopStart(), 1920);

  project->GetSeq()->m_bAutoPunch = 1;
  project->GetSeq()->SetPunchIn(static_cast<LONGLONG>(7680) * kUTicksPerTick);
  project->GetSeq()->SetPunchOut(static_cast<LONGLONG>(9600) * kUTicksPerTick);
  ASSERT_EQ(ruler->HitPunchFlag(X(7680)), 1);
  // The punch-in dragged past the punch-out takes it along.
  Drag(X(7680), X(11520));
  EXPECT_EQ(project->GetSeq()->m_punchIn, static_cast<LONGLONG>(11520) * kUTicksPerTick);
  EXPECT_EQ(project->GetSeq()->m_punchOut, static_cast<LONGLONG>(11520) * kUTicksPerTick);
  EXPECT_EQ(ruler->FlagSide(), 0);
}

// While playing, Ctrl+click on the empty flag band adds a marker with a name of its own and no
// dialog; Delete over a marker removes it. Each is one undo step.
TEST_F(StaffRulerTest, CtrlClickWhilePlayingAddsANamedMarkerAndDeleteOverItRemovesIt) {
  CMarkerMap* markers = project->GetSeq()->GetMarkerMap();
  const int steps = project->GetUndoHistory().GetCount();
  g_bPlaying = TRUE;
  ruler->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(X(3840), 4));
  ruler->SendMessage(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(X(3840), 4));
  g_bPlaying = FALSE;
  ASSERT_EQ(markers->GetCount(), 1);
  EXPECT_EQ(markers->GetMarkerTime(markers->GetAt(0)), static_cast<LONGLONG>(3840) * kUTicksPerTick);
  EXPECT_STRNE(markers->GetAt(0).GetName(), "");
  EXPECT_EQ(project->GetUndoHistory().GetCount(), steps + 1);
  // Delete with the pointer over the flag band off the marker: nothing.
  CPoint off(X(7680), 4), over(X(3840) + 1, 4);
  ruler->ClientToScreen(&off);
  ruler->ClientToScreen(&over);
  ::SetCursorPos(off.x, off.y);
  ruler->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(markers->GetCount(), 1);
  ::SetCursorPos(over.x, over.y);
  ruler->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(markers->GetCount(), 0);
  EXPECT_EQ(project->GetUndoHistory().GetCount(), steps + 2);
  ASSERT_TRUE(project->GetUndoHistory().Undo());
  EXPECT_EQ(markers->GetCount(), 1);
}

TEST_F(StaffRulerTest, AClickOnTheEmptyFlagBandSelectsTheSpanAroundIt) {
  const int beeps = kv::ui::testing::BeepCount();
  Drag(X(5000), X(5000));  // neither markers nor a region
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  CMarkerMap* markers = project->GetSeq()->GetMarkerMap();
  for (TIME t : {3840, 11520}) {
    Marker m;
    markers->SetMarkerTime(m, static_cast<LONGLONG>(t) * kUTicksPerTick);
    markers->Add(m);
  }
  Drag(X(6000), X(6000));
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{3840, 11520}));
  // A loop inside the span and around the click is taken instead.
  SetLoop(4800, 9600);
  Drag(X(6000), X(6000));
  EXPECT_EQ(Selected(), (std::pair<TIME, TIME>{4800, 9600}));
  EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
}

TEST_F(StaffRulerTest, ARightClickOnAMarkerEditsItAndElsewhereOpensTheRulerMenu) {
  Marker m;
  project->GetSeq()->GetMarkerMap()->SetMarkerTime(m, static_cast<LONGLONG>(3840) * kUTicksPerTick);
  project->GetSeq()->GetMarkerMap()->Add(m);
  {
    kvtest::ModalScript script({[](HWND d) {
      SetDlgItemTextA(d, kMarkerDlgNameId, "Strophe");
      SendMessageA(d, WM_COMMAND, IDOK, 0);
    }});
    const int x = X(3840) + 2;
    ruler->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, 4));
    CPoint screen(x, 4);
    ruler->ClientToScreen(&screen);
    // The context menu of the same click edits nothing more.
    ruler->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ruler->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
    EXPECT_EQ(script.StepsRun(), 1);
  }
  EXPECT_STREQ(project->GetSeq()->GetMarkerMap()->GetAt(0).GetName(), "Strophe");
  ASSERT_TRUE(project->GetUndoHistory().Undo());
  EXPECT_STREQ(project->GetSeq()->GetMarkerMap()->GetAt(0).GetName(), "");
  // Off the marker: menu 402, with the markers', loop, recording and grid entries.
  kvtest::ModalScript menu({[](HWND) { kv::ui::testing::TypeKey(VK_ESCAPE, ""); }});
  CPoint screen(X(7680), 4);
  ruler->ClientToScreen(&screen);
  ruler->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ruler->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  EXPECT_EQ(menu.StepsRun(), 1);
  CMenu loaded;
  ASSERT_TRUE(loaded.LoadMenu(kv::ruler::kTimeRulerMenu));
  std::vector<UINT> ids;
  for (int i = 0; i < loaded.GetSubMenu(0)->GetMenuItemCount(); ++i) ids.push_back(loaded.GetSubMenu(0)->GetMenuItemID(i));
  EXPECT_EQ(ids, (std::vector<UINT>{32895, 0, 32900, 33022, 33178, 0, 33547, 32901, 32976, 33179, 0, 33155}));
}

TEST_F(StaffRulerTest, CursorsShowWhatThePointerIsOver) {
  SetLoop(3840, 7680);
  Marker m;
  project->GetSeq()->GetMarkerMap()->SetMarkerTime(m, static_cast<LONGLONG>(11520) * kUTicksPerTick);
  project->GetSeq()->GetMarkerMap()->Add(m);
  CRect client;
  ruler->GetClientRect(&client);
  const auto over = [&](int x, int y) {
    ruler->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    return kv::ui::testing::ShownCursorName();
  };
  EXPECT_EQ(over(X(5760), 4), "TABLETOP");
  EXPECT_EQ(over(X(3840) + 1, 4), "MARKERMOVE");
  EXPECT_EQ(over(X(11520) + 1, 4), "MARKERMOVE");
  EXPECT_EQ(over(X(5760), client.bottom - 3), "");  // the time band: the arrow
  ruler->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X(11520) + 1, 4));
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERDRAG");
  ruler->SendMessage(WM_KEYDOWN, VK_CONTROL, 0);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERCOPY");
  ruler->SendMessage(WM_KEYUP, VK_CONTROL, 0);
  EXPECT_EQ(kv::ui::testing::ShownCursorName(), "MARKERDRAG");
  ruler->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(project->GetSeq()->GetMarkerMap()->GetCount(), 1);
}

// Delete takes the events of a selected time range without a dialog, as one undo step; a drag
// under way ends without its effect; nothing is deleted without a range.
TEST_F(StaffRulerTest, DeleteTakesTheSelectedRangeOrEndsTheDrag) {
  CStream* stream = project->GetSeq()->GetTrack(0)->GetStreams()->GetItem(0);
  stream->SetLength(CXTime(project->GetSeq()->GetTimeServer(), 3840 * 8));
  for (TIME t : {0, 3840, 7680, 11520}) {
    CEvent note(CEvent::kNote);
    note.SetDataByte(0, 60);
    note.SetVelocity(90);
    note.SetDuration(960);
    note.SetXTime(t);
    stream->AddEvent(&note);
  }
  CStaffWnd* wnd = frame->GetStaffWnd();
  wnd->SendMessage(WM_KEYDOWN, VK_DELETE, 0);  // nothing selected
  EXPECT_EQ(stream->GetEventCount(), 4);
  CRect client;
  ruler->GetClientRect(&client);
  const int y = client.bottom - 3;
  // Delete while a range is dragged: the drag ends, nothing is selected or deleted.
  ruler->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X(3840), y));
  ruler->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(X(9600), y));
  ASSERT_TRUE(ruler->RangeDragging());
  wnd->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_FALSE(ruler->RangeDragging());
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(stream->GetEventCount(), 4);
  // A range from the second bar to the middle of the third holds two notes.
  Drag(X(3840), X(9600), y);
  ASSERT_EQ(Selected(), (std::pair<TIME, TIME>{3840, 9600}));
  const int steps = project->GetUndoHistory().GetCount();
  wnd->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  ASSERT_EQ(stream->GetEventCount(), 2);
  EXPECT_EQ(stream->GetChildAt(1)->GetTime(), 11520);
  EXPECT_EQ(project->GetUndoHistory().GetCount(), steps + 1);
  ASSERT_TRUE(project->GetUndoHistory().Undo());
  EXPECT_EQ(stream->GetEventCount(), 4);
  // Not while recording.
  g_bRecording = TRUE;
  wnd->SendMessage(WM_KEYDOWN, VK_DELETE, 0);
  g_bRecording = FALSE;
  EXPECT_EQ(stream->GetEventCount(), 4);
}

// Off an event the view's menu 613 opens: the MIDI effects, the format, the tablature entries
// (never available) and the edit transforms.
TEST_F(StaffRulerTest, TheViewsMenuOffAnEventHoldsFormatAndTheTransforms) {
  CStaffWnd* wnd = frame->GetStaffWnd();
  CMenu* popup = wnd->GetContextMenu();
  ASSERT_NE(popup, nullptr);
  std::vector<UINT> ids;
  for (int i = 0; i < popup->GetMenuItemCount(); ++i) ids.push_back(popup->GetMenuItemID(i));
  ASSERT_GE(ids.size(), 14u);
  const std::vector<UINT> tail(ids.end() - 16, ids.end());
  EXPECT_EQ(tail, (std::vector<UINT>{0, 33020, 33279, 33344, 0, 32846, 32835, 32865, 32866, 32867, 32868, 32869, 32870, 32871,
                                     32872, 32873}));
  for (UINT id : {33279u, 33313u, 33344u, 33345u}) {
    CTestCmdUI probe;
    probe.m_nID = id;
    EXPECT_TRUE(probe.DoUpdate(wnd, FALSE)) << id;
    EXPECT_FALSE(probe.m_bEnabled) << id;
  }
  kvtest::ModalScript menu({[](HWND) { kv::ui::testing::TypeKey(VK_ESCAPE, ""); }});
  CRect area;
  wnd->GetClientRect(&area);
  CPoint screen(area.right - 5, area.bottom - 5);
  wnd->ClientToScreen(&screen);
  wnd->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(wnd->GetSafeHwnd()), MAKELPARAM(screen.x, screen.y));
  EXPECT_EQ(menu.StepsRun(), 1);
}

// A staff view activated while another project's frame is the active one brings its own
// project's frame to the front; the active project's views change nothing.
TEST_F(StaffRulerTest, ActivatingTheViewBringsItsProjectsFrameForward) {
  CStaffViewMDIFrame* other = Open();  // the fixture's other document
  ASSERT_NE(other, nullptr);
  other->MDIActivate();
  Pump();
  ASSERT_EQ(main_->MDIGetActive(), other);
  frame->GetStaffWnd()->OnActivateView(TRUE, frame->GetStaffWnd(), nullptr);
  Pump();
  EXPECT_EQ(main_->MDIGetActive(), frame);
  project->ActivateDocFrame();  // already the active one
  EXPECT_EQ(main_->MDIGetActive(), frame);
  other->DestroyWindow();
  Pump();
}

// A drag past the right end scrolls the page a beat and keeps the press on its time; the pointer
// is held to the ruler's height meanwhile and free again after the release.
TEST_F(StaffRulerTest, DraggingPastTheEndScrollsByABeat) {
  CRect client;
  ruler->GetClientRect(&client);
  const int y = client.bottom - 3;
  ruler->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X(1920), y));
  RECT clip{};
  ::GetClipCursor(&clip);
  CRect mine;
  ruler->GetWindowRect(&mine);
  EXPECT_EQ(clip.top, mine.top);
  EXPECT_EQ(clip.bottom, mine.bottom);
  ruler->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.Width() + 20, y));
  EXPECT_EQ(page->layoutStartTick, 960);
  EXPECT_TRUE(ruler->RangeDragging());
  EXPECT_EQ(ruler->RangeStart(), 1920);
  ruler->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(client.Width() - 1, y));
  // Past the last measure on the page lies its end, not the song's start.
  EXPECT_EQ(Selected().first, 1920);
  EXPECT_GT(Selected().second, 3 * 3840);
  ::GetClipCursor(&clip);
  EXPECT_GT(clip.bottom - clip.top, mine.Height());
  // A marker drag past the left end scrolls back and moves the marker onto the new page's start.
  Marker m;
  project->GetSeq()->GetMarkerMap()->SetMarkerTime(m, static_cast<LONGLONG>(3840) * kUTicksPerTick);
  project->GetSeq()->GetMarkerMap()->Add(m);
  ruler->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X(3840) + 2, 4));
  ruler->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(X(3840) - 10, 4));
  ruler->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-30, 4));
  EXPECT_EQ(page->layoutStartTick, 0);
  ruler->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(X(0), 4));
  EXPECT_EQ(project->GetSeq()->GetMarkerMap()->GetMarkerTime(project->GetSeq()->GetMarkerMap()->GetAt(0)), 0);
}

TEST_F(StaffFrameTest, AResolutionChosenInOneFrameReLaysEveryFrameOfItsProjectOnly) {
  // A sixteenth at 0 and a thirty-second after it: the coarser resolution joins them.
  CStream* stream = doc_->m_seq->GetTrack(0)->GetStreams()->GetItem(0);
  stream->SetLength(CXTime(doc_->m_seq->GetTimeServer(), 3840 * 8));
  // In the second measure a short note before silence, which filling lengthens.
  for (auto [tick, length] : {std::pair<int, int>{0, 240}, {240, 120}, {360, 120}, {3840, 200}}) {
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
  // Fill switched in one frame re-lays every frame of the project, the floating one too: the
  // short note of the second measure is written otherwise.
  choose(first, 2);
  const auto columns = [](CStaffViewMDIFrame* frame) {
    int n = 0;
    for (StaffVoice* v = frame->GetStaffWnd()->Page().measures[2].voices[0]; v != nullptr; v = v->next)
      for (StaffColumn* c = v->columns; c != nullptr; c = c->next) ++n;
    return n;
  };
  const int filled = columns(floated);
  EXPECT_EQ(columns(first), filled);
  const bool fillWas = first->GetStaffWnd()->Page().DurationFill();
  first->GetStaffWnd()->SendMessage(WM_COMMAND, kv::staffview::kCmdFill, 0);
  Pump();
  EXPECT_NE(first->GetStaffWnd()->Page().DurationFill(), fillWas);
  EXPECT_NE(columns(floated), filled);
  EXPECT_EQ(columns(first), columns(floated));
  first->GetStaffWnd()->SendMessage(WM_COMMAND, kv::staffview::kCmdFill, 0);
  Pump();
  EXPECT_EQ(columns(floated), filled);
  for (CStaffViewMDIFrame* frame : {first, floated, elsewhere}) frame->DestroyWindow();
  Pump();
}

}  // namespace
