// CObject and CRuntimeClass: the framework's run-time class information.
//
// A class that says DECLARE_DYNAMIC (or DECLARE_DYNCREATE, which can also make objects by class)
// in its body and IMPLEMENT_DYNAMIC / IMPLEMENT_DYNCREATE beside its definition gets one static
// CRuntimeClass record naming its class and its base. RUNTIME_CLASS(X) is that record;
// IsKindOf walks the base chain. Document templates create frames and views through
// CRuntimeClass::CreateObject. The records are constant after static initialisation, so any
// thread may read them.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

class CObject;

struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  // A new object of this class, or null for a class that is not DYNCREATE.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // The class registered under this name (DYNCREATE classes register themselves), or null.
  static const CRuntimeClass* FromName(LPCSTR className);
};

namespace kv::ui::detail {
// Registration of a creatable class for CRuntimeClass::FromName (one static object per class).
struct ClassRegistration {
  explicit ClassRegistration(const CRuntimeClass* cls);
};
}  // namespace kv::ui::detail

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* cls) const;

  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                 \
 public:                                            \
  static const CRuntimeClass class##class_name;     \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS_KV(class_name, base_class_name, pfnNew)                              \
  const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name), 0xFFFF, \
                                                       pfnNew, RUNTIME_CLASS(base_class_name)};     \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS_KV(class_name, base_class_name, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                \
  CObject* class_name::CreateObject() { return new class_name; }                        \
  IMPLEMENT_RUNTIMECLASS_KV(class_name, base_class_name, class_name::CreateObject)      \
  static const kv::ui::detail::ClassRegistration kvClassReg##class_name(RUNTIME_CLASS(class_name));

// The object as a class_name*, or null when it is not one.
#define DYNAMIC_DOWNCAST(class_name, object) \
  (((object) != nullptr && (object)->IsKindOf(RUNTIME_CLASS(class_name))) ? static_cast<class_name*>(object) : nullptr)
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))
