// The extension kit the program's docking window, dock bar, splitters and shell panes derive
// from: a sizable control bar, a flat tab control, a flat splitter, an MDI frame, and a file
// list and folder tree over the file system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/afxcmn.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"
#include "platform/ui/mdi.h"
#include "platform/ui/splitter.h"

class CCJMDIFrameWnd : public CMDIFrameWnd {
  DECLARE_DYNCREATE(CCJMDIFrameWnd)
};

// A control bar with a size of its own for each orientation, which its children fill.
class CCJControlBar : public CControlBar {
  DECLARE_DYNAMIC(CCJControlBar)
 public:
  BOOL Create(CWnd* parent, UINT id, LPCSTR title = nullptr, CSize size = CSize(200, 100), DWORD style = WS_CHILD | WS_VISIBLE | CBRS_LEFT);
  CSize m_sizeHorz{200, 100}, m_sizeVert{200, 100}, m_sizeFloat{200, 100};
  CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
  CSize CalcDynamicLayout(int length, DWORD mode) override;
  BOOL StretchesInDockBar() const override { return TRUE; }
  // The area the bar's children share (client coordinates).
  virtual void GetInsideRect(CRect& rect);

 protected:
  afx_msg void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()
};

// A tab control drawn flat (the program puts it along a bar's bottom edge).
// The kit's flat push button: an owner-drawn picture button (BM_SETIMAGE, BM_GETIMAGE) without a
// raised edge. It keeps a check state of its own (BM_SETCHECK, BM_GETCHECK, the command-update
// check calls); checked or pushed (BM_SETSTATE) it is drawn sunken.
class CCJFlatButton : public CButton {
 public:
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  afx_msg LRESULT OnSetCheckMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetCheckMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetStateMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  int m_nCheck = 0;
};

class CCJFlatTabCtrl : public CTabCtrl {
  DECLARE_DYNAMIC(CCJFlatTabCtrl)
};

// A splitter with thin bars; one column at a time can be hidden, the panes after it moving up
// to take its place (and its pane ids).
class CCJFlatSplitterWnd : public CSplitterWnd {
  DECLARE_DYNAMIC(CCJFlatSplitterWnd)
 public:
  CCJFlatSplitterWnd();
  // FALSE when a column is hidden already, the column does not exist or it is the only one.
  BOOL HideColumn(int col);
  // Puts the hidden column back where it was; FALSE when none is hidden.
  BOOL ShowColumn();
  int GetHiddenColumn() const { return hiddenCol_; }

 private:
  int hiddenCol_ = -1;
  Info hiddenInfo_;
};

// A list of a folder's sub-folders and files (folders first, then by name).
class CCJShellList : public CListCtrl {
  DECLARE_DYNAMIC(CCJShellList)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Lists the folder; FALSE when it cannot be read (the list is left empty).
  virtual BOOL Populate(const std::string& folder);
  const std::string& GetFolder() const { return folder_; }
  // The path of an item, empty for none.
  virtual std::string GetItemPath(int item) const;
  BOOL IsFolder(int item) const;
  // Whether an entry is listed (all are by default).
  virtual BOOL IncludeItem(const std::filesystem::directory_entry& entry);
  // Sorts folders first, then by name without case.
  void SortList();
  // Sizes are looked up as rows are shown.
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  std::string folder_;
  std::vector<std::pair<std::string, bool>> entries_;  // path, folder; item data indexes it
  std::vector<std::string> names_;                      // file names of entries_, for sorting
  // Indexes of entries_ in list order: folders first, then by name without case.
  std::vector<size_t> SortedOrder() const;
  BOOL m_bSorting = FALSE;
};

// A tree of folders, filled as its items expand.
class CCJShellTree : public CTreeCtrl {
  DECLARE_DYNAMIC(CCJShellTree)
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The roots: the file system's root and the home folder.
  virtual void PopulateTree();
  std::string GetItemPath(HTREEITEM item) const;
  std::string GetSelectedPath() const { return GetItemPath(GetSelectedItem()); }
  // Expands the tree down to `path` and selects it; FALSE when a part is missing.
  BOOL SelectPath(const std::string& path);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  std::vector<std::string> paths_;  // item data indexes it
  HTREEITEM AddFolder(HTREEITEM parent, const std::string& path, const std::string& label);
  void FillChildren(HTREEITEM item);
};
