// The loop explorer's two panes: the file list view, which auditions the selected WAV files
// through preview streams of the active project's filter graph (up to 16 at once), and the
// folder tree pane with its caption and close button.
//
// User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/framework/commandids.h"
#include "app/shell/shellpanes.h"
#include "base/kvcomptr.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"

class CBaseDocument;
class CExplorerViewFrame;
class IAudFilterGraph;

namespace kv::explorer {

// Command ids of the explorer frames.
constexpr UINT kCmdViewOpen = ID_VIEW_LOOPEXPLORER;
constexpr UINT kCmdUp = 33532;
constexpr UINT kCmdRefresh = 33534;
constexpr UINT kCmdFileManager = 33546;
constexpr UINT kCmdPlay = 33538;
constexpr UINT kCmdStop = 33539;
constexpr UINT kCmdAutoPreview = 33542;
constexpr UINT kCmdCycleStyle = 33531;
constexpr UINT kCmdFolderTree = 33521;
constexpr UINT kCmdSmallIcons = 59408;
constexpr UINT kCmdLargeIcons = 59409;
constexpr UINT kCmdList = 59410;
constexpr UINT kCmdDetails = 59411;
constexpr UINT kCmdArrange = 59412;
constexpr UINT kCmdStyleSpare = 59413;
constexpr UINT kCmdLayoutStatus = 33544;

// Control ids.
constexpr UINT kListId = 2041;
constexpr UINT kCloseButtonId = 2042;
constexpr UINT kTreeId = 2043;

// Resources.
constexpr UINT kToolBarId = 130;
constexpr UINT kAcceleratorId = 130;
constexpr UINT kDropMenuId = 149;
constexpr UINT kFolderImagesId = 150;
constexpr UINT kToolBarImagesId = 858;

// The update hint the clips pane sends before it imports dropped audio files.
constexpr int kHintImportingDroppedAudio = 31;

constexpr int kPreviewSlots = 16;
// The timing-source kind of the audio clock.
constexpr int kAudioClock = 3;

// What the explorer asks of the program: the active project, its filter graph, the transport's
// timing source and the clock. Tests replace them.
struct Environment {
  std::function<CBaseDocument*()> activeDocument;
  // The document's graph (with a reference), or none without an audio document.
  std::function<KVComPtr<IAudFilterGraph>(CBaseDocument*)> filterGraph;
  std::function<int()> timingSourceKind;
  std::function<DWORD()> ticks;
};
// The installed environment, its empty members filled with the program's own.
Environment& Env();
// Puts the program's own back.
void ResetEnvironment();

// Registers the explorer's tool bar, pictures, menu and texts (once).
void RegisterExplorerResources();

}  // namespace kv::explorer

// One preview stream of the view and what it plays.
struct PreviewSlot {
  BOOL enabled = FALSE;
  long streamId = 0;  // the engine's ids are negative; 0: no stream
  std::string path;
  DWORD startTime = 0;  // tick count when the slot last started playing
};

class CExplorerView : public CView, public CExplorerPreview {
  DECLARE_DYNCREATE(CExplorerView)
 public:
  CExplorerView();
  ~CExplorerView() override;

  // The list calls it once its selection settled, with the selected WAV files.
  void OnSelectionChanged(const std::vector<std::string>& files);
  // Asks the owning frame to stop while an audition runs or auto-preview is on.
  void RequestStop();

  // Fresh preview streams on the bus for all slots.
  BOOL SetPreviewBus(int bus);
  BOOL StartAudition();
  BOOL StopAudition();
  BOOL AuditionFiles(const std::vector<std::string>& files);
  // Puts the files (at most 16) on the slots, reusing the slots that hold them already.
  BOOL AssignPreviewStreams(IAudFilterGraph* graph, const std::vector<std::string>& files);
  void RemoveAllPreviewStreams(IAudFilterGraph* graph);
  void MuteAllPreviewStreams(IAudFilterGraph* graph);

  // CExplorerPreview, as the list and the tree see the view.
  void PreviewFiles(const std::vector<std::string>& paths) override { OnSelectionChanged(paths); }
  void StopPreview() override { RequestStop(); }
  bool IsPreviewPlaying() const override;
  CWnd* GetExplorerWnd() const override;

  void SetFramePart(CExplorerViewFrame* part) { m_pFramePart = part; }
  CExplorerViewFrame* GetFramePart() const { return m_pFramePart; }
  COurShellList& GetList() { return m_list; }
  const PreviewSlot& GetSlot(int index) const { return m_slots[index]; }
  int GetActiveCount() const { return m_nActive; }
  int GetPreviewBus() const { return m_nBus; }
  int GetStartKind() const { return m_nStartKind; }

  void OnDraw(CDC*) override {}
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  // Places a file on a slot: the stream gets the file and, when that works, starts playing.
  void PlaceFile(IAudFilterGraph* graph, int slot, const std::string& file, DWORD now, std::vector<bool>& failed);
  // The owning frame's audition flag.
  BOOL IsAuditioning() const;
  BOOL IsAutoPreview() const;
  void SendToOwner(UINT command);

  COurShellList m_list;
  CExplorerViewFrame* m_pFramePart = nullptr;
  int m_nBus = 0;
  int m_nActive = 0;
  int m_nStartKind = 4;
  PreviewSlot m_slots[kv::explorer::kPreviewSlots];
};

class CFolderTreeView : public CView {
  DECLARE_DYNCREATE(CFolderTreeView)
 public:
  CFolderTreeView() = default;

  COurShellTree& GetTree() { return m_tree; }
  CStatic& GetCaption() { return m_caption; }
  CButton& GetCloseButton() { return m_close; }
  // The frame that takes the tree's commands (close, status bar layout).
  void SetOwnerFrame(CFrameWnd* frame) { m_pOwnerFrame = frame; }
  // The folder the tree opens at: the "WavFileFolder" in use, else the home folder.
  static std::string InitialFolder();

  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  CFrameWnd* OwnerFrame();

  COurShellTree m_tree;
  CStatic m_caption;
  CButton m_close;
  CImageList m_images;
  CFrameWnd* m_pOwnerFrame = nullptr;
};
