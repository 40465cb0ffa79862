// CAutomationDoc: the root object of the parameter automation of one project (class
// AutomationDoc). The audio engine creates one per audio document and the sequencer creates them
// too, by class id; the object may be aggregated.
//
// It aggregates the collections of the automation model and answers their interfaces as its own.
// What is here so far: creation and aggregation, the free-threaded marshaler, the connections
// collection (IParamConnections, IParamConnectionEnvelopes) and the groups collection
// (IParamConnectionGroups). The document's own settings, container handles, render cycle and
// persistence, and the gangs collection, are still to come: until then IAutomationDoc and
// IAutomationRenderer answer E_NOTIMPL, and IParamGangs and the persistence interfaces are not
// answered.
#pragma once

#include "automation/automation.h"
#include "automation/module.h"
#include "platform/com/comobject.h"

class CAutomationDoc final : public kv::ComObject<IAutomationDoc, IAutomationRenderer> {
 public:
  explicit CAutomationDoc(IUnknown* outer) : ComObject(outer, &AutomationModule()) {}

  // IAutomationDoc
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

  // IAutomationRenderer
  HRESULT Begin(LONGLONG) override { return E_NOTIMPL; }
  HRESULT End() override { return E_NOTIMPL; }
  HRESULT Send(LONGLONG, LONGLONG, SEND_TYPE) override { return E_NOTIMPL; }
  HRESULT IsRendering() override { return E_NOTIMPL; }
  HRESULT IsRenderingGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }
  HRESULT AddRenderGroup(IParamConnectionGroup*) override { return E_NOTIMPL; }

 protected:
  // Makes the marshaler and the aggregated collections; a failure aborts the creation.
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  HRESULT QueryExtraInterface(REFIID iid, void** ppv) override;

 private:
  IUnknown* m_pMarshaler = nullptr;
  IUnknown* m_pConnections = nullptr;  // inner unknown of the aggregated CConnections
  IUnknown* m_pGroups = nullptr;       // inner unknown of the aggregated CConnectionGroups
};
