#include "panels/engine/variable.h"

#include <cstring>
#include <new>

#include "panels/library/panel.h"

CVariable::CVariable(CPanel* panel, const char* name) : CDependent(panel) {
  const std::size_t length = name ? std::strlen(name) : 0;
  m_pName = new (std::nothrow) char[length + 1];
  if (m_pName == nullptr) return;
  if (length) std::memcpy(m_pName, name, length);
  m_pName[length] = 0;
  if (panel) panel->AddVariable(this);
}

CVariable::~CVariable() {
  if (m_pOwner) m_pOwner->RemoveVariable(this);
  delete[] m_pName;
  m_pName = nullptr;
}

int CVariable::AddRef() { return ++m_refCount; }

int CVariable::Release() {
  if (--m_refCount == 0) {
    delete this;
    return 0;
  }
  return m_refCount;
}

int CVariable::SetValue(std::int32_t value, int notify, CDependent* source, int force) {
  if (value == m_value) return 0;
  MarkDirty();
  m_value = value;
  // A bound variable or widget may relink while it follows; walk by slot number.
  for (int i = 0; i < m_links.GetCount(); ++i) {
    if ((m_linkTypes.GetItem(i) & depNotifies) == 0) continue;
    CDependent* node = m_links.GetItem(i);
    if (node == nullptr) continue;
    switch (node->GetKind()) {
      case kDepKindVariable:
        node->SetValue(value, 0, nullptr, force);
        break;
      case kDepKindWidget:
        if (auto* widget = dynamic_cast<IWidgetBinding*>(node)) {
          if (widget->GetVariable() == this || widget->GetLinkNode() == this)
            node->SetValue(value, 0, nullptr, force);
          else if (widget->GetTrackNode() == this)
            widget->RefreshEnabled();
          else
            node->MarkDirty();
          break;
        }
        node->MarkDirty();
        break;
      default:
        node->MarkDirty();
        break;
    }
  }
  if (notify) Flush(m_pOwner, source);
  return 1;
}

CVariable* CPanel::GetVariable(const char* name) {
  if (CVariable* found = FindVariable(name)) return found;
  auto* variable = new (std::nothrow) CVariable(this, name);
  if (variable && !variable->HasName()) {
    delete variable;
    return nullptr;
  }
  return variable;
}
