// CConnections: the registered parameter connections of one automation document.
//
// Connections live in the sequencer and the audio engine and register themselves here; the
// collection holds no reference on them (a connection removes itself before it dies) and
// persists nothing. It answers which connection has a GUID, which carry given attributes, and
// which can deliver an envelope. Each connection's attributes are kept as a CConnectionKey; a
// connection that is about to change its attributes locks its key (UpdateLock), which hides it
// from every search but Find, and unlocks it with Update, which reads the attributes again.
//
// It exists only aggregated into an automation document: its IUnknown methods go to the
// document. Free-threaded: m_csData is held for the whole of every method, including the calls
// into a connection's getters in Add and Update, so those getters must not wait for another
// thread that is itself calling the collection. Enumerators are snapshots and never take it.
#pragma once

#include <map>

#include "automation/automation.h"
#include "automation/connection_key.h"
#include "automation/critsec.h"
#include "automation/indexed_guids.h"
#include "automation/module.h"
#include "platform/com/comobject.h"

class CConnections final : public kv::ComObject<IParamConnections, IParamConnectionEnvelopes> {
 public:
  // outer: the document's controlling unknown.
  explicit CConnections(IUnknown* outer) : ComObject(outer, &AutomationModule()) {}

  // Add: E_POINTER; E_INVALIDARG for an object without IParamConnection, a GUID_NULL or
  // duplicate GUID; a getter's failure; E_OUTOFMEMORY. A failed Add leaves nothing registered.
  HRESULT Add(IParamConnection* pObject) override;
  // Every registered connection that is neither locked nor disabled, in GUID byte order.
  HRESULT Enum(IEnumParamConnections** ppEnum) override;
  // Finds locked and disabled connections too. S_FALSE (and *ppObject untouched) when absent.
  HRESULT Find(GUID* pID, IParamConnection** ppObject) override;
  // The connections whose keys match the attributes (wildcards: GUID_NULL, kAnyContainer,
  // kAnyParameter); the name takes no part. A container number other than kAnyContainer is
  // turned into the document's handle first, as stored keys hold handles. S_FALSE with a count
  // of 0 and no enumerator when nothing matches.
  HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
                          GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, ULONG dwParameterNum,
                          LPWSTR pwszParameterName, IEnumParamConnections** ppEnum, ULONG* pulCount) override;
  // E_INVALIDARG when not registered; the failure of GetID.
  HRESULT Remove(IParamConnection* pObject) override;
  // Re-reads the attributes of a locked connection and unlocks it. E_INVALIDARG (not
  // registered, GUID_NULL), E_FAIL (no key), E_UNEXPECTED (not locked, or in a group); a
  // getter's failure leaves the key as it was, still locked.
  HRESULT Update(IParamConnection* pObject) override;
  // Locks a connection's key. E_INVALIDARG (no key), E_UNEXPECTED (already locked, or in a group).
  HRESULT UpdateLock(IParamConnection* pObject) override;

  // IParamConnectionEnvelopes: the registered envelope connections, neither locked nor disabled.
  HRESULT Enum(IEnumParamConnectionEnvelopes** ppEnum) override;

 protected:
  HRESULT FinalConstruct() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 public:
  ~CConnections() override;

 private:
  bool Searchable(const CConnectionKey& key) const { return !key.bLocked && !key.IsDisabled(); }

  CCritSec m_csData;
  IUnknown* m_pMarshaler = nullptr;
  std::map<GUID, IParamConnection*, GuidLess> m_connections;
  std::map<GUID, IParamConnectionEnvelope*, GuidLess> m_envelopes;
  std::multimap<GUID, CConnectionKey, GuidLess> m_keys;
};

// A connection's attributes as its getters report them, before they are packed into a key.
struct ConnectionAttributes {
  GUID type = GUID_NULL;
  GUID containerID = GUID_NULL;
  INT containerNum = kAnyContainer;
  INT handle = kAnyContainer;
  GUID containerGUID = GUID_NULL;
  GUID categoryID = GUID_NULL;
  GUID categoryClsid = GUID_NULL;
  GUID parameterType = GUID_NULL;
  ULONG parameterNum = kAnyParameter;
};

// Reads a connection's attributes into a key (unlocked), in the order the collection and the
// groups rely on: type, container, category, parameter, name. The first failing call ends it.
// raw (may be null) receives the attributes as reported.
[[nodiscard]] HRESULT ReadConnectionKey(IParamConnection* connection, CConnectionKey* key,
                                        ConnectionAttributes* raw = nullptr);
