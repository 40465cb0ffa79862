// Bases for test doubles of the automation interfaces: every method answers E_NOTIMPL, so a
// fake overrides only what its test drives (and IUnknown, whose reference policy is its own).
#pragma once

#include "automation/automation.h"

namespace kvtest {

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

class GangStub : public IParamGang {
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

}  // namespace kvtest
