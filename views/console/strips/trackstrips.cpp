#include "views/console/strips/trackstrips.h"

#include <algorithm>

#include "app/framework/basedoc.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/docview.h"
#include "views/console/consolebase.h"

namespace {

CSeq* SeqOf(CBaseConsoleView* view) {
  if (view == nullptr) return nullptr;
  auto* document = dynamic_cast<CBaseDocument*>(view->GetDocument());
  return document != nullptr ? document->GetSeq() : nullptr;
}

// The window takes the plain strip's size once it exists.
void SizeWindow(CWnd* strip, int width, int height) {
  if (strip->GetSafeHwnd() != nullptr) strip->SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CTrackStrip::CTrackStrip(CBaseConsoleView* view, int kind, int trackIndex) : CKorvConsoleStrip(view, kind), m_nModelIndex(trackIndex) {
  m_nWidth = kPlainStripWidth;
}

BOOL CTrackStrip::CreateControls(BOOL withTitle) {
  const BOOL made = CBaseConsoleStrip::CreateControls(withTitle);
  SizeWindow(this, m_nWidth, kPlainStripHeight);
  return made;
}

void CTrackStrip::SetIndex(int index) {
  m_nModelIndex = index;
  CSeq* seq = SeqOf(m_pView);
  CTrack* track = seq != nullptr ? seq->GetTrack(index) : nullptr;
  if (track == nullptr) return;
  m_pTrack = track;
  CString name = track->GetName();
  if (name.IsEmpty()) name.Format("Track %d", track->GetId() + 1);
  SetName(name);
}

CBusStrip::CBusStrip(CBaseConsoleView* view, int kind, int busIndex) : CKorvConsoleStrip(view, kind), m_nBusIndex(busIndex) {
  m_nWidth = kPlainStripWidth;
}

BOOL CBusStrip::CreateControls(BOOL withTitle) {
  const BOOL made = CBaseConsoleStrip::CreateControls(withTitle);
  SizeWindow(this, m_nWidth, kPlainStripHeight);
  return made;
}

CAuxStripContainer::~CAuxStripContainer() {
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetSafeHwnd() != nullptr) strip->DestroyWindow();
    delete strip;
  }
}

void CAuxStripContainer::AddStrip(CAuxStrip* strip) {
  strip->SetContainer(this);
  m_strips.push_back(strip);
}

BOOL CAuxStripContainer::CreateControls(BOOL withTitle) {
  CBaseConsoleStrip::CreateControls(withTitle);
  // The aux strips side by side in the container, under its title.
  int x = 0;
  const int top = GetTitleHeight() + 2;
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetSafeHwnd() == nullptr &&
        !strip->Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{x, top, x + kPlainStripWidth, top + 10}, this, 0)) {
      continue;
    }
    strip->CreateControls(TRUE);
    strip->SetWindowPos(nullptr, x, top, strip->GetWidth(), kPlainStripHeight - top, SWP_NOZORDER | SWP_NOACTIVATE);
    strip->MoveStrip(x, top, TRUE);
    x += strip->GetWidth();
  }
  m_nWidth = std::max(kPlainStripWidth, x);
  UpdateTitleWidth();
  SizeWindow(this, m_nWidth, kPlainStripHeight);
  return TRUE;
}

SIZE CAuxStripContainer::GetExtent() { return SIZE{m_nWidth, kPlainStripHeight}; }

CBaseConsoleControl* CAuxStripContainer::GetAuxControl(EStripControlIds id, int auxIndex) {
  for (CAuxStrip* strip : m_strips) {
    if (strip->GetBusIndex() == auxIndex) return strip->GetControl(id);
  }
  return nullptr;
}
