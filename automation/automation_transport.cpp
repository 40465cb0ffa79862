#include "automation/automation_transport.h"

#include "platform/com/runtime.h"

HRESULT CAutomationTransport::FinalConstruct() {
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_pMarshaler);
}

void CAutomationTransport::FinalRelease() {
  if (m_pMarshaler) m_pMarshaler->Release();
  m_pMarshaler = nullptr;
}

HRESULT CAutomationTransport::QueryExtraInterface(REFIID iid, void** ppv) {
  if (iid == IID_IMarshal && m_pMarshaler) return m_pMarshaler->QueryInterface(iid, ppv);
  return ComObject::QueryExtraInterface(iid, ppv);
}
