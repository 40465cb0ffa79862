#include "views/trackview/strips/tvtrackstrip.h"

#include "app/document/korvantadoc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/trackview.h"

BEGIN_MESSAGE_MAP(CTVTrackStrip, CTVStripBase)
ON_WM_PAINT()
END_MESSAGE_MAP()

CTVTrackStrip::CTVTrackStrip(CTVBaseView* pane, CTrack* track, int trackIndex, CKorvantaDoc* document, int kind)
    : CTVStripBase(pane, track, document), m_nTrack(trackIndex) {
  m_nKind = kind;
  m_pName = new CTVNameControl(this);
  const SIZE size{GetNameWidth() > 0 ? GetNameWidth() : 60, 14};
  m_pName->SetControlSize(size, FALSE);
  AddControl(m_pName);
}

// The pane counts the armed strips it removes itself: a strip goes under the strip lock, where
// the meter timer must not be touched.
CTVTrackStrip::~CTVTrackStrip() = default;

CTrackView* CTVTrackStrip::TrackPane() const { return dynamic_cast<CTrackView*>(m_pPane); }

CTrack* CTVTrackStrip::GetTrack() const { return static_cast<CTrack*>(GetContext()); }

void CTVTrackStrip::SetTrackIndex(int index) {
  if (index == m_nTrack) return;
  m_nTrack = index;
  InvalidateStrip();
}

void CTVTrackStrip::SetArmed(BOOL armed, BOOL notify) {
  armed = armed ? TRUE : FALSE;
  if (armed == m_bArmed) return;
  m_bArmed = armed;
  CTrackView* pane = TrackPane();
  if (!notify || pane == nullptr || m_nKind != kStripAudioTrack) return;
  if (armed)
    pane->OnStripArmed();
  else
    pane->OnStripDisarmed();
}

void CTVTrackStrip::SetMarker(BOOL on) {
  on = on ? TRUE : FALSE;
  if (on == m_bMarker) return;
  m_bMarker = on;
  if (GetSafeHwnd() != nullptr) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

void CTVTrackStrip::RefreshInputMeter() { ++m_nRefreshes; }

void CTVTrackStrip::UpdateMeter() {
  ++m_nRefreshes;
  CTVStripBase::UpdateMeter();
}

void CTVTrackStrip::Activate(BOOL active) {
  m_bFocus = active ? TRUE : FALSE;
  CTVStripBase::Activate(active);
  InvalidateStrip();
}

BOOL CTVTrackStrip::IsCurrentTrack() {
  CKorvantaDoc* document = GetDocument();
  return document != nullptr && document->GetCurrentTrack() == m_nTrack ? TRUE : FALSE;
}

BOOL CTVTrackStrip::IsTrackSelected() {
  CTrackView* pane = TrackPane();
  return pane != nullptr ? pane->IsTrackSelected(m_nTrack) : FALSE;
}

void CTVTrackStrip::GetContainerGuid(GUID* out) {
  if (out != nullptr) *out = GUID_NULL;
}

void CTVTrackStrip::GetNameText(CString& text) {
  if (m_pName != nullptr)
    m_pName->GetText(text);
  else
    text.Empty();
}

void CTVTrackStrip::GetHighlightRect(RECT* out) const {
  if (out == nullptr) return;
  *out = RECT{m_rcStrip.left, m_rcStrip.top, m_rcStrip.left + kNumberAreaRight, m_rcStrip.bottom};
}

void CTVTrackStrip::LayoutControls() {
  m_layout.Clear();
  POINT cursor{kNumberAreaRight + kGapX, 2};
  m_layout.FlowControls(&cursor, {m_pName}, 1000, kGapX, kGapY, FALSE, TRUE);
  const int right = m_rcStrip.right - 2 * (CTVSizeButton::kWidth + 2);
  POINT buttons{right, 2};
  m_layout.FlowControls(&buttons, {&m_minimize, &m_maximize}, 10000, 2, kGapY, FALSE, TRUE);
  CTVStripBase::LayoutControls();
}

void CTVTrackStrip::OnUpdate(int hint) {
  CTVStripBase::OnUpdate(hint);
  InvalidateStrip();
}

void CTVTrackStrip::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  RECT header = client;
  header.bottom = std::min<LONG>(client.bottom, kHeaderHeight);
  dc.FillSolidRect(&header, kHeaderColor);
  RECT number{0, 0, kNumberAreaRight, client.bottom};
  const BOOL selected = IsTrackSelected();
  dc.FillSolidRect(&number, selected ? kSelectedColor : kHeaderColor);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  CString text;
  text.Format("%d", m_nTrack + 1);
  RECT label{2, 0, kNumberAreaRight - 2, kHeaderHeight};
  dc.DrawText(text, text.GetLength(), &label, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  if (IsCurrentTrack()) dc.Draw3dRect(&number, RGB(0, 0, 0), RGB(0, 0, 0));
  for (CTVControl* control : m_controls)
    if (control->IsVisible()) control->Draw(&dc);
  if (m_bMarker) {
    const RECT line{0, 0, client.right, 2};
    dc.FillSolidRect(&line, RGB(0, 0, 0));
  }
}
