// The vertical, pan and horizontal faders, the knob, the LED and the fake edit: value models,
// the grab zones, fine and vertical drags with the pointer held in place, and what they draw.
#include "controls_fixture.h"

#include <cmath>

#include "app/controls/consolebitmaps.h"
#include "app/controls/faders.h"
#include "app/controls/fakeedit.h"
#include "app/controls/knob.h"
#include "app/controls/panfaders.h"
#include "base/ui/drawhelpers.h"

namespace {

using kvctltest::ControlsTest;
namespace ut = kv::ui::testing;
constexpr UINT kChanged = 0x8000;

class FaderTest : public ControlsTest {
 protected:
  // A 0..127 fader of 33 x 191 on its own background, painted once.
  void MakeFader(CMFC_Fader2& fader) {
    ASSERT_TRUE(fader.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{10, 10, 43, 201}, &parent, 1001));
    background.Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING"));
    fader.m_pBackground = &background;
    fader.m_bScaleDrawn = FALSE;
    fader.SetRange(0.0f, 127.0f, 0.0f, 0.0f, 127.0f);
    fader.SetDefault(100.0f);
    fader.UpdateWindow();
    Pump();
    parent.Clear();
  }
  CBitmap background;
};

TEST_F(FaderTest, VerticalFaderValueModel) {
  CMFC_Fader2 fader;
  MakeFader(fader);
  EXPECT_EQ(fader.m_nTravelTop, 18);
  EXPECT_EQ(fader.m_nTravelBottom, 173);
  fader.SetValue(130.0f, FALSE);
  Pump();
  EXPECT_EQ(fader.GetValue(), 127.0f);
  EXPECT_EQ(parent.Codes(), std::vector<UINT>{kChanged});
  parent.Clear();
  fader.SetValue(127.0f, FALSE);
  Pump();
  EXPECT_TRUE(parent.commands.empty());
  fader.SetValue(127.0f, TRUE);
  Pump();
  EXPECT_EQ(parent.Codes(), std::vector<UINT>{kChanged});
  fader.SetValue(101.0f, FALSE);
  EXPECT_EQ(fader.GetThumbPos(), 49);  // truncated
  fader.RedrawWindow();
  EXPECT_EQ(fader.GetThumbPos(), 50);  // rounded when painted
  // Without a window nothing happens.
  CMFC_Fader2 bare;
  bare.SetValue(0.9f, TRUE);
  EXPECT_EQ(bare.GetValue(), 0.5f);
  // SetMax at or below the minimum gives minimum + 1; a value above the new maximum the middle.
  CMFC_Fader2 range;
  range.SetRange(10.0f, 20.0f, 19.0f, 10.0f, 20.0f);
  range.SetMax(5.0f);
  EXPECT_EQ(range.GetMax(), 11.0f);
  EXPECT_EQ(range.GetValue(), 10.5f);
  range.SetMin(10.8f);
  EXPECT_FLOAT_EQ(range.GetValue(), 10.9f);
  // An empty range puts the thumb at the bottom; an empty travel gives the minimum.
  fader.SetRange(3.0f, 3.0f, 3.0f, 0.0f, 10.0f);
  fader.SetValue(5.0f, FALSE);
  EXPECT_EQ(fader.GetThumbPos(), 173);
  fader.SetRange(0.0f, 127.0f, 3.0f, 0.0f, 127.0f);
  fader.m_nTravelTop = fader.m_nTravelBottom = 40;
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 90));
  fader.SendMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(fader.GetValue(), 0.0f);
}

TEST_F(FaderTest, VerticalFaderGrabsWithin17PixelsAndJumpsBeyond) {
  CMFC_Fader2 fader;
  MakeFader(fader);
  fader.SetValue(63.5f, FALSE);
  fader.RedrawWindow();
  const int pos = fader.GetThumbPos();
  const int x = 16;  // within w/2 - 20 < x <= w/2
  struct Case {
    int dy;
    bool grabs;
  };
  for (const Case c : {Case{17, true}, Case{-17, true}, Case{18, false}, Case{-18, false}}) {
    fader.SetValue(63.5f, FALSE);
    fader.RedrawWindow();
    fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, pos + c.dy));
    fader.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, pos + c.dy));
    EXPECT_EQ(fader.GetThumbPos() == pos, c.grabs) << c.dy;
  }
  // Shift-click sets the default; Ctrl passes the limits.
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(x, 180));
  fader.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 180));
  EXPECT_EQ(fader.GetValue(), 100.0f);
  fader.SetRange(0.0f, 127.0f, 64.0f, 10.0f, 100.0f);
  fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 18));
  EXPECT_EQ(fader.GetValue(), 100.0f);
  fader.SendMessage(WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, MAKELPARAM(x, 10));
  EXPECT_EQ(fader.GetValue(), 127.0f);
  fader.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
  Pump();
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(FaderTest, FineModeOnlyWhenTheRangeExceedsTheTravel) {
  struct Case {
    float maximum;
    bool fine;
  };
  for (const Case c : {Case{127.0f, false}, Case{1000.0f, true}, Case{1.0f, false}}) {
    CMFC_Fader2 fader;
    MakeFader(fader);
    fader.SetRange(0.0f, c.maximum, 0.0f, 0.0f, c.maximum);
    fader.SetValue(c.maximum / 2, FALSE);
    fader.RedrawWindow();
    const int pos = fader.GetThumbPos();
    fader.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, pos));
    fader.SendMessage(WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(16, pos - 40));
    // Fine: the thumb follows a quarter of the mouse travel.
    EXPECT_EQ(fader.m_nPos, c.fine ? pos - 10 : pos - 40) << c.maximum;
    fader.SendMessage(WM_LBUTTONUP, 0, 0);
  }
}

TEST_F(FaderTest, ScaleIsDrawnOnceAndFlagThreeHasNoLabel) {
  CMFC_Fader2 fader;
  MakeFader(fader);
  // A white background, so that every drawn pixel shows.
  CBitmap white;
  {
    CClientDC dc(&fader);
    white.CreateCompatibleBitmap(&dc, 33, 191);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    HGDIOBJ old = mem.SelectObject(white.GetSafeHandle());
    mem.FillSolidRect(0, 0, 33, 191, RGB(255, 255, 255));
    mem.SelectObject(old);
  }
  fader.m_pBackground = &white;
  fader.m_bScaleDrawn = FALSE;
  fader.SetSize(2);
  fader.SetMarking(0, "MIDI", 127.0f, 3);  // tick only
  fader.SetMarking(1, "64", 64.0f, 0);
  fader.RedrawWindow();
  EXPECT_TRUE(fader.m_bScaleDrawn);
  auto inked = [&](int y0, int y1) {
    CClientDC dc(&fader);
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    HGDIOBJ old = mem.SelectObject(white.GetSafeHandle());
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 22; x < 33; ++x) n += mem.GetPixel(x, y) != RGB(255, 255, 255) ? 1 : 0;
    mem.SelectObject(old);
    return n;
  };
  const int top = 18;   // the marking at 127
  const int mid = 95;   // at 64
  EXPECT_EQ(inked(top - 6, top + 8), 0);
  EXPECT_GT(inked(mid - 6, mid + 8), 0);
  const int once = inked(mid - 6, mid + 8);
  fader.RedrawWindow();
  EXPECT_EQ(inked(mid - 6, mid + 8), once);
}

TEST(SymbolTextTest, ByteA5IsTheInfinitySign) {
  EXPECT_EQ(kv::ctl::SymbolText("-\xA5"), "-\xE2\x88\x9E");
  EXPECT_EQ(kv::ctl::SymbolText("12"), "12");
  EXPECT_EQ(kv::ctl::SymbolText(""), "");
}

TEST_F(FaderTest, ThumbIsTheDeepColourPictureAbove256Colours) {
  struct Case {
    DWORD colours;
    const char* picture;
  };
  const Case cases[] = {{16, "IDB_VERT_FADER_THUMB_GREY"}, {256, "IDB_VERT_FADER_THUMB_GREY"}, {1u << 24, "IDB_VERT_FADER_THUMB_GREY_24BIT"}};
  for (const Case& c : cases) {
    kv::app::SetDisplayColorCountForTesting(c.colours);
    {
      CMFC_Fader2 fader;
      MakeFader(fader);
      EXPECT_EQ(CMFC_Fader2::InstancesForTesting(), 1);
      fader.SetValue(64.0f, FALSE);
      fader.RedrawWindow();
      HBITMAP expected = kv::ctl::LoadConsoleBitmap(c.picture);
      HDC mem = ::CreateCompatibleDC(nullptr);
      HGDIOBJ old = ::SelectObject(mem, expected);
      EXPECT_EQ(kv::ui::GetWindowPixel(fader.m_hWnd, 3 + 8, fader.GetThumbPos() - 15 + 27), ::GetPixel(mem, 8, 27)) << c.colours;
      ::SelectObject(mem, old);
      ::DeleteDC(mem);
      ::DeleteObject(expected);
      background.DeleteObject();
    }
    EXPECT_EQ(CMFC_Fader2::InstancesForTesting(), 0);
  }
  kv::app::ResetDisplayColorCountForTesting();
  EXPECT_EQ(kv::ctl::ConsoleBitmapRefsForTesting(), 0);
}

class PanTest : public ControlsTest {
 protected:
  void MakePan(CMFC_PanFader2& pan) {
    ASSERT_TRUE(pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{20, 40, 76, 52}, &parent, 2001));
    pan.SetRange(0.0f, 1.0f, 0.5f, 0.2f, 0.8f, 0, 0xFF000000, "Pan");
    pan.UpdateWindow();
    Pump();
    parent.Clear();
  }
};

TEST_F(PanTest, GrabsWithinTenPixelsAndReportsEveryMove) {
  CMFC_PanFader2 pan;
  MakePan(pan);
  EXPECT_FALSE(pan.GetRightClickPoint(nullptr));
  const int pos = pan.m_nPos;
  EXPECT_EQ(pos, 29);  // 11 + 0.5 x (47 - 11)
  pan.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pos + 10, 5));
  EXPECT_EQ(pan.m_nPos, pos);
  pan.SendMessage(WM_LBUTTONUP, 0, 0);
  pan.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pos + 11, 5));
  EXPECT_EQ(pan.m_nPos, pos + 11);
  parent.Clear();
  pan.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(pos + 11, 5));  // no change, still reported
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{0x0200, kChanged}));
  pan.SendMessage(WM_LBUTTONUP, 0, 0);
  // Shift-click restores the default of the second class.
  pan.SetDefault(0.3f);
  pan.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 5));
  pan.SendMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_FLOAT_EQ(pan.GetValue(), 0.3f);
  pan.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 3));
  POINT p{};
  EXPECT_TRUE(pan.GetRightClickPoint(&p));
  EXPECT_EQ(p.x, 7);
}

TEST_F(PanTest, FineDragStepsAndHoldsThePointerAtThePress) {
  CMFC_PanFader2 pan;
  MakePan(pan);
  const int x = pan.m_nPos;
  ut::PressMouse(pan.m_hWnd, x, 5, 0);
  Pump();
  ut::PressMouse(pan.m_hWnd, x, 5, 1);
  Pump();
  ASSERT_TRUE(CMFC_PanFader::IsFineDragging());
  POINT press{};
  ::GetCursorPos(&press);
  RECT clip{};
  ::GetClipCursor(&clip);
  EXPECT_EQ(clip.top, press.y);
  EXPECT_EQ(clip.bottom, press.y + 1);
  // A move off the band stays on it.
  ut::MoveMouse(pan.m_hWnd, x, 9);
  POINT now{};
  ::GetCursorPos(&now);
  EXPECT_EQ(now.y, press.y);
  Pump();
  struct Case {
    int dx;
    float expected;
  };
  float v = pan.GetValue();
  for (const Case c : {Case{5, 0.01f}, Case{6, 0.1f}, Case{-5, -0.01f}, Case{-6, -0.1f}}) {
    ut::MoveMouse(pan.m_hWnd, x + c.dx, 5);
    Pump();
    v += c.expected;
    EXPECT_NEAR(pan.GetValue(), v, 1e-5) << c.dx;
    ::GetCursorPos(&now);
    EXPECT_EQ(now.x, press.x);  // back at the press point
    EXPECT_EQ(now.y, press.y);
  }
  // The fine drag reaches the maximum, past the upper limit 0.8, and stops there.
  for (int i = 0; i < 12; ++i) {
    ut::MoveMouse(pan.m_hWnd, x + 20, 5);
    Pump();
  }
  EXPECT_FLOAT_EQ(pan.GetValue(), 1.0f);
  ut::ReleaseMouse(pan.m_hWnd, x, 5, 1);
  ut::ReleaseMouse(pan.m_hWnd, x, 5, 0);
  Pump();
  EXPECT_FALSE(CMFC_PanFader::IsFineDragging());
  ::GetClipCursor(&clip);
  EXPECT_EQ(clip.left, 0);
  EXPECT_GT(clip.bottom - clip.top, 1);  // the pointer is free again
}

TEST_F(PanTest, LostCaptureFreesThePointer) {
  CMFC_PanFader2 pan;
  MakePan(pan);
  ut::PressMouse(pan.m_hWnd, pan.m_nPos, 5, 0);
  Pump();
  ut::PressMouse(pan.m_hWnd, pan.m_nPos, 5, 1);
  Pump();
  ASSERT_TRUE(CMFC_PanFader::IsFineDragging());
  CWnd other;
  ASSERT_TRUE(other.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{200, 200, 220, 220}, &parent, 9));
  other.SetCapture();
  EXPECT_FALSE(CMFC_PanFader::IsFineDragging());
  RECT clip{};
  ::GetClipCursor(&clip);
  EXPECT_GT(clip.bottom - clip.top, 1);
  ::ReleaseCapture();
  ut::ReleaseMouse(pan.m_hWnd, 0, 0, 1);
  ut::ReleaseMouse(pan.m_hWnd, 0, 0, 0);
  Pump();
  other.DestroyWindow();
}

class KnobTest : public ControlsTest {
 protected:
  void MakeKnob(CMFC_Knob2& knob) {
    ASSERT_TRUE(knob.Create(RECT{100, 100, 130, 130}, &parent, 3001));
    knob.Setup(0.0f, 127.0f, 0.0f, 0, 0.0f, 127.0f, 10, 0, 0, 0, 1, 0, 0xFFFFFF);
    knob.UpdateWindow();
    Pump();
  }
};

TEST_F(KnobTest, AnglesMapToTheSweepAndTheGapGivesTheLimits) {
  CMFC_Knob2 knob;
  MakeKnob(knob);
  char name[32] = {0};
  GetClassNameA(knob.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:MFC_Knob2");
  EXPECT_EQ(knob.m_ptCentre.x, 15);
  EXPECT_EQ(knob.m_nRadius, 15);
  knob.TrackAngle(POINT{15, 0}, FALSE);  // straight above the centre
  EXPECT_FLOAT_EQ(knob.GetValue(), 63.5f);
  knob.m_bLockedMin = knob.m_bLockedMax = FALSE;
  knob.TrackAngle(POINT{14, 29}, FALSE);  // just left of straight down: in the gap
  EXPECT_EQ(knob.GetValue(), 0.0f);
  knob.m_bLockedMin = knob.m_bLockedMax = FALSE;
  knob.TrackAngle(POINT{16, 29}, FALSE);
  EXPECT_EQ(knob.GetValue(), 127.0f);
}

TEST_F(KnobTest, DragAcrossTheGapFromTheUpperLimitKeepsIt) {
  CMFC_Knob2 knob;
  MakeKnob(knob);
  knob.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(28, 16));  // right: 3/4 of the sweep
  ASSERT_FALSE(knob.IsVerticalDrag());
  knob.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 29));  // lower right, in the gap
  EXPECT_EQ(knob.GetValue(), 127.0f);
  knob.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 28));  // across to the lower left
  EXPECT_EQ(knob.GetValue(), 127.0f);
  knob.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0, 16));  // left: still locked
  EXPECT_EQ(knob.GetValue(), 127.0f);
  knob.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(28, 5));  // back through the upper half
  knob.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0, 16));
  EXPECT_LT(knob.GetValue(), 64.0f);
  knob.SendMessage(WM_LBUTTONUP, 0, 0);
}

TEST_F(KnobTest, VerticalDragSweepsIn200PixelsWithNoDeadTravel) {
  CMFC_Knob2 knob;
  MakeKnob(knob);
  ut::PressMouse(knob.m_hWnd, 15, 15);
  Pump();
  ASSERT_TRUE(knob.IsVerticalDrag());
  POINT press{};
  ::GetCursorPos(&press);
  for (int i = 0; i < 10; ++i) {
    ut::MoveMouse(knob.m_hWnd, 15, -5);  // 20 px up each time
    Pump();
    POINT now{};
    ::GetCursorPos(&now);
    ASSERT_EQ(now.y, press.y);
    ASSERT_EQ(now.x, press.x);
  }
  EXPECT_FLOAT_EQ(knob.GetValue(), 127.0f);
  for (int i = 0; i < 5; ++i) {  // past the top: no dead travel builds up
    ut::MoveMouse(knob.m_hWnd, 15, -5);
    Pump();
  }
  ut::MoveMouse(knob.m_hWnd, 15, 35);  // 20 px down
  Pump();
  EXPECT_NEAR(knob.GetValue(), 127.0f - 12.7f, 0.01f);
  // A sideways move stays on the one-pixel column.
  ut::MoveMouse(knob.m_hWnd, 25, 15);
  POINT now{};
  ::GetCursorPos(&now);
  EXPECT_EQ(now.x, press.x);
  ut::ReleaseMouse(knob.m_hWnd, 15, 15);
  Pump();
  RECT clip{};
  ::GetClipCursor(&clip);
  EXPECT_GT(clip.right - clip.left, 1);
}

TEST_F(ControlsTest, HorzFaderBackgroundFollowsTheCaption) {
  struct Case {
    const char* caption;
    int kind;
  };
  const Case cases[] = {{"Chorus", 2}, {"Reverb", 1}, {"", 0}, {"Send 1", 0}, {"Reverb Chorus", 2}};
  for (const Case& c : cases) {
    CMFC_HorzFader fader;
    fader.SetRange(0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0, RGB(0, 0, 255), c.caption);
    EXPECT_EQ(fader.BackgroundKind(), c.kind) << c.caption;
  }
}

TEST_F(ControlsTest, LedRepaintsOnlyOnAChange) {
  CMFC_LEDIndicator led;
  ASSERT_TRUE(led.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 12, 16}, &parent, 4001));
  led.Setup(FALSE, 255, 60, FALSE, RGB(200, 200, 200));
  led.UpdateWindow();
  led.SetLit(FALSE);
  EXPECT_FALSE(::GetUpdateRect(led.m_hWnd, nullptr, FALSE));
  led.SetLit(TRUE);
  EXPECT_TRUE(::GetUpdateRect(led.m_hWnd, nullptr, FALSE));
  led.UpdateWindow();
  EXPECT_EQ(kv::ui::GetWindowPixel(led.m_hWnd, 5, 8), RGB(255, 0, 0));
  EXPECT_EQ(kv::ui::GetWindowPixel(led.m_hWnd, 11, 1), RGB(200, 200, 200));
}

TEST_F(ControlsTest, FakeEditInvertsWhenFocusedAndTellsItsOwner) {
  CFakeEdit field;
  ASSERT_TRUE(field.Create(WS_EX_CLIENTEDGE, "1:1:000", WS_CHILD | WS_VISIBLE | SS_RIGHT, RECT{0, 0, 80, 18}, &parent, 1502));
  char name[32] = {0};
  GetClassNameA(field.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:FakeEdit");
  EXPECT_TRUE(field.HasClientEdge());
  EXPECT_EQ(field.GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  field.UpdateWindow();
  EXPECT_EQ(kv::ui::GetWindowPixel(field.m_hWnd, 4, 9), ::GetSysColor(COLOR_WINDOW));
  ut::Click(field.m_hWnd, 3, 3);
  Pump();
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{1502, BN_CLICKED}}));
  EXPECT_EQ(::GetFocus(), field.m_hWnd);
  field.UpdateWindow();
  EXPECT_EQ(kv::ui::GetWindowPixel(field.m_hWnd, 4, 9), ::GetSysColor(COLOR_WINDOWTEXT));
  parent.Clear();
  ut::TypeKey('A', "a");
  Pump();
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{0x0100, 0x0102}));
  EXPECT_EQ(field.GetLastKey(), static_cast<UINT>('a'));
  // Both edges: the window keeps the client edge.
  CFakeEdit both;
  ASSERT_TRUE(both.Create(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE, "", WS_CHILD, RECT{0, 20, 80, 38}, &parent, 1503));
  EXPECT_FALSE(both.HasClientEdge());
  EXPECT_NE(both.GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  EXPECT_EQ(both.GetExStyle() & WS_EX_STATICEDGE, 0u);
}

}  // namespace

namespace {

class RightClickEdit : public CFakeEdit {
 public:
  UINT flags = 0;
  POINT at{-1, -1};
  void OnRightClick(UINT f, POINT p) override {
    flags = f;
    at = p;
  }
};

using kvctltest::ControlsTest;

TEST_F(ControlsTest, SmallerEdgesOfKnobPanAndFakeEdit) {
  // The knob's double-click restores its default and tells the parent at once.
  CMFC_Knob2 knob;
  ASSERT_TRUE(knob.Create(RECT{100, 100, 130, 130}, &parent, 3001));
  knob.Setup(0.0f, 127.0f, 90.0f, 0, 0.0f, 127.0f, 10, 0, 0, 0, 1, 0, 0xFFFFFF);
  knob.SetDefault(200.0f);
  EXPECT_EQ(knob.GetDefault(), 127.0f);
  knob.SetDefault(64.0f);
  knob.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2, 2));
  EXPECT_EQ(knob.GetValue(), 64.0f);
  EXPECT_EQ(parent.Codes().back(), 0x0203u);
  // SetMin and SetMax carry the value and the other end along.
  knob.SetMax(50.0f);
  EXPECT_EQ(knob.GetValue(), 50.0f);
  knob.SetMin(60.0f);
  EXPECT_EQ(knob.GetMax(), 60.0f);
  // Shift-click on the base pan fader centres between minimum and maximum.
  CMFC_PanFader pan;
  ASSERT_TRUE(pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{20, 40, 76, 52}, &parent, 2001));
  pan.SetRange(0.0f, 1.0f, 0.9f, 0.0f, 1.0f, 0, 0xFF000000, "");
  pan.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(2, 2));
  pan.SendMessage(WM_LBUTTONUP, 0, 0);
  EXPECT_FLOAT_EQ(pan.GetValue(), 0.5f);
  // A framed pan fader ignores the mouse.
  pan.m_bFramed = TRUE;
  pan.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 2));
  EXPECT_FLOAT_EQ(pan.GetValue(), 0.5f);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // The fake edit's right press goes to OnRightClick.
  RightClickEdit field;
  ASSERT_TRUE(field.Create(0, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 80, 18}, &parent, 1502));
  field.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 5));
  EXPECT_EQ(field.flags, static_cast<UINT>(MK_RBUTTON));
  EXPECT_EQ(field.at.x, 7);
  EXPECT_EQ(field.SendMessage(WM_GETDLGCODE), DLGC_STATIC);
}

}  // namespace
