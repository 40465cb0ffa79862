// The lyrics view's kind: its MDI and floating frames (accelerators 511: Ctrl+A font A, Ctrl+B font B, Ctrl+P
// pick the track) and its factory under View command 32876.
#pragma once

#include "app/framework/commandids.h"
#include "app/shell/appframes.h"
#include "app/shell/frames.h"
#include "app/views/emptyviewframe.h"
#include "platform/ui/bars.h"

class CLyricsView;

KV_GUID(CLSID_LyricsView, 0x14646782, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT kLyricsAccelerators = 511;
// Font A, font B and the track (its arrow opens the track step menu).
constexpr UINT kLyricsToolBar = 632;
// The tool bar and its strip, the keys and the track step menu; once.
void RegisterLyricsResources();

// The view-framework part both frames share: title, tracks, view data, keys and the move to the
// other frame kind, which keeps the track and the font.
class CLyricsViewFrame : public CAppView {
 public:
  explicit CLyricsViewFrame(CFrameWnd* host) : CAppView(ID_VIEW_LYRICS), m_pHost(host) {}
  CBaseAppViewFactory* GetFactory() override;
  // The document title, "Gesangstext" and the track ("Spur %d %s").
  void GetTitle(CString& title) override;
  BOOL GetTracks(int kind, CSet<CTrack*>& tracks) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  CLyricsView* GetLyricsView();
  CToolBar& GetToolBar() { return m_toolBar; }

 protected:
  BOOL CreateClient(CCreateContext* context);
  // Table 511 first; "/" typed into the edit as itself whatever the keyboard makes of that key;
  // Ctrl+F and Ctrl+H press the font and hyphenation buttons and still go on.
  BOOL TranslateKeys(MSG* msg);
  // The track button's arrow.
  void ToolDropDown(NMHDR* header, LRESULT* result);
  void OnHostDestroy();
  void SwitchHost(const GUID& kind, const RECT& rect);

 private:
  CFrameWnd* m_pHost;
  CBaseDocument* m_pDocument = nullptr;
  HACCEL m_hAccel = nullptr;
  CToolBar m_toolBar;
};

class CLyricsViewMDIFrame : public CLockingChildFrame, public CLyricsViewFrame {
  DECLARE_DYNCREATE(CLyricsViewMDIFrame)
 public:
  CLyricsViewMDIFrame();
  using CLyricsViewFrame::GetTitle;
  // The view follows the track selection and can be fixed to its track.
  BOOL CanLock() override { return TRUE; }
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnFloatRequest(const RECT& rect) override;

 protected:
  afx_msg void OnToolDropDown(NMHDR* header, LRESULT* result);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CLyricsViewFloatingFrame : public CFloatingFrame, public CLyricsViewFrame {
  DECLARE_DYNCREATE(CLyricsViewFloatingFrame)
 public:
  CLyricsViewFloatingFrame();
  using CLyricsViewFrame::GetTitle;
  BOOL CanLock() override { return TRUE; }
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDockRequest() override;

 protected:
  afx_msg void OnToolDropDown(NMHDR* header, LRESULT* result);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class CLyricsViewFactory final : public CFixedViewFactory {
 public:
  CLyricsViewFactory();
  // The floating kind has a frame of its own.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
};

CLyricsViewFactory& GetLyricsViewFactory();
