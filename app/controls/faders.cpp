#include "app/controls/faders.h"

#include <algorithm>
#include <cmath>

#include "app/controls/consolebitmaps.h"
#include "app/controls/consoleres.h"
#include "app/controls/modalloop.h"
#include "platform/ui/resource.h"

void CMarkingArray::SetMarking(int i, const CString& text, float position, UINT flags) {
  if (i < 0 || i >= GetSize()) return;
  CMarking& m = ElementAt(i);
  m.text = text;
  m.position = position;
  m.flags = flags;
}

namespace kv::ctl {

bool FaderKeyValue(UINT key, float value, float minimum, float maximum, float* out) {
  switch (key) {
    case 187:
    case 107: *out = value + 1.0f; return true;
    case 189:
    case 109: *out = value - 1.0f; return true;
    case 221: *out = value + 0.1f * (maximum - minimum); return true;
    case 219: *out = value - 0.1f * (maximum - minimum); return true;
    default: return false;
  }
}

std::string SymbolText(const CString& text) {
  std::string out;
  for (const char ch : std::string(text.GetString())) {
    if (static_cast<unsigned char>(ch) == 0xA5) {
      out += "\xE2\x88\x9E";
    } else {
      out += ch;
    }
  }
  return out;
}

float ClampBetween(float v, float a, float b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

float TravelValue(int pos, int from, int to, float minimum, float maximum, float lowerLimit, float upperLimit, BOOL noClamp) {
  float v = minimum;
  if (to != from) v = minimum + static_cast<float>(pos - from) / static_cast<float>(to - from) * (maximum - minimum);
  return noClamp ? v : ClampBetween(v, lowerLimit, upperLimit);
}

int TravelPos(float value, int from, int to, float minimum, float maximum, bool round) {
  if (maximum == minimum) return from;
  const float at = (value - minimum) / (maximum - minimum) * static_cast<float>(to - from) + static_cast<float>(from);
  return static_cast<int>(round ? std::floor(at + 0.5f) : at);
}

void SetFaderMax(float v, float& minimum, float& maximum, float& value) {
  maximum = v > minimum ? v : minimum + 1.0f;
  if (value > maximum) value = (maximum + minimum) / 2.0f;
}

void SetFaderMin(float v, float& minimum, float& maximum, float& value) {
  minimum = v;
  if (value < v) value = (v + maximum) / 2.0f;
}

void FaderKeyDown(CWnd* fader, UINT key, UINT repeat, UINT flags, float value, float minimum, float maximum,
                  const std::function<void(float)>& setValue) {
  float v = 0.0f;
  if (FaderKeyValue(key, value, minimum, maximum, &v)) {
    setValue(v);
    NotifyCommand(fader, fader->GetParent(), kNotifyChanged, TRUE);
  } else if (CWnd* owner = OwnerOrParent(fader)) {
    owner->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
  }
  if (key != VK_CONTROL) NotifyCommand(fader, fader->GetParent(), kNotifyKeyDown, TRUE);
}

void FaderKeyUp(CWnd* fader, UINT key, UINT repeat, UINT flags) {
  if (CWnd* owner = OwnerOrParent(fader)) owner->PostMessage(WM_KEYUP, key, MAKELPARAM(repeat, flags));
  NotifyCommand(fader, fader->GetParent(), kNotifyKeyUp, TRUE);
}

void FaderFocus(CWnd* fader, BOOL* hasFocus, BOOL gained) {
  *hasFocus = gained;
  if (gained) NotifyCommand(fader, fader->GetParent(), kNotifyFocus, FALSE);
  fader->Invalidate(TRUE);
}

void DrawOutline(CDC* dc, const RECT& r) {
  dc->MoveTo(r.left, r.top);
  dc->LineTo(r.left, r.bottom - 1);
  dc->LineTo(r.right - 1, r.bottom - 1);
  dc->LineTo(r.right - 1, r.top);
  dc->LineTo(r.left, r.top);
}

void DrawMaskedThumb(CDC* picture, CBitmap* mask, CBitmap* thumb, int x, int y, int width, int height) {
  CDC source;
  source.CreateCompatibleDC(picture);
  picture->SetTextColor(RGB(0, 0, 0));
  picture->SetBkColor(RGB(255, 255, 255));
  HGDIOBJ old = nullptr;
  if (mask != nullptr && mask->GetSafeHandle() != nullptr) {
    old = source.SelectObject(mask->GetSafeHandle());
    picture->BitBlt(x, y, width, height, &source, 0, 0, SRCAND);
  }
  if (thumb != nullptr && thumb->GetSafeHandle() != nullptr) {
    HGDIOBJ prev = source.SelectObject(thumb->GetSafeHandle());
    if (old == nullptr) old = prev;
    picture->BitBlt(x, y, width, height, &source, 0, 0, SRCPAINT);
  }
  if (old != nullptr) source.SelectObject(old);
}

PaintPalette::PaintPalette(HDC dc, HPALETTE palette) : m_dc(dc) {
  if (palette == nullptr) return;
  m_old = ::SelectPalette(dc, palette, TRUE);
  ::RealizePalette(dc);
}

PaintPalette::~PaintPalette() {
  if (m_old != nullptr) ::SelectPalette(m_dc, m_old, TRUE);
}

}  // namespace kv::ctl

using namespace kv::ctl;

// ---- CMFC_Fader ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMFC_Fader, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_RBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_KEYUP()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

void CMFC_Fader::Send(UINT code) { NotifyCommand(this, GetParent(), code, FALSE); }
void CMFC_Fader::Post(UINT code) { NotifyCommand(this, GetParent(), code, TRUE); }

void CMFC_Fader::SetRange(float minimum, float maximum, float value, float lowerLimit, float upperLimit) {
  m_fMin = minimum;
  m_fMax = maximum;
  m_fValue = value;
  m_fLowerLimit = lowerLimit;
  m_fUpperLimit = upperLimit;
}

float CMFC_Fader::ValueFromPos(int pos, BOOL noClamp) const {
  return TravelValue(pos, m_nTravelBottom, m_nTravelTop, m_fMin, m_fMax, m_fLowerLimit, m_fUpperLimit, noClamp);
}

int CMFC_Fader::PosFromValueTrunc(float value) const { return TravelPos(value, m_nTravelBottom, m_nTravelTop, m_fMin, m_fMax, false); }
int CMFC_Fader::PosFromValueRound(float value) const { return TravelPos(value, m_nTravelBottom, m_nTravelTop, m_fMin, m_fMax, true); }

int CMFC_Fader::ClampToTravel(int pos) const {
  return std::clamp(pos, std::min(m_nTravelTop, m_nTravelBottom), std::max(m_nTravelTop, m_nTravelBottom));
}

void CMFC_Fader::SetValue(float value, BOOL notify) {
  if (m_hWnd == nullptr) return;
  value = ClampBetween(value, m_fLowerLimit, m_fUpperLimit);
  if (value == m_fValue) {
    if (notify) Post(kNotifyChanged);
    return;
  }
  m_fValue = value;
  const int old = m_nPos;
  m_nPos = PosFromValueTrunc(value);
  if (m_nPos != old) {
    CRect client;
    GetClientRect(&client);
    CRect a(0, old - 15, client.right, old + 15);
    CRect b(0, m_nPos - 15, client.right, m_nPos + 15);
    InvalidateRect(&a, FALSE);
    InvalidateRect(&b, FALSE);
  }
  Post(kNotifyChanged);
}

void CMFC_Fader::SetMax(float v) { SetFaderMax(v, m_fMin, m_fMax, m_fValue); }
void CMFC_Fader::SetMin(float v) { SetFaderMin(v, m_fMin, m_fMax, m_fValue); }

void CMFC_Fader::SetColor(COLORREF c) {
  m_crLine = c;
  if (m_hWnd != nullptr) Invalidate(TRUE);
}

BOOL CMFC_Fader::GetRightClickPoint(POINT* p) const {
  if (m_ptRightClick.x == -1) return FALSE;
  if (p != nullptr) *p = m_ptRightClick;
  return TRUE;
}

BOOL CMFC_Fader::HitsThumb(CPoint point) const {
  CRect client;
  GetClientRect(&client);
  const int half = client.Width() / 2;
  return point.y >= m_nPos - 17 && point.y <= m_nPos + 17 && point.x > half - 20 && point.x <= half;
}

void CMFC_Fader::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_nMouseFlags = flags;
  m_bDragging = TRUE;
  m_nAnchorY = point.y;
  const float before = m_fValue;
  if (HitsThumb(point)) {
    m_nGrabOffset = m_nPos - point.y;
  } else {
    m_nGrabOffset = 0;
    m_nPos = ClampToTravel(point.y);
  }
  m_fValue = ValueFromPos(m_nPos, (flags & MK_CONTROL) != 0);
  SetFocus();
  SetCapture();
  Send(kNotifyPress);
  if (m_fValue != before) {
    Invalidate(FALSE);
    Send(kNotifyChanged);
  }
}

void CMFC_Fader::OnMouseMove(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_nMouseFlags = flags;
  if ((flags & MK_LBUTTON) == 0 || !m_bDragging || (flags & MK_SHIFT) != 0) return;
  int pos = m_nGrabOffset + point.y;
  const bool fine = (flags & MK_RBUTTON) != 0 && (m_fMax - m_fMin) > static_cast<float>(m_nTravelBottom - m_nTravelTop);
  if (fine && m_fFineDivisor != 0.0f) pos = static_cast<int>(static_cast<float>(point.y - m_nAnchorY) / m_fFineDivisor) + m_nAnchorY + m_nGrabOffset;
  pos = ClampToTravel(pos);
  const float v = ValueFromPos(pos, (flags & MK_CONTROL) != 0);
  m_nPos = pos;
  if (v == m_fValue) return;
  m_fValue = v;
  Invalidate(FALSE);
  Send(kNotifyDrag);
  Send(kNotifyChanged);
}

void CMFC_Fader::OnLButtonUp(UINT flags, CPoint) {
  if (m_bFramed) return;
  m_bDragging = FALSE;
  m_nMouseFlags = flags;
  Invalidate();
  if (CWnd::GetCapture() == this) ReleaseCapture();
  Send(kNotifyRelease);
}

void CMFC_Fader::OnRButtonDown(UINT flags, CPoint point) {
  if (m_bFramed || (flags & MK_LBUTTON) != 0) return;
  m_ptRightClick = point;
  m_nMouseFlags = flags;
  Send(kNotifyRightPress);
}

void CMFC_Fader::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  FaderKeyDown(this, key, repeat, flags, m_fValue, m_fMin, m_fMax, [this](float v) { SetValue(v, FALSE); });
}

void CMFC_Fader::OnKeyUp(UINT key, UINT repeat, UINT flags) { FaderKeyUp(this, key, repeat, flags); }
void CMFC_Fader::OnSetFocus(CWnd*) { FaderFocus(this, &m_bHasFocus, TRUE); }
void CMFC_Fader::OnKillFocus(CWnd*) { FaderFocus(this, &m_bHasFocus, FALSE); }

UINT CMFC_Fader::OnGetDlgCode() { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

// ---- CMFC_Fader2 --------------------------------------------------------------------------------

namespace {

int g_faders = 0;
CBitmap* g_thumb = nullptr;
CFont* g_symbolFont = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CMFC_Fader2, CMFC_Fader)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CMFC_Fader2::CMFC_Fader2() : m_fDefault(m_fMin) {
  if (g_faders++ == 0) {
    g_thumb = new CBitmap;
    // The deep-colour picture above 256 colours, as every other console picture.
    g_thumb->Attach(LoadConsoleBitmap(PickVariant("IDB_VERT_FADER_THUMB_GREY_24BIT", "IDB_VERT_FADER_THUMB_GREY")));
    g_symbolFont = new CFont;
    g_symbolFont->CreateFont(12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kv::ui::LoadResString(kIdsSymbolFace).GetString());
  }
  AcquireConsoleBitmaps();
  if (ConsoleBitmaps* set = GetConsoleBitmaps(); set != nullptr && set->labelFont.GetSafeHandle() != nullptr) {
    m_pScaleFont = &set->labelFont;
    m_pScaleFont->GetLogFont(&m_lfScale);
  }
  m_pSymbolFont = g_symbolFont;
}

CMFC_Fader2::~CMFC_Fader2() {
  if (m_hWnd != nullptr) DestroyWindow();
  ReleaseConsoleBitmaps();
  if (--g_faders == 0) {
    delete g_thumb;
    delete g_symbolFont;
    g_thumb = nullptr;
    g_symbolFont = nullptr;
  }
}

int CMFC_Fader2::InstancesForTesting() { return g_faders; }

void CMFC_Fader2::SetDefault(float v) { m_fDefault = ClampBetween(v, m_fMin, m_fMax); }

BOOL CMFC_Fader2::OnEraseBkgnd(CDC*) { return TRUE; }

void CMFC_Fader2::OnLButtonDown(UINT flags, CPoint point) {
  if (m_bFramed) return;
  m_bThumbHit = HitsThumb(point);
  if ((flags & MK_SHIFT) == 0) {
    CMFC_Fader::OnLButtonDown(flags, point);
    return;
  }
  SetFocus();
  m_nMouseFlags = flags;
  m_bDragging = TRUE;
  m_nAnchorY = point.y;
  SetValue(m_fDefault, FALSE);
  SetCapture();
  Send(kNotifyPress);
}

void CMFC_Fader2::OnLButtonDblClk(UINT, CPoint) {
  if (m_bFramed) return;
  if (m_bThumbHit) SetValue(m_fDefault, FALSE);
  Send(kNotifyDoubleClick);
}

void CMFC_Fader2::DrawScale(CDC* dc, const CRect& client) {
  HGDIOBJ oldFont = m_pScaleFont != nullptr ? dc->SelectObject(m_pScaleFont->GetSafeHandle()) : nullptr;
  const UINT oldAlign = dc->SetTextAlign(TA_RIGHT);
  dc->SetBkMode(TRANSPARENT);
  const int m = ::GetSystemMetrics(SM_CXSCREEN) > 800 ? 2 : 5;
  dc->TextOut(client.right - m, 2, std::string(m_strCaption.GetString()));
  BITMAP info{};
  if (m_pBackground != nullptr) m_pBackground->GetBitmap(&info);
  const int c = info.bmWidth / 2 + 4;
  const int half = m_lfScale.lfHeight != 0 ? std::abs(static_cast<int>(m_lfScale.lfHeight)) / 2 : 6;
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    const CMarking& mk = ElementAt(i);
    const int y = PosFromValueRound(mk.position);
    dc->MoveTo(2, y);
    dc->LineTo(c - 2, y);
    if (mk.flags == 0 || mk.flags == 2) {
      dc->TextOut(client.right - m, y - half + 2, std::string(mk.text.GetString()));
    } else if (mk.flags == 1 && m_pSymbolFont != nullptr) {
      HGDIOBJ prev = dc->SelectObject(m_pSymbolFont->GetSafeHandle());
      dc->TextOut(client.right - m, y - half, SymbolText(mk.text));
      dc->SelectObject(prev);
    }
  }
  dc->SetTextAlign(oldAlign);
  if (oldFont != nullptr) dc->SelectObject(oldFont);
}

void CMFC_Fader2::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  PaintPalette palette(dc, m_hPalette);
  m_nTravelTop = 18;
  m_nTravelBottom = client.Height() - 18;
  m_nPos = PosFromValueRound(m_fValue);
  CDC back;
  back.CreateCompatibleDC(&dc);
  HGDIOBJ oldBack = nullptr;
  if (m_pBackground != nullptr && m_pBackground->GetSafeHandle() != nullptr) {
    oldBack = back.SelectObject(m_pBackground->GetSafeHandle());
    if (!m_bScaleDrawn) {
      m_bScaleDrawn = TRUE;
      DrawScale(&back, client);
    }
  }
  CDC picture;
  picture.CreateCompatibleDC(&dc);
  CBitmap canvas;
  canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height() + 1);
  HGDIOBJ oldCanvas = picture.SelectObject(canvas.GetSafeHandle());
  if (oldBack != nullptr) picture.BitBlt(0, 0, client.Width(), client.Height(), &back, 0, 0, SRCCOPY);
  if (g_thumb != nullptr && g_thumb->GetSafeHandle() != nullptr) {
    CDC thumb;
    thumb.CreateCompatibleDC(&dc);
    HGDIOBJ oldThumb = thumb.SelectObject(g_thumb->GetSafeHandle());
    picture.BitBlt(3, m_nPos - 15, 16, 30, &thumb, 0, 0, SRCCOPY);
    thumb.SelectObject(oldThumb);
  }
  if (HasOwnColour(m_crLine)) {
    CPen pen(PS_SOLID, 3, m_crLine);
    HGDIOBJ oldPen = picture.SelectObject(pen.GetSafeHandle());
    picture.MoveTo(4, m_nPos);
    picture.LineTo(16, m_nPos);
    picture.MoveTo(4, m_nPos + 1);
    picture.LineTo(16, m_nPos + 1);
    picture.SelectObject(oldPen);
  }
  if (m_bFramed) {
    CPen pen(PS_SOLID, 2, m_crLine == 0x969696 ? 0x99CC33 : m_crLine);
    HGDIOBJ oldPen = picture.SelectObject(pen.GetSafeHandle());
    DrawOutline(&picture, client);
    picture.SelectObject(oldPen);
  }
  if (m_bHasFocus) {
    CRect focus = client;
    focus.DeflateRect(2, 2);
    picture.DrawFocusRect(&focus);
  }
  dc.BitBlt(0, 0, client.Width(), client.Height(), &picture, 0, 0, SRCCOPY);
  picture.SelectObject(oldCanvas);
  if (oldBack != nullptr) back.SelectObject(oldBack);
}
