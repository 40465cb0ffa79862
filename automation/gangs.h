// CGang and CGangs: gangs of connection groups, and the document's collection of them.
//
// A gang ties groups together: a change one member reports (PropagateValue, PropagatePunchIn,
// PropagatePunchOut, called by the member without its own lock) goes to every other member,
// the value mapped linearly from the source's mapped range onto the target's. The mapping mode
// sets the ranges up: absolute (every member moves by the same amount), relative (in proportion
// to a leader) or custom (ranges left to the caller).
//
// References: the gang holds its members, members hold their gang (SetGang); a gang holds its
// collection and so the document. A gang deleted from its collection lets its members go. A gang made by a load is held by the collection instead, and
// while it is held its own hold on the document is given up, so that a loaded document is freed
// when its last outside reference goes; the collection's teardown then breaks the remaining
// gang-to-group cycles (OwnerGone).
//
// Locks: the gang lock guards GUID, name, mode and members and is held while the gang calls its
// members (gang before group). The collection lock guards only the map; no gang is called under it.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/critsec.h"
#include "automation/indexed_guids.h"
#include "automation/module.h"
#include "automation/persist_chunk.h"
#include "platform/com/comobject.h"

class CGangs;

class CGang final : public kv::ComObject<IParamGang, IParamGangInternal>, public CAutomationPersist {
 public:
  CGang();

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return ComObject::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- IParamGang ----
  HRESULT GetID(GUID* pID) override;
  HRESULT GetName(LPWSTR* ppwsz) override;
  HRESULT SetName(LPWSTR pwsz) override;
  HRESULT GetData(void** pv, ULONG* pdwSize) override;
  HRESULT SetData(void* pv, ULONG dwSize) override;
  HRESULT GetMappingMode(GANG_MAPPINGMODE* peMode) override;
  HRESULT SetMappingMode(GANG_MAPPINGMODE eMode) override;
  HRESULT Advise(IParamConnectionGroup* pGroup) override;
  HRESULT Unadvise(IParamConnectionGroup* pGroup) override;
  HRESULT Attach(IParamConnectionGroup* pGroup) override;
  HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) override;

  // ---- IParamGangInternal ----
  HRESULT PropagateValue(IParamConnectionGroup* pGroup, double dValue) override;
  HRESULT PropagatePunchIn(IParamConnectionGroup* pGroup, LONGLONG refTimeStart, PUNCH_TYPE ePunch) override;
  HRESULT PropagatePunchOut(IParamConnectionGroup* pGroup, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) override;

  // ---- persistence: the gang record, version 0 ----
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) override;
  HRESULT SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
  HRESULT GetSizeMaxVersion(DWORD tag, ULONGLONG* size) override;

  // ---- for the collection ----
  // counted: whether the gang holds a reference on its collection (and so on the document).
  void SetOwner(CGangs* owner, bool counted);
  void SetID(const GUID& id);
  GUID ID();
  // The document is going away: the gang lets go of its members and forgets its collection.
  void OwnerGone();
  // Taken out of its collection: every member leaves, told as by Unadvise.
  void UnadviseAll();

 protected:
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 public:
  ~CGang() override;

 private:
  using Members = std::map<GUID, IParamConnectionGroup*, GuidLess>;
  template <class Fn>
  HRESULT ForOtherMembers(IParamConnectionGroup* pGroup, Fn&& fn);
  // Under the gang lock.
  HRESULT ApplyMapping(GANG_MAPPINGMODE mode);
  HRESULT ApplyAbsoluteMapping();
  HRESULT ApplyRelativeMapping();
  void TakeMembers(Members* out);

  IUnknown* m_pMarshaler = nullptr;
  CCritSec m_cs;
  CGangs* m_pOwner = nullptr;
  bool m_ownerCounted = false;
  GUID m_id = GUID_NULL;
  std::u16string m_name;
  bool m_hasName = false;
  std::vector<BYTE> m_data;
  std::atomic<std::int32_t> m_eMode{GANG_MAPPINGMODE_ABSOLUTE};
  Members m_members;  // one reference each
};

class CGangs final : public kv::ComObject<IParamGangs>, public CAutomationPersist {
 public:
  explicit CGangs(IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return ComObject::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- IParamGangs ----
  HRESULT Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) override;
  HRESULT Delete(IParamGang* pObject) override;
  HRESULT Enum(IEnumParamGangs** ppEnum) override;
  HRESULT Find(GUID* pID, IParamGang** ppObject) override;

  // ---- persistence: versions 0 (read only) and 1 ----
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override;
  HRESULT LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) override;
  HRESULT SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
  HRESULT GetSizeMaxVersion(DWORD tag, ULONGLONG* size) override;

  // A gang's last reference went: its entry goes (nothing when another gang took the GUID).
  void Forget(CGang* gang);

 protected:
  HRESULT FinalConstruct() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 public:
  ~CGangs() override;

 private:
  HRESULT CreateGang(const GUID* id, LPWSTR name, bool counted, kv::ComPtr<CGang>* out);
  HRESULT TakeGangs(std::vector<kv::ComPtr<CGang>>* gangs);
  HRESULT LoadRecords(WORD version, IStream* stream, ULONGLONG remaining);

  IUnknown* m_pMarshaler = nullptr;
  CCritSec m_cs;
  std::map<GUID, CGang*, GuidLess> m_gangs;  // no references
  std::set<CGang*> m_held;                   // gangs made by a load: one reference each
};
