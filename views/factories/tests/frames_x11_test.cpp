// View frames on a real X server, driven by real X input (xdotool): Ctrl+F4 in a floating
// frame, a floating view bringing its document's MDI frame forward, and the lock button.
#include "app/shell/frames.h"
#include "app/views/appviews.h"
#include "platform/ui/capture.h"
#include "testing/x11session.h"
#include "views/factories/viewfactories.h"
#include "views/eventlist/eventlistviews.h"
#include "views/pianoroll/pianorollviews.h"
#include "views/staff/staffframe.h"
#include "app/controls/zoomfader.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "testing/peers.h"
#include <filesystem>
#include "view_fixture.h"

using namespace kvtest;

namespace {

KV_GUID(kNotesId, 0x5A1E0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41);

class X11FramesTest : public ViewTest {
 protected:
  void SetUp() override {
    const std::string reason = x11_.Start();
    ASSERT_FALSE(x11_.Failed()) << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    xdotool_ = x11_.Xdotool();
    ViewTest::SetUp();
    ASSERT_TRUE(RegisterViewFactories());
  }
  void TearDown() override {
    if (!x11_.Running()) return;
    ViewTest::TearDown();
    x11_.Stop();
  }
  bool Xdo(std::vector<std::string> args) { return XvfbServer::RunClient(xdotool_, std::move(args)); }
  bool MoveTo(POINT p) { return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
  static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // Delivers messages as the application's loop does, keys passing the windows' own
  // translation first; `seen` hears every message taken.
  template <class Done>
  bool LoopUntil(Done done, const std::function<void(const MSG&)>& seen = nullptr) {
    for (int round = 0; round < 4000; ++round) {
      MSG msg;
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (seen) seen(msg);
        if (!app_.PreTranslateMessage(&msg)) {
          ::TranslateMessage(&msg);
          ::DispatchMessageA(&msg);
        }
      }
      kv::ui::testing::PumpMessages();
      if (done()) return true;
      SleepBriefly();
    }
    return false;
  }
  CFrameWnd* FloatingNote(NoteFactory& notes, CBaseDocument* document, const char* note, const RECT& at) {
    NoteView::NextNote() = note;
    CBaseAppView* view = notes.CreateView(document, &GUID_FloatingFrame);
    if (view == nullptr) return nullptr;
    CFrameWnd* frame = view->GetParentFrame();
    frame->SetWindowPos(nullptr, at.left, at.top, at.right - at.left, at.bottom - at.top, SWP_NOZORDER | SWP_SHOWWINDOW);
    return frame;
  }

  // The pixel of the lock picture's left shackle post: the button text colour when the closed
  // lock is drawn, the button face for the open one.
  COLORREF LockPixel(CLockingChildFrame* frame) {
    RECT button{};
    frame->GetLockButton().GetRect(&button);
    POINT p{button.left + 5, button.top + 5};
    ::ScreenToClient(main_->m_hWndMDIClient, &p);
    return kv::ui::GetWindowPixel(main_->m_hWndMDIClient, p.x, p.y);
  }
  kvtest::X11Session x11_;
  std::string xdotool_;
  // Outlives the views, which leave it when the fixture closes them.
  NoteFactory notes_{kNotesId, FALSE, 5};
};

TEST_F(X11FramesTest, CtrlF4ClosesAFloatingFrameAndF4AloneDoesNot) {
  NoteFactory& notes = notes_;
  CFrameWnd* frame = FloatingNote(notes, doc_, "schwebend", RECT{300, 300, 600, 500});
  ASSERT_NE(frame, nullptr);
  const HWND hwnd = frame->GetSafeHwnd();
  ASSERT_TRUE(LoopUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }));
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  ASSERT_TRUE(MoveTo(Centre(r)));
  bool f4Released = false;
  ASSERT_TRUE(Xdo({"key", "F4"}));
  ASSERT_TRUE(LoopUntil([&] { return f4Released; },
                        [&](const MSG& m) { f4Released |= m.message == WM_KEYUP && m.wParam == VK_F4; }));
  EXPECT_TRUE(::IsWindow(hwnd));
  ASSERT_TRUE(Xdo({"key", "ctrl+F4"}));
  EXPECT_TRUE(LoopUntil([&] { return !::IsWindow(hwnd); }));
}

TEST_F(X11FramesTest, ActivatingAFloatingViewOfAnotherProjectBringsItsMdiFrameForward) {
  auto* other = new TestDoc;
  other->m_bAutoDelete = FALSE;
  other->m_template = template_;
  NoteFactory& notes = notes_;
  NoteView::NextNote() = "B";
  CBaseAppView* mdiB = notes.CreateView(other, nullptr);
  ASSERT_NE(mdiB, nullptr);
  mdiB->ShowViewFrame(0);
  CFrameWnd* floatingB = FloatingNote(notes, other, "B schwebend", RECT{700, 150, 950, 350});
  ASSERT_NE(floatingB, nullptr);
  NoteView* mdiA = Open(notes, "A");
  ASSERT_NE(mdiA, nullptr);
  ::SetActiveWindow(main_->GetSafeHwnd());
  ASSERT_TRUE(LoopUntil([&] {
    return ::GetActiveWindow() == main_->GetSafeHwnd() && main_->MDIGetActive() == mdiA->GetChildFrame() &&
           ::IsWindowVisible(floatingB->GetSafeHwnd());
  }));

  RECT r{};
  ::GetWindowRect(floatingB->GetSafeHwnd(), &r);
  ASSERT_TRUE(MoveTo(Centre(r)));
  ASSERT_TRUE(Xdo({"click", "1"}));
  EXPECT_TRUE(LoopUntil([&] { return main_->MDIGetActive() == mdiB->GetChildFrame(); }));

  // Activating it again while its own project's child is active changes nothing.
  ::SetActiveWindow(main_->GetSafeHwnd());
  main_->MDIActivate(mdiB->GetChildFrame());
  ASSERT_TRUE(LoopUntil([&] { return ::GetActiveWindow() == main_->GetSafeHwnd(); }));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(LoopUntil([&] { return ::GetActiveWindow() == floatingB->GetSafeHwnd(); }));
  EXPECT_EQ(main_->MDIGetActive(), mdiB->GetChildFrame());

  floatingB->DestroyWindow();
  mdiB->GetChildFrame()->DestroyWindow();
  kv::ui::testing::PumpMessages();
  delete other;
}

TEST_F(X11FramesTest, PressingTheLockButtonAndLeavingItBeforeTheReleaseChangesNothing) {
  CAppView* view = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_NE(view, nullptr);
  auto* frame = dynamic_cast<CLockingChildFrame*>(view->GetChildFrame());
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(LoopUntil([&] { return ::IsWindowVisible(frame->GetSafeHwnd()) != FALSE; }));
  RECT button{};
  frame->GetLockButton().GetRect(&button);
  ASSERT_GT(button.right - button.left, 0);
  const POINT centre = Centre(button);

  ASSERT_TRUE(MoveTo(centre));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(LoopUntil([&] { return frame->IsTracking() != FALSE; }));
  ASSERT_TRUE(MoveTo(POINT{centre.x - 120, centre.y + 120}));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(LoopUntil([&] { return frame->IsTracking() == FALSE; }));
  EXPECT_EQ(frame->GetLocked(), 0);
  const COLORREF open = ::GetSysColor(COLOR_BTNFACE), closed = ::GetSysColor(COLOR_BTNTEXT);
  EXPECT_TRUE(LoopUntil([&] { return LockPixel(frame) == open; }));

  // Released over the button, the press toggles the lock.
  ASSERT_TRUE(MoveTo(centre));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(LoopUntil([&] { return frame->GetLocked() == 1 && frame->IsTracking() == FALSE; }));
  EXPECT_TRUE(LoopUntil([&] { return LockPixel(frame) == closed; }));
  ASSERT_TRUE(Xdo({"click", "1"}));
  EXPECT_TRUE(LoopUntil([&] { return frame->GetLocked() == 0 && frame->IsTracking() == FALSE; }));
  EXPECT_TRUE(LoopUntil([&] { return LockPixel(frame) == open; }));
}

}  // namespace

namespace {

// Dark pixels of a window's client area, on a grid of every fourth row and column.
// The height of the staff on the screen: from the first to the last row that is dark in most of
// eight columns across the right half of the window (the lines; heads and stems are narrower),
// looked for between two rows.
int StaffHeight(HWND hwnd, int fromY, int toY) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  int first = -1, last = -1;
  for (int y = std::max(0, fromY); y < std::min<int>(r.bottom, toY); ++y) {
    int dark = 0;
    for (int k = 0; k < 8; ++k) {
      const COLORREF c = kv::ui::GetWindowPixel(hwnd, r.right / 2 + k * (r.right / 2 - 24) / 8, y);
      dark += GetRValue(c) < 0x50 && GetGValue(c) < 0x50 && GetBValue(c) < 0x50 ? 1 : 0;
    }
    if (dark < 6) continue;
    if (first < 0) first = y;
    last = y;
  }
  return first < 0 ? 0 : last - first;
}

int DarkPixels(HWND hwnd) {
  RECT r{};
  ::GetClientRect(hwnd, &r);
  int dark = 0;
  for (int y = 0; y < r.bottom; y += 4) {
    for (int x = 0; x < r.right; x += 4) {
      const COLORREF c = kv::ui::GetWindowPixel(hwnd, x, y);
      dark += GetRValue(c) < 0x50 && GetGValue(c) < 0x50 && GetBValue(c) < 0x50 ? 1 : 0;
    }
  }
  return dark;
}

// Two staff frames of one project in the MDI main frame: both show bars, fader, ruler and
// notation; "Note32" picked with the keyboard in one combo re-lays both; a drag in a ruler's time
// band inverts a band.
TEST_F(X11FramesTest, TwoStaffFramesOfOneProjectFollowOneResolutionCombo) {
  const std::string font = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string();
  if (!std::filesystem::exists(font)) KV_MISSING_PEER("QVSNOTE.TTR was not built");
  ASSERT_EQ(::AddFontResourceA(font.c_str()), 1);
  doc_->AddTracks(1);
  CTrack* track = doc_->m_seq->GetTrack(0);
  track->m_nStaffClef = 10;
  CStream* clip = CStream::Create(track, 1, CStream::kClipStream);
  clip->SetLength(CXTime(clip->GetTimeConverter(), static_cast<TIME>(3840 * 8)));
  for (int i = 0; i < 16; ++i) {
    CEvent note(CEvent::kNote);
    note.SetDataByte(0, static_cast<BYTE>(64 + (i * 3) % 12));
    note.SetVelocity(100);
    note.SetXTime(i * 480);
    note.SetDuration(240);
    clip->InsertEventAt(clip->GetEventCount(), &note);
  }
  CStaffViewMDIFrame* frames[2] = {};
  for (int i = 0; i < 2; ++i) {
    frames[i] = dynamic_cast<CStaffViewMDIFrame*>(GetStaffViewFactory().CreateView(doc_, nullptr));
    ASSERT_NE(frames[i], nullptr);
    frames[i]->ShowViewFrame(0);
    frames[i]->MoveWindow(i * 395, 0, 390, 420, TRUE);
    auto* set = new CStaffView::TrackSet(16, 0, FALSE);
    set->SetAt(0, track);
    frames[i]->GetStaffWnd()->Page().SetTracks(set);
  }
  ASSERT_TRUE(LoopUntil([&] {
    return DarkPixels(frames[0]->GetStaffWnd()->GetSafeHwnd()) > 25 && DarkPixels(frames[1]->GetStaffWnd()->GetSafeHwnd()) > 25;
  }));
  for (CStaffViewMDIFrame* frame : frames) {
    EXPECT_TRUE(::IsWindowVisible(frame->GetSizeFader()->GetSafeHwnd()));
    EXPECT_TRUE(::IsWindowVisible(frame->GetRuler().GetSafeHwnd()));
    EXPECT_TRUE(::IsWindowVisible(frame->GetNoteToolBar().GetSafeHwnd()));
  }

  // The first frame's combo, dropped with a click, takes its last item with the keyboard.
  RECT combo{};
  ::GetWindowRect(frames[0]->GetResolutionCombo().GetSafeHwnd(), &combo);
  ASSERT_TRUE(MoveTo(Centre(combo)));
  ASSERT_TRUE(Xdo({"click", "1"}));
  LoopUntil([n = 0]() mutable { return ++n > 30; });
  ASSERT_TRUE(Xdo({"key", "End", "Return"}));
  EXPECT_TRUE(LoopUntil([&] {
    return frames[0]->GetStaffWnd()->Page().GetResolution() == 3 && frames[1]->GetResolutionCombo().GetCurSel() == 3;
  }));
  EXPECT_EQ(frames[1]->GetStaffWnd()->Page().StepTicks(), 120);

  // A drag along the second frame's time band: the band under it is inverted while it runs.
  CStaffTimeRulerWnd& ruler = frames[1]->GetRuler();
  RECT band{};
  ::GetWindowRect(ruler.GetSafeHwnd(), &band);
  const int y = band.bottom - 4;
  const int x0 = band.left + 120;
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(x0), std::to_string(y), "mousedown", "1"}));
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(x0 + 60), std::to_string(y)}));
  EXPECT_TRUE(LoopUntil([&] { return ruler.RangeDragging(); }));
  EXPECT_TRUE(LoopUntil([&] {
    const COLORREF c = kv::ui::GetWindowPixel(ruler.GetSafeHwnd(), 150, band.bottom - band.top - 3);
    return GetRValue(c) < 0x80 && GetGValue(c) < 0x80;
  }));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(LoopUntil([&] { return !ruler.RangeDragging(); }));
  EXPECT_GT(ruler.RangeEnd(), ruler.RangeStart());

  // The first frame's size fader, its thumb dragged down (towards the minimum): the notation
  // shrinks.
  CStaffView& page = frames[0]->GetStaffWnd()->Page();
  const HWND notation = frames[0]->GetStaffWnd()->GetSafeHwnd();
  const int size = page.pointSize, gap = page.lineGap;
  // The rows about the first staff, as the page lays it out now.
  const auto staffHeight = [&] {
    const int top = page.staves[0].y - page.scrollOrigin[1];
    return StaffHeight(notation, top - 2 * page.lineGap, top + 6 * page.lineGap);
  };
  const int height = staffHeight();
  ASSERT_GT(height, 0);
  CZoomFader* fader = frames[0]->GetSizeFader();
  RECT area{};
  ::GetClientRect(fader->GetSafeHwnd(), &area);
  POINT thumb{-1, area.bottom / 2};
  for (int x = 0, run = 0; x <= area.right; ++x) {
    const bool lit = x < area.right && kv::ui::GetWindowPixel(fader->GetSafeHwnd(), x, thumb.y) == RGB(0, 0, 128);
    if (lit) ++run;
    if (!lit && run > 0 && thumb.x < 0) thumb.x = x - (run + 1) / 2;
    if (!lit) run = 0;
  }
  ASSERT_GE(thumb.x, 0) << "no thumb on the fader";
  ::ClientToScreen(fader->GetSafeHwnd(), &thumb);
  // Each step is taken in before the next comes, as a hand would give them.
  const auto moveAndWait = [&](POINT to) {
    return MoveTo(to) && LoopUntil([&] {
             POINT at{};
             ::GetCursorPos(&at);
             return at.x == to.x && at.y == to.y;
           });
  };
  ASSERT_TRUE(moveAndWait(thumb));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  ASSERT_TRUE(LoopUntil([&] { return ::GetCapture() != nullptr; }));
  for (int d : {4, 10, 20, 40})
    ASSERT_TRUE(moveAndWait(fader->IsDragVertical() ? POINT{thumb.x, thumb.y + d} : POINT{thumb.x - d, thumb.y}));
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(LoopUntil([&] { return page.pointSize < size && page.lineGap < gap; })) << page.pointSize << " " << size;
  EXPECT_TRUE(LoopUntil([&] {
    const int now = staffHeight();
    return now > 0 && now < height;
  })) << staffHeight() << " " << height;

  for (CStaffViewMDIFrame* frame : frames) frame->DestroyWindow();
  kv::ui::testing::PumpMessages();
  ::RemoveFontResourceA(font.c_str());
}

}  // namespace
