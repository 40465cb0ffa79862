#include "panels/library/panel.h"

#include "panels/engine/variable.h"
#include "panels/library/host.h"

int ComparePanelNames(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

void CPanel::AddVariable(CVariable* variable) {
  if (variable == nullptr) return;
  const char* name = variable->GetName();
  int index = 0;
  const int count = m_variables.GetCount();
  while (index < count && ComparePanelNames(m_variables.GetItem(index)->GetName(), name) < 0) ++index;
  m_variables.InsertAt(index, variable);
}

CVariable* CPanel::FindVariable(const char* name) const {
  if (name == nullptr) return nullptr;
  const int count = m_variables.GetCount();
  for (int i = 0; i < count; ++i) {
    CVariable* variable = m_variables.GetItem(i);
    const char* own = variable->GetName();
    if (own == nullptr || *own == 0) continue;
    if (ComparePanelNames(own, name) == 0) return variable;
  }
  return nullptr;
}

void CPanel::RemoveVariable(CVariable* variable) { m_variables.Remove(variable); }

CVariable* CPanel::GetVariableAt(int index) const {
  if (index < 0 || index >= m_variables.GetCount()) return nullptr;
  return m_variables.GetItem(index);
}

void CPanel::AddExpression(CExpression* expression) {
  if (expression != nullptr) m_expressions.InsertAt(m_expressions.GetCount(), expression);
}
void CPanel::RemoveExpression(CExpression* expression) { m_expressions.Remove(expression); }
void CPanel::AddFormula(CFormula* formula) {
  if (formula != nullptr) m_formulas.InsertAt(m_formulas.GetCount(), formula);
}
void CPanel::RemoveFormula(CFormula* formula) { m_formulas.Remove(formula); }

void CPanel::AddAction(CAction* action) {
  if (action == nullptr) return;
  if (!m_actions.InsertAt(m_actions.GetCount(), action)) return;
  m_routeKeys.push_back(PanelRouteKey{});
}

void CPanel::RemoveAction(CAction* action) {
  const int count = m_actions.GetCount();
  for (int i = 0; i < count; ++i) {
    if (m_actions.GetItem(i) != action) continue;
    m_actions.RemoveAt(i);
    m_routeKeys.erase(m_routeKeys.begin() + i);
    return;
  }
}

void CPanel::SetRouteKey(CAction* action, const PanelRouteKey& key) {
  const int count = m_actions.GetCount();
  for (int i = 0; i < count; ++i) {
    if (m_actions.GetItem(i) == action) {
      m_routeKeys[static_cast<std::size_t>(i)] = key;
      return;
    }
  }
}

bool CPanel::ShowsWidgetPictures() const {
  if (m_pictureFlag) return true;
  return m_pHost != nullptr && m_pHost->GetShowWidgetBitmaps();
}
