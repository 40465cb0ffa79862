#include "views/eventlist/eventframe.h"

#include <vector>

#include "app/bars/barres.h"
#include "app/bars/barglyphs.h"
#include "app/views/printpreview.h"
#include "platform/ui/afxprint.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"
#include "views/eventlist/eventview.h"

namespace {

// The buttons of tool bar 563; 0 is a separator.
const std::vector<UINT> kButtons = {33183, 33184, 33185, 33186, 33187, 33188, 33189, 33190, 0, 33191, 33192,
                                    33193, 33194, 33195, 33196, 33427, 0,     33197, 33198, 33199, 0,     33200,
                                    0,     33545, 0,     33201, 33202, 0,     33217};

ACCEL Key(BYTE flags, WORD key, WORD command) { return ACCEL{flags, key, command}; }

}  // namespace

void RegisterEventListResources() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::vector<kv::bars::Glyph> glyphs = kv::bars::CommandGlyphs(kButtons);
  kv::bars::RegisterToolBar(kEventListToolBar, kButtons, glyphs);
  kv::bars::RegisterBitmap(kEventListBitmap, glyphs);

  // All virtual keys without modifiers, except the first, a character.
  const BYTE v = FVIRTKEY;
  kv::ui::RegisterAcceleratorTable(
      nullptr, kEventListAccelerators,
      {Key(0, '/', 32927),        Key(v, 'A', 33186), Key(v, 'B', 33188), Key(v, 'C', 33185), Key(v, 'D', 33545),
       Key(v, 'E', 33197),        Key(v, 'F', 33187), Key(v, 'H', 33427), Key(v, 'I', 33198), Key(v, 'K', 33184),
       Key(v, 'L', 33194),        Key(v, 'M', 33195), Key(v, 'N', 33183), Key(v, 'O', 33199), Key(v, 'P', 33190),
       Key(v, 'S', 33191),        Key(v, 'T', 33217), Key(v, 'U', 33196), Key(v, 'V', 33200), Key(v, VK_DELETE, 33202),
       Key(v, VK_INSERT, 33201), Key(v, 'X', 33193), Key(v, 'Y', 33192), Key(v, 'Z', 33189)});

  using kv::ui::MenuTemplateItem;
  auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
  const MenuTemplateItem separator{};
  kv::ui::RegisterMenuTemplate(
      nullptr, kEventListContextMenu,
      {MenuTemplateItem{"Event-Liste",
                        0,
                        0,
                        {item("Note", 33183), item("Key Aftertouch", 33184), item("Controller", 33185),
                         item("Patch-Wechsel", 33186), item("Channel Aftertouch", 33187), item("Pitch Wheel", 33188),
                         item("RPN", 33189), item("NRPN", 33190), separator, item("Sysex-Bank", 33191),
                         item("Sysex-Daten", 33192), item("Text", 33193), item("Gesangstext", 33194),
                         item("MCI-Befehl", 33195), item("Audio", 33196), separator, item("Vortragszeichen", 33197),
                         item("Dynamikgabel", 33198), item("Akkord", 33199), separator,
                         item("Event-Manager...", 33200)}}});
  kv::bars::RegisterTrackStepMenu();

  // The print preview's bar: its "Konfigurieren" chooses the print font.
  kv::views::RegisterPreviewBar(kEventListPreviewBar, 33117);
}

// ---- header ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEventViewHeader, CWnd)
ON_WM_PAINT()
ON_MESSAGE(WM_SIZEPARENT, OnSizeParent)
END_MESSAGE_MAP()

BOOL CEventViewHeader::Create(CWnd* parent, UINT id, DWORD style, CEventView* view) {
  m_pView = view;
  const char* cls = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW), nullptr, nullptr);
  RECT none{0, 0, 0, 0};
  return CWnd::Create(cls, "", style, none, parent, id);
}

LRESULT CEventViewHeader::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  const int height = (m_pView != nullptr ? m_pView->GetRowHeight() : 16) + 2;
  RECT& r = layout->rect;
  MoveWindow(r.left, r.top, r.right - r.left, height, TRUE);
  r.top += height;
  layout->sizeTotal.cy += height;
  return 0;
}

void CEventViewHeader::OnPaint() {
  CPaintDC dc(this);
  if (m_pView == nullptr) return;
  RECT client{};
  GetClientRect(&client);
  dc.SetTextColor(::GetSysColor(COLOR_BTNTEXT));
  dc.SetBkColor(::GetSysColor(COLOR_BTNFACE));
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  const int w = m_pView->GetCharWidth();
  const int first = m_pView->GetFirstColumn();
  const int firstStart = CEventView::GetColumn(first).start;
  for (int c = first; c < CEventView::kColumns; ++c) {
    const CEventView::Column& column = CEventView::GetColumn(c);
    RECT box;
    box.left = (column.start - firstStart) * w + (c == 0 ? -1 : 2);
    box.right = c == 8 ? client.right + 1 : box.left + (column.width + 1) * w;
    box.top = client.top;
    box.bottom = client.bottom;
    dc.Draw3dRect(&box, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    RECT inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    const CSize extent = dc.GetTextExtent(column.header, static_cast<int>(strlen(column.header)));
    const int x = inner.left + ((inner.right - inner.left) - extent.cx) / 2;
    const int y = inner.top + ((inner.bottom - inner.top) - extent.cy) / 2;
    dc.ExtTextOut(x, y, ETO_CLIPPED, &inner, column.header, static_cast<UINT>(strlen(column.header)), nullptr);
  }
}
