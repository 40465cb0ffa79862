// The tempo list beside the graph: one line per tempo change ("tick\ttempo"), following the
// document's time selection, with insert, delete and properties.
#pragma once

#include "platform/ui/afxctl.h"
#include "platform/ui/docview.h"

class CKorvantaDoc;
class CSeq;
class CTempoListView;

namespace kv::tempoview {
// The end of the time selection for the selected changes first..last: the tick before the next
// change, or one past the later of the last event and the last change.
int SelectionEndFor(CSeq* seq, int last);
// Removes the changes at the indices (never the first) as one undoable step. FALSE when nothing
// was removed.
BOOL DeleteTempoChanges(CKorvantaDoc* doc, const int* indices, int count);
}  // namespace kv::tempoview

class CTempoListBox : public CListBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  CTempoListView* m_pView = nullptr;

 protected:
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CTempoListView : public CView {
  DECLARE_DYNCREATE(CTempoListView)
 public:
  static constexpr UINT kListId = 0xE900;
  void OnDraw(CDC*) override {}
  void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
  CKorvantaDoc* GetKorvantaDoc() const;
  CSeq* GetSeq() const;
  CTempoListBox& GetList() { return m_list; }
  void FillList();
  // The line's text: the tick as a time, a tab, the tempo with two decimals.
  static CString LineText(CSeq* seq, int index);
  // Whether the view shows at least one row of pixels (the commands need it).
  bool IsShown() const;
  // A key of the list box: the command it stands for, posted when enabled, else a beep.
  void OnListKey(UINT id);
  bool IsCommandEnabled(UINT id);

  afx_msg void OnInsert();
  afx_msg void OnDelete();
  afx_msg void OnProperties();

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnSelChange();
  afx_msg void OnDoubleClick();
  afx_msg void OnUpdateInsert(CCmdUI* ui);
  afx_msg void OnUpdateDelete(CCmdUI* ui);
  afx_msg void OnUpdateProperties(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()

 private:
  CTempoListBox m_list;
};
