// The published interfaces, records and enumerations of the automation server.
//
// This is what the sequencer and the audio engine include to talk to the server: the three
// creatable classes (see guids.h) are reached by class id through the COM layer, everything else
// through the interfaces declared here. Every method returns an HRESULT unless it says otherwise;
// strings and arrays handed out are allocated with CoTaskMemAlloc and freed by the caller.
// Parameter values are doubles from 0.0 to 1.0; times are 64-bit reference times in
// 100-nanosecond units of the MIDI clock.
#pragma once

#include "automation/guids.h"
#include "automation/timeconvert.h"
#include "platform/com/unknown.h"
#include "platform/media/mprecords.h"

// ---- enumerations ---------------------------------------------------------------------------

enum AUTOMATION_MODE : std::int32_t {
  AUTOMATION_MODE_NONE = 0,
  AUTOMATION_MODE_LIVE = 1,
  AUTOMATION_MODE_READWRITE = 2,
};

// A bit set.
enum AUTOMATION_RENDERMODE : std::int32_t {
  AUTOMATION_RENDERMODE_NONE = 0,
  AUTOMATION_RENDERMODE_CLIP = 1,
  AUTOMATION_RENDERMODE_TRACK = 2,
  AUTOMATION_RENDERMODE_AUX = 4,
  AUTOMATION_RENDERMODE_MAIN = 8,
  AUTOMATION_RENDERMODE_EFFECTS = 256,
  AUTOMATION_RENDERMODE_MIXER = 512,
  AUTOMATION_RENDERMODE_ALL = 65535,
};

enum AUTOMATION_RECORDMODE : std::int32_t {
  AUTOMATION_RECORDMODE_TOUCH = 0,
  AUTOMATION_RECORDMODE_OVERWRITE = 1,
  AUTOMATION_RECORDMODE_AUTOPUNCH = 2,
  AUTOMATION_RECORDMODE_DISABLED = 3,
};

enum SEND_TYPE : std::int32_t {
  SEND = 0,
  LOOP = 1,
  PREROLL = 2,
};

enum GANG_MAPPINGMODE : std::int32_t {
  GANG_MAPPINGMODE_ABSOLUTE = 0,
  GANG_MAPPINGMODE_RELATIVE = 1,
  GANG_MAPPINGMODE_CUSTOM = 2,
};

// Bits that combine: PUNCH_NOW makes the punch count at the current time (the given time is not
// used), PUNCH_OVERWRITE marks the punches of overwrite recording; PUNCH_REFTIME is neither.
enum PUNCH_TYPE : std::int32_t {
  PUNCH_REFTIME = 0,
  PUNCH_NOW = 1,
  PUNCH_OVERWRITE = 2,
};

enum SNAPSHOT_TYPE : std::int32_t {
  SNAPSHOT_ALL = 0,
  SNAPSHOT_ENABLED = 1,
};

// The public form of a connection's attributes (the container number, not the handle).
struct CONNECTION_ATTRIBUTES {
  GUID guidTypeID;
  GUID guidContainerID;
  INT nContainerNum;
  GUID guidContainerGUID;
  GUID guidCategoryID;
  GUID guidCategoryClsid;
  GUID guidParameterType;
  ULONG dwParameterNum;
};
static_assert(offsetof(CONNECTION_ATTRIBUTES, nContainerNum) == 32);
static_assert(offsetof(CONNECTION_ATTRIBUTES, guidContainerGUID) == 36);
static_assert(offsetof(CONNECTION_ATTRIBUTES, dwParameterNum) == 100);
static_assert(sizeof(CONNECTION_ATTRIBUTES) == 104);

// The wildcards of the attribute searches.
constexpr INT kAnyContainer = static_cast<INT>(0x80000000u);
constexpr ULONG kAnyParameter = 0xFFFFFFFFu;

struct IParamConnection;
struct IParamConnectionEnvelope;
struct IParamConnectionGroup;
struct IParamGang;
struct IAutomationDoc;
struct INamedGuid;

// ---- enumerators ----------------------------------------------------------------------------
// Next: a null array, or a count other than 1 with a null fetched pointer, gives E_POINTER;
// S_FALSE when fewer items than asked were handed out. Each item handed out carries a reference.

struct IEnumParamConnections : IUnknown {
  virtual HRESULT Next(ULONG cElt, IParamConnection** ppElt, ULONG* pcEltFetched) = 0;
  virtual HRESULT Skip(ULONG cElt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumParamConnections** ppEnum) = 0;
};
KV_DEFINE_IID(IEnumParamConnections, IID_IEnumParamConnections)

struct IEnumParamConnectionEnvelopes : IUnknown {
  virtual HRESULT Next(ULONG cElt, IParamConnectionEnvelope** ppElt, ULONG* pcEltFetched) = 0;
  virtual HRESULT Skip(ULONG cElt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumParamConnectionEnvelopes** ppEnum) = 0;
};
KV_DEFINE_IID(IEnumParamConnectionEnvelopes, IID_IEnumParamConnectionEnvelopes)

struct IEnumParamConnectionGroups : IUnknown {
  virtual HRESULT Next(ULONG cElt, IParamConnectionGroup** ppElt, ULONG* pcEltFetched) = 0;
  virtual HRESULT Skip(ULONG cElt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumParamConnectionGroups** ppEnum) = 0;
};
KV_DEFINE_IID(IEnumParamConnectionGroups, IID_IEnumParamConnectionGroups)

struct IEnumParamGangs : IUnknown {
  virtual HRESULT Next(ULONG cElt, IParamGang** ppElt, ULONG* pcEltFetched) = 0;
  virtual HRESULT Skip(ULONG cElt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumParamGangs** ppEnum) = 0;
};
KV_DEFINE_IID(IEnumParamGangs, IID_IEnumParamGangs)

struct IEnumNamedGuids : IUnknown {
  virtual HRESULT Next(ULONG cElt, INamedGuid** ppElt, ULONG* pcEltFetched) = 0;
  virtual HRESULT Skip(ULONG cElt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumNamedGuids** ppEnum) = 0;
};
KV_DEFINE_IID(IEnumNamedGuids, IID_IEnumNamedGuids)

// ---- connections ----------------------------------------------------------------------------

// One binding of something that produces or consumes a parameter's value. Implemented by the
// sequencer and the audio engine; the server only calls it. The On... methods are events from
// the connection's group.
struct IParamConnection : IUnknown {
  virtual HRESULT GetID(GUID* pID) = 0;
  virtual HRESULT SetID(GUID* pID) = 0;
  virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
  virtual HRESULT SetName(LPWSTR pwsz) = 0;
  virtual HRESULT GetConnectionType(GUID* pType) = 0;
  virtual HRESULT SetConnectionType(GUID* pType) = 0;
  virtual HRESULT GetContainerAttributes(GUID* pContainerID, INT* pnContainerNum, GUID* pID) = 0;
  virtual HRESULT GetContainerAttributesWithHandle(GUID* pContainerID, INT* pnContainerNum,
                                                   INT* phHandle, GUID* pID) = 0;
  virtual HRESULT SetContainerAttributes(GUID* pContainerID, INT nContainerNum, GUID* pID) = 0;
  virtual HRESULT GetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) = 0;
  virtual HRESULT SetCategoryAttributes(GUID* pCategoryID, GUID* pClsid) = 0;
  virtual HRESULT GetParameterAttributes(GUID* pParameterType, ULONG* pdwParameterNum) = 0;
  virtual HRESULT GetParameterName(LPWSTR* ppwsz) = 0;
  virtual HRESULT SetParameterAttributes(GUID* pParameterType, ULONG dwParameterNum) = 0;
  virtual HRESULT SetParameterName(LPWSTR pwsz) = 0;
  // TRUE before a change of the attributes, FALSE after it.
  virtual HRESULT Lock(LONG bLock) = 0;
  virtual HRESULT BindToConnectionGroup() = 0;
  virtual HRESULT GetNeutralValue(double* pdValue) = 0;
  virtual HRESULT SetNeutralValue(double dValue) = 0;
  virtual HRESULT GetCurrentValue(double* pdValue) = 0;
  // S_FALSE and null when the connection is in no group.
  virtual HRESULT GetConnectionGroup(IParamConnectionGroup** ppGroup) = 0;
  virtual HRESULT SetConnectionGroup(IParamConnectionGroup* pGroup) = 0;
  virtual HRESULT GetParamInfo(_MP_PARAMINFO* pInfo) = 0;
  virtual HRESULT OnAdvise(IParamConnection* pParam) = 0;
  virtual HRESULT OnUnadvise(IParamConnection* pParam) = 0;
  virtual HRESULT OnNotify(double dValue) = 0;
  virtual HRESULT OnModeChange(LONG bOffsetMode) = 0;
  virtual HRESULT OnReset() = 0;
  virtual HRESULT OnAddEnvelope(ULONG cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope, LONGLONG refTimeStart,
                                LONGLONG refTimeEnd) = 0;
  virtual HRESULT OnFlushEnvelope(LONGLONG refTimeStart, LONGLONG refTimeEnd) = 0;
  virtual HRESULT OnEnableGroup(LONG bEnabled) = 0;
  virtual HRESULT OnEnableRecord(LONG bEnabled) = 0;
  virtual HRESULT OnInitRecord() = 0;
  virtual HRESULT OnEndRecord() = 0;
  virtual HRESULT OnPunchIn(LONGLONG refTimeStart, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT OnPunchOut(LONGLONG refTimeEnd, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
  virtual HRESULT OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
  // S_OK when the connection belongs to the automation document whose IUnknown is given.
  virtual HRESULT IsEqualDoc(IUnknown* pUnk) = 0;
};
KV_DEFINE_IID(IParamConnection, IID_IParamConnection)

// A connection of the envelope type that can deliver its envelope.
struct IParamConnectionEnvelope : IParamConnection {
  // Appends the segments of the range after the first dwCount entries of the buffer; the buffer
  // comes from CoTaskMemAlloc (or is null) and may be reallocated; *pcPoints is its room in
  // segments on entry and the number of segments in it on return.
  virtual HRESULT GetEnvelope(LONGLONG refTimeStart, LONGLONG refTimeEnd, ULONG* pcPoints,
                              _MP_ENVELOPE_SEGMENT** ppEnvelope, ULONG dwCount) = 0;
  // The value at *prt; *prt becomes the time of the point that governs it. S_OK or S_FALSE.
  virtual HRESULT GetValueAt(LONGLONG* prt, double* pdValue) = 0;
};
KV_DEFINE_IID(IParamConnectionEnvelope, IID_IParamConnectionEnvelope)

// The registered connections of one automation document (aggregated into it).
struct IParamConnections : IUnknown {
  virtual HRESULT Add(IParamConnection* pObject) = 0;
  virtual HRESULT Enum(IEnumParamConnections** ppEnum) = 0;
  virtual HRESULT Find(GUID* pID, IParamConnection** ppObject) = 0;
  virtual HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                  GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                  GUID* pParameterType, ULONG dwParameterNum, LPWSTR pwszParameterName,
                                  IEnumParamConnections** ppEnum, ULONG* pulCount) = 0;
  virtual HRESULT Remove(IParamConnection* pObject) = 0;
  virtual HRESULT Update(IParamConnection* pObject) = 0;
  virtual HRESULT UpdateLock(IParamConnection* pObject) = 0;
};
KV_DEFINE_IID(IParamConnections, IID_IParamConnections)

struct IParamConnectionEnvelopes : IUnknown {
  virtual HRESULT Enum(IEnumParamConnectionEnvelopes** ppEnum) = 0;
};
KV_DEFINE_IID(IParamConnectionEnvelopes, IID_IParamConnectionEnvelopes)

// ---- connection groups ----------------------------------------------------------------------

// The one object that stands for an automatable parameter: it gathers the connections that
// address it and fans every change out to the other members.
struct IParamConnectionGroup : IUnknown {
  virtual HRESULT GetID(GUID* pID) = 0;
  virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
  virtual HRESULT SetName(LPWSTR pwsz) = 0;
  virtual HRESULT Advise(IParamConnection* pConn) = 0;
  virtual HRESULT Unadvise(IParamConnection* pConn) = 0;
  virtual HRESULT MergeFrom(IParamConnectionGroup* pGroup) = 0;
  virtual HRESULT GetConnectionCount(ULONG* pulConnections) = 0;
  virtual HRESULT EnumParamConnections(IEnumParamConnections** ppEnum) = 0;
  virtual HRESULT FindAttributes(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                 GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                 GUID* pParameterType, ULONG dwParameterNum,
                                 CONNECTION_ATTRIBUTES** ppAttributes, ULONG* pulCount) = 0;
  virtual HRESULT GetValue(double* pdValue) = 0;
  virtual HRESULT GetOffsetValue(double* pdValue) = 0;
  virtual HRESULT GetCurrentValue(double* pdValue) = 0;
  virtual HRESULT GetValueAt(LONGLONG rt, double* pdValue) = 0;
  virtual HRESULT GetAutomationValueAt(LONGLONG* prt, double* pdValue) = 0;
  virtual HRESULT SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) = 0;
  virtual HRESULT EnableGroup(LONG bEnabled) = 0;
  virtual HRESULT IsGroupEnabled() = 0;
  virtual HRESULT InitRender() = 0;
  virtual HRESULT EndRender() = 0;
  virtual HRESULT Notify(IParamConnection* pConn, double dValue) = 0;
  virtual HRESULT NotifyEx(IParamConnection* pConn, double dValue, double dValueOffset) = 0;
  virtual HRESULT Reset(IParamConnection* pConn) = 0;
  virtual HRESULT AddEnvelope(IParamConnection* pConn, ULONG cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                              LONGLONG refTimeStart, LONGLONG refTimeEnd) = 0;
  virtual HRESULT FlushEnvelope(IParamConnection* pConn, LONGLONG refTimeStart, LONGLONG refTimeEnd) = 0;
  virtual HRESULT SendEnvelope(LONGLONG refTimeStart, LONGLONG refTimeEnd, ULONG* pcPoints,
                               _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE eSendType) = 0;
  virtual HRESULT ResendEnvelope(IParamConnection* pConn, LONGLONG refTimeStart) = 0;
  virtual HRESULT EnableRecord(LONG bEnabled) = 0;
  virtual HRESULT IsRecordEnabled() = 0;
  virtual HRESULT InitRecord() = 0;
  virtual HRESULT EndRecord() = 0;
  virtual HRESULT PunchIn(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT PunchOut(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT SetTimeoutPunch(IParamConnection* pConn, LONG bState, INT nTimeoutMilisecs) = 0;
  virtual HRESULT GetTimeoutPunch(IParamConnection* pConn, LONG* pbState, INT* pnTimeoutMilisecs) = 0;
  virtual HRESULT Snapshot() = 0;
  virtual HRESULT GetGang(IParamGang** ppGang) = 0;
  virtual HRESULT SetGang(IParamGang* pGang) = 0;
  virtual HRESULT GetMappedMin(double* pdMin) = 0;
  virtual HRESULT SetMappedMin(double dMin) = 0;
  virtual HRESULT GetMappedMax(double* pdMax) = 0;
  virtual HRESULT SetMappedMax(double dMax) = 0;
  virtual HRESULT OnGangAdvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
  virtual HRESULT OnGangUnadvise(IParamConnectionGroup* pGroup, IParamGang* pGang) = 0;
  virtual HRESULT SetNotifyMode(LONG bIsOffsetMode) = 0;
  virtual HRESULT GetNotifyMode(LONG* pbIsOffsetMode) = 0;
  virtual HRESULT SetInitialOffset(double dValue) = 0;
  virtual HRESULT HasEnvelope() = 0;
};
KV_DEFINE_IID(IParamConnectionGroup, IID_IParamConnectionGroup)

// The connection groups of one automation document (aggregated into it).
struct IParamConnectionGroups : IUnknown {
  virtual HRESULT Create(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) = 0;
  virtual HRESULT Delete(IParamConnectionGroup* pObject) = 0;
  virtual HRESULT Enum(IEnumParamConnectionGroups** ppEnum) = 0;
  virtual HRESULT GetRecordEnabledCount(ULONG* pulRecordEnabled) = 0;
  virtual HRESULT GetOffsetModeCount(ULONG* pulOffsetModeCount) = 0;
  virtual HRESULT EnumRecordEnabled(IEnumParamConnectionGroups** ppEnum) = 0;
  virtual HRESULT Find(GUID* pID, IParamConnectionGroup** ppObject) = 0;
  virtual HRESULT FindByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                  GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                  GUID* pParameterType, ULONG dwParameterNum, LPWSTR pwszParameterName,
                                  IEnumParamConnectionGroups** ppEnum, ULONG* pulCount) = 0;
  virtual HRESULT FindConnectionsByAttribute(GUID* pConnectionType, GUID* pContainerID, INT nContainerNum,
                                             GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                             GUID* pParameterType, ULONG dwParameterNum,
                                             LPWSTR pwszParameterName, IEnumParamConnections** ppEnum,
                                             ULONG* pulCount) = 0;
  virtual HRESULT PunchIn(LONGLONG refTimeStart, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT PunchOut(LONGLONG refTimeEnd, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT SetNow(LONGLONG refTimePrev, LONGLONG refTimeNow) = 0;
  virtual HRESULT Snapshot(SNAPSHOT_TYPE eSnapshotType) = 0;
  virtual HRESULT GetTimeoutPunchEnable(LONG* pbEnableState) = 0;
  virtual HRESULT SetTimeoutPunchEnable(LONG bEnableState) = 0;
  virtual HRESULT SetDefaultOffsetMode(LONG bOffsetDefault) = 0;
  virtual HRESULT GetDefaultOffsetMode(LONG* pbOffsetDefault) = 0;
};
KV_DEFINE_IID(IParamConnectionGroups, IID_IParamConnectionGroups)

// ---- gangs ----------------------------------------------------------------------------------

struct IParamGang : IUnknown {
  virtual HRESULT GetID(GUID* pID) = 0;
  virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
  virtual HRESULT SetName(LPWSTR pwsz) = 0;
  virtual HRESULT GetData(void** pv, ULONG* pdwSize) = 0;
  virtual HRESULT SetData(void* pv, ULONG dwSize) = 0;
  virtual HRESULT GetMappingMode(GANG_MAPPINGMODE* peMode) = 0;
  virtual HRESULT SetMappingMode(GANG_MAPPINGMODE eMode) = 0;
  virtual HRESULT Advise(IParamConnectionGroup* pGroup) = 0;
  virtual HRESULT Unadvise(IParamConnectionGroup* pGroup) = 0;
  virtual HRESULT Attach(IParamConnectionGroup* pGroup) = 0;
  virtual HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups** ppEnum) = 0;
};
KV_DEFINE_IID(IParamGang, IID_IParamGang)

// Private to the server: how member groups report their changes to their gang.
struct IParamGangInternal : IUnknown {
  virtual HRESULT PropagateValue(IParamConnectionGroup* pGroup, double dValue) = 0;
  virtual HRESULT PropagatePunchIn(IParamConnectionGroup* pGroup, LONGLONG refTimeStart, PUNCH_TYPE ePunch) = 0;
  virtual HRESULT PropagatePunchOut(IParamConnectionGroup* pGroup, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) = 0;
};
KV_DEFINE_IID(IParamGangInternal, IID_IParamGangInternal)

// A group's change stamp: it moves on every change of the group's offset or of its members, so a
// reader on the audio thread can keep the offset it read and ask again only when the stamp moved.
// Read the stamp before the offset: a change in between shows in the next look.
struct IParamConnectionGroupStamp : IUnknown {
  virtual ULONG GetChangeStamp() = 0;
};
KV_DEFINE_IID(IParamConnectionGroupStamp, IID_IParamConnectionGroupStamp)

struct IParamGangs : IUnknown {
  virtual HRESULT Create(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) = 0;
  virtual HRESULT Delete(IParamGang* pObject) = 0;
  virtual HRESULT Enum(IEnumParamGangs** ppEnum) = 0;
  virtual HRESULT Find(GUID* pID, IParamGang** ppObject) = 0;
};
KV_DEFINE_IID(IParamGangs, IID_IParamGangs)

// ---- time -----------------------------------------------------------------------------------

// The sequence's time server (ITimeConvert) and the callback of its one-shot timers
// (ITimerCallback) are the sequencer's own interfaces; the server only calls them.


// ---- the automation document ----------------------------------------------------------------

struct IAutomationDoc : IUnknown {
  virtual HRESULT SetAutomationMode(AUTOMATION_MODE eAutomationMode) = 0;
  virtual HRESULT GetAutomationMode(AUTOMATION_MODE* peAutomationMode) = 0;
  virtual HRESULT SetRenderMode(AUTOMATION_RENDERMODE eRenderMode) = 0;
  virtual HRESULT GetRenderMode(AUTOMATION_RENDERMODE* peRenderMode) = 0;
  virtual HRESULT SetLoopProperties(LONG bLoop, LONGLONG rtLoopStart, LONGLONG rtLoopEnd) = 0;
  virtual HRESULT GetLoopProperties(LONG* pbLoop, LONGLONG* prtLoopStart, LONGLONG* prtLoopEnd) = 0;
  virtual HRESULT SetRecordMode(AUTOMATION_RECORDMODE eAutomationRecordMode) = 0;
  virtual HRESULT GetRecordMode(AUTOMATION_RECORDMODE* peAutomationRecordMode) = 0;
  virtual HRESULT SetPunchIn(LONGLONG rtPunchIn) = 0;
  virtual HRESULT SetPunchOut(LONGLONG rtPunchOut) = 0;
  virtual HRESULT GetPunchIn(LONGLONG* prtPunchIn) = 0;
  virtual HRESULT GetPunchOut(LONGLONG* prtPunchOut) = 0;
  virtual HRESULT SetTimeServer(ITimeConvert* pTimeServer) = 0;
  virtual HRESULT GetTimeServer(ITimeConvert** ppTimeServer) = 0;
  virtual HRESULT SwapContainers(GUID* pcatidContainer, SHORT* pnSwap, INT nCount) = 0;
  virtual HRESULT DeleteContainers(GUID* pcatidContainer, INT nContStart, INT nCount) = 0;
  virtual HRESULT InsertContainers(GUID* pcatidContainer, INT nContStart, INT nCount) = 0;
  virtual HRESULT CreateContainerHandle(GUID* catidContainer, INT nContainer, INT* pnHandle) = 0;
  virtual HRESULT CreateContainerHandleAs(GUID* catidContainer, INT nContainer, INT nHandle) = 0;
  virtual HRESULT GetContainerHandle(GUID* catidContainer, INT nContainer, INT* phContainer) = 0;
  virtual HRESULT GetContainerNumber(GUID* catidContainer, INT nHandle, INT* pnContainer) = 0;
  virtual HRESULT HandleExists(GUID* catidContainer, INT nHandle) = 0;
  virtual HRESULT ContainerExists(GUID* catidContainer, INT nContainer) = 0;
  virtual HRESULT GetHandleMapSize(GUID* catidContainer, UINT* pnSize) = 0;
  virtual HRESULT GetHandleMapPair(GUID* catidContainer, UINT ix, INT* pnContainer, INT* phHandl) = 0;
};
KV_DEFINE_IID(IAutomationDoc, IID_IAutomationDoc)

struct IAutomationRenderer : IUnknown {
  virtual HRESULT Begin(LONGLONG rtBegin) = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT Send(LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE eSendType) = 0;
  virtual HRESULT IsRendering() = 0;
  virtual HRESULT IsRenderingGroup(IParamConnectionGroup* pGroup) = 0;
  virtual HRESULT AddRenderGroup(IParamConnectionGroup* pGroup) = 0;
};
KV_DEFINE_IID(IAutomationRenderer, IID_IAutomationRenderer)

// ---- named GUIDs ----------------------------------------------------------------------------

struct INamedGuid : IUnknown {
  virtual HRESULT GetID(GUID* pID) = 0;
  virtual HRESULT GetName(LPWSTR* ppwsz) = 0;
  virtual HRESULT SetName(LPWSTR pwsz) = 0;
};
KV_DEFINE_IID(INamedGuid, IID_INamedGuid)

struct INamedGuids : IUnknown {
  virtual HRESULT Create(GUID* pID, LPWSTR pwsz, INamedGuid** ppObject) = 0;
  virtual HRESULT Delete(INamedGuid* pObject) = 0;
  virtual HRESULT Enum(IEnumNamedGuids** ppEnum) = 0;
  virtual HRESULT Find(GUID* pID, INamedGuid** ppObject) = 0;
};
KV_DEFINE_IID(INamedGuids, IID_INamedGuids)

// ---- the automation transport ---------------------------------------------------------------

struct IAutomationTransport : IUnknown {
  virtual HRESULT SetDocument(IAutomationDoc* pAutomationDoc) = 0;
  virtual HRESULT GetDocument(IAutomationDoc** ppAutomationDoc) = 0;
  virtual HRESULT Preroll(LONGLONG rtPosition, LONGLONG rtPreroll, LONGLONG rtBuffer) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT PumpData() = 0;
  virtual HRESULT GetRecordedCount(INT* pnRecordedCount) = 0;
};
KV_DEFINE_IID(IAutomationTransport, IID_IAutomationTransport)
