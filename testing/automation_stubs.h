// Bases for test doubles of the automation interfaces: every method answers E_NOTIMPL, so a
// fake overrides only what its test drives (and IUnknown, whose reference policy is its own).
#pragma once

#include <climits>
#include <map>

#include "automation/automation.h"

namespace kvtest {

// A document's container handles for fakes: a number has no handle until one is made, and the
// handles differ from the numbers so that a mix-up shows.
class ContainerHandleTable {
 public:
  static constexpr INT kOffset = 1000;
  HRESULT Get(INT number, INT* handle) const {
    if (handle == nullptr) return E_INVALIDARG;
    if (number == INT_MIN) {
      *handle = INT_MIN;
      return S_OK;
    }
    auto entry = m_handles.find(number);
    if (entry == m_handles.end()) return S_FALSE;
    *handle = entry->second;
    return S_OK;
  }
  HRESULT Create(INT number, INT* handle) {
    if (handle == nullptr) return E_INVALIDARG;
    *handle = m_handles.emplace(number, number + kOffset).first->second;
    return S_OK;
  }
  HRESULT CreateAs(INT number, INT handle) {
    m_handles[number] = handle;
    return S_OK;
  }
  HRESULT Number(INT handle, INT* number) const {
    if (number == nullptr) return E_INVALIDARG;
    for (const auto& [n, h] : m_handles) {
      if (h == handle) {
        *number = n;
        return S_OK;
      }
    }
    *number = INT_MIN;
    return handle == INT_MIN ? S_OK : E_INVALIDARG;
  }

 private:
  std::map<INT, INT> m_handles;
};

class AutomationDocStub : public IAutomationDoc {
 public:
  HRESULT SetAutomationMode(AUTOMATION_MODE) override { return E_NOTIMPL; }
  HRESULT GetAutomationMode(AUTOMATION_MODE*) override { return E_NOTIMPL; }
  HRESULT SetRenderMode(AUTOMATION_RENDERMODE) override { return E_NOTIMPL; }
  HRESULT GetRenderMode(AUTOMATION_RENDERMODE*) override { return E_NOTIMPL; }
  HRESULT SetLoopProperties(LONG, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT GetLoopProperties(LONG*, LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRecordMode(AUTOMATION_RECORDMODE) override { return E_NOTIMPL; }
  HRESULT GetRecordMode(AUTOMATION_RECORDMODE*) override { return E_NOTIMPL; }
  HRESULT SetPunchIn(LONGLONG) override { return E_NOTIMPL; }
  HRESULT SetPunchOut(LONGLONG) override { return E_NOTIMPL; }
  HRESULT GetPunchIn(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetPunchOut(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetTimeServer(ITimeConvert*) override { return E_NOTIMPL; }
  HRESULT GetTimeServer(ITimeConvert**) override { return E_NOTIMPL; }
  HRESULT SwapContainers(GUID*, SHORT*, INT) override { return E_NOTIMPL; }
  HRESULT DeleteContainers(GUID*, INT, INT) override { return E_NOTIMPL; }
  HRESULT InsertContainers(GUID*, INT, INT) override { return E_NOTIMPL; }
  HRESULT CreateContainerHandle(GUID*, INT, INT*) override { return E_NOTIMPL; }
  HRESULT CreateContainerHandleAs(GUID*, INT, INT) override { return E_NOTIMPL; }
  HRESULT GetContainerHandle(GUID*, INT, INT*) override { return E_NOTIMPL; }
  HRESULT GetContainerNumber(GUID*, INT, INT*) override { return E_NOTIMPL; }
  HRESULT HandleExists(GUID*, INT) override { return E_NOTIMPL; }
  HRESULT ContainerExists(GUID*, INT) override { return E_NOTIMPL; }
  HRESULT GetHandleMapSize(GUID*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetHandleMapPair(GUID*, UINT, INT*, INT*) override { return E_NOTIMPL; }
};

class ConnectionGroupStub : public IParamConnectionGroup {
 public:
  HRESULT GetID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
  HRESULT Advise(IParamConnection*) override { return E_NOTIMPL; }
  HRESULT Unadvise(IParamConnection*) override { return E_NOTIMPL; }
  HRESULT MergeFrom(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT GetConnectionCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT EnumParamConnections(IEnumParamConnections**) override { return E_NOTIMPL; }
  HRESULT FindAttributes(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, CONNECTION_ATTRIBUTES**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetValue(double*) override { return E_NOTIMPL; }
  HRESULT GetOffsetValue(double*) override { return E_NOTIMPL; }
  HRESULT GetCurrentValue(double*) override { return E_NOTIMPL; }
  HRESULT GetValueAt(LONGLONG, double*) override { return E_NOTIMPL; }
  HRESULT GetAutomationValueAt(LONGLONG*, double*) override { return E_NOTIMPL; }
  HRESULT SetNow(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT EnableGroup(LONG) override { return E_NOTIMPL; }
  HRESULT IsGroupEnabled() override { return E_NOTIMPL; }
  HRESULT InitRender() override { return E_NOTIMPL; }
  HRESULT EndRender() override { return E_NOTIMPL; }
  HRESULT Notify(IParamConnection*, double) override { return E_NOTIMPL; }
  HRESULT NotifyEx(IParamConnection*, double, double) override { return E_NOTIMPL; }
  HRESULT Reset(IParamConnection*) override { return E_NOTIMPL; }
  HRESULT AddEnvelope(IParamConnection*, ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT FlushEnvelope(IParamConnection*, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT SendEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, SEND_TYPE) override { return E_NOTIMPL; }
  HRESULT ResendEnvelope(IParamConnection*, LONGLONG) override { return E_NOTIMPL; }
  HRESULT EnableRecord(LONG) override { return E_NOTIMPL; }
  HRESULT IsRecordEnabled() override { return E_NOTIMPL; }
  HRESULT InitRecord() override { return E_NOTIMPL; }
  HRESULT EndRecord() override { return E_NOTIMPL; }
  HRESULT PunchIn(IParamConnection*, LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT PunchOut(IParamConnection*, LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT SetTimeoutPunch(IParamConnection*, LONG, INT) override { return E_NOTIMPL; }
  HRESULT GetTimeoutPunch(IParamConnection*, LONG*, INT*) override { return E_NOTIMPL; }
  HRESULT Snapshot() override { return E_NOTIMPL; }
  HRESULT GetGang(IParamGang**) override { return E_NOTIMPL; }
  HRESULT SetGang(IParamGang*) override { return E_NOTIMPL; }
  HRESULT GetMappedMin(double*) override { return E_NOTIMPL; }
  HRESULT SetMappedMin(double) override { return E_NOTIMPL; }
  HRESULT GetMappedMax(double*) override { return E_NOTIMPL; }
  HRESULT SetMappedMax(double) override { return E_NOTIMPL; }
  HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
  HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
  HRESULT SetNotifyMode(LONG) override { return E_NOTIMPL; }
  HRESULT GetNotifyMode(LONG*) override { return E_NOTIMPL; }
  HRESULT SetInitialOffset(double) override { return E_NOTIMPL; }
  HRESULT HasEnvelope() override { return E_NOTIMPL; }
};

class AutomationRendererStub : public IAutomationRenderer {
 public:
  HRESULT Begin(LONGLONG) override { return E_NOTIMPL; }
  HRESULT End() override { return E_NOTIMPL; }
  HRESULT Send(LONGLONG, LONGLONG, SEND_TYPE) override { return E_NOTIMPL; }
  HRESULT IsRendering() override { return E_NOTIMPL; }
  HRESULT IsRenderingGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT AddRenderGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }
};

class ConnectionGroupsStub : public IParamConnectionGroups {
 public:
  HRESULT Create(GUID*, LPWSTR, IParamConnectionGroup**) override { return E_NOTIMPL; }
  HRESULT Delete(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT Enum(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
  HRESULT GetRecordEnabledCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT GetOffsetModeCount(ULONG*) override { return E_NOTIMPL; }
  HRESULT EnumRecordEnabled(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
  HRESULT Find(GUID*, IParamConnectionGroup**) override { return E_NOTIMPL; }
  HRESULT FindByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR, IEnumParamConnectionGroups**,
                          ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT FindConnectionsByAttribute(GUID*, GUID*, INT, GUID*, GUID*, GUID*, GUID*, ULONG, LPWSTR,
                                     IEnumParamConnections**, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT PunchIn(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT PunchOut(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
  HRESULT SetNow(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT Snapshot(SNAPSHOT_TYPE) override { return E_NOTIMPL; }
  HRESULT GetTimeoutPunchEnable(LONG*) override { return E_NOTIMPL; }
  HRESULT SetTimeoutPunchEnable(LONG) override { return E_NOTIMPL; }
  HRESULT SetDefaultOffsetMode(LONG) override { return E_NOTIMPL; }
  HRESULT GetDefaultOffsetMode(LONG*) override { return E_NOTIMPL; }
};

class ParamGangStub : public IParamGang {
 public:
  HRESULT GetID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
  HRESULT GetData(void**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetData(void*, ULONG) override { return E_NOTIMPL; }
  HRESULT GetMappingMode(GANG_MAPPINGMODE*) override { return E_NOTIMPL; }
  HRESULT SetMappingMode(GANG_MAPPINGMODE) override { return E_NOTIMPL; }
  HRESULT Advise(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT Unadvise(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT Attach(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT EnumParamConnectionGroups(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
};

class ParamGangsStub : public IParamGangs {
 public:
  HRESULT Create(GUID*, LPWSTR, IParamGang**) override { return E_NOTIMPL; }
  HRESULT Delete(IParamGang*) override { return E_NOTIMPL; }
  HRESULT Enum(IEnumParamGangs**) override { return E_NOTIMPL; }
  HRESULT Find(GUID*, IParamGang**) override { return E_NOTIMPL; }
};

// A connection that answers every event with S_OK and every getter with E_NOTIMPL.
class ParamConnectionStub : public IParamConnectionEnvelope {
 public:
  HRESULT GetID(GUID*) override { return E_NOTIMPL; }
  HRESULT SetID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetName(LPWSTR) override { return E_NOTIMPL; }
  HRESULT GetConnectionType(GUID*) override { return E_NOTIMPL; }
  HRESULT SetConnectionType(GUID*) override { return E_NOTIMPL; }
  HRESULT GetContainerAttributes(GUID*, INT*, GUID*) override { return E_NOTIMPL; }
  HRESULT GetContainerAttributesWithHandle(GUID*, INT*, INT*, GUID*) override { return E_NOTIMPL; }
  HRESULT SetContainerAttributes(GUID*, INT, GUID*) override { return E_NOTIMPL; }
  HRESULT GetCategoryAttributes(GUID*, GUID*) override { return E_NOTIMPL; }
  HRESULT SetCategoryAttributes(GUID*, GUID*) override { return E_NOTIMPL; }
  HRESULT GetParameterAttributes(GUID*, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetParameterName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT SetParameterAttributes(GUID*, ULONG) override { return E_NOTIMPL; }
  HRESULT SetParameterName(LPWSTR) override { return E_NOTIMPL; }
  HRESULT Lock(LONG) override { return E_NOTIMPL; }
  HRESULT BindToConnectionGroup() override { return E_NOTIMPL; }
  HRESULT GetNeutralValue(double*) override { return E_NOTIMPL; }
  HRESULT SetNeutralValue(double) override { return E_NOTIMPL; }
  HRESULT GetCurrentValue(double*) override { return E_NOTIMPL; }
  HRESULT GetConnectionGroup(IParamConnectionGroup**) override { return E_NOTIMPL; }
  HRESULT SetConnectionGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT GetParamInfo(_MP_PARAMINFO*) override { return E_NOTIMPL; }
  HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
  HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
  HRESULT OnNotify(double) override { return S_OK; }
  HRESULT OnModeChange(LONG) override { return S_OK; }
  HRESULT OnReset() override { return S_OK; }
  HRESULT OnAddEnvelope(ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT OnFlushEnvelope(LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT OnEnableGroup(LONG) override { return S_OK; }
  HRESULT OnEnableRecord(LONG) override { return S_OK; }
  HRESULT OnInitRecord() override { return S_OK; }
  HRESULT OnEndRecord() override { return S_OK; }
  HRESULT OnPunchIn(LONGLONG, PUNCH_TYPE) override { return S_OK; }
  HRESULT OnPunchOut(LONGLONG, PUNCH_TYPE) override { return S_OK; }
  HRESULT OnGangAdvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
  HRESULT OnGangUnadvise(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
  HRESULT IsEqualDoc(IUnknown*) override { return S_FALSE; }
  HRESULT GetEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, ULONG) override { return E_NOTIMPL; }
  HRESULT GetValueAt(LONGLONG*, double*) override { return E_NOTIMPL; }
};

class TimeConvertStub : public ITimeConvert {
 public:
  LONGLONG ToUTicks(double, double) override { return 0; }
  double ToSeconds(LONGLONG, LONGLONG) override { return 0.0; }
  HRESULT GetMidiRefTime(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetSampleRate(double) override { return E_NOTIMPL; }
  double GetSampleRate() override { return 0.0; }
  LONG RefTime2Sample(REFERENCE_TIME) override { return 0; }
  HRESULT SetTimer(ITimerCallback*, void*, LONG) override { return E_NOTIMPL; }
};

}  // namespace kvtest
