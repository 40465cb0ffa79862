#include "automation/automation_doc.h"

#include "automation/connection_groups.h"
#include "automation/connections.h"
#include "platform/com/runtime.h"

HRESULT CAutomationDoc::FinalConstruct() {
  HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
  if (FAILED(hr)) return hr;
  hr = kv::CreateComInstance<CConnections>(GetControllingUnknown(), IID_IUnknown,
                                           reinterpret_cast<void**>(&m_pConnections));
  if (FAILED(hr)) return hr;
  return kv::CreateComInstance<CConnectionGroups>(GetControllingUnknown(), IID_IUnknown,
                                                  reinterpret_cast<void**>(&m_pGroups));
}

void CAutomationDoc::FinalRelease() {
  if (m_pGroups) m_pGroups->Release();
  m_pGroups = nullptr;
  if (m_pConnections) m_pConnections->Release();
  m_pConnections = nullptr;
  if (m_pMarshaler) m_pMarshaler->Release();
  m_pMarshaler = nullptr;
}

HRESULT CAutomationDoc::QueryExtraInterface(REFIID iid, void** ppv) {
  if ((iid == IID_IParamConnections || iid == IID_IParamConnectionEnvelopes) && m_pConnections)
    return m_pConnections->QueryInterface(iid, ppv);
  if (iid == IID_IParamConnectionGroups && m_pGroups) return m_pGroups->QueryInterface(iid, ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}
