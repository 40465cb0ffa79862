#include "app/controls/zoomstrip.h"

#include "app/controls/zoomfader.h"
#include "platform/ui/wnd.h"

namespace kv::controls {

std::unique_ptr<CZoomFader> MakeZoomFader(float minimum, float maximum, float value, int orientation) {
  const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
  auto fader = std::make_unique<CZoomFader>(minimum, maximum, minimum, maximum, value, value, FALSE, orientation, CString("Zoom"),
                                            CString(), TRUE, 0, ::GetSysColor(COLOR_HIGHLIGHT), FALSE, FALSE, FALSE, TRUE, 0.0f, 0,
                                            FALSE, text, FALSE);
  fader->AddZoomMarkings();
  return fader;
}

void PlaceAfterScrollBar(CWnd* parent, UINT barId, bool vertical, const std::vector<StripItem>& items, POINT hiddenAt) {
  CWnd* bar = parent != nullptr ? parent->GetDlgItem(static_cast<int>(barId)) : nullptr;
  if (bar == nullptr) return;
  CRect r;
  bar->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  const int thick = vertical ? r.Width() : r.Height();
  int need = 0;
  for (const auto& [control, length] : items) need += length > 0 ? length : thick;
  const int room = vertical ? r.Height() : r.Width();
  if (need > room) {
    for (const auto& item : items) item.first->MoveWindow(hiddenAt.x, hiddenAt.y, 0, 0, FALSE);
    return;
  }
  if (vertical) {
    bar->MoveWindow(r.left, r.top, thick, room - need, TRUE);
  } else {
    bar->MoveWindow(r.left, r.top, room - need, thick, TRUE);
  }
  int at = (vertical ? r.bottom : r.right) - need;
  for (const auto& [control, length] : items) {
    const int size = length > 0 ? length : thick;
    if (vertical) {
      control->MoveWindow(r.left, at, thick, size, TRUE);
    } else {
      control->MoveWindow(at, r.top, size, thick, TRUE);
    }
    at += size;
  }
}

}  // namespace kv::controls
