#include "views/trackview/strips/tvbusstrip.h"

#include <algorithm>

#include "app/document/korvantadoc.h"
#include "audio/base/audenginedoc.h"
#include "audio/mix/fxbus.h"
#include "core/seq.h"
#include "midi/audiobus.h"
#include "platform/ui/gdi.h"

BEGIN_MESSAGE_MAP(CTVBusStrip, CTVStripBase)
ON_WM_PAINT()
END_MESSAGE_MAP()

CTVBusStrip::CTVBusStrip(int busIndex, CTVBaseView* pane, CKorvantaDoc* document, int kind)
    : CTVStripBase(pane, nullptr, document), m_nBus(busIndex) {
  m_nKind = kind;
  m_bNumberArea = FALSE;
}

int CTVBusStrip::GetKey() const { return (m_nKind == kStripAuxBus ? 0x4100 : 0x4000) + m_nBus; }

void CTVBusStrip::SetStripName(const CString& name) {
  m_name = name;
  InvalidateStrip();
}

CString* CTVBusStrip::GetStripName(CString* out) {
  if (out != nullptr) *out = m_name;
  return out;
}

void CTVBusStrip::GetContainerGuid(GUID* out) {
  *out = m_nKind == kStripAuxBus ? GUID_AudAuxBusContainer : GUID_AudMainBusContainer;
}

void CTVBusStrip::LayoutControls() {
  m_layout.Clear();
  const int right = m_rcStrip.right - 2 * (CTVSizeButton::kWidth + 2);
  POINT buttons{right, 2};
  m_layout.FlowControls(&buttons, {&m_minimize, &m_maximize}, 10000, 2, kGapY, FALSE, TRUE);
  CTVStripBase::LayoutControls();
}

void CTVBusStrip::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  RECT label{kNumberAreaRight + kGapX, 0, client.right, std::min<LONG>(client.bottom, kHeaderHeight)};
  dc.DrawText(m_name, m_name.GetLength(), &label, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  for (CTVControl* control : m_controls)
    if (control->IsVisible()) control->Draw(&dc);
  if (m_bDropHighlight) {
    const RECT line{0, 0, client.right, 2};
    dc.FillSolidRect(&line, RGB(0, 0, 0));
  }
}

namespace {
IFxLoop* LoopOf(CKorvantaDoc* document, int aux) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr && seq->m_pAudDoc != nullptr ? seq->m_pAudDoc->GetFxLoop(aux) : nullptr;
}
}  // namespace

BOOL CTVAuxStrip::ReadOutputPort(CKorvantaDoc* document, int aux, int* port) {
  IFxLoop* loop = LoopOf(document, aux);
  if (loop == nullptr || port == nullptr) return FALSE;
  *port = -(loop->GetOutput() + 1);
  return TRUE;
}

BOOL CTVAuxStrip::StoreOutputPort(CKorvantaDoc* document, int aux, int port) {
  IFxLoop* loop = LoopOf(document, aux);
  const int bus = PortToAudioBus(port);
  if (loop == nullptr || bus < 0) return FALSE;
  if (loop->GetOutput() != bus) loop->SetOutput(bus);
  return TRUE;
}
