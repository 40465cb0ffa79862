// The document's widget tree as the panel sees it: its end, the registries by kind, emptying,
// lookups and the deferred re-evaluation.
#include <algorithm>

#include "panels/actions/action.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/panel.h"
#include "panels/library/panellib.h"
#include "panels/library/panelwindow.h"
#include "panels/library/widget.h"
#include "panels/library/widgetctl.h"
#include "platform/ui/wndapi.h"

void CPanel::CloseDocument() {
  PanelLibraryState& lib = PanelLib();
  lib.panels.erase(std::remove(lib.panels.begin(), lib.panels.end(), this), lib.panels.end());
  DeleteTrackStreams();
  ClearAll();
  CWidget* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
  delete m_pWindow;
  m_pWindow = nullptr;
  m_hWnd = nullptr;
  if (lib.panels.empty() && lib.shutdown) lib.shutdown(lib);
}

PanelWindow* CPanel::CreatePanelWindow() {
  if (m_pWindow == nullptr && m_document) m_pWindow = new PanelWindow(this);
  return m_pWindow;
}

void CPanel::Register(CDependent* item) {
  if (item == nullptr) return;
  switch (item->GetKind()) {
    case kDepKindVariable: AddVariable(static_cast<CVariable*>(item)); break;
    case kDepKindExpression: AddExpression(static_cast<CExpression*>(item)); break;
    case kDepKindFormula: AddFormula(static_cast<CFormula*>(item)); break;
    case kDepKindAction: AddAction(static_cast<CAction*>(item)); break;
    case kDepKindWidget: AddWidget(static_cast<CWidget*>(item)); break;
    default: break;
  }
}

void CPanel::ClearAll() {
  BeginDefer();
  m_selection.clear();
  if (m_pRoot) m_pRoot->DeleteChildren();
  m_widgets.clear();
  if (m_pRoot) m_widgets.push_back(m_pRoot);
  // The root's own two actions stay with it.
  for (int i = m_actions.GetCount() - 1; i >= 0; --i) {
    CAction* action = m_actions.GetItem(i);
    if (m_pRoot == nullptr || (action != m_pRoot->GetPrimaryAction() && action != m_pRoot->GetMinimumAction()))
      RemoveAction(action);
  }
  m_variables.RemoveAll();
  m_formulas.RemoveAll();
  m_expressions.RemoveAll();
  EndDefer();
}

CWidget* CPanel::FindWidgetById(std::uint32_t id) const { return m_pRoot ? m_pRoot->FindById(id) : nullptr; }

CWidget* CPanel::WidgetAt(int x, int y) const { return m_pRoot ? m_pRoot->HitTest(x, y) : nullptr; }

CWidget* CPanel::ClusterAt(int x, int y, BOOL skipSelected, BOOL rootWhenNone) const {
  if (m_pRoot == nullptr) return nullptr;
  CWidget* found = m_pRoot->ClusterAt(x, y, skipSelected != FALSE);
  return found == nullptr && rootWhenNone ? m_pRoot : found;
}

void CPanel::SetEditMode(BOOL on) {
  on = on ? TRUE : FALSE;
  if (m_editMode == on) return;
  m_editMode = on;
  // Pictures are drawn in edit mode whatever the setting says.
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

BOOL CPanel::CheckConsistency() const { return m_pRoot == nullptr || m_pRoot->CheckConsistency() ? TRUE : FALSE; }

BOOL CPanel::GetExtent(RECT* out) const {
  if (m_pRoot == nullptr || m_pRoot->GetControl() == nullptr) return FALSE;
  if (out) *out = m_pRoot->GetControl()->GetFrame();
  return TRUE;
}

void CPanel::EndDefer() {
  if (m_deferCount > 0) --m_deferCount;
  if (m_deferCount == 0) ReevaluateIfIdle();
}


