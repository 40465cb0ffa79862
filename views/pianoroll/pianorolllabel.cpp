#include "views/pianoroll/pianorolllabel.h"

#include <algorithm>
#include <cstring>

#include "app/document/korvantadoc.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/properties/pitchstr.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/midiports.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorollview.h"

namespace {
constexpr COLORREF kBackground = RGB(0xFF, 0xFF, 0xEF);
}  // namespace

std::function<void(CTrack*, const CEvent&)> CPianoRollLabelView::s_preview = [](CTrack* track, const CEvent& event) {
  if (track != nullptr) PreviewMidiEvent(track, &event, 0, 0);
};

IMPLEMENT_DYNCREATE(CPianoRollLabelView, CView)
BEGIN_MESSAGE_MAP(CPianoRollLabelView, CView)
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
KV_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDown)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_CANCELMODE()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CPianoRollLabelView::CPianoRollLabelView() = default;
CPianoRollLabelView::~CPianoRollLabelView() = default;

int CPianoRollLabelView::RowHeight() const { return m_pFrame != nullptr ? m_pFrame->RowHeight() : 0; }

int CPianoRollLabelView::ClientHeight() const {
  if (m_nClientHeight >= 0 || m_hWnd == nullptr) return std::max(0, m_nClientHeight);
  CRect r;
  GetClientRect(&r);
  return r.Height();
}

int CPianoRollLabelView::PitchAtY(int y) const {
  const int h = RowHeight();
  return std::clamp(h > 0 ? m_nTopPitch - y / h : m_nTopPitch, 0, 127);
}

BOOL CPianoRollLabelView::ScrollPitch(UINT scrollCode, UINT position, BOOL doScroll, int rows, int* topPitch) {
  const int top = *topPitch;
  int next = top;
  switch ((scrollCode >> 8) & 0xFF) {
    case SB_LINEUP:
      if (top < 127) next = top + 1;
      break;
    case SB_LINEDOWN:
      if (rows < top) next = top - 1;
      break;
    case SB_PAGEUP:
      if (top + rows < 128) {
        next = top + rows;
      } else if (top < 127) {
        next = 127;
      }
      break;
    case SB_PAGEDOWN:
      if (rows <= top - rows) {
        next = top - rows;
      } else if (rows < top) {
        next = rows;
      }
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      next = std::min(std::min(rows, 127) - static_cast<int>(position) + 127, 127);
      break;
    case SB_TOP:
      if (top < 127) next = 127;
      break;
    case SB_BOTTOM:
      if (rows < top) next = rows;
      break;
    default:
      break;
  }
  if (next == top) return FALSE;
  if (doScroll) *topPitch = next;
  return TRUE;
}

BOOL CPianoRollLabelView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  const int h = RowHeight();
  const int rows = h > 0 ? ClientHeight() / h : 0;
  int top = m_nTopPitch;
  if (!ScrollPitch(scrollCode, pos, doScroll, rows, &top)) return FALSE;
  if (doScroll && top != m_nTopPitch) {
    const int old = m_nTopPitch;
    m_nTopPitch = top;
    if (m_hWnd != nullptr) {
      ScrollWindow(0, (top - old) * h);
      UpdateWindow();
      UpdateVScrollBar();
    }
  }
  return TRUE;
}

void CPianoRollLabelView::UpdateVScrollBar() {
  if (m_hWnd == nullptr) return;
  const int h = RowHeight();
  const int rows = h > 0 ? std::min(ClientHeight() / h, 127) : 0;
  SetScrollRange(SB_VERT, rows, 127, FALSE);
  SetScrollPos(SB_VERT, rows - m_nTopPitch + 127, TRUE);
  EnableScrollBar(SB_VERT, rows != 127 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

void CPianoRollLabelView::OnInitialUpdate() {
  if (m_pFrame == nullptr) m_pFrame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
  if (m_pGrid == nullptr && m_pFrame != nullptr) m_pGrid = m_pFrame->GetNoteGrid();
  if (m_pGrid != nullptr) m_nTopPitch = m_pGrid->GetTopPitch();
  CView::OnInitialUpdate();
}

void CPianoRollLabelView::InvalidateWithGrid(bool grid) {
  if (m_hWnd != nullptr) Invalidate();
  if (grid && m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr) m_pGrid->Invalidate();
}

void CPianoRollLabelView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  if (m_pGrid == nullptr || m_pFrame == nullptr) return;
  const int param = HintLong(hintObject);
  switch (hint) {
    case 7:
      if ((param == -1 || param == m_pFrame->GetCurrentTrack()) && m_pGrid->UpdateNoteNames(m_pGrid->GetNowTime(), true)) {
        InvalidateWithGrid(true);
      }
      break;
    case 13:
      if (m_pGrid->UpdateNoteNames(param, false)) InvalidateWithGrid(false);
      break;
    case 14:
      if ((param == -1 || m_pFrame->IsTrackShown(param)) && m_pGrid->UpdateNoteNames(m_pGrid->GetNowTime(), true)) {
        InvalidateWithGrid(false);
      }
      break;
    default:
      break;
  }
}

void CPianoRollLabelView::OnContextMenu(CWnd*, CPoint) {
  if (m_pGrid != nullptr && m_pGrid->ChooseNoteNames()) InvalidateWithGrid(true);
}

BOOL CPianoRollLabelView::OnEraseBkgnd(CDC*) { return TRUE; }

void CPianoRollLabelView::DrawNames(CDC* dc, int rows, int h) {
  CNameList* names = m_pGrid->GetNoteNames();
  CFont font;
  LOGFONTA logFont{};
  logFont.lfHeight = h;
  logFont.lfWeight = 400;
  logFont.lfCharSet = static_cast<BYTE>(kv::app::Settings().charset);
  logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  if (kv::app::Settings().IsJapanese()) {
    char face[sizeof logFont.lfFaceName] = {};
    if (::LoadStringA(AfxGetResourceHandle(), 26728, face, sizeof face) <= 0) std::strcpy(face, "MS Sans Serif");
    std::memcpy(logFont.lfFaceName, face, sizeof face);
  }
  CFont* old = font.CreateFontIndirect(&logFont) ? dc->SelectObject(&font) : dc->SelectObject(&g_fontNormal);
  dc->SetTextColor(GetScreenColor(1));
  dc->SetBkColor(kBackground);
  for (int r = 0; r < rows; ++r) {
    const int pitch = m_nTopPitch - r;
    if (pitch < 0) break;
    if (pitch > 127) continue;
    CString name;
    names->GetName(name, pitch);
    const CSize size = dc->GetTextExtent(name.GetString(), name.GetLength());
    dc->TextOut(0, r * h + h / 2 - size.cy / 2, name.GetString(), name.GetLength());
  }
  dc->SelectObject(old);
}

void CPianoRollLabelView::OnDraw(CDC* dc) {
  CRect clip;
  dc->GetClipBox(&clip);
  CRect client;
  if (m_hWnd != nullptr) {
    GetClientRect(&client);
  } else {
    client = clip;
  }
  dc->FillSolidRect(&clip, kBackground);
  const int h = RowHeight();
  if (h <= 0) return;
  const int rows = clip.bottom / h + 1;
  const int w = std::max(1, g_nAvgCharWidth);
  const int right = (clip.right / w + 1) * w;
  const int zoom = m_pFrame != nullptr ? m_pFrame->GetVerticalZoom() : 2;
  if (m_pGrid != nullptr && m_pGrid->HasOwnNoteNames()) {
    DrawNames(dc, rows, h);
    return;
  }
  const int black = client.Width() * 2 / 3;
  CPen pen;
  pen.CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  CPen* oldPen = dc->SelectObject(&pen);
  CBrush* oldBrush = static_cast<CBrush*>(dc->SelectStockObject(BLACK_BRUSH));
  dc->SetTextColor(RGB(0, 0, 0x40));
  dc->SetBkColor(kBackground);
  for (int r = -1; r < rows; ++r) {
    const int pitch = m_nTopPitch - r;
    if (pitch < 0) break;
    if (pitch > 127) continue;
    const int bottom = (r + 1) * h - 1;
    switch (pitch % 12) {
      case 0: {
        dc->MoveTo(0, bottom);
        dc->LineTo(right, bottom);
        CString name;
        CPitchStr().PitchToString(pitch, 0, name, 0);
        const CSize size = dc->GetTextExtent(name.GetString(), name.GetLength());
        dc->TextOut(0, bottom - size.cy / 2, name.GetString(), name.GetLength());
        break;
      }
      case 5:
        if (zoom < 7) {
          dc->MoveTo(0, bottom);
          dc->LineTo(right, bottom);
        }
        break;
      case 1: case 3: case 6: case 8: case 10:
        if (zoom < 7) {
          dc->MoveTo(black, r * h + h / 2 - 1);
          dc->LineTo(right, r * h + h / 2 - 1);
          dc->RoundRect(-2, r * h, black, (r + 1) * h - 1, 2, 2);
        }
        break;
      default:
        break;
    }
  }
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}

CTrkEvtSelection* CPianoRollLabelView::Selection() const {
  if (m_pSelection != nullptr) return m_pSelection;
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pFrame != nullptr ? m_pFrame->GetFrameDocument() : nullptr);
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

CTrack* CPianoRollLabelView::CurrentTrack() const {
  CSeq* seq = m_pFrame != nullptr ? m_pFrame->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetTrack(m_pFrame->GetCurrentTrack()) : nullptr;
}

void CPianoRollLabelView::Send(int key, int velocity) {
  CEvent note(CEvent::kNote);
  note.SetChannel(m_pGrid != nullptr ? m_pGrid->GetDefaultChannel() : 0);
  note.SetDataByte(0, static_cast<BYTE>(key & 127));
  note.SetDataByte(1, static_cast<BYTE>(velocity & 127));
  if (s_preview) s_preview(CurrentTrack(), note);
}

void CPianoRollLabelView::HighlightRange(int a, int b) {
  const int h = RowHeight();
  const int y1 = h * (m_nTopPitch - std::max(a, b));
  const int y2 = h * (m_nTopPitch - std::min(a, b) + 1);
  for (CWnd* wnd : {static_cast<CWnd*>(this), static_cast<CWnd*>(m_pGrid)}) {
    if (wnd == nullptr || wnd->GetSafeHwnd() == nullptr) continue;
    wnd->UpdateWindow();
    CClientDC dc(wnd);
    CRect r;
    wnd->GetClientRect(&r);
    CPen pen;
    pen.CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    const int mode = dc.SetROP2(R2_NOT);
    dc.MoveTo(0, y1);
    dc.LineTo(r.Width() + 1, y1);
    dc.MoveTo(0, y2);
    dc.LineTo(r.Width() + 1, y2);
    if (wnd == this) {
      dc.MoveTo(0, y1);
      dc.LineTo(0, y2);
    }
    dc.SetROP2(mode);
    dc.SelectObject(old);
  }
}

void CPianoRollLabelView::BeginAudition(int pitch) {
  m_bAuditioning = true;
  m_nStartPitch = pitch;
  m_nKey = pitch;
  Send(pitch, m_pGrid != nullptr ? m_pGrid->GetDefaultVelocity() : 100);
  HighlightRange(m_nStartPitch, m_nKey);
}

void CPianoRollLabelView::MoveAudition(int pitch) {
  if (!m_bAuditioning || pitch == m_nKey) return;
  Send(m_nKey, 0);
  HighlightRange(m_nStartPitch, m_nKey);
  m_nKey = pitch;
  Send(m_nKey, m_pGrid != nullptr ? m_pGrid->GetDefaultVelocity() : 100);
  HighlightRange(m_nStartPitch, m_nKey);
}

void CPianoRollLabelView::EndAudition(bool ctrl, bool shift) {
  if (!m_bAuditioning) return;
  m_bAuditioning = false;
  Send(m_nKey, 0);
  HighlightRange(m_nStartPitch, m_nKey);
  CTrkEvtSelection* selection = Selection();
  CSeq* seq = m_pFrame != nullptr ? m_pFrame->GetSeq() : nullptr;
  if (selection == nullptr || seq == nullptr) return;
  bool changed = false;
  if (!ctrl && !shift) {
    selection->DeselectAll();
    changed = true;
  }
  const int low = std::min(m_nStartPitch, m_nKey);
  const int high = std::max(m_nStartPitch, m_nKey);
  const CTrkEvtSelection::CDeferredRange deferred(selection);
  for (int index : m_pFrame->GetTrackList()) {
    if (m_pFrame->GetDisabledSet().Contains(index)) continue;
    CTrack* track = seq->GetTrack(index);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream == nullptr) continue;
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        CEvent* event = stream->GetEventAtTicks(i, nullptr);
        if (event == nullptr || event->GetKind() != CEvent::kNote) continue;
        const int key = event->GetDataByte(0) & 127;
        if (key < low || key > high) continue;
        const bool selected = selection->IsEventSelected(stream, i) != FALSE;
        if (ctrl && selected) {
          selection->DeselectEvent(stream, i);
        } else if (!selected) {
          selection->SelectEvent(stream, i);
        }
        changed = true;
        if (m_pGrid != nullptr && m_pGrid->GetSafeHwnd() != nullptr) m_pGrid->InvalidateRect(m_pGrid->GetNoteRect(stream, i), TRUE);
      }
    }
  }
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pFrame->GetFrameDocument());
  if (changed && doc != nullptr && m_pSelection == nullptr && doc->GetDocSelection() != nullptr) {
    doc->GetDocSelection()->NotifyChanged(nullptr);
  }
}

void CPianoRollLabelView::OnLButtonDown(UINT, CPoint point) {
  SetCapture();
  BeginAudition(PitchAtY(point.y));
}

void CPianoRollLabelView::OnMouseMove(UINT, CPoint point) {
  if (m_bAuditioning) MoveAudition(PitchAtY(point.y));
}

void CPianoRollLabelView::OnLButtonUp(UINT flags, CPoint) {
  if (!m_bAuditioning) {
    if (m_pFrame != nullptr && m_pFrame->GetHost() != nullptr) m_pFrame->GetHost()->SetFocus();
    return;
  }
  ReleaseCapture();
  EndAudition((flags & MK_CONTROL) != 0, (flags & MK_SHIFT) != 0);
  if (m_pFrame != nullptr && m_pFrame->GetHost() != nullptr) m_pFrame->GetHost()->SetFocus();
}

void CPianoRollLabelView::OnCancelMode() {
  if (m_bAuditioning) {
    ReleaseCapture();
    EndAudition(false, false);
  }
  CView::OnCancelMode();
}
