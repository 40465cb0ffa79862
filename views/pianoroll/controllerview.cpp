#include "views/pianoroll/controllerview.h"

#include <algorithm>
#include <climits>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/transport/timeruler.h"
#include "base/kvcomptr.h"
#include "base/ui/drawhelpers.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/namelist.h"
#include "edit/combos/controllercombos.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorollview.h"

using kv::ctrlcombo::kControl;
using kv::ctrlcombo::kNrpn;
using kv::ctrlcombo::kRpn;
using kv::ctrlcombo::kVelocity;
using kv::ctrlcombo::kWheel;

namespace {
std::string g_positionText;
int g_shownTick = INT_MIN;
int g_shownValue = INT_MIN;
}  // namespace

int CControllerView::MaximumOf(int kind) { return kind == kWheel || kind == kRpn || kind == kNrpn ? 16383 : 127; }
int CControllerView::ScaleOf(int kind) { return MaximumOf(kind) == 16383 ? 128 : 1; }

IMPLEMENT_DYNCREATE(CControllerView, CView)
BEGIN_MESSAGE_MAP(CControllerView, CView)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CControllerView::CControllerView() = default;
CControllerView::~CControllerView() = default;

void CControllerView::Attach(CPianoRollViewFrame* frame, CTimeRulerView* ruler, CControllerLabelView* label) {
  m_pFrame = frame;
  m_pRuler = ruler;
  m_pLabel = label;
  if (m_pLabel != nullptr) m_pLabel->Attach(this);
}

void CControllerView::SetCombos(CControllerTypeComboBox* kind, CControllerComboBox* number,
                                CControllerChannelComboBox* channel) {
  m_pKindCombo = kind;
  m_pNumberCombo = number;
  m_pChannelCombo = channel;
  if (m_pKindCombo != nullptr) m_pKindCombo->m_bWithVelocity = TRUE;
  if (m_pChannelCombo != nullptr) m_pChannelCombo->m_bWithAllChannels = TRUE;
}

CSeq* CControllerView::GetSeq() const {
  if (m_pFrame != nullptr && m_pFrame->GetSeq() != nullptr) return m_pFrame->GetSeq();
  if (m_pFrame != nullptr && m_pFrame->GetNoteGrid() != nullptr) return m_pFrame->GetNoteGrid()->GetSeq();
  if (auto* doc = dynamic_cast<CBaseDocument*>(const_cast<CControllerView*>(this)->GetDocument())) return doc->GetSeq();
  return nullptr;
}

CKorvantaDoc* CControllerView::GetKorvantaDoc() const {
  return PaneDocument(const_cast<CControllerView*>(this), m_pFrame, GetSeq());
}

CDocSelection* CControllerView::GetDocSelection() const {
  return PaneDocSelection(const_cast<CControllerView*>(this), m_pFrame, GetSeq());
}

CTrkEvtSelection* CControllerView::GetSelection() const {
  return PaneSelection(const_cast<CControllerView*>(this), m_pFrame, GetSeq());
}

CTrack* CControllerView::GetCurrentTrack() const {
  CSeq* seq = GetSeq();
  return seq != nullptr && m_pFrame != nullptr ? seq->GetTrack(m_pFrame->GetCurrentTrack()) : nullptr;
}

// ---- kind, number, channel --------------------------------------------------------------------

void CControllerView::SetKind(int kind) {
  m_nKind = kind;
  m_nNumber = 0;
  m_nScale = ScaleOf(kind);
  m_nTop = MaximumOf(kind);
  if (m_pLabel != nullptr) {
    m_pLabel->SetTopValue(m_nTop);
    if (m_pLabel->m_hWnd != nullptr) {
      m_pLabel->UpdateVScrollBar();
      m_pLabel->Invalidate();
    }
  }
  UpdateVScrollBar();
}

void CControllerView::SaveViewData(PianoRollControllerFields& fields) const {
  fields.scale = m_nScale;
  fields.kind = m_nKind;
  fields.number = m_nNumber;
  fields.channel = m_nChannel;
}

void CControllerView::RestoreViewData(const PianoRollControllerFields& fields) {
  m_nScale = fields.scale;
  SetKind(fields.kind);
  m_nNumber = fields.number;
  FillKindCombo();
  FillNumberCombo();
  FillChannelCombo();
  InvalidatePane();
}

void CControllerView::OnCurrentTrackChanged() {
  if (m_nKind >= kControl && m_nKind <= kNrpn) FillNumberCombo();
}

void CControllerView::SetTool(int code) {
  if (m_pTool != nullptr && m_hWnd != nullptr && ::GetCapture() == m_hWnd) m_pTool->OnCancelMode(this);
  m_pTool.reset();
  m_pTool = CValueTool::Create(code);
}

// ---- geometry ---------------------------------------------------------------------------------

int CControllerView::GetLeftTick() const {
  return m_pRuler != nullptr && m_pRuler->GetSafeHwnd() != nullptr ? m_pRuler->GetLeft() : m_nLeftTick;
}

int CControllerView::PixelsToTicks(int pixels) const { return m_pRuler != nullptr ? m_pRuler->PixelsToTicks(pixels) : 0; }

int CControllerView::XOfTick(int tick) const {
  return m_pRuler != nullptr ? m_pRuler->TicksToPixels(tick) - m_pRuler->TicksToPixels(GetLeftTick()) : 0;
}

int CControllerView::ValueAtY(int y) const { return std::clamp(m_nTop - m_nScale * y, 0, GetMaximum()); }

// ---- events -----------------------------------------------------------------------------------

bool CControllerView::IsPaneEvent(const CEvent& event) const {
  const int kind = event.GetKind();
  if (m_nKind == kVelocity) return kind == CEvent::kNote;
  if (!CEvent::IsChannelKind(event.GetKindByte())) return false;
  if (m_nChannel != -1 && event.GetChannel() != m_nChannel) return false;
  switch (kind) {
    case CEvent::kController: return m_nKind == kControl && event.GetCtrlNum() == m_nNumber;
    case CEvent::kRpn: return m_nKind == kRpn && event.GetCtrlNum() == m_nNumber;
    case CEvent::kNrpn: return m_nKind == kNrpn && event.GetCtrlNum() == m_nNumber;
    case CEvent::kWheel: return m_nKind == kWheel;
    case CEvent::kChannelAftertouch: return m_nKind == 2;
    default: return false;
  }
}

bool CControllerView::GetEventValue(const CEvent& event, int* value) const {
  if (!IsPaneEvent(event)) return false;
  switch (m_nKind) {
    case kVelocity: *value = event.GetNoteVel(); break;
    case kWheel: *value = event.GetWheel(); break;
    case 2: *value = event.GetVelocity(); break;
    default: *value = event.GetCtrlVal(); break;
  }
  return true;
}

int CControllerView::GetEffectiveChannel() const {
  if (m_nChannel != -1) return m_nChannel;
  CTrack* track = GetCurrentTrack();
  const int channel = track != nullptr ? track->GetStrip().GetChannel() : -1;
  return channel >= 0 ? channel : 0;
}

CRect CControllerView::GetEventRect(CStream* stream, int index) const {
  if (stream == nullptr || index < 0 || index >= stream->GetEventCount()) return CRect();
  TIME tick = 0;
  CEvent* event = stream->GetEventAtTicks(index, &tick);
  int v = 0;
  if (event == nullptr || !GetEventValue(*event, &v)) return CRect();
  const int x = XOfTick(tick);
  if (m_nKind != kWheel) return CRect(x, (m_nTop - v) / m_nScale, x + 2, m_nTop / m_nScale + 1);
  if (v >= 8192) return CRect(x, (m_nTop - v) / 128, x + 2, (m_nTop - 8192) / 128 + 1);
  return CRect(x, (m_nTop - 8192) / 128, x + 2, (m_nTop - v) / 128 + 1);
}

void CControllerView::InvalidateEvent(CStream* stream, int index) {
  if (m_hWnd == nullptr) return;
  CRect r = GetEventRect(stream, index);
  if (r.IsRectEmpty()) return;
  // The bar's ends reach a pixel further, and a circle two.
  r.InflateRect(3, 3);
  InvalidateRect(&r, TRUE);
}

void CControllerView::InvalidateAll() {
  if (m_hWnd != nullptr) Invalidate();
}

void CControllerView::InvalidatePane() {
  InvalidateAll();
  if (m_pLabel != nullptr && m_pLabel->m_hWnd != nullptr) m_pLabel->Invalidate();
}

namespace {
// The events of the listed tracks between the pane's left and right ticks.
template <typename F>
void ForEachVisibleEvent(const CControllerView* view, bool editableOnly, F&& f) {
  if (view->GetFrame() == nullptr) return;
  ForEachListedEvent(*view->GetFrame(), view->GetSeq(), editableOnly, view->GetLeftTick(), view->GetRightTick(), f);
}
}  // namespace

CControllerView::Hit CControllerView::HitTest(int x, int y) const {
  Hit hit;
  hit.tick = TickAtX(x);
  bool found = false;
  ForEachVisibleEvent(this, true, [&](int, CTrack*, CStream* stream, int index, TIME, const CEvent& event) {
    if (found || !IsPaneEvent(event)) return;
    if (!GetEventRect(stream, index).PtInRect(CPoint(x, y))) return;
    hit.stream = stream;
    hit.index = index;
    found = true;
  });
  return hit;
}

void CControllerView::ShowPositionText(int tick, int value) {
  tick = std::max(0, tick);
  if (m_nKind == kWheel) value -= 8191;
  if (tick == g_shownTick && value == g_shownValue) return;
  g_shownTick = tick;
  g_shownValue = value;
  CString time;
  CPropTime(tick).Format(time, GetSeq());
  g_positionText = std::string(time.GetString()) + "\n" + std::to_string(value);
  if (m_pFrame != nullptr && m_pFrame->GetNoteGrid() != nullptr) m_pFrame->GetNoteGrid()->SetCornerText(g_positionText);
}

const std::string& CControllerView::GetPositionText() { return g_positionText; }

// ---- combos -----------------------------------------------------------------------------------

CNameList* CControllerView::GetNameList() const { return kv::ctrlcombo::NameListOf(GetCurrentTrack(), m_nKind); }

void CControllerView::FillKindCombo() {
  if (m_pKindCombo == nullptr || m_pKindCombo->m_hWnd == nullptr) return;
  m_pKindCombo->FillTypes();
  m_pKindCombo->SetSelectedType(m_nKind);
}

void CControllerView::FillNumberCombo() {
  if (m_pNumberCombo == nullptr || m_pNumberCombo->m_hWnd == nullptr) return;
  m_pNumberCombo->SetTrack(GetCurrentTrack());
  m_pNumberCombo->SetType(m_nKind, m_nNumber);
}

void CControllerView::FillChannelCombo() {
  if (m_pChannelCombo == nullptr || m_pChannelCombo->m_hWnd == nullptr) return;
  m_pChannelCombo->Fill(m_nKind != kVelocity ? TRUE : FALSE);
  if (m_nKind != kVelocity) m_pChannelCombo->SetCurSel(m_nChannel + 1);
}

void CControllerView::OnKindSelChange() {
  if (m_pKindCombo == nullptr) return;
  const int kind = m_pKindCombo->GetSelectedType();
  if (kind < 0 || kind == m_nKind) return;
  SetKind(kind);
  FillNumberCombo();
  FillChannelCombo();
  InvalidatePane();
}

void CControllerView::OnNumberSelChange() {
  if (m_pNumberCombo == nullptr) return;
  const int item = m_pNumberCombo->GetCurSel();
  if (item < 0) return;
  CString text;
  m_pNumberCombo->GetLBText(item, text);
  m_pNumberCombo->SetWindowText(text);
  ApplyNumberText(text);
}

void CControllerView::ShowNumber() {
  if (m_pNumberCombo == nullptr || m_pNumberCombo->m_hWnd == nullptr) return;
  m_pNumberCombo->SetWindowText(kv::ctrlcombo::NumberText(GetCurrentTrack(), m_nKind, m_nNumber));
}

void CControllerView::OnNumberEnter() {
  if (m_pNumberCombo != nullptr && m_pNumberCombo->m_hWnd != nullptr) {
    CString text;
    m_pNumberCombo->GetWindowText(text);
    ApplyNumberText(text);
  }
  ShowNumber();
  if (m_hWnd != nullptr) SetFocus();
}

void CControllerView::OnNumberEscape() {
  ShowNumber();
  if (m_hWnd != nullptr) SetFocus();
}

bool CControllerView::ParseNumberText(const char* text, int* number) const {
  const int parsed = kv::ctrlcombo::ParseNumber(GetCurrentTrack(), m_nKind, text);
  if (parsed < 0) return false;
  *number = parsed;
  return true;
}

void CControllerView::ApplyNumberText(const char* text) {
  int number = m_nNumber;
  if (!ParseNumberText(text, &number) || number == m_nNumber) return;
  m_nNumber = number;
  InvalidatePane();
}

void CControllerView::OnChannelSelChange() {
  if (m_pChannelCombo == nullptr) return;
  const int channel = m_pChannelCombo->GetCurSel() - 1;
  if (channel == m_nChannel) return;
  m_nChannel = channel;
  InvalidatePane();
  FillNumberCombo();
}

BOOL CControllerView::OnComboCommand(UINT id, UINT code) {
  switch (id) {
    case kKindCombo:
      if (code == CBN_SELCHANGE) OnKindSelChange();
      if (code == CBN_CLOSEUP && m_hWnd != nullptr) SetFocus();
      return TRUE;
    case kNumberCombo:
      if (code == CBN_SELCHANGE) OnNumberSelChange();
      if (code == CBN_CLOSEUP) OnNumberEnter();
      return TRUE;
    case kChannelCombo:
      if (code == CBN_SELCHANGE) OnChannelSelChange();
      if (code == CBN_CLOSEUP && m_hWnd != nullptr) SetFocus();
      return TRUE;
    case IDOK:
      OnNumberEnter();
      return TRUE;
    case IDCANCEL:
      OnNumberEscape();
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- painting ---------------------------------------------------------------------------------

void CControllerView::OnDraw(CDC* dc) {
  dc->SetBkColor(GetScreenColor(0));
  dc->SetTextColor(GetScreenColor(1));
  CRect clip;
  dc->GetClipBox(&clip);
  const int left = GetLeftTick();
  const int right = GetRightTick();
  const int zeroY = std::min(static_cast<int>(clip.bottom), m_nTop / m_nScale);
  // Scrolled so far that the zero row lies at or above the clip: nothing at all.
  if (zeroY <= clip.top) return;
  const int bottomValue = std::max(0, m_nTop - (m_rcClient.Height() + 1) * m_nScale);
  CPen linePen;
  CPen mainPen;
  linePen.CreatePen(PS_SOLID, 0, GetScreenColor(2));
  mainPen.CreatePen(PS_SOLID, 0, GetScreenColor(3));
  CPen* oldPen = dc->SelectObject(&linePen);
  DrawTimeGrid(dc, GetSeq(), m_pRuler, left, right, [this](int t) { return XOfTick(t); }, clip.top, zeroY, &clip, &mainPen);
  dc->SelectObject(&linePen);
  const int maximum = GetMaximum();
  for (int v = 0; v <= maximum; v += (maximum + 1) / 4) {
    const int y = (m_nTop - v) / m_nScale;
    dc->MoveTo(clip.left, y);
    dc->LineTo(clip.right, y);
  }
  if (m_pFrame != nullptr && m_pFrame->GetVisibleSet().GetCount() > 0) {
    CPen textPen;
    CBrush textBrush;
    textPen.CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_WINDOWTEXT));
    textBrush.CreateSolidBrush(::GetSysColor(COLOR_WINDOWTEXT));
    CPatternBitmap pattern(dc, std::max(1, 2 * g_nAvgCharWidth), std::max(1, static_cast<int>(m_rcClient.Height())),
                           m_pRuler != nullptr ? m_pRuler->TicksToPixels(left) : 0, m_nTop / m_nScale, 0, 255,
                           RGB(0, 0, 0));
    CTrkEvtSelection* selection = GetSelection();
    int penTrack = -1;
    CPen trackPen;
    const int centre = (m_nTop - 8192) / 128 + 1;
    ForEachVisibleEvent(this, false, [&](int index, CTrack*, CStream* stream, int i, TIME tick, const CEvent& event) {
      int v = 0;
      if (!GetEventValue(event, &v) || v < bottomValue) return;
      if (index != penTrack) {
        dc->SelectObject(&linePen);
        trackPen.DeleteObject();
        trackPen.CreatePen(PS_SOLID, 0, m_pFrame->GetTrackColor(index));
        penTrack = index;
      }
      int y = 0;
      int base = zeroY;
      if (m_nScale == 1) {
        y = std::max(0, m_nTop - v);
      } else {
        y = (m_nTop - 64 - v) / 128 + 1;
        if (m_nKind == kWheel) base = centre;
      }
      const int x = XOfTick(tick);
      if (base == y) {
        dc->SelectObject(&textPen);
        CBrush* oldBrush = dc->SelectObject(&textBrush);
        dc->Ellipse(x - 2, y - 2, x + 3, y + 3);
        dc->SelectObject(oldBrush);
        dc->SetPixel(x, y, RGB(255, 255, 255));
      } else {
        y += y < base ? -1 : 1;
        dc->SelectObject(&trackPen);
        dc->MoveTo(x, base);
        dc->LineTo(x, y);
        dc->MoveTo(x + 1, base);
        dc->LineTo(x + 1, y);
      }
      if (selection != nullptr && selection->IsEventSelected(stream, i)) {
        pattern.Fill(dc, CRect(x, std::min(base, y), x + 1, std::max(base, y)));
      }
    });
    dc->SelectObject(&linePen);
  }
  dc->SelectObject(oldPen);
  if (left <= m_nNowTick && m_nNowTick < right) DrawNowLine(dc, m_nNowTick);
}

void CControllerView::DrawNowLine(CDC* dc, int tick) { InvertVerticalLine(dc, XOfTick(tick), m_rcClient.Height()); }

void CControllerView::OnNowChanged(int tick) {
  const int left = GetLeftTick();
  const int right = GetRightTick();
  auto inside = [&](int t) { return left <= t && t < right; };
  if (m_hWnd != nullptr) {
    CClientDC dc(this);
    if (inside(tick)) {
      if (XOfTick(tick) != XOfTick(m_nNowTick)) {
        if (inside(m_nNowTick)) DrawNowLine(&dc, m_nNowTick);
        DrawNowLine(&dc, tick);
      }
    } else if (inside(m_nNowTick)) {
      DrawNowLine(&dc, m_nNowTick);
    }
  }
  m_nNowTick = tick;
}

BOOL CControllerView::OnEraseBkgnd(CDC* dc) {
  FillClientWithScreenColor(this, dc, 0);
  return TRUE;
}

void CControllerView::OnSize(UINT, int cx, int cy) {
  m_rcClient = CRect(0, 0, cx, cy);
  UpdateVScrollBar();
}

// ---- scrolling, hints, set-up -----------------------------------------------------------------

void CControllerView::UpdateVScrollBar() {
  if (m_hWnd == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = GetMaximum();
  info.nPage = static_cast<UINT>(std::max(0, static_cast<int>(m_rcClient.Height()) * m_nScale));
  info.nPos = GetMaximum() - m_nTop;
  SetScrollInfo(SB_VERT, &info, TRUE);
}

BOOL CControllerView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  const UINT horizontal = scrollCode & 0xFF;
  int top = m_nTop;
  const bool vertical = CControllerLabelView::ScrollValue(scrollCode, pos, TRUE, &top, m_rcClient.Height(), m_nScale,
                                                          GetMaximum()) != FALSE;
  const bool moved = vertical || horizontal != 0xFF;
  if (!moved) return FALSE;
  if (!doScroll) return TRUE;
  if (vertical) {
    const int old = m_nTop;
    m_nTop = top;
    if (m_hWnd != nullptr) {
      ScrollWindow(0, old / m_nScale - top / m_nScale);
      UpdateWindow();
      UpdateVScrollBar();
    }
  }
  // The ruler moves the time; this pane repaints at its new left tick.
  if (horizontal != 0xFF && m_hWnd != nullptr) Invalidate();
  return TRUE;
}

void CControllerView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  const int param = HintLong(hintObject);
  switch (hint) {
    case 2: case 6: case 10: case 11: case 20: case 21: case 22: case 27: case 28: case 29:
      return;
    case 7:
      if (m_pFrame != nullptr && (param == -1 || param == m_pFrame->GetCurrentTrack())) FillNumberCombo();
      return;
    case 13:
      OnNowChanged(param);
      return;
    default:
      InvalidateAll();
  }
}

void CControllerView::OnInitialUpdate() {
  if (m_pFrame == nullptr) m_pFrame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
  if (m_pFrame != nullptr && m_pRuler == nullptr) m_pRuler = m_pFrame->GetRuler();
  if (m_pLabel == nullptr) {
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent())) m_pLabel = dynamic_cast<CControllerLabelView*>(splitter->GetPane(2, 0));
    if (m_pLabel != nullptr) m_pLabel->Attach(this);
  }
  CSeq* seq = GetSeq();
  m_nNowTick = seq != nullptr ? seq->GetNow() : 0;
  m_nLeftTick = std::max(0, m_nNowTick - PixelsToTicks(m_rcClient.Width() / 2));
  SetKind(kVelocity);
  SetDrawTool();
  CTrack* track = GetCurrentTrack();
  m_nChannel = track != nullptr && track->GetStrip().GetChannel() >= 0 ? track->GetStrip().GetChannel() : 0;
  FillKindCombo();
  FillNumberCombo();
  FillChannelCombo();
  CView::OnInitialUpdate();
}

// ---- input ------------------------------------------------------------------------------------

void CControllerView::OnLButtonDown(UINT flags, CPoint point) {
  if (m_pTool == nullptr) return;
  if (m_pFrame != nullptr && !m_pFrame->IsCurrentTrackEditable()) {
    ::MessageBeep(static_cast<UINT>(-1));
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(17065, 0);
    return;
  }
  m_pTool->OnLButtonDown(this, flags, point);
}

void CControllerView::OnLButtonDblClk(UINT flags, CPoint point) {
  if (m_pTool == nullptr) return;
  if (m_pFrame != nullptr && !m_pFrame->IsCurrentTrackEditable()) {
    ::MessageBeep(static_cast<UINT>(-1));
    return;
  }
  m_pTool->OnLButtonDblClk(this, flags, point);
}

void CControllerView::OnMouseMove(UINT flags, CPoint point) {
  if (m_pTool != nullptr) m_pTool->OnMouseMove(this, flags, point);
}

void CControllerView::OnLButtonUp(UINT flags, CPoint point) {
  if (m_pTool != nullptr) m_pTool->OnLButtonUp(this, flags, point);
  if (CFrameWnd* frame = GetParentFrame()) frame->SetFocus();
}

void CControllerView::OnCancelMode() {
  if (m_pTool != nullptr) m_pTool->OnCancelMode(this);
  if (CFrameWnd* frame = GetParentFrame()) frame->SetFocus();
}

void CControllerView::OnTimer(UINT_PTR id) {
  if (m_pTool != nullptr) m_pTool->OnTimer(this, id);
}

void CControllerView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_ESCAPE && m_hWnd != nullptr && ::GetCapture() == m_hWnd) return OnCancelMode();
  CView::OnKeyDown(key, repeat, flags);
}

// ---- CControllerLabelView ---------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CControllerLabelView, CView)
BEGIN_MESSAGE_MAP(CControllerLabelView, CView)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CControllerLabelView::CControllerLabelView() = default;
CControllerLabelView::~CControllerLabelView() = default;

BOOL CControllerLabelView::ScrollValue(UINT scrollCode, UINT position, BOOL doScroll, int* top, int clientHeight, int scale,
                                       int maximum) {
  const UINT code = (scrollCode >> 8) & 0xFF;
  const int page = clientHeight * scale;
  const int lowest = page + 1;
  int next = *top;
  switch (code) {
    case SB_LINEUP:
      if (*top >= maximum) return FALSE;
      next = *top + 1;
      break;
    case SB_LINEDOWN:
      if (*top <= lowest) return FALSE;
      next = *top - 1;
      break;
    case SB_PAGEUP:
      if (*top >= maximum) return FALSE;
      next = std::min(*top + page, maximum);
      break;
    case SB_PAGEDOWN:
      if (*top <= lowest) return FALSE;
      next = std::max(*top - page, lowest);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      next = maximum - static_cast<int>(position);
      if (next == *top) return FALSE;
      break;
    case SB_TOP:
      if (*top >= maximum) return FALSE;
      next = maximum;
      break;
    case SB_BOTTOM:
      if (*top <= lowest) return FALSE;
      next = lowest;
      break;
    default:
      return FALSE;
  }
  if (doScroll) *top = next;
  return TRUE;
}

std::vector<CControllerLabelView::Label> CControllerLabelView::Labels() const {
  const int kind = m_pView != nullptr ? m_pView->GetKind() : kVelocity;
  const int maximum = CControllerView::MaximumOf(kind);
  const int scale = CControllerView::ScaleOf(kind);
  const bool wheel = kind == kWheel;
  std::vector<Label> labels;
  labels.push_back({std::to_string(wheel ? 8191 : maximum) + " ", (m_nTop - maximum) / scale, 0});
  std::vector<Label> middle;
  for (int v = (maximum + 1) / 4; v < maximum; v += (maximum + 1) / 4) {
    middle.push_back({std::to_string(wheel ? v - 8192 : v) + " ", (m_nTop - v) / scale, 1});
  }
  labels.insert(labels.end(), middle.rbegin(), middle.rend());
  labels.push_back({std::to_string(wheel ? -8192 : 0) + " ", m_nTop / scale, 2});
  return labels;
}

void CControllerLabelView::OnDraw(CDC* dc) {
  dc->SetBkColor(::GetSysColor(COLOR_BTNFACE));
  dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  CFont* oldFont = g_fontNormal.m_hObject != nullptr ? dc->SelectObject(&g_fontNormal) : nullptr;
  for (const Label& label : Labels()) {
    const CSize size = dc->GetTextExtent(label.text.c_str(), static_cast<int>(label.text.size()));
    const int y = label.align == 0 ? label.row : label.align == 1 ? label.row - size.cy / 2 : label.row - size.cy;
    dc->TextOut(m_rcClient.Width() - size.cx, y, label.text.c_str(), static_cast<int>(label.text.size()));
  }
  if (oldFont != nullptr) dc->SelectObject(oldFont);
}

BOOL CControllerLabelView::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  CBrush brush;
  brush.CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  dc->FillRect(&r, &brush);
  return TRUE;
}

void CControllerLabelView::OnSize(UINT, int cx, int cy) {
  m_rcClient = CRect(0, 0, cx, cy);
  UpdateVScrollBar();
}

void CControllerLabelView::UpdateVScrollBar() {
  if (m_hWnd == nullptr) return;
  const int kind = m_pView != nullptr ? m_pView->GetKind() : kVelocity;
  const int maximum = CControllerView::MaximumOf(kind);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = maximum;
  info.nPage = static_cast<UINT>(std::max(0, static_cast<int>(m_rcClient.Height()) * CControllerView::ScaleOf(kind)));
  info.nPos = maximum - m_nTop;
  SetScrollInfo(SB_VERT, &info, TRUE);
}

BOOL CControllerLabelView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  const int kind = m_pView != nullptr ? m_pView->GetKind() : kVelocity;
  int top = m_nTop;
  if (!ScrollValue(scrollCode, pos, doScroll, &top, m_rcClient.Height(), CControllerView::ScaleOf(kind),
                   CControllerView::MaximumOf(kind))) {
    return FALSE;
  }
  if (!doScroll) return TRUE;
  m_nTop = top;
  if (m_hWnd != nullptr) {
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    UpdateVScrollBar();
  }
  return TRUE;
}

void CControllerLabelView::OnInitialUpdate() {
  if (m_pView == nullptr) {
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent())) m_pView = dynamic_cast<CControllerView*>(splitter->GetPane(2, 1));
  }
  if (m_pView != nullptr) m_nTop = m_pView->GetMaximum();
  CView::OnInitialUpdate();
}
