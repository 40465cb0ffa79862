// A named, reference-counted 32-bit panel value, looked up without regard to letter case.
#pragma once

#include "panels/engine/dependent.h"

class CVariable : public CDependent {
 public:
  // Copies the name and enters the panel's collection (not when the copy fails).
  CVariable(CPanel* panel, const char* name);
  ~CVariable() override;

  int AddRef() override;
  // The last release destroys the variable.
  int Release() override;
  // Bound variables and widgets follow at once; expressions, formulas and actions are queued.
  int SetValue(std::int32_t value, int notify, CDependent* source, int force) override;
  CVariable* GetWriteVariable() override { return this; }
  CVariable* GetAliasVariable() override { return this; }
  int IsVariable() override { return 1; }
  int GetKind() override { return kDepKindVariable; }
  const char* GetName() override { return m_pName ? m_pName : ""; }
  std::int32_t GetValue() override { return m_value; }
  virtual int GetRefCount() { return m_refCount; }

  bool HasName() const { return m_pName != nullptr; }

 private:
  char* m_pName = nullptr;
  std::int32_t m_refCount = 0;
};

// What a variable asks of a widget that it notifies. Widgets implement it; a node of kind 4
// without it is queued like any other.
class IWidgetBinding {
 public:
  // The widget's variable: its link node when that is a variable, or the target of its formula.
  virtual CVariable* GetVariable() = 0;
  virtual CDependent* GetLinkNode() = 0;
  virtual CDependent* GetTrackNode() = 0;
  virtual int RefreshEnabled() = 0;

 protected:
  ~IWidgetBinding() = default;
};
