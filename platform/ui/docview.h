// Frames, views, documents and document templates: CFrameWnd, CView, CDocument, CDocTemplate.
//
// A frame window has one active view; a command sent to the frame is offered to the active
// view, which offers it to itself and then to its document, then to the frame, then to the
// application. Views paint through OnDraw and hear of document changes through OnUpdate.
//
// A frame lays out its children with RecalcLayout: every control bar (ids 0xE800-0xE8FF) takes
// its strip from the client area through WM_SIZEPARENT, in Z order, and the main pane (id
// AFX_IDW_PANE_FIRST: a view, a splitter or the MDI client) gets what is left. Bars, docking and
// the bar state live in bars.h, MDI frames in mdi.h, splitters in splitter.h.
#pragma once

#include <vector>

#include "platform/ui/wnd.h"

class CView;
class CDocument;
class CControlBar;
class CDockBar;
class CDocTemplate;

// Ids of a frame's children.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;
constexpr UINT AFX_IDW_CONTROLBAR_FIRST = 0xE800;
constexpr UINT AFX_IDW_CONTROLBAR_LAST = 0xE8FF;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_PREVIEW_BAR = 0xE802;
constexpr UINT AFX_IDW_DIALOGBAR = 0xE805;
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT AFX_IDW_DOCKBAR_FLOAT = 0xE81F;
constexpr UINT AFX_IDW_HSCROLL_FIRST = 0xEA00;  // shared scroll bars of splitters: 0xEA00 + column
constexpr UINT AFX_IDW_VSCROLL_FIRST = 0xEA10;  // 0xEA10 + row
constexpr UINT AFX_IDW_SIZE_BOX = 0xEA20;

// Layout of a frame's children.
constexpr UINT WM_SIZEPARENT = 0x0361;        // lParam: AFX_SIZEPARENTPARAMS*
constexpr UINT WM_SETMESSAGESTRING = 0x0362;  // wParam: string id, or lParam: text
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;  // the message line's text at rest

// The file commands documents answer.
constexpr UINT ID_FILE_NEW = 0xE100;
constexpr UINT ID_FILE_OPEN = 0xE101;
constexpr UINT ID_FILE_CLOSE = 0xE102;    // 57602
constexpr UINT ID_FILE_SAVE = 0xE103;     // 57603
constexpr UINT ID_FILE_SAVE_AS = 0xE104;  // 57604
struct AFX_SIZEPARENTPARAMS {
  void* hDWP;     // unused: bars move at once
  RECT rect;      // what is left of the client area; each bar takes its strip from it
  SIZE sizeTotal; // the space the bars take together
  BOOL bStretch;  // bars stretch to the full width or height
};

// Frame styles.
// Frame styles sit in the low word, which frame windows leave unused.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD FWS_PREFIXTITLE = 0x00004000;
constexpr DWORD FWS_SNAPTOBARS = 0x00002000;

// What a frame is made with: the view to create and the document it shows.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  class CFrameWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // A top-level frame (or a child frame with a parent) with the given style; the menu by
  // resource name; the context's view is created as the main pane.
  BOOL Create(LPCSTR className, LPCSTR title, DWORD style = WS_OVERLAPPEDWINDOW, const RECT& rect = RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0},
              CWnd* parent = nullptr, LPCSTR menuName = nullptr, DWORD exStyle = 0, CCreateContext* context = nullptr);
  // A frame from resource `id`: its menu (when registered) and title (string `id`, up to the
  // first new line).
  virtual BOOL LoadFrame(UINT id, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                         CCreateContext* context = nullptr);
  // Creates the main pane (the context's view); FALSE fails the frame's creation.
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  // A view of the context's class as child `id`, joined to the context's document.
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  // Makes the first view active, sends the views WM_INITIALUPDATE and shows the frame.
  virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  virtual void ActivateFrame(int cmdShow = -1);
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void SetTitle(LPCSTR title) { m_strTitle = title; }
  const CString& GetTitle() const { return m_strTitle; }

  virtual CView* GetActiveView() const { return m_pViewActive; }
  // Makes `view` the active one (OnActivateView to the old and the new view); with notify
  // FALSE only records it.
  virtual void SetActiveView(CView* view, BOOL notify = TRUE);
  virtual CDocument* GetActiveDocument();
  virtual CFrameWnd* GetActiveFrame() { return this; }
  // Lays out the frame's children: bars first, then the main pane (id AFX_IDW_PANE_FIRST) fills
  // what is left. Re-entrant calls are ignored.
  virtual void RecalcLayout(BOOL notify = TRUE);
  // The rectangle the bars leave (client coordinates).
  void GetClientRectLeftOver(RECT* rect);

  // Control bars of this frame (bars register themselves when they are created).
  void AddControlBar(CControlBar* bar);
  void RemoveControlBar(CControlBar* bar);
  CControlBar* GetControlBar(UINT id) const;
  const std::vector<CControlBar*>& GetControlBars() const { return m_listControlBars; }
  void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
  // Docking (bars.cpp): dock bars on the allowed sides (CBRS_ALIGN_ flags).
  void EnableDocking(DWORD dockStyle);
  // Docks `bar` on the dock bar of that id (0: the first side the bar allows). `rect`, in
  // screen coordinates, chooses the row and the place in it.
  void DockControlBar(CControlBar* bar, UINT dockBarId = 0, const RECT* rect = nullptr);
  void DockControlBar(CControlBar* bar, CDockBar* dockBar, const RECT* rect = nullptr);
  // Floats `bar` in a small frame of its own at `point` (screen).
  void FloatControlBar(CControlBar* bar, CPoint point, DWORD style = 0x2000 /* CBRS_ALIGN_TOP */);
  // Bar positions, visibility and docking under the application's key, section `profile`.
  void SaveBarState(LPCSTR profile) const;
  void LoadBarState(LPCSTR profile);

  // Modal state: while one is held, the frame and its floating bars are disabled.
  void BeginModalState();
  void EndModalState();
  BOOL InModalState() const { return m_cModalStack > 0; }
  int GetModalStackCount() const { return m_cModalStack; }

  // The message line: the status bar's first pane (WM_SETMESSAGESTRING).
  void SetMessageText(LPCSTR text);
  void SetMessageText(UINT id);
  // The prompt of a command: the text of string `id` up to the first new line.
  virtual void GetMessageString(UINT id, CString& message) const;

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  // While set, a menu item that no handler serves is greyed when its pop-up opens.
  BOOL m_bAutoMenuEnable = TRUE;
  // Floating bars live in frames of this class (a CMiniDockFrameWnd or one derived from it).
  const CRuntimeClass* m_pFloatingFrameClass = nullptr;
  UINT m_nIDHelp = 0;
  BOOL m_bAutoDelete = TRUE;  // the frame deletes itself after its window is gone

 protected:
  CView* m_pViewActive = nullptr;
  std::vector<CControlBar*> m_listControlBars;
  CString m_strTitle;
  int m_cModalStack = 0;
  std::vector<HWND> m_modalDisabled;
  BOOL m_bInRecalcLayout = FALSE;
  BOOL m_bDelayedLayout = FALSE;
  BOOL m_bFrameCreated = FALSE;
  HMENU m_hMenuDefault = nullptr;

  // Tool tips of bar buttons not answered otherwise: the text after the new line of the
  // command's string.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg void OnClose();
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
  // Scrolling asked for by a splitter (codes as in CSplitterWnd::DoScroll); TRUE when the view
  // moved (or, without doScroll, would move).
  virtual BOOL OnScroll(UINT, UINT, BOOL = TRUE) { return FALSE; }
  virtual BOOL OnScrollBy(CSize, BOOL = TRUE) { return FALSE; }
  // The scroll bar the view shares with its splitter's row or column (SB_HORZ / SB_VERT), or null.
  class CScrollBar* GetScrollBarCtrl(int bar) const;

  // Printing (afxprint.h). OnPrepareDC also runs before each screen paint (info null); for a
  // printed page the base goes on only while the page is within a known last page, or it is
  // the first page.
  virtual BOOL OnPreparePrinting(class CPrintInfo* info) { return DoPreparePrinting(info); }
  virtual void OnBeginPrinting(CDC*, class CPrintInfo*) {}
  virtual void OnPrepareDC(CDC* dc, class CPrintInfo* info = nullptr);
  virtual void OnPrint(CDC* dc, class CPrintInfo*) { OnDraw(dc); }
  virtual void OnEndPrinting(CDC*, class CPrintInfo*) {}
  // Drag and drop onto the view (afxole.h: its COleDropTarget passes the calls on).
  virtual DWORD OnDragEnter(class COleDataObject*, DWORD, CPoint) { return 0; }
  virtual DWORD OnDragOver(class COleDataObject*, DWORD, CPoint) { return 0; }
  virtual void OnDragLeave() {}
  virtual BOOL OnDrop(class COleDataObject*, DWORD, CPoint) { return FALSE; }
  // The drop with the effect it carried out, which may differ from the one offered (a view that
  // moves the material itself answers copy so the source keeps it); -1 leaves the drop to OnDrop.
  virtual DWORD OnDropEx(class COleDataObject*, DWORD, DWORD, CPoint) { return static_cast<DWORD>(-1); }
  // The print dialog (or, for direct printing, the default printer); FALSE when cancelled.
  BOOL DoPreparePrinting(class CPrintInfo* info);
  // The print command: asks, then prints the pages into the printer's document.
  afx_msg void OnFilePrint();
  // Shows the view's pages in its frame with the preview bar of dialog template `barId`;
  // `previewClass` is CPreviewView or one derived from it. FALSE when it could not start. The
  // preview owns `state` from the call on, also when it cannot start.
  BOOL DoPrintPreview(UINT barId, CView* printView, const CRuntimeClass* previewClass, struct CPrintPreviewState* state);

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
  virtual void SetTitle(LPCSTR title);
  const CString& GetTitle() const { return m_strTitle; }
  const CString& GetPathName() const { return m_strPathName; }
  virtual void SetPathName(LPCSTR path, BOOL addToMRU = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  // Hears that a view joined or left. A document made by a template is closed (and deleted when
  // auto-deleted) when its last view leaves.
  virtual void OnChangedViewList() {}
  // A new, empty document; FALSE refuses it.
  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(LPCSTR path);
  // Closes the frames of every view and deletes the document when it is auto-deleted.
  virtual void OnCloseDocument();
  // The first view's frame, or null.
  CFrameWnd* GetFirstFrame() const;
  BOOL m_bAutoDelete = TRUE;

  // ---- files (docfile.cpp) ----
  // Reads or writes the document's contents through the archive; failures throw.
  virtual void Serialize(class CArchive& archive);
  // Empties the document before it is reused for a new or opened file.
  virtual void DeleteContents() {}
  // Writes the document to the path: into a temporary file beside it, flushed and renamed over
  // it, so a failed save leaves the old file as it was and no temporary behind.
  virtual BOOL OnSaveDocument(LPCSTR path);
  // Saves under the path, or under a name the Save As dialog asks for (path null); with replace
  // the document takes the new path.
  virtual BOOL DoSave(LPCSTR path, BOOL replace = TRUE);
  // Save: under the document's path, asking for one when it has none.
  virtual BOOL DoFileSave();
  // Asks whether a modified document is to be saved: Yes saves, No goes on, Cancel refuses.
  virtual BOOL SaveModified();
  // Whether the frame may close: freely while another frame shows the document, else as
  // SaveModified answers.
  virtual BOOL CanCloseFrame(CFrameWnd* frame);
  // Tells the user that opening (saving FALSE) or saving the path failed; the exception may be
  // null, the default message id 0.
  virtual void ReportSaveLoadException(LPCSTR path, const class CException* e, BOOL saving, UINT defaultId);
  // The Save As dialog proposing `path`; FALSE when cancelled.
  virtual BOOL PromptSaveFileName(CString& path);

  afx_msg void OnFileClose();
  afx_msg void OnFileSave();
  afx_msg void OnFileSaveAs();

 protected:
  friend class CDocTemplate;
  std::vector<CView*> m_viewList;
  CString m_strTitle;
  CString m_strPathName;
  BOOL m_bModified = FALSE;
  CDocTemplate* m_pDocTemplate = nullptr;
  DECLARE_MESSAGE_MAP()
};

// Makes documents with their frames and views. The resource id names the frame's menu and its
// title string.
class CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)
 public:
  CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass);
  ~CDocTemplate() override;

  virtual CDocument* CreateNewDocument();
  // A new frame of the template's class for `doc`, made from the template's resource; `other`
  // (a frame of the same document) is only passed on. Null when the frame could not be made.
  virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
  // A new document (path null) or the document of `path` in a new frame; null on failure.
  virtual CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) = 0;
  virtual void AddDocument(CDocument* doc);
  virtual void RemoveDocument(CDocument* doc);
  const std::vector<CDocument*>& GetDocuments() const { return m_docList; }
  UINT GetResourceId() const { return m_nIDResource; }

 protected:
  // Closes every document of the template (their frames close; auto-deleted ones are freed).
  void CloseDocuments();
  UINT m_nIDResource;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
  std::vector<CDocument*> m_docList;
  UINT m_nUntitledCount = 0;
};

// A template whose documents each open in frames of their own (MDI child frames).
// Its frames share the menu of the template's resource id, loaded once and kept by the template.
class CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)
 public:
  CMultiDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass);
  ~CMultiDocTemplate() override;
  CDocument* OpenDocumentFile(LPCSTR path, BOOL makeVisible = TRUE) override;
  CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other) override;
  // Loads the shared menu when the resource has one and it is not loaded yet.
  void LoadTemplate();

  HMENU m_hMenuShared = nullptr;
};
