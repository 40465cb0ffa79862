// Frame records, dock hosts, default floating rectangles and the placement of new frames.
#include "app/framework/appframe.h"
#include "app/framework/recordio.h"
#include "platform/mfc/memfile.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

KV_GUID(kNoteId, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);
KV_GUID(kBarHost, 0x5E5E5E5E, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA);

// A docking frame that records what it was asked to do.
class TestDockingFrame final : public CBaseAppDockingFrame {
 public:
  void GetCurrentPlacement(WINDOWPLACEMENT* out) override { *out = live; }
  void Close() override {}
  void Activate() override {}
  void Float(const RECT* rect) override {
    CBaseAppDockingFrame::Float(rect);
    floatedAt = *rect;
  }
  WINDOWPLACEMENT live{};
  RECT floatedAt{};
};

class TestMdiFrame final : public CBaseAppMDIFrame {
 public:
  void GetCurrentPlacement(WINDOWPLACEMENT*) override {}
  void Close() override {}
  void Activate() override {}
};

class CountingHost final : public CBaseAppHost {
 public:
  explicit CountingHost(BOOL accept) : accept_(accept) {}
  void AcceptFrame(CBaseAppFrame*, const CString*) override { ++accepted; }
  void ReleaseFrame(CBaseAppFrame*) override { ++released; }
  BOOL HitTest(const RECT*, const GUID*) override { return accept_; }
  int accepted = 0;
  int released = 0;

 private:
  BOOL accept_;
};

WINDOWPLACEMENT Placement(RECT normal) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  wp.showCmd = SW_SHOWNORMAL;
  wp.rcNormalPosition = normal;
  return wp;
}

void Place(CWnd* frame, RECT normal) {
  const WINDOWPLACEMENT wp = Placement(normal);
  frame->SetWindowPlacement(&wp);
}

CMemFile& Rewound(CMemFile& file) {
  file.SeekToBegin();
  return file;
}

TEST(FrameRecordTest, DockingRecordsKeepLockedBeforeVersionTwoAndReadWholeOrNotAtAll) {
  TestDockingFrame frame;
  frame.live = Placement({5, 6, 105, 206});
  frame.SetLocked(3);
  CMemFile file;
  ASSERT_TRUE(frame.SaveFrameData(&file));
  EXPECT_EQ(file.GetLength(), 16u + 4 + 4 + 44 + 4);
  TestDockingFrame back;
  ASSERT_TRUE(back.LoadFrameData(&Rewound(file)));
  EXPECT_TRUE(back.IsFloating());
  EXPECT_EQ(back.GetLocked(), 3);
  WINDOWPLACEMENT saved;
  back.GetSavedPlacement(&saved);
  EXPECT_EQ(saved.rcNormalPosition.right, 105);

  // Version 1: no lock state; without a placement the frame is docked and keeps its own.
  CMemFile old;
  kv::rec::WriteGuid(&old, GUID_DockingFrameRecord);
  kv::rec::WriteDword(&old, 1);
  kv::rec::WriteDword(&old, 0);
  kv::rec::WriteDword(&old, 0xABCD);  // the next record
  TestDockingFrame v1;
  v1.SetLocked(7);
  ASSERT_TRUE(v1.LoadFrameData(&Rewound(old)));
  EXPECT_EQ(v1.GetLocked(), 7);
  EXPECT_FALSE(v1.IsFloating());
  EXPECT_EQ(old.GetPosition(), 24u);
  v1.GetSavedPlacement(&saved);
  EXPECT_EQ(saved.rcNormalPosition.left, -1);

  // Cut anywhere: false, nothing changed, the file where the record began.
  std::vector<BYTE> whole(static_cast<size_t>(file.GetLength()));
  Rewound(file).Read(whole.data(), static_cast<UINT>(whole.size()));
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    CMemFile part(whole.data(), static_cast<UINT>(cut));
    TestDockingFrame f;
    EXPECT_FALSE(f.LoadFrameData(&part)) << cut;
    EXPECT_EQ(part.GetPosition(), 0u);
    EXPECT_EQ(f.GetLocked(), 0);
    EXPECT_FALSE(f.IsFloating());
  }
}

TEST(FrameRecordTest, AnMdiFrameTakesItsRecordAndConsumesADockingRecordWhole) {
  TestDockingFrame floating;
  floating.SetLocked(1);
  TestMdiFrame mdi;
  mdi.SetLocked(4);
  CMemFile file;
  ASSERT_TRUE(floating.SaveFrameData(&file));
  const ULONGLONG afterDocking = file.GetPosition();
  ASSERT_TRUE(mdi.SaveFrameData(&file));
  kv::rec::WriteGuid(&file, GUID_OlderMDIFrameRecord);
  kv::rec::WriteDword(&file, 0);

  TestMdiFrame reader;
  ASSERT_TRUE(reader.LoadFrameData(&Rewound(file)));
  EXPECT_EQ(file.GetPosition(), afterDocking);
  EXPECT_EQ(reader.GetLocked(), 0);  // the docking record's lock is not the MDI frame's
  ASSERT_TRUE(reader.LoadFrameData(&file));
  EXPECT_EQ(reader.GetLocked(), 4);
  const ULONGLONG older = file.GetPosition();
  EXPECT_FALSE(reader.LoadFrameData(&file));  // its length is unknown: left for the caller
  EXPECT_EQ(file.GetPosition(), older);
}

TEST(FrameRecordTest, HostsAreFoundByIdAndPlaceAndASecondHostOfAnIdIsIgnored) {
  CountingHost first(FALSE), second(TRUE), bar(TRUE);
  AddHost(GUID_MDIHost, &first);
  AddHost(GUID_MDIHost, &second);
  AddHost(kBarHost, &bar);
  TestMdiFrame frame;
  EXPECT_TRUE(AttachFrameToHost(GUID_MDIHost, &frame, nullptr));
  EXPECT_EQ(first.accepted, 1);
  EXPECT_EQ(second.accepted, 0);
  GUID found = GUID_NULL;
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(FindHostAt(&r, &GUID_MDIChildFrame, &found));
  EXPECT_EQ(found, kBarHost);  // the first in list order that accepts
  EXPECT_TRUE(DetachFrameFromHost(kBarHost, &frame));
  EXPECT_EQ(bar.released, 1);
  RemoveHost(GUID_MDIHost, &second);  // not the listed one: nothing
  EXPECT_TRUE(HostExists(GUID_MDIHost));
  RemoveHost(GUID_MDIHost);
  RemoveHost(kBarHost);
  EXPECT_FALSE(HostExists(GUID_MDIHost));
  EXPECT_FALSE(AttachFrameToHost(GUID_MDIHost, &frame, nullptr));
  EXPECT_FALSE(FindHostAt(&r, &GUID_MDIChildFrame, &found));
}

TEST(FrameRecordTest, ADockingFrameDocksBackIntoItsHostOrFloatsAtItsRectangle) {
  CountingHost host(FALSE);
  AddHost(kBarHost, &host);
  TestDockingFrame docked;
  docked.SetID(&kBarHost);
  docked.Restore();
  EXPECT_FALSE(docked.IsFloating());
  EXPECT_EQ(docked.GetHostID(), kBarHost);
  RemoveHost(kBarHost);
  docked.Restore();  // the host is gone: it floats, at the default rectangle without a saved one
  EXPECT_TRUE(docked.IsFloating());
  EXPECT_EQ(docked.floatedAt.right - docked.floatedAt.left, 400);
  TestDockingFrame placed;
  WINDOWPLACEMENT wp = Placement({30, 40, 130, 140});
  placed.SetSavedPlacement(&wp);
  placed.Float(&wp.rcNormalPosition);
  placed.Restore();
  EXPECT_EQ(placed.floatedAt.left, 30);
  BYTE info[24];
  placed.GetInfo(info);
  EXPECT_EQ(std::vector<BYTE>(info, info + 24), std::vector<BYTE>(24, 0));
}

class FramePlacementTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    factories_.Add(1, &notes_);
    ::GetClientRect(main_->m_hWndMDIClient, &client_);
  }
  CRect NormalOf(NoteView* view) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    view->GetChildFrame()->GetWindowPlacement(&wp);
    return CRect(wp.rcNormalPosition);
  }
  NoteFactory notes_{kNoteId, FALSE, 0b111};
  RECT client_{};
};

TEST_F(FramePlacementTest, TheTenthDefaultFloatingRectangleStartsAtTheTopLeftAgain) {
  RECT screen = client_;
  ::MapWindowPoints(main_->m_hWndMDIClient, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  const int step = static_cast<int>(18 * 1.5);
  std::vector<RECT> rects(10);
  for (RECT& r : rects) GetDefaultFloatingRect(&r);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(rects[i].left, screen.left + i * step) << i;
    EXPECT_EQ(rects[i].top, screen.top + i * step) << i;
    EXPECT_EQ(rects[i].right, rects[i].left + static_cast<int>((screen.right - screen.left) * 0.75)) << i;
  }
  EXPECT_EQ(rects[9].left, screen.left);
  EXPECT_EQ(rects[9].top, screen.top);
  // Without an MDI main window: 400 x 200 at the origin and the counter stays.
  app_.m_pMainWnd = nullptr;
  RECT plain;
  GetDefaultFloatingRect(&plain);
  EXPECT_EQ(plain.left, 0);
  EXPECT_EQ(plain.bottom, 200);
  EXPECT_EQ(GetManagedWindows().cascade, 1);
  app_.m_pMainWnd = main_;
}

TEST_F(FramePlacementTest, ANewFrameOverTheTopmostOfItsKindMovesOnOrToTheOrigin) {
  NoteView* first = Open(notes_, "a");
  Place(first->GetChildFrame(), {10, 10, 310, 210});
  NoteView* second = Open(notes_, "b");
  WINDOWPLACEMENT over = Placement({10, 10, 310, 210});
  second->CalcInitialFrameRect(&over);
  EXPECT_EQ(NormalOf(second), CRect(32, 32, 332, 232));  // frame border + caption: 4 + 18

  const RECT edge{client_.right - 250, 10, client_.right - 10, 110};
  Place(first->GetChildFrame(), edge);
  main_->MDIActivate(first->GetChildFrame());
  NoteView* third = Open(notes_, "c");
  WINDOWPLACEMENT atEdge = Placement(edge);
  third->CalcInitialFrameRect(&atEdge);
  EXPECT_EQ(NormalOf(third), CRect(0, 0, 240, 100));

  // A caption outside the client comes back to it; cascading off, the rectangle stays.
  g_bCascadeFrames = FALSE;
  WINDOWPLACEMENT away = Placement({-1000, -1000, -800, -900});
  third->CalcInitialFrameRect(&away);
  EXPECT_EQ(NormalOf(third), CRect(-4, -4, 196, 96));
  WINDOWPLACEMENT same = Placement(edge);
  third->CalcInitialFrameRect(&same);
  EXPECT_EQ(NormalOf(third), CRect(edge));
}

TEST_F(FramePlacementTest, ShowingAViewFrameRestoresMinimisesMaximisesAndActivates) {
  NoteView* a = Open(notes_, "a");
  NoteView* b = Open(notes_, "b");
  a->ShowViewFrame(2);
  EXPECT_TRUE(a->GetChildFrame()->IsIconic());
  EXPECT_EQ(main_->MDIGetActive(), a->GetChildFrame());
  a->ShowViewFrame(1);
  EXPECT_FALSE(a->GetChildFrame()->IsIconic());
  b->ShowViewFrame(3);
  BOOL maximized = FALSE;
  EXPECT_EQ(main_->MDIGetActive(&maximized), b->GetChildFrame());
  EXPECT_TRUE(maximized);
  // A frame moved out of sight comes back near the origin when restored.
  b->ShowViewFrame(1);
  b->GetChildFrame()->SetWindowPos(nullptr, 5000, 5000, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  b->ShowViewFrame(1);
  CRect r;
  b->GetChildFrame()->GetWindowRect(&r);
  ::MapWindowPoints(nullptr, main_->m_hWndMDIClient, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.TopLeft(), CPoint(2, 2));
  // FromWnd finds the view from its frame, itself, and its child; GetView finds the CView.
  EXPECT_EQ(CBaseAppView::FromWnd(a->GetChildFrame()), a);
  EXPECT_EQ(CBaseAppView::FromWnd(a), a);
  EXPECT_EQ(a->GetView(), a);
  EXPECT_EQ(a->CBaseAppView::GetParentFrame(), a->GetChildFrame());
  EXPECT_EQ(notes_.FindTopmostView(nullptr), b);
  EXPECT_EQ(notes_.FindTopmostView(b), a);
  // The focus view is found up from the focus window.
  main_->MDIActivate(a->GetChildFrame());
  a->SetFocus();
  EXPECT_EQ(CBaseAppView::GetFocusView(), a);
  HWND other = MakeTop("andere", 0, 0, 100, 100, WS_OVERLAPPED | WS_VISIBLE);
  ::SetFocus(other);
  EXPECT_EQ(CBaseAppView::GetFocusView(), nullptr);
  ::DestroyWindow(other);
}

TEST_F(FramePlacementTest, TheMdiHostTakesMdiFramesNearTheMainWindowsCorner) {
  CMDIHost host(main_);
  CMDIHost again(main_);  // ignored
  CRect main;
  main_->GetWindowRect(&main);
  RECT near{main.left + 290, main.top + 90, main.left + 400, main.top + 200};
  RECT far{main.left + 300, main.top + 100, main.left + 400, main.top + 200};
  GUID found = GUID_NULL;
  EXPECT_TRUE(FindHostAt(&near, &GUID_MDIChildFrame, &found));
  EXPECT_EQ(found, GUID_MDIHost);
  EXPECT_FALSE(FindHostAt(&far, &GUID_MDIChildFrame, &found));
  EXPECT_FALSE(FindHostAt(&near, &GUID_FloatingFrame, &found));
}

}  // namespace
