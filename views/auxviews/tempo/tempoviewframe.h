// The tempo view's frames, MDI child and floating: a tool bar over the graph with its ruler and
// scale (an inner splitter with zoom buttons and faders beside its scroll bars) and the tempo list
// to the right.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/framework/commandids.h"
#include "app/shell/appframes.h"
#include "app/shell/frames.h"
#include "app/shell/splitterex.h"
#include "app/views/emptyviewframe.h"
#include "platform/ui/bars.h"
#include "platform/ui/splitter.h"

class CChkBit;
class CTempoListView;
class CTempoView;
class CTimeRulerView;
class CZoomFader;

KV_GUID(CLSID_TempoView, 0xBC38F061, 0x8C8A, 0x11D3, 0x8C, 0x1E, 0x40, 0xD4, 0x54, 0xC1, 0x00, 0x01);
// Layouts of older files store the view under this class id, without the column widths.
KV_GUID(CLSID_TempoViewOlder, 0x604AF580, 0x6980, 0x11D0, 0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE);

namespace kv::tempoview {
constexpr UINT kToolBar = 371;
constexpr UINT kBitmap = 837;
constexpr UINT kVertFader = 33124;
constexpr UINT kHorzFader = 33125;
constexpr UINT kToggleList = 33168;
constexpr DWORD kViewDataSize = 72;
constexpr DWORD kOlderViewDataSize = 60;
void RegisterTempoViewResources();
}  // namespace kv::tempoview

// The view itself, shared by its MDI and floating frames: the panes, controls, commands and view
// data; each frame hands it its messages.
class CTempoViewFrame : public CAppView, public CSplitterWndEx::IRecalcLayoutHook {
 public:
  explicit CTempoViewFrame(CFrameWnd* host);
  ~CTempoViewFrame() override;
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  void OnLayoutChanged(CSplitterWndEx* splitter) override;
  int GetHScrollBarHeight() override { return ::GetSystemMetrics(SM_CYHSCROLL); }
  int GetVScrollBarWidth() override { return ::GetSystemMetrics(SM_CXVSCROLL); }

  CTempoView* GetGraph() const;
  CTimeRulerView* GetRuler() const;
  CTempoListView* GetList() const;
  CSplitterWnd& GetOuterSplitter() { return m_outer; }
  CSplitterWndEx* GetInnerSplitter() const { return m_pInner.get(); }
  CToolBar& GetToolBar() { return m_toolBar; }
  CWnd* GetZoomControl(UINT id) const;
  CZoomFader* GetFader(UINT id) const;
  bool IsListShown() const;
  void ToggleList();

 protected:
  // The host's client creation.
  BOOL CreatePanes(CCreateContext* context);
  // Creation, focus, destruction, sizing, the context menu and the faders' notifications around
  // the host's own handling (`base`); TRUE when `result` is the answer.
  BOOL FrameMessage(UINT message, WPARAM wParam, LPARAM lParam, const std::function<LRESULT()>& base, LRESULT* result);
  // The panes' commands and the list switch; TRUE when handled.
  BOOL RouteCommand(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
  BOOL TranslateKeys(MSG* msg);
  // Moves the view with its data into a new host of the other kind at `rect`.
  void SwitchHost(const GUID& kind, const RECT& rect);

  CBaseDocument* m_pDocument = nullptr;

 private:
  int OnHostCreate();
  void OnHostDestroy();
  void FollowWidth(const WINDOWPOS* pos);
  void SetListWidth(int list);
  BOOL ShowSnapMenu(CWnd* wnd, CPoint point);
  BOOL CreateZoomControls();
  CFrameWnd* m_pHost;
  CSplitterWnd m_outer;
  std::unique_ptr<CSplitterWndEx> m_pInner;
  CToolBar m_toolBar;
  HACCEL m_hAccel = nullptr;
  std::vector<std::unique_ptr<CChkBit>> m_buttons;
  std::unique_ptr<CZoomFader> m_vertFader;
  std::unique_ptr<CZoomFader> m_horzFader;
};

class CTempoViewMDIFrame : public CLockingChildFrame, public CTempoViewFrame {
  DECLARE_DYNCREATE(CTempoViewMDIFrame)
 public:
  CTempoViewMDIFrame();
  using CTempoViewFrame::GetTitle;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnFloatRequest(const RECT& rect) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CTempoViewFloatingFrame : public CFloatingFrame, public CTempoViewFrame {
  DECLARE_DYNCREATE(CTempoViewFloatingFrame)
 public:
  CTempoViewFloatingFrame();
  using CTempoViewFrame::GetTitle;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnDockRequest() override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
