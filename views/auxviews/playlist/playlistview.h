// The play list's window: the songs in an owner-drawn list with the playing and the next song
// marked, adding (file dialog, dropped files), deleting, moving and copying songs by dragging,
// each song's pause, and the relay of the transport's events to the list's sequencing.
#pragma once

#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"
#include "platform/ui/mdi.h"
#include "views/auxviews/playlist/playlistdoc.h"

class CPlayListView;

constexpr UINT ID_PLAYLIST_ADD = 33039;
constexpr UINT ID_PLAYLIST_DELETE = 33040;
constexpr UINT ID_PLAYLIST_DELAY = 33041;
constexpr UINT ID_PLAYLIST_FULLPATH = 33043;
constexpr UINT ID_PLAYLIST_ONTOP = 33412;
constexpr UINT kPlayListToolBar = 405;
constexpr UINT kPlayListBitmap = 838;

// The transport's events 0 to 4; FALSE without a play list window.
BOOL PlayListNotifyTransport(int event);

class CPlayListBox : public CListBox {
 public:
  enum DragMode { kNoDrag = 0, kMove = 1, kCopy = 2 };
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;

  int GetDragMode() const { return m_nDragMode; }
  // The drag as the mouse makes it, for the view's tests too.
  void BeginPress();
  void DragTo(BOOL ctrl);
  void Release();
  void CancelDrag();

  CPlayListView* m_pView = nullptr;

 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  DECLARE_MESSAGE_MAP()

 private:
  int m_nDragMode = kNoDrag;
  int m_nDownLine = -1;
  HCURSOR m_hDragCursor = nullptr;
};

class CPlayListView : public CView, public IPlayListWindow {
  DECLARE_DYNCREATE(CPlayListView)
 public:
  CPlayListView();
  ~CPlayListView() override;
  static CPlayListView* Get();

  CPlayListDoc* GetPlayListDoc() const { return dynamic_cast<CPlayListDoc*>(GetDocument()); }
  CPlayListBox& GetList() { return m_list; }
  void OnDraw(CDC* dc) override;
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void FillList();
  BOOL SelectLine(int index);
  BOOL InsertSongAtSelection(const CPlayListDoc::CSong& song, BOOL refill);
  // Dropped or chosen files: the songs' extensions only; FALSE when one could not be inserted.
  BOOL AddFiles(const std::vector<std::string>& paths);
  void DeleteSelected();
  // Moves or copies the song of a line to the target line, as a drag does.
  void DragSong(int source, int target, BOOL copy);
  void PlaySelected();
  BOOL OnTransportEvent(int event);

  BOOL GetShowFullPath() const { return m_bShowFullPath; }
  BOOL GetStayOnTop() const { return m_bStayOnTop; }

  // IPlayListWindow
  int GetSelectedLine() override;
  void SelectSong(int index, BOOL suspendRedraw) override;
  void Redraw() override;
  void Reactivate() override;

  afx_msg void OnAddSong();
  afx_msg void OnDeleteSong();
  afx_msg void OnDelay();
  afx_msg void OnFullPath();
  afx_msg void OnStayOnTop();
  afx_msg void OnPlay();
  afx_msg void OnUpdateSongSelected(CCmdUI* ui);
  afx_msg void OnUpdateFullPath(CCmdUI* ui);
  afx_msg void OnUpdateStayOnTop(CCmdUI* ui);
  afx_msg void OnUpdatePlay(CCmdUI* ui);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg void OnSetFocus(CWnd* old);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL SongLineSelected();
  CPlayListBox m_list;
  BOOL m_bShowFullPath = TRUE;
  BOOL m_bStayOnTop = TRUE;
  BOOL m_bCascadeBefore = TRUE;
};

class CPlayListDelayDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 276;
  static constexpr int kNoDelayId = 1330, kWaitKeyId = 1331, kWaitId = 1332, kSecondsId = 1019;
  explicit CPlayListDelayDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

  CPropEnum<CPlayListDoc::CSong::EDelayMode> m_mode{CPlayListDoc::CSong::kNoDelay, CPlayListDoc::CSong::kNoDelay,
                                                    CPlayListDoc::CSong::kWaitSeconds};
  CPropInt m_seconds{0, 0, 2147483647};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void EnableSeconds();
};

class CPlayListViewFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CPlayListViewFrame)
 public:
  CToolBar& GetToolBar() { return m_toolBar; }
  // The placement fitted into the MDI client's rectangle.
  static void FitPlacement(WINDOWPLACEMENT& placement, const RECT& client);
  // The keys of table 373 for the list's window.
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CToolBar m_toolBar;
  HACCEL m_hAccel = nullptr;
};

namespace kv::playlist {
// The play list's resources (tool bar, accelerators, dialog, cursors) and its document template,
// made once and owned by the caller's application.
void RegisterPlayListResources();
CMultiDocTemplate* MakePlayListDocTemplate();
// The registry key of the window's settings.
std::string SettingsKeyPath();
}  // namespace kv::playlist
