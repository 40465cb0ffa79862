// The routing core of frames, views and documents: CFrameWnd, CView, CDocument.
//
// A frame window has one active view; a command sent to the frame is offered to the active
// view, which offers it to itself and then to its document, then to the frame, then to the
// application. Views paint through OnDraw and hear of document changes through OnUpdate.
// Document templates, MDI frames, splitters and bars build on these classes in later parts of
// the layer; this part gives what command routing and painting need.
#pragma once

#include <vector>

#include "platform/ui/wnd.h"

class CView;
class CDocument;

// The id of a frame's main pane (its view), which the frame keeps as large as its client area.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // A top-level frame (or a child frame with a parent) with the given style.
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_OVERLAPPEDWINDOW, const RECT& rect = RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0},
              CWnd* parent = nullptr);

  virtual CView* GetActiveView() const { return m_pViewActive; }
  // Makes `view` the active one (OnActivateView to the old and the new view); with notify
  // FALSE only records it.
  virtual void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual CFrameWnd* GetActiveFrame() { return this; }
  // Lays out the frame's children: the main pane (id AFX_IDW_PANE_FIRST) fills the client area.
  virtual void RecalcLayout();

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  // While set, a menu item that no handler serves is greyed when its pop-up opens.
  BOOL m_bAutoMenuEnable = TRUE;

 protected:
  CView* m_pViewActive = nullptr;
  BOOL m_bAutoDelete = TRUE;  // the frame deletes itself after its window is gone

  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  // Each item of the opening pop-up asks its update handler through the command routing.
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
  DECLARE_MESSAGE_MAP()
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 public:
  CView() = default;
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  // Paints the view; CView's WM_PAINT handler calls it with a paint DC.
  virtual void OnDraw(CDC* dc) = 0;
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
  // A change of the document: the base repaints the whole view.
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

 protected:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;

  afx_msg void OnPaint();
  afx_msg int OnMouseActivate(CWnd* top, UINT hitTest, UINT message);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  CDocument() = default;
  // Views still attached are detached (they are windows, owned by their frames).
  ~CDocument() override;

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_viewList; }
  // OnUpdate on every view but the sender.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

  virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetTitle(LPCSTR title) { m_strTitle = title; }
  const CString& GetTitle() const { return m_strTitle; }
  // Hears that a view joined or left.
  virtual void OnChangedViewList() {}

 protected:
  std::vector<CView*> m_viewList;
  CString m_strTitle;
  BOOL m_bModified = FALSE;
};
