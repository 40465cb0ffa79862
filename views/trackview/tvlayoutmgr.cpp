#include "views/trackview/tvlayoutmgr.h"

#include <algorithm>

#include "app/framework/colormenu.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/cjkit.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "views/trackview/controls/tvcontrol.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/tvbaseview.h"

// ---- CTVLayoutMgr ----

namespace {
int Width(const CTVControl* c) { return c->GetRect().right - c->GetRect().left; }
int Height(const CTVControl* c) { return c->GetRect().bottom - c->GetRect().top; }
}  // namespace

BOOL CTVLayoutMgr::IsPlaced(const CTVControl* control) const {
  return std::find(m_layout.begin(), m_layout.end(), control) != m_layout.end() ? TRUE : FALSE;
}

BOOL CTVLayoutMgr::InHeader(const POINT* cursor) const {
  const RECT& header = *m_pStrip->GetHeaderRect();
  return cursor->x >= header.left && cursor->x < header.right && cursor->y >= header.top && cursor->y < header.bottom
             ? TRUE
             : FALSE;
}

void CTVLayoutMgr::FlowControls(POINT* cursor, const std::vector<CTVControl*>& controls, int headerLimit, int gapX,
                                int gapY, BOOL keepTogether, BOOL noWrap) {
  if (cursor == nullptr) return;
  const int width = m_pStrip->GetSize()->cx;
  PrepareVisibility(controls);
  const BOOL room = HasRoomBelowHeader();
  bool first = true;
  for (CTVControl* control : controls) {
    if (!control->IsVisible()) continue;
    if (!noWrap && cursor->x != kRowStart) {
      const int w = keepTogether && first ? ListWidth(controls, gapX) : Width(control);
      bool wrap = false;
      if (InHeader(cursor)) {
        wrap = room || cursor->x + w >= headerLimit + 3;
      } else {
        wrap = cursor->x + w >= width + 3;
      }
      if (wrap && keepTogether && !first) wrap = false;
      if (wrap) NewRow(Height(control), gapY, cursor);
    }
    control->SetPosition(cursor, FALSE);
    control->SetHeaderControl(InHeader(cursor) ? 1 : 0);
    cursor->x = control->GetRect().right + gapX;
    control->SetVisible(FitsVertically(control), FALSE);
    InsertOrdered(control);
    if (first) {
      m_bounds = control->GetRect();
    } else {
      const RECT& r = control->GetRect();
      m_bounds.left = std::min(m_bounds.left, r.left);
      m_bounds.top = std::min(m_bounds.top, r.top);
      m_bounds.right = std::max(m_bounds.right, r.right);
      m_bounds.bottom = std::max(m_bounds.bottom, r.bottom);
    }
    first = false;
  }
}

void CTVLayoutMgr::NewRow(int height, int gapY, POINT* cursor) const {
  if (InHeader(cursor))
    cursor->y = m_pStrip->GetHeaderRect()->bottom + gapY;
  else
    cursor->y += height + gapY;
  cursor->x = kRowStart;
}

void CTVLayoutMgr::PrepareVisibility(const std::vector<CTVControl*>& controls) {
  const int level = m_pStrip->GetDetailLevel();
  const POINT origin{0, 0};
  for (CTVControl* control : controls) {
    const bool shown = (level == 0 && (control->GetLevelMask() & 1) != 0) || level == 1;
    control->SetVisible(shown ? TRUE : FALSE, FALSE);
    if (!shown) control->SetPosition(&origin, FALSE);
    control->UpdateToolRect();
  }
}

int CTVLayoutMgr::MeterRoom() const {
  RECT meter{0, 0, 0, 0};
  m_pStrip->GetMeterRect(&meter);
  const int h = meter.bottom - meter.top;
  return h != 0 ? h + 2 : 0;
}

BOOL CTVLayoutMgr::HasRoomBelowHeader() const {
  return m_pStrip->GetSize()->cy - kHeaderHeight - MeterRoom() > CTVControl::GetCharHeight() - 1 ? TRUE : FALSE;
}

BOOL CTVLayoutMgr::FitsVertically(const CTVControl* control) const {
  return control->GetRect().bottom - 3 <= m_pStrip->GetSize()->cy - MeterRoom() ? TRUE : FALSE;
}

int CTVLayoutMgr::ListWidth(const std::vector<CTVControl*>& controls, int gapX) {
  int sum = 0;
  for (const CTVControl* control : controls)
    if (control->IsVisible()) sum += Width(control) + gapX;
  return sum;
}

void CTVLayoutMgr::InsertOrdered(CTVControl* control) {
  const RECT& r = control->GetRect();
  auto at = m_layout.begin();
  for (auto it = m_layout.begin(); it != m_layout.end(); ++it) {
    const RECT& o = (*it)->GetRect();
    if (o.top < r.top || (o.top == r.top && o.left < r.left)) at = it + 1;
  }
  m_layout.insert(at, control);
}

int CTVLayoutMgr::CellCount(int width, int mode) {
  const int cell = 8 * CTVControl::GetAveCharWidth();
  const int step = mode == 2 ? 1 : 2;
  int n = mode == 1 ? 1 : 0;
  auto total = [&](int k) { return k * cell + (k - 1) * 3; };
  // Without font metrics no cell has a width; stop instead of counting without end.
  if (cell <= 0) return -1;
  while (total(n) < width) n += step;
  return n - step;
}

// ---- CTVHeaderLayoutMgr ----

namespace {
class COverflowButton final : public CCJFlatButton {};
}  // namespace

CTVHeaderLayoutMgr::~CTVHeaderLayoutMgr() {
  for (HeaderLayoutItem* item : m_items) delete item;
  m_items.clear();
  if (m_hArrow != nullptr) ::DeleteObject(m_hArrow);
  if (m_hOverflow != nullptr) ::DeleteObject(m_hOverflow);
  if (m_pOverflow != nullptr && m_pOverflow->GetSafeHwnd() != nullptr) m_pOverflow->DestroyWindow();
  delete m_pOverflow;
}

CWnd* CTVHeaderLayoutMgr::GetOverflowButton() const { return m_pOverflow; }

BOOL CTVHeaderLayoutMgr::Create(CWnd* parent) {
  m_pParent = parent;
  auto* button = new COverflowButton();
  const RECT empty{0, 0, 0, 0};
  if (!button->Create("", WS_CHILD | BS_BITMAP | BS_OWNERDRAW, empty, parent, m_nOverflowId)) {
    delete button;
    return FALSE;
  }
  m_pOverflow = button;
  m_hOverflow = CreateMappedBitmap(nullptr, kOverflowBitmap, 0, nullptr, 0);
  if (m_hOverflow != nullptr) m_pOverflow->SetBitmap(m_hOverflow);
  m_hArrow = CreateMappedBitmap(nullptr, kArrowBitmap, 0, nullptr, 0);
  m_bCreated = TRUE;
  return TRUE;
}

BOOL CTVHeaderLayoutMgr::AddItem(CWnd* window, UINT textId, int widthUnits, int gapUnits, BOOL attached,
                                 BOOL separator) {
  auto* item = new (std::nothrow) HeaderLayoutItem;
  if (item == nullptr) return FALSE;
  item->commandId = window != nullptr && window->GetSafeHwnd() != nullptr ? window->GetDlgCtrlID() : 0;
  item->textId = textId;
  item->gap = gapUnits * 2;
  item->width = widthUnits * 10;
  item->attached = attached;
  item->separator = separator;
  item->window = window;
  m_items.push_back(item);
  return TRUE;
}

int CTVHeaderLayoutMgr::Layout(int width, int height) {
  m_bAllFit = TRUE;
  int x = m_nLeftMargin;
  const int y = (height - 20) / 2;
  const int available = width - m_nReserve - m_nRightMargin - m_nOverflowWidth;
  int placed = 0;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    HeaderLayoutItem* item = m_items[i];
    int w = item->gap + item->width;
    if (i + 1 < m_items.size() && m_items[i + 1]->attached) w += m_items[i + 1]->gap + m_items[i + 1]->width;
    const bool hasWindow = item->window != nullptr && item->window->GetSafeHwnd() != nullptr;
    if (w + x < available) {
      if (hasWindow)
        item->window->SetWindowPos(nullptr, x + item->gap, y, item->width, item->height, SWP_NOZORDER | SWP_SHOWWINDOW);
      item->visible = TRUE;
      ++placed;
    } else {
      if (hasWindow) item->window->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
      item->visible = FALSE;
      m_bAllFit = FALSE;
    }
    x += item->gap + item->width;
    if (item->separator) x += 8;
  }
  if (m_pOverflow != nullptr && m_pOverflow->GetSafeHwnd() != nullptr) {
    if (!m_bAllFit)
      m_pOverflow->SetWindowPos(nullptr, width - m_nRightMargin - m_nOverflowWidth, y, m_nOverflowWidth,
                                m_nOverflowHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
    else
      m_pOverflow->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
  }
  return placed;
}

void CTVHeaderLayoutMgr::DrawSeparators(CDC* dc, int width, int height) {
  if (dc == nullptr) return;
  int x = m_nLeftMargin;
  const int y = (height - 20) / 2;
  for (HeaderLayoutItem* item : m_items) {
    if (!item->visible) break;
    x += item->gap + item->width;
    if (item->separator) {
      if (x + 6 < width - m_nRightMargin - m_nOverflowWidth - m_nReserve) {
        const RECT r{x + 4, y, x + 6, y + 20};
        dc->Draw3dRect(&r, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
      }
      x += 8;
    }
  }
}

void CTVHeaderLayoutMgr::GetOverflowAnchor(POINT* out) {
  if (out == nullptr) return;
  *out = POINT{0, 0};
  if (m_pOverflow == nullptr || m_pOverflow->GetSafeHwnd() == nullptr) return;
  CRect r;
  m_pOverflow->GetWindowRect(&r);
  *out = POINT{r.right, r.bottom};
}

void CTVHeaderLayoutMgr::GetItemAnchor(POINT* out, CWnd* window) {
  if (out == nullptr) return;
  for (HeaderLayoutItem* item : m_items) {
    if (item->window != window) continue;
    if (item->visible && window != nullptr && window->GetSafeHwnd() != nullptr) {
      CRect r;
      window->GetWindowRect(&r);
      *out = POINT{r.right, r.bottom};
      return;
    }
    break;
  }
  GetOverflowAnchor(out);
}

BOOL CTVHeaderLayoutMgr::FillOverflowMenu(CMenu* menu) {
  if (menu == nullptr) return FALSE;
  auto* colour = dynamic_cast<CColorMenu*>(menu);
  for (HeaderLayoutItem* item : m_items) {
    if (item->visible) continue;
    CString text;
    text.LoadString(item->textId);
    HBITMAP picture = m_hArrow;
    BOOL checked = FALSE;
    if (!item->attached) {
      auto* button = dynamic_cast<CButton*>(item->window);
      const bool live = button != nullptr && button->GetSafeHwnd() != nullptr;
      picture = live ? button->GetBitmap() : nullptr;
      checked = live && button->GetCheck() != 0 ? TRUE : FALSE;
    }
    if (colour != nullptr)
      colour->AppendBitmapItem(item->commandId, picture, text, checked, 0);
    else
      menu->AppendMenu(MF_STRING | (checked ? MF_CHECKED : 0), item->commandId, text);
  }
  return TRUE;
}
