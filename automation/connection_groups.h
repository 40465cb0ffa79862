// CConnectionGroups: the connection groups of one automation document.
//
// It registers groups under their GUIDs, creates and deletes them, lists all groups or the
// record-enabled ones, finds groups by GUID or by the attributes of their connections (through an
// ordered index of every member's key, so a search visits only a narrow range), finds connections
// across all groups, passes SetNow and Snapshot on to every group, keeps the time-out punch and
// default offset mode switches and the counts of record-enabled and offset-mode groups (changed
// by the groups, atomically), and saves and loads all groups as one chunk.
//
// It exists only aggregated into an automation document: its IUnknown methods go to the
// document, and it reaches the document by QueryInterface on its controlling unknown.
//
// Locks: m_csData guards the maps and is never held while a group is called (groups call the
// collection while holding their own lock, so the order is group, then collection). Where groups
// must be asked, they are first taken into a local list with a reference each. m_csPersist is
// held by the persistence base around Load, Save and GetSizeMax; no group takes it.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "automation/automation.h"
#include "automation/connection_key.h"
#include "automation/critsec.h"
#include "automation/indexed_guids.h"
#include "automation/module.h"
#include "automation/persist_chunk.h"
#include "platform/com/comobject.h"

class CConnectionGroup;

class CConnectionGroups final : public kv::ComObject<IParamConnectionGroups>, public CAutomationPersist {
 public:
  explicit CConnectionGroups(IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return ComObject::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- IParamConnectionGroups ----
  HRESULT Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) override;
  HRESULT Delete(IParamConnectionGroup* pObject) override;
  HRESULT Enum(IEnumParamConnectionGroups** ppEnum) override;
  HRESULT GetRecordEnabledCount(ULONG* pulRecordEnabled) override;
  HRESULT GetOffsetModeCount(ULONG* pulOffsetModeCount) override;
  HRESULT EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) override;
  HRESULT Find(GUID* pID, IParamConnectionGroup** ppObject) override;
  HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
                          GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, ULONG dwParameterNum,
                          LPWSTR pwszParameterName, IEnumParamConnectionGroups** ppEnum, ULONG* pulCount) override;
  HRESULT FindConnectionsByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                     GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                     GUID* pParameterType, ULONG dwParameterNum, LPWSTR pwszParameterName,
                                     IEnumParamConnections** ppEnum, ULONG* pulCount) override;
  HRESULT PunchIn(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT PunchOut(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) override;
  HRESULT Snapshot(SNAPSHOT_TYPE eSnapshotType) override;
  HRESULT GetTimeoutPunchEnable(LONG* pbEnableState) override;
  HRESULT SetTimeoutPunchEnable(LONG bEnableState) override;
  HRESULT SetDefaultOffsetMode(LONG bOffsetDefault) override;
  HRESULT GetDefaultOffsetMode(LONG* pbOffsetDefault) override;

  // ---- persistence (one chunk, version 0) ----
  HRESULT IsDirty() override;
  HRESULT LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) override;
  HRESULT SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
  HRESULT GetSizeMaxVersion(DWORD tag, ULONGLONG* size) override;

  // ---- for the groups ----
  HRESULT RegisterKey(const CConnectionKey& key, CConnectionGroup* group);
  // E_FAIL when the key is not indexed for the group.
  HRESULT UnregisterKey(const CConnectionKey& key, CConnectionGroup* group);
  // A group's last reference went: it leaves the lists (by pointer, so that a group made later
  // with the same GUID keeps its entry).
  void Forget(CConnectionGroup* group);
  // Ends the hold on a group read from the stream (S_OK whether or not it was held); the group
  // goes on without a reference on the document while it is listed.
  HRESULT ReleaseHeldGroup(const GUID* groupID);
  // Counter changes, never below zero.
  void CountRecordEnabled(bool up) { Step(m_nRecordEnabled, up); }
  void CountOffsetMode(bool up) { Step(m_nOffsetMode, up); }
  // The document, through the controlling unknown.
  HRESULT GetDocument(IAutomationDoc** doc);

 protected:
  HRESULT FinalConstruct() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 public:
  ~CConnectionGroups() override;

 private:
  // The fields of a key that the index orders by, in a strict order: wildcards (0, the any
  // handle, the any number, GUID_NULL) sort lowest in each field.
  struct IndexKey {
    WORD container;
    INT handle;
    WORD category;
    WORD parameterType;
    DWORD parameterNum;
    GUID containerGUID;
    bool operator<(const IndexKey& o) const;
  };
  struct IndexEntry {
    CConnectionKey key;
    CConnectionGroup* group;
  };
  using KeyIndex = std::multimap<IndexKey, IndexEntry>;

  static IndexKey MakeIndexKey(const CConnectionKey& key);
  static void Step(std::atomic<LONG>& counter, bool up);
  HRESULT CreateGroup(const GUID* id, LPWSTR name, kv::ComPtr<CConnectionGroup>* out);
  // Every listed group, each with a reference, in GUID order.
  HRESULT TakeGroups(std::vector<kv::ComPtr<CConnectionGroup>>* groups);
  HRESULT MakeQueryKey(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
                       GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, ULONG dwParameterNum,
                       LPWSTR pwszParameterName, CConnectionKey* query);
  // Rules 1 to 3 of saving; S_FALSE: the group is not written.
  HRESULT ShouldSave(CConnectionGroup* group, IAutomationDoc* doc);
  template <class Fn>
  void WalkCandidates(const CConnectionKey& query, Fn&& fn);

  CCritSec m_csData;
  CCritSec m_csPersist;
  IUnknown* m_pMarshaler = nullptr;
  std::map<GUID, CConnectionGroup*, GuidLess> m_groups;      // no references
  std::map<GUID, CConnectionGroup*, GuidLess> m_heldGroups;  // one reference each
  std::vector<CConnectionGroup*> m_delisted;                // deleted but alive; no references
  KeyIndex m_keyIndex;
  std::atomic<LONG> m_nRecordEnabled{0};
  std::atomic<LONG> m_nOffsetMode{0};
  std::atomic<LONG> m_bTimeoutPunchEnable{1};
  std::atomic<LONG> m_bDefaultOffsetMode{0};
};
