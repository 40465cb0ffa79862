// The factory tables of the plug-in libraries in the process. Each library that adds factories has
// its own: a class-template table of at most 160 records and four slot tables of 32 places (in-place
// and synth share one), so libraries never see, register or create each other's classes.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "fxproxy/kvdxpx1.h"
#include "platform/com/comobject.h"

namespace kv::dxpx {

enum class FactoryKind { kInPlace = 0, kBufToBuf = 1, kAsync = 2, kSynth = 3, kPropPage = 4 };

// The slot tables, one per proxy family.
enum SlotTable { kInPlaceTable = 0, kBufToBufTable = 1, kAsyncTable = 2, kPageTable = 3, kSlotTableCount = 4 };

constexpr int kSlotsPerTable = 32;
constexpr int kMaxTemplates = 160;

KVDXPX1_API SlotTable TableOf(FactoryKind kind);

// One record of a library's class-template table; name and class id fetched once, when added.
struct Template {
  const WCHAR* name;
  CLSID clsid;
  FactoryKind kind;
  IPlugInInfo* info;  // null for a property page
  IPlugInFactory* factory;
  int slot;  // its place in the family's slot table
};

class KVDXPX1_API Library {
 public:
  Library(HMODULE module, const void* code) : module_(module), code_(code) {}

  HMODULE Module() const { return module_; }
  // Still loaded where it was when it added its factories.
  bool Live() const;
  const std::vector<Template>& Templates() const { return templates_; }
  int Count(SlotTable table) const { return counts_[table]; }
  IPlugInFactory* Factory(SlotTable table, int slot) const;
  // Objects alive and class factories locked: they keep the library loaded.
  kv::ModuleLockCount* Locks() { return &locks_; }

  HRESULT Add(IPlugInFactory* factory, IPlugInInfo* info, FactoryKind kind);
  bool Holds(REFCLSID clsid) const;

 private:
  HMODULE module_;
  const void* code_;
  std::vector<Template> templates_;
  std::array<int, kSlotTableCount> counts_{};
  std::array<std::array<IPlugInFactory*, kSlotsPerTable>, kSlotTableCount> slots_{};
  kv::ModuleLockCount locks_;
};

// The process's libraries. A library that is no longer loaded is forgotten the next time the tables
// are consulted; one that adds a class it already holds was loaded anew and starts empty.
class KVDXPX1_API Tables {
 public:
  static Tables& Instance();

  // code: an address in the adding library.
  HRESULT Add(const void* code, IPlugInFactory* factory, IPlugInInfo* info, FactoryKind kind);
  // The live library of module, or null.
  std::shared_ptr<Library> Find(HMODULE module);
  // The live library of the module holding code, or null.
  std::shared_ptr<Library> FindByCode(const void* code);
  // The record of clsid: in `within` when given, else in any live library.
  std::shared_ptr<Library> FindClass(REFCLSID clsid, const Library* within, int* index);
  // Forgets module's tables.
  void Drop(HMODULE module);
  // Whether an object or a locked class factory of any live library keeps its library loaded.
  bool AnyLocked();
  void ResetForTesting();

 private:
  void Prune();  // under mutex_

  std::mutex mutex_;
  std::vector<std::shared_ptr<Library>> libraries_;
};

// The creation functions, 32 per slot table, built from one pattern: the one at place i creates
// the proxy for the factory at place i of the library's table.
using CreateFunction = IUnknown* (*)(Library* library, IUnknown* outer, HRESULT* hr);
CreateFunction CreationFunction(SlotTable table, int slot);

// The end of every family's creation: a proxy that could not be made or whose construction left a
// failure in hr is gone; otherwise its non-delegating unknown.
template <class Proxy>
IUnknown* FinishCreation(Proxy* proxy, HRESULT* hr) {
  if (proxy == nullptr) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (FAILED(*hr)) {
    delete proxy;
    return nullptr;
  }
  return proxy->GetInner();
}

// A class factory for record `index` of library; one reference.
HRESULT MakeClassFactory(std::shared_ptr<Library> library, int index, REFIID iid, void** ppv);

}  // namespace kv::dxpx
