// CConnectionGroup: the one object that stands for an automatable parameter.
//
// It gathers every connection that addresses the parameter (the engine's parameter, console
// controls, MIDI remote controls, the envelope) and keeps what belongs to the parameter rather
// than to one connection: name, held value, enabled, record and notify modes, punch and render
// state, gang and mapped range. Every change one member reports goes to the other members.
//
// Groups are made only by their collection (CConnectionGroups), which lists them without a
// reference; a group holds a reference on its collection. Members hold the group through
// SetConnectionGroup; a group loaded from a stream is held by the collection until its last
// member leaves, and holds no reference on the collection while it is listed.
//
// Locks, always in this order: the data lock (everything, for the whole of each operation,
// including calls into members, the document and the collection), the value lock (offset value,
// initial offset, envelope pointer), then the collection's own lock. Calls into the gang and the
// renderer calls of ResendEnvelope are made without the data lock. Members may call back into
// the group from inside an event (the locks are re-entrant); guard lists stop a member from
// recursing through its own Notify, Reset, AddEnvelope or FlushEnvelope.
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

class CConnectionGroups;

enum VALUE_STATE : std::int32_t {
  VALUE_NONE = 0,
  VALUE_RESET = 1,
  VALUE_HELD = 2,
  VALUE_RELEASED = 3,
};

enum RENDER_STATE : std::int32_t {
  RENDER_IDLE = 0,
  RENDER_ACTIVE = 1,
  RENDER_ENDING = 2,
};

// GetAutomationValueAt's success code for "the group has no usable envelope".
constexpr HRESULT S_NO_ENVELOPE = 2;
// Notify's marker for a touch without a connection.
inline IParamConnection* const kTouchWithoutConnection = reinterpret_cast<IParamConnection*>(~std::uintptr_t{0});

class CConnectionGroup final : public kv::ComObject<IParamConnectionGroup, IParamConnectionGroupStamp>,
                               public CAutomationPersist,
                               public ITimerCallback {
 public:
  CConnectionGroup();

  // ---- IUnknown (one identity for all three bases) ----
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return ComObject::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return ComObject::AddRef(); }
  ULONG Release() override { return ComObject::Release(); }

  // ---- identity, membership, attributes ----
  HRESULT GetID(GUID* pID) override;
  HRESULT GetName(LPWSTR* ppwsz) override;
  HRESULT SetName(LPWSTR pwsz) override;
  HRESULT Advise(IParamConnection* pConn) override;
  HRESULT Unadvise(IParamConnection* pConn) override;
  HRESULT MergeFrom(IParamConnectionGroup* pGroup) override;
  HRESULT GetConnectionCount(ULONG* pulConnections) override;
  HRESULT EnumParamConnections(IEnumParamConnections** ppEnum) override;
  HRESULT FindAttributes(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum, GUID* pContainerGUID,
                         GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, ULONG dwParameterNum,
                         CONNECTION_ATTRIBUTES** ppAttributes, ULONG* pulCount) override;

  // ---- IParamConnectionGroupStamp ----
  ULONG GetChangeStamp() override { return m_stamp.load(std::memory_order_acquire); }

  // ---- values and notification ----
  HRESULT GetValue(double* pdValue) override;
  HRESULT GetOffsetValue(double* pdValue) override;
  HRESULT GetCurrentValue(double* pdValue) override;
  HRESULT GetValueAt(LONGLONG rt, double* pdValue) override;
  // S_OK, S_FALSE, S_NO_ENVELOPE (outputs untouched) or a failure.
  HRESULT GetAutomationValueAt(LONGLONG* prt, double* pdValue) override;
  HRESULT SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) override;
  HRESULT Notify(IParamConnection* pConn, double dValue) override;
  HRESULT NotifyEx(IParamConnection* pConn, double dValue, double dValueOffset) override;
  HRESULT Reset(IParamConnection* pConn) override;
  HRESULT SetNotifyMode(LONG bIsOffsetMode) override;
  HRESULT GetNotifyMode(LONG* pbIsOffsetMode) override;
  HRESULT SetInitialOffset(double dValue) override;
  HRESULT HasEnvelope() override;

  // ---- rendering ----
  HRESULT EnableGroup(LONG bEnabled) override;
  HRESULT IsGroupEnabled() override;
  HRESULT InitRender() override;
  HRESULT EndRender() override;
  HRESULT AddEnvelope(IParamConnection* pConn, ULONG cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope, LONGLONG refTimeStart,
                      LONGLONG refTimeEnd) override;
  HRESULT FlushEnvelope(IParamConnection* pConn, LONGLONG refTimeStart, LONGLONG refTimeEnd) override;
  HRESULT SendEnvelope(LONGLONG refTimeStart, LONGLONG refTimeEnd, ULONG* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                       SEND_TYPE eSendType) override;
  HRESULT ResendEnvelope(IParamConnection* pConn, LONGLONG refTimeStart) override;

  // ---- recording ----
  HRESULT EnableRecord(LONG bEnabled) override;
  HRESULT IsRecordEnabled() override;
  HRESULT InitRecord() override;
  HRESULT EndRecord() override;
  HRESULT PunchIn(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch) override;
  HRESULT PunchOut(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) override;
  HRESULT SetTimeoutPunch(IParamConnection* pConn, LONG bState, INT nTimeoutMilisecs) override;
  HRESULT GetTimeoutPunch(IParamConnection* pConn, LONG* pbState, INT* pnTimeoutMilisecs) override;
  HRESULT Snapshot() override;
  // ITimerCallback: the time-out punch ran out.
  HRESULT TimeExpired(void* vpCookie) override;

  // ---- gang link ----
  HRESULT GetGang(IParamGang** ppGang) override;
  HRESULT SetGang(IParamGang* pGang) override;
  HRESULT GetMappedMin(double* pdMin) override;
  HRESULT SetMappedMin(double dMin) override;
  HRESULT GetMappedMax(double* pdMax) override;
  HRESULT SetMappedMax(double dMax) override;
  HRESULT OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) override;
  HRESULT OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) override;

  // ---- persistence (layouts A, B and C) ----
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT LoadVersion(DWORD tag, IStream* stream, ULONGLONG remaining) override;
  HRESULT SaveVersion(DWORD tag, IStream* stream, ULONGLONG* written, BOOL clearDirty) override;
  HRESULT GetSizeMaxVersion(DWORD tag, ULONGLONG* size) override;

  // ---- for the collection ----
  IParamConnectionGroup* GetGroupInterface() { return this; }
  // S_OK with a task-allocated name, S_FALSE without one.
  HRESULT BuildDefaultName(LPWSTR* ppwsz);
  // The value of a group whose envelope does not decide; S_FALSE (untouched) when none.
  HRESULT GetLiveValue(double* pdValue);
  HRESULT SetOwner(CConnectionGroups* owner);
  // Whether the group holds a reference on its collection (and so on the document): not for a
  // group made by a load, so that the document, its gangs and such groups do not keep each
  // other alive; the collection's teardown makes every group it made forget the collection.
  void SetOwnerCounted(bool counted);
  // The collection is going away: the group forgets it without calling it again.
  void OwnerGone();
  HRESULT HasMatchingConnection(const CConnectionKey& key);
  HRESULT CollectMatchingConnections(const CConnectionKey& key, std::vector<IParamConnection*>* found);
  HRESULT SetGroupID(const GUID* id);

 protected:
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 public:
  ~CConnectionGroup() override;

 private:
  struct Member {
    GUID id;
    kv::ComPtr<IParamConnection> connection;
  };
  // A gang call made once the data lock is left.
  struct GangCall {
    enum Kind { kValue, kPunchIn, kPunchOut } kind;
    kv::ComPtr<IParamGang> gang;
    double value;
    LONGLONG time;
    PUNCH_TYPE punch;
  };
  using GangCalls = std::vector<GangCall>;

  HRESULT GetDoc(IAutomationDoc** doc);
  HRESULT GetNow(LONGLONG* now);
  HRESULT GetNow(IAutomationDoc* doc, LONGLONG* now);
  HRESULT GetTimeServer(ITimeConvert** server);
  // Members in connection-ID order, each with a reference (so events may change membership).
  std::vector<Member> Members();
  static HRESULT IdOf(IParamConnection* pConn, GUID* id);
  IParamConnection* FindMember(const GUID& id);
  IParamConnectionEnvelope* FirstEnvelope();
  bool IsEnvelopeType(const CConnectionKey& key) const;
  bool HasNoRecordMember() const;

  HRESULT NotifyLocked(IParamConnection* pConn, double dValue, GangCalls* gang);
  HRESULT PunchInLocked(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch, GangCalls* gang);
  HRESULT PunchOutLocked(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch, GangCalls* gang);
  HRESULT EnableGroupLocked(LONG bEnabled, CCritSec& lock);
  HRESULT FlushMembers(const GUID& except, LONGLONG start, LONGLONG end);
  HRESULT SendSegments(IParamConnection* pConn, ULONG count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                       LONGLONG end);
  static void RunGangCalls(IParamConnectionGroup* self, GangCalls& calls);
  // Runs fn under the data lock, then the gang calls it queued, without the lock.
  template <class Fn>
  HRESULT WithGangCalls(Fn&& fn) {
    GangCalls calls;
    HRESULT hr;
    {
      CCritSecLock lock(m_csData);
      hr = fn(&calls);
    }
    RunGangCalls(this, calls);
    return hr;
  }
  void QueueGangCall(GangCalls* calls, GangCall::Kind kind, double value, LONGLONG time, PUNCH_TYPE punch);
  // The caller's ID, the document and its time server, as every punch needs them.
  HRESULT PunchPrologue(IParamConnection* pConn, GUID* id, IAutomationDoc** doc, ITimeConvert** server);

  void SetRecordFlag(bool on);
  void SetOffsetFlag(bool on);
  HRESULT LoadLayoutAC(WORD version, IStream* stream, ULONGLONG remaining);
  HRESULT LoadLayoutB(IStream* stream, ULONGLONG remaining);
  HRESULT LoadName(IStream* stream, ULONGLONG* used, ULONGLONG remaining);

  IUnknown* m_pMarshaler = nullptr;
  IParamConnectionEnvelope* m_pEnvelope = nullptr;  // counted; value lock
  IParamGang* m_pGang = nullptr;                    // counted
  CConnectionGroups* m_pOwner = nullptr;            // counted when m_ownerCounted
  bool m_ownerCounted = false;
  CCritSec m_csData;
  CCritSec m_csValue;
  GUID m_guidID = GUID_NULL;
  std::u16string m_name;
  bool m_hasName = false;
  BYTE m_bEnabled = 1;
  BYTE m_bRecordEnabled = 0;
  BYTE m_bRendered = 1;
  double m_dMappedMin = 0.0;
  double m_dMappedMax = 1.0;
  std::map<GUID, IParamConnection*, GuidLess> m_connections;  // counted
  std::multimap<GUID, CConnectionKey, GuidLess> m_attributes;  // GUID_NULL: placeholders
  std::int32_t m_eValueState = VALUE_NONE;
  double m_dValue = 0.0;
  // The held value is the one the group was given before any member joined (its starting
  // neutral value), not a value anybody set: an envelope that joins later rules over it.
  bool m_bStartValue = false;
  LONGLONG m_rtValue = 0;
  int m_nPunchCount = 0;
  double m_dPunchValue = 0.0;
  std::int32_t m_eRenderState = RENDER_IDLE;
  LONG m_bLoop = 0;
  LONGLONG m_rtLoopStart = 0;
  LONGLONG m_rtLoopEnd = 0;
  bool m_bLoopJump = false;
  double m_dLoopStartValue = 0.0;
  LONGLONG m_rtSentStart = 0;
  LONGLONG m_rtSentEnd = 0;
  ULONG m_cResend = 0;
  _MP_ENVELOPE_SEGMENT* m_pResend = nullptr;
  std::vector<GUID> m_notifyGuard;
  std::vector<GUID> m_resetGuard;
  std::vector<GUID> m_addGuard;
  std::vector<GUID> m_flushGuard;
  IParamConnection* m_pTimeoutConn = nullptr;  // counted
  INT m_nTimeoutMs = 750;
  LONG m_nTimerPending = 0;  // interlocked
  BYTE m_bOffsetMode = 0;
  BYTE m_bOffsetModeWanted = 0;
  double m_dOffsetValue = -1.0;
  double m_dInitialOffset = -1.0;
  // Moved after every change of the offset or of the members (Stamp), never before.
  std::atomic<ULONG> m_stamp{0};
  void Stamp() { m_stamp.fetch_add(1, std::memory_order_release); }
  struct StampOnExit {
    CConnectionGroup* group;
    ~StampOnExit() { group->Stamp(); }
  };
  bool m_countedRecord = false;
  bool m_countedOffset = false;
};
