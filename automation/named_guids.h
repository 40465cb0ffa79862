// CNamedGuids and CNamedGuid: display names for the GUIDs of the automation model.
//
// One collection per process, owned by the singleton class factory of NamedGuids and filled at
// creation with the built-in table (German names from the string table); open to further entries
// at run time. The collection is free-threaded: its lock guards the map, each entry has its own
// lock for GUID and name, and no entry is called while the collection lock is held except to add
// a reference for Find and Enum.
//
// Reference counts: the collection's AddRef and Release only change the module's lock count (it
// is destroyed by its owner, not by references). An entry is a cached object: the map's reference
// alone does not keep the library loaded, a caller's does; every entry holds a reference on the
// collection.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "automation/automation.h"
#include "automation/critsec.h"
#include "automation/indexed_guids.h"

// One row of the built-in table: a GUID and the id of its name in the string table.
struct NamedGuidRow {
  GUID guid;
  UINT stringId;
};
constexpr std::size_t kNamedGuidRowCount = 83;
// In the order of creation.
extern const NamedGuidRow kNamedGuidRows[kNamedGuidRowCount];

class CNamedGuids;

class CNamedGuid final : public INamedGuid {
 public:
  CNamedGuid();
  CNamedGuid(const CNamedGuid&) = delete;
  CNamedGuid& operator=(const CNamedGuid&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetID(GUID* pID) override;
  HRESULT GetName(LPWSTR* ppwsz) override;
  HRESULT SetName(LPWSTR pwsz) override;

  IUnknown* GetControllingUnknown() { return static_cast<INamedGuid*>(this); }
  // Makes the free-threaded marshaler (E_FAIL when it cannot) and keeps a reference on owner.
  HRESULT Init(INamedGuids* owner);
  void SetID(const GUID* pID);

 private:
  ~CNamedGuid();

  std::atomic<ULONG> m_cRef{0};
  IUnknown* m_pMarshaler = nullptr;
  INamedGuids* m_pOwner = nullptr;
  CCritSec m_cs;
  GUID m_guid = GUID_NULL;
  bool m_hasName = false;
  std::u16string m_name;
};

class CNamedGuids final : public INamedGuids {
 public:
  CNamedGuids() = default;
  // Releases every entry; an entry still referenced elsewhere lives on without its collection.
  ~CNamedGuids();
  CNamedGuids(const CNamedGuids&) = delete;
  CNamedGuids& operator=(const CNamedGuids&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // Create: E_POINTER for null ppObject; E_INVALIDARG for a GUID already present; a null or
  // GUID_NULL pID gets a new GUID. Delete: E_POINTER; E_FAIL when no entry holds pObject; the
  // collection gives up its reference on the removed entry. Enum: a snapshot in GUID byte order.
  // Find: S_FALSE (and *ppObject untouched) when no entry has the GUID.
  HRESULT Create(GUID* pID, LPWSTR pwsz, INamedGuid** ppObject) override;
  HRESULT Delete(INamedGuid* pObject) override;
  HRESULT Enum(IEnumNamedGuids** ppEnum) override;
  HRESULT Find(GUID* pID, INamedGuid** ppObject) override;

  // Makes the marshaler (E_FAIL) and enters the built-in table (E_OUTOFMEMORY on any failure).
  HRESULT FinalConstruct();

 private:
  IUnknown* m_pMarshaler = nullptr;
  CCritSec m_cs;
  std::map<GUID, INamedGuid*, GuidLess> m_entries;  // each holds a reference
};
