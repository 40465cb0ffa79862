// The Sysex view: all 8192 bank numbers of a project in an owner-drawn list, with sending,
// deleting and the auto-send flag of the selected bank; a single-instance auxiliary view.
#pragma once

#include <string>

#include "app/framework/commandids.h"
#include "base/pathutil.h"

#include "app/shell/appframes.h"
#include "app/views/emptyviewframe.h"
#include "views/auxviews/placementframe.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"

class CSeq;
class CSysxBank;
class CSysxView;

KV_GUID(CLSID_SysxView, 0x1464678E, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT kSysxToolBar = 399;
constexpr UINT kSysxBitmap = 836;
// The tool bar, its strip and the keys; once.
void RegisterSysxResources();
constexpr UINT kSysxAccelerators = 399;

namespace kv::sysx {
// The row's text for the automation interface: "%3d", the name (as ShownName, measured by
// `measure`) or "<leer>", "AS" or "--", the 1-based port when the bank exists. False for a row
// at or past the last.
bool RowText(CSeq* seq, int row, std::string& text, const kv::TextMeasure& measure = {});
// The bank's name as a row shows it, "<leer>" without a bank: with a measure, shortened to 36
// average character widths less one pixel by the folder-compacting rule.
std::string ShownName(const CSysxBank* bank, const kv::TextMeasure& measure);
}  // namespace kv::sysx

class CListBoxSx : public CListBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  CSysxView* m_pView = nullptr;

 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CSysxView : public CView {
  DECLARE_DYNCREATE(CSysxView)
 public:
  void OnDraw(CDC* dc) override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CSeq* GetSeq() const { return m_pSeq; }
  // The sequence shown, for a view made without a document.
  void SetSeq(CSeq* seq) { m_pSeq = seq; }
  CListBoxSx& GetList() { return m_list; }
  CToolBar& GetToolBar() { return m_toolBar; }
  // Clears and inserts every row, keeping the selection (row 0 without one).
  void FillList();
  // Deletes, re-inserts and selects the row.
  void RefreshRow(int row);
  // The bank of the selected row, or null.
  CSysxBank* GetCurrentBank() const;

  afx_msg void OnSendBank();
  afx_msg void OnSendAll();
  afx_msg void OnToggleAutoSend();
  afx_msg void OnDeleteBank();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnUpdateSendBank(CCmdUI* ui);
  afx_msg void OnUpdateSendAll(CCmdUI* ui);
  afx_msg void OnUpdateAutoSend(CCmdUI* ui);
  afx_msg void OnUpdateDisabled(CCmdUI* ui);
  afx_msg void OnDisabled() {}
  DECLARE_MESSAGE_MAP()

 private:
  CToolBar m_toolBar;
  CListBoxSx m_list;
  HACCEL m_hAccel = nullptr;
  CSeq* m_pSeq = nullptr;
};

// Its stored view data is the frame's placement.
class CSysxViewMDIFrame : public CPlacementViewFrame {
  DECLARE_DYNCREATE(CSysxViewMDIFrame)
 public:
  CSysxViewMDIFrame() : CPlacementViewFrame(ID_VIEW_SYSX, FALSE, "Sysex", TRUE) {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  CSysxView* GetSysxView();
};

// The view floated out of the MDI area; it stores the same placement record.
class CSysxViewFloatingFrame : public CFloatingFrame, public CAppView {
  DECLARE_DYNCREATE(CSysxViewFloatingFrame)
 public:
  CSysxViewFloatingFrame();
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  BOOL SaveViewData(CFile* file, BOOL) override { return SaveFramePlacement(this, file); }
  BOOL RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) override { return RestoreFramePlacement(this, file, size); }
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  void OnDockRequest() override;
  CSysxView* GetSysxView();

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  CBaseDocument* m_pDocument = nullptr;
};

class CSysxViewFactory final : public CFixedViewFactory {
 public:
  CSysxViewFactory();
  // The floating kind has a frame of its own.
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
};

CSysxViewFactory& GetSysxViewFactory();
