// The meter/key view: the project's meter and key changes, one line each, with insert, change and
// delete as undoable steps; selecting lines moves the now time and selects their measures.
#pragma once

#include <vector>

#include "app/views/emptyviewframe.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/bars.h"

class CKorvantaDoc;
class CMeterKeyView;
class CMeterMap;
class CSeq;

KV_GUID(CLSID_MeterKeyView, 0x14646785, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT ID_VIEW_METERKEY = 32883;
constexpr UINT kMeterKeyToolBar = 558;
constexpr UINT kMeterKeyBitmap = 839;
constexpr UINT kMeterKeyAccelerators = 400;

class CMeterKeyListBox : public CListBox {
 public:
  static constexpr UINT kId = 59649;
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  CMeterKeyView* m_pView = nullptr;

 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CMeterKeyView : public CView {
  DECLARE_DYNCREATE(CMeterKeyView)
 public:
  static constexpr UINT kInsert = 33160, kDelete = 33158, kChange = 33159;

  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The project shown; without a document the one given here (tests).
  CKorvantaDoc* GetProject() const { return m_pDoc; }
  void SetProject(CKorvantaDoc* doc) { m_pDoc = doc; }
  CMeterKeyListBox& GetList() { return m_list; }
  CToolBar& GetToolBar() { return m_toolBar; }
  void FillList();
  // Whether the view enables the command (33158, 33159, 33160).
  bool IsEnabled(UINT id) const;
  // The reaction to a changed selection in the list: the now time and the time selection.
  void OnSelectionChanged();

  afx_msg void OnInsert();
  afx_msg void OnChange();
  afx_msg void OnDeleteChanges();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnUpdateCommand(CCmdUI* ui);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  CSeq* Seq() const;
  CMeterMap* Meters() const;
  std::vector<int> SelectedLines() const;

  CToolBar m_toolBar;
  CMeterKeyListBox m_list;
  HACCEL m_hAccel = nullptr;
  CKorvantaDoc* m_pDoc = nullptr;
};

class CMeterKeyViewMDIFrame : public CEmptyViewFrame {
  DECLARE_DYNCREATE(CMeterKeyViewMDIFrame)
 public:
  CMeterKeyViewMDIFrame() : CEmptyViewFrame(ID_VIEW_METERKEY, FALSE, "Takt/Tonart") {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  // The frame's 44-byte window placement; another size or a short read is refused.
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;
  CMeterKeyView* GetMeterKeyView();
};

class CMeterKeyViewFactory final : public CFixedViewFactory {
 public:
  CMeterKeyViewFactory();
};

CMeterKeyViewFactory& GetMeterKeyViewFactory();
