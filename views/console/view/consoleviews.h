// The console and hardware-mixer console kinds: their factories and the one MDI frame both use.
#pragma once

#include "app/bars/consolebar.h"
#include "app/views/emptyviewframe.h"

KV_GUID(CLSID_KorvConsoleView, 0xDFFAB14C, 0xC06C, 0x4040, 0x8D, 0xDA, 0xED, 0x3A, 0x5D, 0x6F, 0x06, 0xEC);
KV_GUID(CLSID_QuadexConsoleView, 0x0A24A7E0, 0x87D3, 0x11D3, 0xAF, 0x6E, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);

constexpr UINT ID_VIEW_CONSOLE = 32809;
constexpr UINT ID_VIEW_QUADEXCONSOLE = 32880;

class CConsoleViewFactory : public CFixedViewFactory {
 public:
  CConsoleViewFactory(const ViewFactoryInfo& info, UINT commandId) : CFixedViewFactory(info), m_nCommandId(commandId) {}
  // Names this factory as the one whose frame is made next.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
  UINT GetCommandId() const { return m_nCommandId; }

 private:
  UINT m_nCommandId;
};

class CKorvConsoleView;

// The frame of both consoles: it belongs to the factory that asked for it last, and carries the
// console tool bar above the view.
class CConsoleViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CConsoleViewMDIFrame)
 public:
  CConsoleViewMDIFrame();
  CBaseAppViewFactory* GetFactory() override { return m_pFactory; }
  CToolBarConsole& GetToolBar() { return m_toolBar; }
  // The hardware console's caption is its view's title. The frame stands for its console in the
  // view data: they are the view's.
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  static CConsoleViewFactory*& NextFactory();
  // The drop-downs of the level buttons show their meter menus.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  DECLARE_MESSAGE_MAP()

 private:
  CKorvConsoleView* ConsoleView() const;
  CConsoleViewFactory* m_pFactory;
  CToolBarConsole m_toolBar;
};

class CKorvConsoleViewFactory final : public CConsoleViewFactory {
 public:
  CKorvConsoleViewFactory();
  // The console also takes the view data stored under its two older class ids.
  BOOL MatchesClassID(const GUID* classId, DWORD size) override;
};

class CQuadexConsoleViewFactory final : public CConsoleViewFactory {
 public:
  CQuadexConsoleViewFactory();
};

CKorvConsoleViewFactory& GetKorvConsoleViewFactory();
CQuadexConsoleViewFactory& GetQuadexConsoleViewFactory();
