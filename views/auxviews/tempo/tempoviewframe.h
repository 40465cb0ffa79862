// The tempo view's frame: a tool bar over the graph with its ruler and scale (an inner splitter
// with zoom buttons and faders beside its scroll bars) and the tempo list to the right.
#pragma once

#include <memory>
#include <vector>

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

constexpr UINT ID_VIEW_TEMPO = 32882;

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

class CTempoViewMDIFrame : public CEmptyViewFrame, public CSplitterWndEx::IRecalcLayoutHook {
  DECLARE_DYNCREATE(CTempoViewMDIFrame)
 public:
  CTempoViewMDIFrame();
  ~CTempoViewMDIFrame() override;
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  void OnFloatRequest(const RECT& rect) override;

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
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnDestroy();
  afx_msg void OnToggleList();
  afx_msg void OnUpdateToggleList(CCmdUI* ui);
  afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
  afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL CreateZoomControls();
  CSplitterWnd m_outer;
  std::unique_ptr<CSplitterWndEx> m_pInner;
  CToolBar m_toolBar;
  HACCEL m_hAccel = nullptr;
  std::vector<std::unique_ptr<CChkBit>> m_buttons;
  std::unique_ptr<CZoomFader> m_vertFader;
  std::unique_ptr<CZoomFader> m_horzFader;
  int m_nLastWidth = -1;
};
