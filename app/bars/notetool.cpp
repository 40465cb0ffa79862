#include "app/bars/notetool.h"

#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"

namespace kv::noteview {

CTool::~CTool() {
  if (m_hCursor != nullptr && ::GetCursor() == m_hCursor) ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
}

void CTool::SetCursor() {
  if (m_hCursor != nullptr) ::SetCursor(m_hCursor);
}

void CTool::ReleaseCaptureOf(CWnd* view) {
  if (view != nullptr && view->GetSafeHwnd() != nullptr && ::GetCapture() == view->GetSafeHwnd()) ::ReleaseCapture();
}

void CTool::OnLButtonUp(CWnd* view, UINT, int, int) { ReleaseCaptureOf(view); }
void CTool::OnCancelMode(CWnd* view) { ReleaseCaptureOf(view); }

}  // namespace kv::noteview
