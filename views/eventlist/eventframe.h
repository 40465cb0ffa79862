// The event list frame's parts: the column header above the list, and the resources of the kind
// (tool bar 563 with bitmap 811, accelerators 509, menus 570 and 615, the preview bar 505).
#pragma once

#include "app/bars/barres.h"
#include "platform/ui/bars.h"
#include "platform/ui/wnd.h"

class CEventView;

constexpr UINT kEventListToolBar = 563;
constexpr UINT kEventListBitmap = 811;
constexpr UINT kEventListAccelerators = 509;
constexpr UINT kEventListContextMenu = 570;
constexpr UINT kEventListTrackMenu = kv::bars::kTrackStepMenu;
constexpr UINT kEventListHeaderId = 0xE901;
constexpr UINT kEventListPreviewBar = 505;

// Registers the kind's resources once.
void RegisterEventListResources();

// The column header: a band of row height + 2 above the list, one 3D box per visible column.
class CEventViewHeader : public CWnd {
 public:
  BOOL Create(CWnd* parent, UINT id, DWORD style, CEventView* view);
  CEventView* GetView() const { return m_pView; }

 protected:
  afx_msg void OnPaint();
  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  CEventView* m_pView = nullptr;
};
