// What the list views of the auxiliary views share: a list that fills the view, the view's tool
// bar and accelerators, the list's Enter, Insert and Delete keys as the view's commands (posted
// when enabled, else a beep), and the selection and double-click notifications.
#pragma once

#include <vector>

#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"
#include "platform/ui/docview.h"

class CAuxListView;
class CKorvantaDoc;

class CAuxListBox : public CListBox {
 public:
  static constexpr UINT kId = 59649;
  CAuxListView* m_pView = nullptr;
  // The commands of Enter, Insert and Delete.
  UINT m_nEnter = 0, m_nInsert = 0, m_nDelete = 0;

 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CAuxListView : public CView {
  DECLARE_DYNAMIC(CAuxListView)
 public:
  BOOL PreTranslateMessage(MSG* msg) override;
  CKorvantaDoc* GetProject() const { return m_pDoc; }
  // The project shown; without a document the one given here (tests).
  void SetProject(CKorvantaDoc* doc) { m_pDoc = doc; }
  virtual CAuxListBox& GetListBox() = 0;
  // Whether the view enables the command.
  virtual bool IsEnabled(UINT id) = 0;
  // The list's selection changed; a line was double-clicked.
  virtual void OnSelectionChanged() = 0;
  virtual void OnListDoubleClick() = 0;
  // The selected lines, ascending.
  std::vector<int> SelectedLines();

 protected:
  // The tool bar in the frame of this view's kind, the accelerators and the list with its style
  // (WS_CHILD, WS_VISIBLE, WS_BORDER and WS_VSCROLL added); FALSE when the list cannot be made.
  BOOL CreateParts(const CRuntimeClass* frameClass, UINT toolBar, UINT bitmap, UINT accelerators, DWORD listStyle);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSetFocus(CWnd* old);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

  CToolBar m_toolBar;
  HACCEL m_hAccel = nullptr;
  CKorvantaDoc* m_pDoc = nullptr;
};
