// KVComPtr<T>: holds one counted reference on an object with AddRef and Release.
//
// Taking a pointer (construction or assignment, raw or from another holder) adds a reference to
// the new object before the old one is released, so assigning a holder to itself is safe.
// Destruction releases a held object. Attach and Detach move a reference in and out without
// counting, for out-parameters that already carry one.
#pragma once

#include <utility>

template <class T>
class KVComPtr {
 public:
  KVComPtr() noexcept = default;
  KVComPtr(T* p) noexcept : m_p(p) {  // implicit: raw pointers are handed over everywhere
    if (m_p) m_p->AddRef();
  }
  KVComPtr(const KVComPtr& other) noexcept : KVComPtr(other.m_p) {}
  KVComPtr(KVComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ~KVComPtr() {
    if (m_p) m_p->Release();
  }

  KVComPtr& operator=(T* p) noexcept {
    if (p) p->AddRef();
    T* old = std::exchange(m_p, p);
    if (old) old->Release();
    return *this;
  }
  KVComPtr& operator=(const KVComPtr& other) noexcept { return *this = other.m_p; }
  KVComPtr& operator=(KVComPtr&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
      if (old) old->Release();
    }
    return *this;
  }

  T* Get() const noexcept { return m_p; }
  operator T*() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }

  // Releases the held object, if any, and leaves the holder empty.
  void Reset() noexcept { *this = static_cast<T*>(nullptr); }
  // Takes over a reference the caller already owns (no AddRef); releases the old object.
  void Attach(T* p) noexcept {
    T* old = std::exchange(m_p, p);
    if (old) old->Release();
  }
  // Hands the held reference to the caller and leaves the holder empty.
  T* Detach() noexcept { return std::exchange(m_p, nullptr); }

 private:
  T* m_p = nullptr;
};
