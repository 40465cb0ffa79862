// The meter/key view: the project's meter and key changes, one line each, with insert, change and
// delete as undoable steps; selecting lines moves the now time and selects their measures.
#pragma once

#include <vector>

#include "app/framework/commandids.h"
#include "views/auxviews/auxlistview.h"
#include "views/auxviews/placementframe.h"

class CKorvantaDoc;
class CMeterKeyView;
class CMeterMap;
class CSeq;

KV_GUID(CLSID_MeterKeyView, 0x14646785, 0xF781, 0x11CF, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D);

constexpr UINT kMeterKeyToolBar = 558;
constexpr UINT kMeterKeyBitmap = 839;
constexpr UINT kMeterKeyAccelerators = 400;

class CMeterKeyListBox : public CAuxListBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
};

class CMeterKeyView : public CAuxListView {
  DECLARE_DYNCREATE(CMeterKeyView)
 public:
  static constexpr UINT kInsert = 33160, kDelete = 33158, kChange = 33159;

  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  // Activated, the view takes the focus and brings the project's other frames forward beneath
  // its own, which stays the active one.
  void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;

  CMeterKeyListBox& GetList() { return m_list; }
  CAuxListBox& GetListBox() override { return m_list; }
  CToolBar& GetToolBar() { return m_toolBar; }
  void FillList();
  // Whether the view enables the command (33158, 33159, 33160).
  bool IsEnabled(UINT id) override;
  // The reaction to a changed selection in the list: the now time and the time selection.
  void OnSelectionChanged() override;
  void OnListDoubleClick() override;

  afx_msg void OnInsert();
  afx_msg void OnChange();
  afx_msg void OnDeleteChanges();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnUpdateCommand(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CSeq* Seq() const;
  CMeterMap* Meters() const;

  CMeterKeyListBox m_list;
};

class CMeterKeyViewMDIFrame : public CPlacementViewFrame {
  DECLARE_DYNCREATE(CMeterKeyViewMDIFrame)
 public:
  CMeterKeyViewMDIFrame() : CPlacementViewFrame(ID_VIEW_METERKEY, FALSE, "Takt/Tonart") {}
  CBaseAppViewFactory* GetFactory() override;
  void GetTitle(CString& title) override;
  CMeterKeyView* GetMeterKeyView();
};

class CMeterKeyViewFactory final : public CFixedViewFactory {
 public:
  CMeterKeyViewFactory();
};

CMeterKeyViewFactory& GetMeterKeyViewFactory();
