#include "views/auxviews/auxlistview.h"

#include <algorithm>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "platform/ui/gdi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"

BEGIN_MESSAGE_MAP(CAuxListBox, CListBox)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CAuxListBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  UINT command = 0;
  if (key == VK_RETURN) command = m_nEnter;
  if (key == VK_INSERT) command = m_nInsert;
  if (key == VK_DELETE) command = m_nDelete;
  if (command == 0 || m_pView == nullptr) {
    CListBox::OnKeyDown(key, repeat, flags);
    return;
  }
  if (m_pView->IsEnabled(command)) {
    m_pView->PostMessage(WM_COMMAND, command, 0);
  } else {
    ::MessageBeep(static_cast<UINT>(-1));
  }
}

IMPLEMENT_DYNAMIC(CAuxListView, CView)
BEGIN_MESSAGE_MAP(CAuxListView, CView)
ON_WM_ERASEBKGND()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

BOOL CAuxListView::CreateParts(const CRuntimeClass* frameClass, UINT toolBar, UINT bitmap, UINT accelerators,
                               DWORD listStyle) {
  if (m_pDoc == nullptr) m_pDoc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  CFrameWnd* frame = GetParentFrame();
  if (frame != nullptr && frame->IsKindOf(frameClass)) {
    if (m_toolBar.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) &&
        m_toolBar.LoadToolBar(toolBar) && m_toolBar.LoadBitmap(bitmap)) {
      m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~(CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM));
    }
  }
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(accelerators));
  CAuxListBox& list = GetListBox();
  list.m_pView = this;
  if (!list.CreateEx(WS_EX_CLIENTEDGE, "LISTBOX", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | listStyle,
                     CRect(0, 0, 0, 0), this, CAuxListBox::kId)) {
    return FALSE;
  }
  list.SetFont(&g_fontNormal);
  return TRUE;
}

BOOL CAuxListView::OnEraseBkgnd(CDC* dc) {
  RECT client{};
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_3DFACE));
  return TRUE;
}

void CAuxListView::OnSetFocus(CWnd*) {
  if (GetListBox().GetSafeHwnd() != nullptr) GetListBox().SetFocus();
}

BOOL CAuxListView::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg) != 0) return TRUE;
  return CView::PreTranslateMessage(msg);
}

BOOL CAuxListView::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == CAuxListBox::kId) {
    if (HIWORD(wParam) == LBN_SELCHANGE) {
      OnSelectionChanged();
      return TRUE;
    }
    if (HIWORD(wParam) == LBN_DBLCLK) {
      OnListDoubleClick();
      return TRUE;
    }
  }
  return CView::OnCommand(wParam, lParam);
}

std::vector<int> CAuxListView::SelectedLines() {
  std::vector<int> lines;
  CAuxListBox& list = GetListBox();
  if (list.GetSafeHwnd() == nullptr) return lines;
  const int count = list.GetSelCount();
  if (count <= 0) return lines;
  lines.resize(static_cast<std::size_t>(count));
  lines.resize(static_cast<std::size_t>(std::max(list.GetSelItems(count, lines.data()), 0)));
  std::sort(lines.begin(), lines.end());
  return lines;
}
