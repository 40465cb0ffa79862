#include "automation/automation_doc.h"

#include "automation/connections.h"
#include "platform/com/runtime.h"

HRESULT CAutomationDoc::FinalConstruct() {
  HRESULT hr = CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
  if (FAILED(hr)) return hr;
  hr = kv::CreateComInstance<CConnections>(GetControllingUnknown(), IID_IUnknown,
                                           reinterpret_cast<void**>(&m_pConnections));
  return hr;
}

void CAutomationDoc::FinalRelease() {
  if (m_pConnections) m_pConnections->Release();
  m_pConnections = nullptr;
  if (m_pMarshaler) m_pMarshaler->Release();
  m_pMarshaler = nullptr;
}

HRESULT CAutomationDoc::QueryExtraInterface(REFIID iid, void** ppv) {
  if ((iid == IID_IParamConnections || iid == IID_IParamConnectionEnvelopes) && m_pConnections)
    return m_pConnections->QueryInterface(iid, ppv);
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}
