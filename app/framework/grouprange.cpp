#include "app/framework/grouprange.h"

#include <string>

#include "automation/automation.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"

CGroupRange::CGroupRange(IParamConnectionGroup* group) : m_pGroup(group) {
  if (m_pGroup == nullptr) return;
  m_pGroup->AddRef();
  m_pGroup->GetMappedMin(&m_dMin);
  m_pGroup->GetMappedMax(&m_dMax);
  m_pGroup->GetCurrentValue(&m_dValue);
  IEnumParamConnections* connections = nullptr;
  if (SUCCEEDED(m_pGroup->EnumParamConnections(&connections)) && connections != nullptr) {
    IParamConnection* connection = nullptr;
    ULONG fetched = 0;
    while (!m_bSwitch && connections->Next(1, &connection, &fetched) == S_OK && fetched == 1 && connection != nullptr) {
      MP_PARAMINFO info{};
      if (SUCCEEDED(connection->GetParamInfo(&info)) && info.mpType == MPT_BOOL) m_bSwitch = true;
      connection->Release();
      connection = nullptr;
    }
    connections->Release();
  }
  const double scale = Scale();
  m_dValue *= scale;
  m_dMin *= scale;
  m_dMax *= scale;
}

void CGroupRange::Apply() {
  if (m_pGroup == nullptr) return;
  m_pGroup->SetMappedMin(m_dMin / Scale());
  m_pGroup->SetMappedMax(m_dMax / Scale());
}

void CGroupRange::GetName(CString& out) const {
  out = "";
  if (m_pGroup == nullptr) return;
  LPWSTR name = nullptr;
  if (SUCCEEDED(m_pGroup->GetName(&name)) && name != nullptr) {
    out = kv::Utf16ToUtf8(std::u16string_view(name, kv::OleStrLen(name))).c_str();
    ::CoTaskMemFree(name);
  }
}

void CGroupRange::Release() {
  if (m_pGroup == nullptr) return;
  m_pGroup->Release();
  m_pGroup = nullptr;
}
