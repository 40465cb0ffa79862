// Helpers for writing objects: reference counting, interface lists and aggregation.
//
//   class CThing : public kv::ComObject<IThing, IPersistStream> {
//    public:
//     explicit CThing(IUnknown* outer) : ComObject(outer, &g_module) {}   // aggregatable
//     ...
//   };
//   kv::CreateComInstance<CThing>(outer, iid, ppv);   // what a class factory does
//   kv::NewComObject<CThing>(&thing, nullptr);         // internal creation, one reference
//
// Each object has a non-delegating ("inner") unknown that owns the reference count. The IUnknown
// methods of the listed interfaces forward to the controlling unknown: the outer object's when the
// object is aggregated, else the inner one. So an aggregated object keeps one identity with its
// outer object, and the outer object holds the aggregate by its inner unknown.
//
// Every listed interface needs its identifier declared with KV_DEFINE_IID (unknown.h).
// A class whose constructor takes no leading IUnknown* cannot be aggregated:
// CreateComInstance then answers CLASS_E_NOAGGREGATION for an outer unknown.
// Reference counts are atomic; everything else about thread safety is the class's business.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/unknown.h"

namespace kv {

// The lock count of one server module: live objects and IClassFactory::LockServer both count.
class ModuleLockCount {
 public:
  LONG Lock() noexcept { return ++count_; }
  LONG Unlock() noexcept { return --count_; }
  LONG GetLockCount() const noexcept { return count_.load(); }

 private:
  std::atomic<LONG> count_{0};
};

struct ComObjectAccess;

class ComObjectRoot {
 public:
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  // The unknown that decides identity and lifetime (the outer one when aggregated).
  IUnknown* GetControllingUnknown() const noexcept { return controlling_; }
  // The non-delegating unknown; an outer object holds its aggregate through this one.
  IUnknown* GetInnerUnknown() noexcept { return &inner_; }
  bool IsAggregated() const noexcept { return controlling_ != &inner_; }

 protected:
  // module, when given, counts one lock for as long as the object lives.
  explicit ComObjectRoot(IUnknown* outer = nullptr, ModuleLockCount* module = nullptr) noexcept
      : inner_(this), controlling_(outer != nullptr ? outer : &inner_), module_(module) {
    if (module_ != nullptr) module_->Lock();
  }
  virtual ~ComObjectRoot() {
    if (module_ != nullptr) module_->Unlock();
  }

  // Runs once before the first interface is handed out; a failure destroys the object and is
  // returned to the creator.
  virtual HRESULT FinalConstruct() { return S_OK; }
  // Runs when the last reference goes, before the destructor.
  virtual void FinalRelease() {}
  // Interfaces beyond the listed ones: base interfaces, interfaces of aggregated objects.
  // Must add a reference to what it hands out (Hand does).
  virtual HRESULT QueryExtraInterface(REFIID iid, void** ppv) {
    (void)iid;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  virtual HRESULT QueryListedInterface(REFIID iid, void** ppv) = 0;

  // Puts p into *ppv with a reference.
  template <class I>
  static HRESULT Hand(I* p, void** ppv) {
    *ppv = p;
    p->AddRef();
    return S_OK;
  }

 private:
  friend struct ComObjectAccess;

  class Inner final : public IUnknown {
   public:
    explicit Inner(ComObjectRoot* owner) noexcept : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (iid == IID_IUnknown) return Hand(static_cast<IUnknown*>(this), ppv);
      HRESULT hr = owner_->QueryListedInterface(iid, ppv);
      if (hr == E_NOINTERFACE) hr = owner_->QueryExtraInterface(iid, ppv);
      if (FAILED(hr)) *ppv = nullptr;
      return hr;
    }
    ULONG AddRef() override { return ++owner_->refs_; }
    ULONG Release() override {
      ULONG n = --owner_->refs_;
      if (n == 0) {
        // Keeps AddRef/Release pairs made during FinalRelease from deleting twice.
        owner_->refs_ = 0x40000000;
        owner_->FinalRelease();
        delete owner_;
      }
      return n;
    }

   private:
    ComObjectRoot* owner_;
  };

  Inner inner_;
  IUnknown* controlling_;
  std::atomic<ULONG> refs_{0};
  ModuleLockCount* module_;
};

template <class... Interfaces>
class ComObject : public ComObjectRoot, public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return GetControllingUnknown()->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return GetControllingUnknown()->AddRef(); }
  ULONG Release() override { return GetControllingUnknown()->Release(); }

 protected:
  using ComObjectRoot::ComObjectRoot;

  HRESULT QueryListedInterface(REFIID iid, void** ppv) override {
    HRESULT hr = E_NOINTERFACE;
    ((hr == E_NOINTERFACE && iid == IidOf<Interfaces>() ? (hr = Hand(static_cast<Interfaces*>(this), ppv)) : hr),
     ...);
    return hr;
  }
};

struct ComObjectAccess {
  static HRESULT FinalConstruct(ComObjectRoot* o) { return o->FinalConstruct(); }
  static IUnknown* Inner(ComObjectRoot* o) { return &o->inner_; }
};

// What a class factory's CreateInstance does: E_POINTER for null ppv; CLASS_E_NOAGGREGATION for an
// outer unknown with an iid other than IID_IUnknown or for a class that cannot be aggregated;
// E_OUTOFMEMORY; else the object's FinalConstruct and QueryInterface(iid) results. On failure the
// object is destroyed and *ppv is null.
template <class T, class... Args>
HRESULT CreateComInstance(IUnknown* outer, REFIID iid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* object;
  if constexpr (std::is_constructible_v<T, IUnknown*, Args...>) {
    object = new (std::nothrow) T(outer, std::forward<Args>(args)...);
  } else {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    object = new (std::nothrow) T(std::forward<Args>(args)...);
  }
  if (object == nullptr) return E_OUTOFMEMORY;
  ComObjectRoot* root = object;
  IUnknown* inner = ComObjectAccess::Inner(root);
  inner->AddRef();
  HRESULT hr = ComObjectAccess::FinalConstruct(root);
  if (SUCCEEDED(hr)) hr = inner->QueryInterface(iid, ppv);
  inner->Release();
  return hr;
}

// Creates a plain (not aggregated) object for the program's own use, holding one reference.
template <class T, class... Args>
HRESULT NewComObject(T** out, Args&&... args) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  ComObjectRoot* root = object;
  IUnknown* inner = ComObjectAccess::Inner(root);
  inner->AddRef();
  HRESULT hr = ComObjectAccess::FinalConstruct(root);
  if (FAILED(hr)) {
    inner->Release();
    return hr;
  }
  *out = object;
  return S_OK;
}

// A counted interface pointer for the layer's own code and tests.
template <class I>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(I* p) noexcept : p_(p) {  // adds a reference; Attach takes one over
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void Reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out parameters: releases what is held and gives the slot.
  I** operator&() noexcept {
    Reset();
    return &p_;
  }
  void** AsOut() noexcept {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  I* operator->() const noexcept { return p_; }
  I* Get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  I* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Attach(I* p) noexcept {
    Reset();
    p_ = p;
  }

 private:
  I* p_ = nullptr;
};

}  // namespace kv
