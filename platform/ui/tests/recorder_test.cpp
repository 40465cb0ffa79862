// The recording back end: the exact calls an owner-drawn control makes when it paints.
#include "platform/ui/recorder.h"
#include "platform/ui/wnd.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

// A small owner-drawn fader in the manner of the program's "CC:" controls: a sunken track, a
// raised thumb at the value's position, and the value as text.
class CFader : public CWnd {
 public:
  static LPCSTR Register() {
    WNDCLASSA wc{};
    if (!GetClassInfoA(nullptr, "CC:TestFader", &wc)) {
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = ::DefWindowProcA;
      wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
      wc.lpszClassName = "CC:TestFader";
      RegisterClassA(&wc);
    }
    return "CC:TestFader";
  }
  int value = 0;  // 0..100
  int clicks = 0;

 protected:
  afx_msg void OnPaint() {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
    CRect track(r.left + 2, r.top + 4, r.right - 2, r.top + 8);
    dc.Draw3dRect(&track, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    int x = track.left + (track.Width() - 6) * value / 100;
    CRect thumb(x, r.top + 1, x + 6, r.top + 11);
    CBrush face(RGB(0, 0, 128));
    CBrush* old = dc.SelectObject(&face);
    dc.Rectangle(&thumb);
    dc.SelectObject(old);
    CString text;
    text.Format("%d", value);
    dc.SetBkMode(TRANSPARENT);
    CRect label(r.left, r.top + 12, r.right, r.bottom);
    dc.DrawText(text, text.GetLength(), &label, DT_CENTER | DT_SINGLELINE);
  }
  afx_msg void OnLButtonDown(UINT, CPoint p) {
    ++clicks;
    CRect r;
    GetClientRect(&r);
    value = std::clamp((p.x - 2) * 100 / std::max(1, r.Width() - 10), 0, 100);
    Invalidate(FALSE);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CFader, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

}  // namespace

class RecorderTest : public UiTest {};

TEST_F(RecorderTest, AnOwnerDrawnControlPaintsExactlyTheseCalls) {
  HWND top = MakeTop("top", 0, 0, 200, 100);
  CFader fader;
  ASSERT_TRUE(fader.CreateEx(0, CFader::Register(), nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 40), CWnd::FromHandle(top), 5));
  Pump();
  kv::ui::DrawRecorder rec;
  kv::ui::SetWindowRecorder(fader.m_hWnd, &rec);
  t::Click(top, 10 + 47, 15);  // (47, 5) in the fader: value 50, thumb at 2 + 90 * 50 / 100
  Pump();
  EXPECT_EQ(fader.clicks, 1);
  EXPECT_EQ(fader.value, 50);
  EXPECT_EQ(rec.Lines(), (Strings{
                             "FillSolidRect(0,0,100,30,#C0C0C0)",
                             "Draw3dRect(2,4,98,8,#808080,#FFFFFF)",
                             "SelectObject(brush #000080)",
                             "Rectangle(47,1,53,11)",
                             "SelectObject(brush #FFFFFF)",
                             "SetBkMode(TRANSPARENT)",
                             "DrawText(\"50\",0,12,100,30,33)",
                         }));
  // Only the calls of interest, when the rest does not matter.
  EXPECT_EQ(rec.Lines({"Rectangle"}), (Strings{"Rectangle(47,1,53,11)"}));
  // The recording DC still draws: the thumb is in the window's picture.
  EXPECT_EQ(kv::ui::GetWindowPixel(fader.m_hWnd, 50, 5), RGB(0, 0, 128));
  kv::ui::SetWindowRecorder(fader.m_hWnd, nullptr);
  fader.DestroyWindow();
}

TEST_F(RecorderTest, RecordingDcListsStateChangesAndDraws) {
  kv::ui::CRecordingDC dc(20, 10);
  CPen pen(PS_DOT, 1, RGB(255, 0, 0));
  dc.SelectObject(&pen);
  dc.SetROP2(R2_XORPEN);
  dc.MoveTo(0, 5);
  dc.LineTo(19, 5);
  dc.SetTextColor(RGB(1, 2, 3));
  dc.ExtTextOut(1, 2, ETO_OPAQUE, CRect(0, 0, 4, 4), "x");
  EXPECT_EQ(dc.Lines(), (Strings{"SelectObject(pen dot 1 #FF0000)", "SetROP2(7)", "MoveTo(0,5)", "LineTo(19,5)",
                                 "SetTextColor(#010203)", "ExtTextOut(1,2,2,0,0,4,4,\"x\")"}));
  EXPECT_EQ(dc.GetPixel(0, 5), RGB(255, 0, 0));  // red XOR the new bitmap's black
  dc.MoveTo(0, 5);
  dc.LineTo(19, 5);
  EXPECT_EQ(dc.GetPixel(0, 5), RGB(0, 0, 0));  // and back
}
