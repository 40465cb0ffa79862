// Two small layout engines of the track view.
//
// CTVLayoutMgr places the windowless controls of one strip in rows: left to right from x = 4,
// wrapping to the next row, hiding what does not fit between the header and the meter, and keeps
// the placed controls in reading order (top, then left), which is also the order the arrow keys
// move the focus in. Controls the detail level hides go to (0, 0) and stay out of that order.
//
// CTVHeaderLayoutMgr places the tool buttons of the header view above the track pane in one row;
// what does not fit goes, whole item with its attached arrow, into the menu of a small overflow
// button at the right edge.
#pragma once

#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/wnd.h"

class CMenu;
class CTVControl;
class CTVStripBase;
class CButton;

class CTVLayoutMgr {
 public:
  static constexpr int kRowStart = 4;
  static constexpr int kHeaderHeight = 18;

  explicit CTVLayoutMgr(CTVStripBase* strip) : m_pStrip(strip) {}
  virtual ~CTVLayoutMgr() { m_layout.clear(); }
  CTVLayoutMgr(const CTVLayoutMgr&) = delete;
  CTVLayoutMgr& operator=(const CTVLayoutMgr&) = delete;

  void Clear() { m_layout.clear(); }
  // Places the visible controls of the list from the cursor on and leaves the cursor behind the
  // last one. Within the header row a control stays left of headerLimit.
  void FlowControls(POINT* cursor, const std::vector<CTVControl*>& controls, int headerLimit, int gapX, int gapY,
                    BOOL keepTogether, BOOL noWrap);
  // Mode 1: the largest odd number of cells whose width is below `width` (-1 when one does not
  // fit); mode 2 the largest number. Cells are 8 average character widths wide, 3 pixels apart.
  static int CellCount(int width, int mode);

  const std::vector<CTVControl*>& GetLayoutList() const { return m_layout; }
  BOOL IsPlaced(const CTVControl* control) const;
  const RECT& GetBounds() const { return m_bounds; }

  // ---- the steps of FlowControls ----
  void PrepareVisibility(const std::vector<CTVControl*>& controls);
  BOOL HasRoomBelowHeader() const;
  static int ListWidth(const std::vector<CTVControl*>& controls, int gapX);
  void NewRow(int height, int gapY, POINT* cursor) const;
  BOOL FitsVertically(const CTVControl* control) const;
  void InsertOrdered(CTVControl* control);

 private:
  // The meter's height plus its 2-pixel gap, or 0 without a meter.
  int MeterRoom() const;
  BOOL InHeader(const POINT* cursor) const;

  CTVStripBase* m_pStrip;
  std::vector<CTVControl*> m_layout;
  RECT m_bounds{0, 0, 0, 0};
};

struct HeaderLayoutItem {
  UINT commandId = 0;
  UINT textId = 0;
  int gap = 0;
  int width = 0;
  int height = 20;
  BOOL attached = FALSE;
  BOOL separator = FALSE;
  BOOL visible = TRUE;
  CWnd* window = nullptr;
};

class CTVHeaderLayoutMgr {
 public:
  static constexpr UINT kOverflowId = 33287;
  static constexpr UINT kArrowBitmap = 883;
  static constexpr UINT kOverflowBitmap = 800;

  CTVHeaderLayoutMgr(int leftMargin, int rightMargin) : m_nLeftMargin(leftMargin), m_nRightMargin(rightMargin) {}
  virtual ~CTVHeaderLayoutMgr();
  CTVHeaderLayoutMgr(const CTVHeaderLayoutMgr&) = delete;
  CTVHeaderLayoutMgr& operator=(const CTVHeaderLayoutMgr&) = delete;

  // Creates the overflow button (hidden) as a child of the parent.
  BOOL Create(CWnd* parent);
  // Width in units of 10 pixels, gap in units of 2.
  BOOL AddItem(CWnd* window, UINT textId, int widthUnits, int gapUnits, BOOL attached, BOOL separator);
  // The number of items placed.
  int Layout(int width, int height);
  void DrawSeparators(CDC* dc, int width, int height);
  // The bottom-right screen corner of a shown item's window, else that of the overflow button.
  void GetItemAnchor(POINT* out, CWnd* window);
  void GetOverflowAnchor(POINT* out);
  // The hidden items in their order, each with its command and picture.
  BOOL FillOverflowMenu(CMenu* menu);

  BOOL AllFit() const { return m_bAllFit; }
  CWnd* GetOverflowButton() const;
  const std::vector<HeaderLayoutItem*>& GetItems() const { return m_items; }

 private:
  HBITMAP m_hArrow = nullptr;
  HBITMAP m_hOverflow = nullptr;
  UINT m_nOverflowId = kOverflowId;
  int m_nReserve = 2;
  int m_nOverflowWidth = 10;
  int m_nOverflowHeight = 20;
  CButton* m_pOverflow = nullptr;
  BOOL m_bAllFit = TRUE;
  CWnd* m_pParent = nullptr;
  BOOL m_bCreated = FALSE;
  int m_nLeftMargin;
  int m_nRightMargin;
  std::vector<HeaderLayoutItem*> m_items;
};
