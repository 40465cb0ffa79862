#include "views/trackview/trackpanes.h"

#include "platform/ui/gdi.h"

IMPLEMENT_DYNCREATE(CTrackPropsHeaderView, CView)

namespace {
void FillFace(CView* view, CDC* dc) {
  CRect rect;
  view->GetClientRect(&rect);
  dc->FillSolidRect(&rect, ::GetSysColor(COLOR_BTNFACE));
}
}  // namespace

void CTrackPropsHeaderView::OnDraw(CDC* dc) { FillFace(this, dc); }
