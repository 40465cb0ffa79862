// The loop explorer's panes: a file list that shows folders and ".wav" files, describes the
// selected file in the owner's status bar, hands the selection to the explorer's preview, drags
// files out as a file drop and inserts a double-clicked file into the active project; and the
// folder tree paired with it.
//
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "app/shell/waveinfo.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/cjkit.h"

class CStatusBar;
class COurShellTree;

// The loop explorer's preview as the panes see it.
class CExplorerPreview {
 public:
  virtual ~CExplorerPreview() = default;
  virtual void PreviewFiles(const std::vector<std::string>& /*paths*/) {}
  virtual void StopPreview() {}
  virtual bool IsPreviewPlaying() const { return false; }
  // The explorer window that takes the stop-preview command; null: StopPreview is called.
  virtual CWnd* GetExplorerWnd() const { return nullptr; }
};

constexpr UINT kCmdStopPreview = 33539;

// A CF_HDROP block: a 20-byte header whose first word is 20, the paths each ended by a NUL, a
// final NUL. Null when memory runs out.
HGLOBAL MakeFileDropBlock(const std::vector<std::string>& paths);
// The paths of a CF_HDROP block, each bounded by the block (no length cap).
std::vector<std::string> ReadFileDropBlock(HGLOBAL block);

// ".wav" (without regard to case) from the last '.' of a path's file name.
bool IsWaveFileName(const std::string& path);

class COurShellList : public CCJShellList {
  DECLARE_DYNAMIC(COurShellList)
 public:
  static constexpr UINT_PTR kSelectionTimer = 1;
  static constexpr UINT kSelectionDelayMs = 50;

  COurShellList() = default;

  BOOL m_bAudioOnly = TRUE;
  CStatusBar* m_pStatusBar = nullptr;
  COurShellTree* m_pTree = nullptr;
  CExplorerPreview* m_pPreview = nullptr;
  std::vector<std::string> m_selectedFiles;
  CPoint m_dragStart;
  UINT_PTR m_nSelectionTimer = 0;
  BOOL m_bSelectionPending = FALSE;
  BOOL m_bSuppressNotify = FALSE;

  BOOL IncludeItem(const std::filesystem::directory_entry& entry) override;
  // The selected ".wav" files in list order.
  std::vector<std::string> CollectSelectedAudioFiles() const;
  // Status text and preview after the selection settled.
  void SelectionSettled();
  // Pane 0 of the status bar: the description of the one selected file, else empty.
  void UpdateStatusText();
  // A double click on the one selected item: a folder opens in the tree, a ".wav" file goes into
  // the active project.
  void OpenSelectedItem();
  // The file drag (tests replace it): starts a copy drag of the block; the source owns it.
  virtual void StartFileDrag(HGLOBAL block);

  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string m_cachedPath;
  std::string m_cachedText;
  bool m_bDragArmed = false;
};

class COurShellTree : public CCJShellTree {
  DECLARE_DYNAMIC(COurShellTree)
 public:
  BOOL m_bFillFlag = FALSE;
  COurShellList* m_pList = nullptr;
  CExplorerPreview* m_pPreview = nullptr;

  // The roots afresh, sorted.
  void Fill(BOOL flag);
  // The parent of the selected folder (the explorer's "up" button).
  void SelectParent();
  // Opens the tree down to `path` (either separator); a missing part: "Folder not found".
  void SelectPath(const std::string& path);
  BOOL FindPath(HTREEITEM start, const std::string& path, BOOL recurse);

  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The folder now selected: the preview stops, it becomes the current directory, the list shows it.
  void OnFolderSelected();
};
