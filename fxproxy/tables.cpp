#include "fxproxy/tables.h"

#include <new>
#include <utility>

#include "fxproxy/proppageproxy.h"
#include "fxproxy/proxyfilters.h"
#include "platform/win/path.h"

namespace kv::dxpx {

SlotTable TableOf(FactoryKind kind) {
  switch (kind) {
    case FactoryKind::kInPlace:
    case FactoryKind::kSynth: return kInPlaceTable;
    case FactoryKind::kBufToBuf: return kBufToBufTable;
    case FactoryKind::kAsync: return kAsyncTable;
    case FactoryKind::kPropPage: return kPageTable;
  }
  return kInPlaceTable;
}

bool Library::Live() const { return kv::path::ModuleFromAddress(code_) == module_; }

IPlugInFactory* Library::Factory(SlotTable table, int slot) const {
  if (slot < 0 || slot >= kSlotsPerTable) return nullptr;
  return slots_[table][slot];
}

bool Library::Holds(REFCLSID clsid) const {
  for (const Template& t : templates_)
    if (t.clsid == clsid) return true;
  return false;
}

HRESULT Library::Add(IPlugInFactory* factory, IPlugInInfo* info, FactoryKind kind) {
  const SlotTable table = TableOf(kind);
  if (templates_.size() >= size_t(kMaxTemplates) || counts_[table] >= kSlotsPerTable) return E_UNEXPECTED;
  const int slot = counts_[table];
  const CLSID* clsid = factory->GetClassID();
  templates_.push_back(Template{factory->GetName(), clsid != nullptr ? *clsid : GUID_NULL, kind, info, factory, slot});
  slots_[table][slot] = factory;
  ++counts_[table];
  return S_OK;
}

Tables& Tables::Instance() {
  static Tables tables;
  return tables;
}

void Tables::Prune() {
  std::erase_if(libraries_, [](const std::shared_ptr<Library>& l) { return !l->Live(); });
}

HRESULT Tables::Add(const void* code, IPlugInFactory* factory, IPlugInInfo* info, FactoryKind kind) {
  const HMODULE module = kv::path::ModuleFromAddress(code);
  std::lock_guard<std::mutex> lock(mutex_);
  Prune();
  std::shared_ptr<Library> library;
  for (auto& l : libraries_)
    if (l->Module() == module) library = l;
  const CLSID* clsid = factory->GetClassID();
  if (library != nullptr && clsid != nullptr && library->Holds(*clsid)) {
    // The library was unloaded and loaded again at the same place: its old factories are gone.
    std::erase(libraries_, library);
    library.reset();
  }
  if (library == nullptr) {
    library = std::make_shared<Library>(module, code);
    libraries_.push_back(library);
  }
  return library->Add(factory, info, kind);
}

std::shared_ptr<Library> Tables::Find(HMODULE module) {
  std::lock_guard<std::mutex> lock(mutex_);
  Prune();
  for (auto& l : libraries_)
    if (l->Module() == module) return l;
  return nullptr;
}

std::shared_ptr<Library> Tables::FindByCode(const void* code) { return Find(kv::path::ModuleFromAddress(code)); }

std::shared_ptr<Library> Tables::FindClass(REFCLSID clsid, const Library* within, int* index) {
  std::lock_guard<std::mutex> lock(mutex_);
  Prune();
  for (auto& l : libraries_) {
    if (within != nullptr && l.get() != within) continue;
    const auto& templates = l->Templates();
    for (size_t i = 0; i < templates.size(); ++i) {
      if (templates[i].clsid == clsid) {
        *index = int(i);
        return l;
      }
    }
  }
  return nullptr;
}

void Tables::Drop(HMODULE module) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(libraries_, [module](const std::shared_ptr<Library>& l) { return l->Module() == module; });
}

bool Tables::AnyLocked() {
  std::lock_guard<std::mutex> lock(mutex_);
  Prune();
  for (auto& l : libraries_)
    if (l->Locks()->GetLockCount() != 0) return true;
  return false;
}

void Tables::ResetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  libraries_.clear();
}

// ---- creation functions ----

namespace {

IUnknown* CreateInFamily(SlotTable table, int slot, Library* library, IUnknown* outer, HRESULT* hr) {
  switch (table) {
    case kInPlaceTable: return CInPlaceProxyFilter::CreateInstance(slot, library, outer, hr);
    case kBufToBufTable: return CBufToBufProxyFilter::CreateInstance(slot, library, outer, hr);
    case kAsyncTable: return CAsyncProxyFilter::CreateInstance(slot, library, outer, hr);
    case kPageTable: return CPropPageProxy::CreateInstance(slot, library, outer, hr);
    case kSlotTableCount: break;
  }
  *hr = E_UNEXPECTED;
  return nullptr;
}

template <int Table, int Slot>
IUnknown* Create(Library* library, IUnknown* outer, HRESULT* hr) {
  return CreateInFamily(SlotTable(Table), Slot, library, outer, hr);
}

template <int Table, int... Slots>
constexpr std::array<CreateFunction, kSlotsPerTable> Row(std::integer_sequence<int, Slots...>) {
  return {&Create<Table, Slots>...};
}

constexpr std::array<std::array<CreateFunction, kSlotsPerTable>, kSlotTableCount> kCreationFunctions = {
    Row<kInPlaceTable>(std::make_integer_sequence<int, kSlotsPerTable>()),
    Row<kBufToBufTable>(std::make_integer_sequence<int, kSlotsPerTable>()),
    Row<kAsyncTable>(std::make_integer_sequence<int, kSlotsPerTable>()),
    Row<kPageTable>(std::make_integer_sequence<int, kSlotsPerTable>()),
};

// The class object of one record: creates through the record's creation function while its library
// is loaded.
class ClassFactory final : public kv::ComObject<IClassFactory> {
 public:
  ClassFactory(std::shared_ptr<Library> library, int index) : library_(std::move(library)), index_(index) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (!library_->Live()) return E_UNEXPECTED;
    const Template& t = library_->Templates()[size_t(index_)];
    HRESULT hr = S_OK;
    IUnknown* inner = CreationFunction(TableOf(t.kind), t.slot)(library_.get(), outer, &hr);
    if (inner == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    inner->AddRef();
    hr = inner->QueryInterface(iid, ppv);
    inner->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      library_->Locks()->Lock();
    else
      library_->Locks()->Unlock();
    return S_OK;
  }

 private:
  std::shared_ptr<Library> library_;
  int index_;
};

}  // namespace

CreateFunction CreationFunction(SlotTable table, int slot) { return kCreationFunctions[table][size_t(slot)]; }

HRESULT MakeClassFactory(std::shared_ptr<Library> library, int index, REFIID iid, void** ppv) {
  auto* factory = new (std::nothrow) ClassFactory(std::move(library), index);
  if (factory == nullptr) return E_OUTOFMEMORY;
  IUnknown* unknown = factory->GetInnerUnknown();
  unknown->AddRef();
  HRESULT hr = unknown->QueryInterface(iid, ppv);
  unknown->Release();
  return hr;
}

}  // namespace kv::dxpx
