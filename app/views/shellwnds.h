// Small windows of the shell: an empty placeholder pane, the audio dropout notice, the
// program-wide progress window, the registry of drag list boxes, and the in-place frame.
#pragma once

#include "base/collections.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/docview.h"

class CExtDragListBox;
class CPercentDoneDlg;

// A pane with nothing to show but its own window text.
class CEmptyPaneView : public CView {
  DECLARE_DYNCREATE(CEmptyPaneView)
 public:
  void OnDraw(CDC* dc) override;

 protected:
  // The drawing covers everything.
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

class CDropoutDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 640;
  static constexpr int kShowAlwaysId = 1944;

  explicit CDropoutDlg(CWnd* parent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  // The check box counts on Cancel too.
  void OnCancel() override;

  // Show this notice at every dropout.
  BOOL m_bShowAlways = FALSE;
};

// The progress window's flags: the user may cancel.
constexpr UINT kPercentDoneCancel = 0x1;

// The program-wide progress display: a total opens (once) and updates the window, a total of 0
// closes it and gives the focus back. FALSE when the user cancelled or the window could not be
// made.
BOOL ShowPercentDone(CWnd* parent, int position, int total, LPCSTR text, UINT flags);
// The display of the audio engine's reports: the shared window, docked over the main frame.
// Reports that start before the frame is on the screen (a project opened at start) go on unseen:
// the window would take the focus the frame has yet to get.
BOOL ShowEngineProgress(int done, int total, LPCSTR caption, UINT flags);
// The open progress window, or null.
CPercentDoneDlg* GetPercentDoneWindow();
// The main frame's window the progress window lies docked over when no parent is given.
void SetPercentDoneHost(CWnd* host);

// Every extended drag list box of the process; the boxes enter and leave it themselves.
CSet<CExtDragListBox*>& GetDragListBoxes();

// The frame of a project edited inside another program's window. Nothing embeds projects on
// this platform: it makes no bars.
class CInPlaceFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CInPlaceFrame)
 public:
  virtual BOOL OnCreateControlBars(CFrameWnd* /*frame*/, CFrameWnd* /*docFrame*/) { return FALSE; }
};
