// The check-bit button on the injected clock (auto-repeat, blinking, releases inside and
// outside) and the shared console bitmaps (acquisition counts, tinted thumbs); the gain text.
#include "controls_fixture.h"

#include "app/controls/chkbit.h"
#include "app/controls/consolebitmaps.h"
#include "app/controls/gaindb.h"
#include "platform/ui/docview.h"

namespace {

using kvctltest::ControlsTest;
namespace ut = kv::ui::testing;

TEST_F(ControlsTest, ChkBitToggleAndPushButtonsAndReleasesOutside) {
  CChkBit check;
  CChkBit push;
  ASSERT_TRUE(check.Create("", WS_CHILD | WS_VISIBLE | WS_BORDER | 3, RECT{0, 0, 20, 16}, &parent, 11, 0));
  ASSERT_TRUE(push.Create("", WS_CHILD | WS_VISIBLE, RECT{30, 0, 50, 16}, &parent, 12, 0));
  char name[32] = {0};
  GetClassNameA(check.m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, "CC:ChkBit");
  EXPECT_EQ(check.GetStyle() & 3u, 3u);  // the button bits stay in the window style
  EXPECT_EQ(check.SendMessage(WM_GETDLGCODE), 0x2040);
  ut::Click(check.m_hWnd, 4, 4);
  ut::Click(push.m_hWnd, 4, 4);
  Pump();
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{11, BN_CLICKED}, {12, BN_CLICKED}}));
  EXPECT_TRUE(check.GetCheck());
  EXPECT_FALSE(push.GetCheck());
  // Released outside: the check stays as before the press and nothing is sent.
  parent.Clear();
  ut::PressMouse(check.m_hWnd, 4, 4);
  Pump();
  ut::MoveMouse(check.m_hWnd, 60, 4);
  Pump();
  EXPECT_TRUE(check.IsShownDown());  // outside: shown as at the press
  ut::ReleaseMouse(check.m_hWnd, 60, 4);
  Pump();
  EXPECT_TRUE(check.GetCheck());
  EXPECT_TRUE(parent.commands.empty());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Button states: 0 and 1 set the check, 2 and 3 change nothing.
  check.SendMessage(BM_SETSTATE, 2, 0);
  EXPECT_EQ(check.SendMessage(BM_GETSTATE), 1);
  check.SendMessage(BM_SETSTATE, 0, 0);
  EXPECT_EQ(check.SendMessage(BM_GETCHECK), 0);
  // A right click reaches the parent as code 8.
  ut::Click(push.m_hWnd, 4, 4, 1);
  Pump();
  EXPECT_EQ(parent.commands, (std::vector<std::pair<UINT, UINT>>{{12, CChkBit::kRightClick}}));
}

TEST_F(ControlsTest, ChkBitAutoRepeatFollowsTheClockAndStopsAtTheRelease) {
  CChkBit button;
  button.m_bAutoRepeat = TRUE;
  ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 16}, &parent, 21, 0));
  const DWORD start = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - start == 620) ut::ReleaseMouse(button.m_hWnd, 4, 4);
  });
  ut::PressMouse(button.m_hWnd, 4, 4);
  Pump();
  kv::ctl::SetModalLoopHookForTesting(nullptr);
  clock.Advance(1000);
  Pump();
  std::vector<DWORD> at;
  for (DWORD t : parent.times) at.push_back(t - start);
  EXPECT_EQ(at, (std::vector<DWORD>{0, 500, 550, 600}));
  EXPECT_FALSE(button.IsShownDown());
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // Leaving the button ends the repeat too.
  parent.Clear();
  const DWORD again = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - again == 520) ut::MoveMouse(button.m_hWnd, 40, 4);
    if (now - again == 700) ut::ReleaseMouse(button.m_hWnd, 40, 4);
  });
  ut::PressMouse(button.m_hWnd, 4, 4);
  Pump();
  EXPECT_EQ(parent.commands.size(), 2u);
  // The loop ends when another window takes the capture, and when the button goes.
  parent.Clear();
  CWnd other;
  ASSERT_TRUE(other.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{200, 200, 220, 220}, &parent, 9));
  const DWORD third = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - third == 100) other.SetCapture();
  });
  ut::PressMouse(button.m_hWnd, 4, 4);
  Pump();
  EXPECT_EQ(parent.commands.size(), 1u);
  ::ReleaseCapture();
  ut::ReleaseMouse(button.m_hWnd, 4, 4);
  Pump();
  const DWORD fourth = ::GetTickCount();
  StepLoops(10, [&](DWORD now) {
    if (now - fourth == 100) button.DestroyWindow();
  });
  ut::PressMouse(button.m_hWnd, 4, 4);
  Pump();
  EXPECT_EQ(button.m_hWnd, nullptr);
  ut::ReleaseMouse(parent.m_hWnd, 4, 4);
  Pump();
}

TEST_F(ControlsTest, ChkBitBlinksThreeTicksOnAndOneOff) {
  CChkBit record;
  record.SetBlink(TRUE);
  ASSERT_TRUE(record.Create("", WS_CHILD | WS_VISIBLE | 3, RECT{0, 0, 20, 16}, &parent, 11, 0));
  record.SetCheck(TRUE);
  std::vector<int> shown;
  for (int i = 0; i < 8; ++i) {
    clock.Advance(250);
    Pump();
    shown.push_back(record.IsFaceShown() ? 1 : 0);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 0, 1, 1, 1, 0, 1}));
  // The same state again changes neither the phase nor the timer.
  const int phase = record.GetBlinkPhase();
  record.SetCheck(TRUE);
  EXPECT_EQ(record.GetBlinkPhase(), phase);
  record.SetCheck(FALSE);
  clock.Advance(1000);
  Pump();
  EXPECT_TRUE(record.IsFaceShown());
  EXPECT_EQ(record.GetBlinkPhase(), 1);
}

TEST_F(ControlsTest, ChkBitDoubleClickChecksOrActsAsASecondPress) {
  CChkBit checks(0, TRUE);
  CChkBit plain;
  ASSERT_TRUE(checks.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 16}, &parent, 31, 0));
  ASSERT_TRUE(plain.Create("", WS_CHILD | WS_VISIBLE | 3, RECT{30, 0, 50, 16}, &parent, 32, 0));
  checks.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
  checks.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  Pump();
  EXPECT_TRUE(checks.GetCheck());
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{BN_CLICKED, BN_DOUBLECLICKED}));
  parent.Clear();
  ut::Click(plain.m_hWnd, 4, 4);
  plain.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
  plain.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  Pump();
  EXPECT_FALSE(plain.GetCheck());  // toggled twice
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{BN_CLICKED, BN_CLICKED}));
}

TEST_F(ControlsTest, ConsoleBitmapsAreCountedAndThumbsCached) {
  ASSERT_EQ(kv::ctl::ConsoleBitmapRefsForTesting(), 0);
  EXPECT_EQ(GetConsoleBitmaps(), nullptr);
  AcquireConsoleBitmaps();
  AcquireConsoleBitmaps();
  ConsoleBitmaps* set = GetConsoleBitmaps();
  ASSERT_NE(set, nullptr);
  struct Size {
    CBitmap* bitmap;
    int w, h;
  };
  const Size sizes[] = {{&set->horzThumbMask, 10, 11}, {&set->panThumbMask, 18, 9},  {&set->consoleBackground, 893, 715},
                        {&set->horzBackground, 55, 23}, {&set->horzLit, 51, 9},      {&set->pan, 56, 12},
                        {&set->auxPre, 19, 11},         {&set->menuGlint, 14, 7},    {&set->menuButtonBackground, 230, 24}};
  for (const Size& s : sizes) {
    BITMAP info{};
    ASSERT_NE(s.bitmap->GetSafeHandle(), nullptr);
    s.bitmap->GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, s.w);
    EXPECT_EQ(info.bmHeight, s.h);
  }
  EXPECT_NE(set->labelFont.GetSafeHandle(), nullptr);
  HDC screen = ::GetDC(nullptr);
  CDC dc;
  dc.Attach(screen);
  CBitmap* plain = GetTintedThumb(&dc, 0xFF000000, 1);
  CBitmap* red = GetTintedThumb(&dc, RGB(255, 0, 0), 1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(GetTintedThumb(&dc, RGB(255, 0, 0), 1), red);
  EXPECT_EQ(GetTintedThumb(&dc, RGB(255, 0, 0), 2), nullptr);
  EXPECT_NE(GetTintedThumb(&dc, RGB(255, 0, 0), 0), nullptr);
  // Untinted: the picture as loaded. Tinted: reddened, and black outside the thumb.
  HBITMAP base = kv::ctl::LoadConsoleBitmap("IDB_HORZ_FADER_THUMB_BASE");
  CDC a, b;
  a.CreateCompatibleDC(&dc);
  b.CreateCompatibleDC(&dc);
  HGDIOBJ oa = a.SelectObject(plain->GetSafeHandle());
  HGDIOBJ ob = b.SelectObject(base);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << x << "," << y;
  a.SelectObject(red->GetSafeHandle());
  const COLORREF mid = a.GetPixel(2, 3);
  EXPECT_GT(GetRValue(mid), GetGValue(mid));
  EXPECT_EQ(a.GetPixel(0, 10), RGB(0, 0, 0));  // outside the pointer of the thumb
  a.SelectObject(oa);
  b.SelectObject(ob);
  ::DeleteObject(base);
  dc.Detach();
  ::ReleaseDC(nullptr, screen);
  EXPECT_EQ(kv::ctl::CachedThumbsForTesting(), 3);
  ReleaseConsoleBitmaps();
  EXPECT_NE(GetConsoleBitmaps(), nullptr);
  ReleaseConsoleBitmaps();
  EXPECT_EQ(GetConsoleBitmaps(), nullptr);
  EXPECT_EQ(kv::ctl::CachedThumbsForTesting(), 0);
  ReleaseConsoleBitmaps();  // one too many changes nothing
  EXPECT_EQ(kv::ctl::ConsoleBitmapRefsForTesting(), 0);
  AcquireConsoleBitmaps();
  ASSERT_NE(GetConsoleBitmaps(), nullptr);
  EXPECT_NE(GetConsoleBitmaps()->pan.GetSafeHandle(), nullptr);
  ReleaseConsoleBitmaps();
}

TEST_F(ControlsTest, TransparentBitmapsKeepWhatLiesUnderTheirCornerColour) {
  HDC screen = ::GetDC(nullptr);
  CDC dc;
  dc.Attach(screen);
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, 8, 8);
  HGDIOBJ old = picture.SelectObject(canvas.GetSafeHandle());
  picture.FillSolidRect(0, 0, 8, 8, RGB(0, 0, 255));
  CDC src;
  src.CreateCompatibleDC(&dc);
  CBitmap face;
  face.CreateCompatibleBitmap(&dc, 4, 4);
  HGDIOBJ oldSrc = src.SelectObject(face.GetSafeHandle());
  src.FillSolidRect(0, 0, 4, 4, RGB(255, 0, 255));  // the transparent colour
  src.FillSolidRect(1, 1, 2, 2, RGB(255, 255, 0));
  src.SelectObject(oldSrc);
  DrawTransparentBitmap(&picture, face, 2, 2, static_cast<int>(0x80000000), static_cast<int>(0x80000000), 0xFFFFFF);
  EXPECT_EQ(picture.GetPixel(2, 2), RGB(0, 0, 255));
  EXPECT_EQ(picture.GetPixel(3, 3), RGB(255, 255, 0));
  EXPECT_EQ(picture.GetPixel(5, 5), RGB(0, 0, 255));
  picture.SelectObject(old);
  dc.Detach();
  ::ReleaseDC(nullptr, screen);
}

TEST(GainDbTest, GainsInDecibels) {
  struct Case {
    float gain;
    const char* text;
  };
  const Case cases[] = {{1.0f, "0 dB"}, {1.0005f, "0 dB"}, {0.5f, "-6.0 dB"}, {0.1f, "-20.0 dB"}, {0.0f, "-INF"},
                        {-0.5f, "-INF"}, {__builtin_nanf(""), "-INF"}};
  for (const Case& c : cases) {
    CString text;
    FormatGainDb(text, c.gain);
    EXPECT_STREQ(text.GetString(), c.text) << c.gain;
  }
}

}  // namespace

namespace {

constexpr UINT kCmdLoop = 33000;

// A frame whose update handler checks the loop button and disables nothing else.
class LoopFrame : public CFrameWnd {
 public:
  BOOL loopOn = TRUE;

 protected:
  afx_msg void OnUpdateLoop(CCmdUI* ui) {
    ui->SetCheck(loopOn ? 1 : 0);
    ui->SetText("Schleife");
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LoopFrame, CFrameWnd)
  ON_UPDATE_COMMAND_UI(kCmdLoop, OnUpdateLoop)
END_MESSAGE_MAP()

TEST_F(ControlsTest, ChkBitTakesTheFramesCommandUpdates) {
  auto* frame = new LoopFrame;
  ASSERT_TRUE(frame->Create(nullptr, "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 200, 100}));
  CChkBit loop(1);
  CChkBit other(1);
  ASSERT_TRUE(loop.Create("", WS_CHILD | WS_VISIBLE | 3, RECT{0, 0, 60, 16}, frame, kCmdLoop, 0));
  ASSERT_TRUE(other.Create("", WS_CHILD | WS_VISIBLE, RECT{70, 0, 90, 16}, frame, kCmdLoop + 1, 0));
  loop.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  other.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_TRUE(loop.GetCheck());
  CString text;
  loop.GetWindowText(text);
  EXPECT_STREQ(text.GetString(), "Schleife");
  EXPECT_TRUE(other.IsWindowEnabled());  // no handler disables nothing
  frame->loopOn = FALSE;
  loop.m_bCommandUI = FALSE;
  loop.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_TRUE(loop.GetCheck());  // left out of the updates
  loop.m_bCommandUI = TRUE;
  loop.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_FALSE(loop.GetCheck());
  loop.DestroyWindow();
  other.DestroyWindow();
  frame->DestroyWindow();
  Pump();
}

}  // namespace
