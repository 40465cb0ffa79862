#include "midi/widgetconnection.h"

#include <cmath>
#include <string>

#include "platform/com/comobject.h"

namespace {

bool IsNormalised(double value) { return value >= 0.0 && value <= 1.0; }

// Whether two interface pointers reach one object.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  kv::ComPtr<IUnknown> ua, ub;
  if (FAILED(a->QueryInterface(IID_IUnknown, ua.AsOut())) || FAILED(b->QueryInterface(IID_IUnknown, ub.AsOut()))) {
    return false;
  }
  return ua.Get() == ub.Get();
}

// The first 32-bit word of a gang's data block (its colour); 0 when it has none.
DWORD GangColour(IParamGang* gang) {
  void* data = nullptr;
  ULONG size = 0;
  DWORD colour = 0;
  if (SUCCEEDED(gang->GetData(&data, &size)) && data != nullptr && size >= sizeof(DWORD)) {
    colour = *static_cast<const DWORD*>(data);
  }
  if (data != nullptr) CoTaskMemFree(data);
  return colour;
}

}  // namespace

HRESULT CWidgetParamConnection::Create(CWidgetParamConnection** out, IAutomationDoc* document, IUnknown* outer) {
  return CreateInstance(out, document, outer, true);
}

CWidgetParamConnection::~CWidgetParamConnection() {
  m_pWidget = nullptr;
  if (m_pGang != nullptr) m_pGang->Release();
  if (m_pSuspendedGang != nullptr) m_pSuspendedGang->Release();
}

CWidgetAdvise* CWidgetParamConnection::GetWidget() {
  Guard guard(this);
  return m_pWidget;
}

void CWidgetParamConnection::SetWidget(CWidgetAdvise* widget) {
  Guard guard(this);
  m_pWidget = widget;
}

HRESULT CWidgetParamConnection::SetWidgetNormalised(double value) {
  Guard guard(this);
  if (m_pWidget == nullptr) return S_OK;
  float min = 0.0f, max = 0.0f;
  m_pWidget->GetRange(&min, &max);
  return m_pWidget->SetValue(static_cast<float>(min + (max - min) * value));
}

bool CWidgetParamConnection::IsOwnGroup(IParamConnectionGroup* group) {
  kv::ComPtr<IParamConnectionGroup> own;
  if (GetConnectionGroup(&own) != S_OK) return false;
  return SameObject(own.Get(), group);
}

// ---- the control's operations ----------------------------------------------------------------

HRESULT CWidgetParamConnection::NotifyValue(double value, BOOL anonymous) {
  if (!IsNormalised(value)) return E_INVALIDARG;
  kv::ComPtr<IParamConnectionGroup> group;
  HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  hr = SetGroupEnabled(TRUE);
  if (FAILED(hr)) return hr;
  return group->Notify(anonymous ? nullptr : Primary(), value);
}

HRESULT CWidgetParamConnection::UpdateWidget() {
  double target = 0.0;
  HRESULT hr = GetWidgetValue(&target);
  if (FAILED(hr)) return hr;
  Guard guard(this);
  if (m_pWidget == nullptr) return E_POINTER;
  float current = 0.0f;
  if (FAILED(m_pWidget->GetValue(&current)) || current != static_cast<float>(target)) {
    m_pWidget->SetValue(static_cast<float>(target));
  }
  return S_OK;
}

HRESULT CWidgetParamConnection::GetWidgetValue(double* value) {
  if (value == nullptr || GetWidget() == nullptr) return E_POINTER;
  double current = 0.0;
  const HRESULT hr = GetCurrentValue(&current);
  if (FAILED(hr)) return hr;
  if (!IsNormalised(current)) return E_UNEXPECTED;
  Guard guard(this);
  if (m_pWidget == nullptr) return E_POINTER;
  float min = 0.0f, max = 0.0f;
  m_pWidget->GetRange(&min, &max);
  *value = min + (max - min) * current;
  return hr;
}

HRESULT CWidgetParamConnection::EnableRecord(BOOL enable) {
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  return group->EnableRecord(enable);
}

HRESULT CWidgetParamConnection::SetGroupEnabled(BOOL enable) {
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  const bool enabled = group->IsGroupEnabled() == S_OK;
  if (enabled == (enable != FALSE)) return S_OK;
  return group->EnableGroup(enable);
}

HRESULT CWidgetParamConnection::UnadviseGroup(BOOL keep) {
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  BOOL keepAdvised = FALSE;
  {
    Guard guard(this);
    keepAdvised = m_bKeepAdvised;
  }
  if (keepAdvised && keep) return S_OK;
  return group->Unadvise(Primary());
}

HRESULT CWidgetParamConnection::DetachWidget(BOOL keepAdvised) {
  Guard guard(this);
  m_pWidget = nullptr;
  m_bKeepAdvised = keepAdvised;
  return S_OK;
}

HRESULT CWidgetParamConnection::GroupHasEnvelope() {
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  return group->HasEnvelope();
}

BOOL CWidgetParamConnection::IsConsoleOnly() {
  GUID type = GUID_NULL;
  GetConnectionType(&type);
  return type == CONNTYPE_CONSOLE_ONLY ? TRUE : FALSE;
}

HRESULT CWidgetParamConnection::GetGang(IParamGang** gang) {
  if (gang == nullptr) return E_POINTER;
  *gang = nullptr;
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  const HRESULT got = group->GetGang(gang);
  // A group in no gang may answer S_OK with none: nothing to give.
  return SUCCEEDED(got) && *gang == nullptr ? S_FALSE : got;
}

HRESULT CWidgetParamConnection::JoinGang(IParamGang* gang) {
  if (gang == nullptr) return E_INVALIDARG;
  kv::ComPtr<IParamConnectionGroup> group;
  HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  hr = SetGroupEnabled(TRUE);
  if (FAILED(hr)) return hr;
  return gang->Advise(group.Get());
}

HRESULT CWidgetParamConnection::JoinGangAt(IParamGangs* gangs, int index) {
  if (gangs == nullptr) return E_INVALIDARG;
  kv::ComPtr<IEnumParamGangs> all;
  HRESULT hr = gangs->Enum(&all);
  if (FAILED(hr)) return hr;
  if (!all || index < 0) return S_OK;
  kv::ComPtr<IParamGang> gang;
  for (int i = 0; i <= index; ++i) {
    if (all->Next(1, &gang, nullptr) != S_OK || !gang) return S_OK;
  }
  return JoinGang(gang.Get());
}

HRESULT CWidgetParamConnection::ExitGang() {
  kv::ComPtr<IParamConnectionGroup> group;
  HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  IParamGang* gang = nullptr;
  {
    Guard guard(this);
    gang = m_pGang;
    m_pGang = nullptr;
  }
  if (gang == nullptr) return S_OK;
  hr = gang->Unadvise(group.Get());
  gang->Release();
  return hr;
}

HRESULT CWidgetParamConnection::SuspendGang() {
  {
    Guard guard(this);
    if (m_pSuspendedGang != nullptr) return S_FALSE;
  }
  kv::ComPtr<IParamGang> gang;
  HRESULT hr = GetGang(&gang);
  if (hr != S_OK) return hr;
  if (!gang) return S_FALSE;
  {
    Guard guard(this);
    m_pSuspendedGang = gang.Get();
    m_pSuspendedGang->AddRef();
    // The gang left is the one the group is in, whatever was reported last.
    if (m_pGang != gang.Get()) {
      if (m_pGang != nullptr) m_pGang->Release();
      m_pGang = gang.Get();
      m_pGang->AddRef();
    }
  }
  return ExitGang();
}

HRESULT CWidgetParamConnection::RejoinGang() {
  IParamGang* suspended = nullptr;
  {
    Guard guard(this);
    suspended = m_pSuspendedGang;
    if (suspended == nullptr) return S_FALSE;
    suspended->AddRef();
  }
  const HRESULT hr = JoinGang(suspended);
  if (SUCCEEDED(hr)) {
    Guard guard(this);
    if (m_pSuspendedGang == suspended) {
      m_pSuspendedGang->Release();
      m_pSuspendedGang = nullptr;
    }
  }
  suspended->Release();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CWidgetParamConnection::AppendGangMenu(IGangMenu* menu, UINT firstCommandId, IParamGangs* gangs) {
  if (gangs == nullptr || menu == nullptr) return E_INVALIDARG;
  kv::ComPtr<IParamGang> current;
  GetGang(&current);
  kv::ComPtr<IEnumParamGangs> all;
  if (FAILED(gangs->Enum(&all)) || !all) return S_OK;
  // The items go below what the menu holds already; the check mark counts from its top.
  const UINT first = menu->GetItemCount();
  int checked = -1;
  kv::ComPtr<IParamGang> gang;
  for (UINT i = 0; all->Next(1, &gang, nullptr) == S_OK && gang; ++i) {
    LPWSTR name = nullptr;
    gang->GetName(&name);
    menu->AppendItem(firstCommandId + i, GangColour(gang.Get()), name != nullptr ? name : u"", FALSE, 0);
    if (name != nullptr) CoTaskMemFree(name);
    if (current && checked < 0 && SameObject(gang.Get(), current.Get())) checked = static_cast<int>(i);
  }
  if (checked >= 0) menu->CheckItemByPosition(first + static_cast<UINT>(checked));
  return S_OK;
}

HRESULT CWidgetParamConnection::GetMappedRange(double* min, double* max) {
  if (min == nullptr || max == nullptr) return E_POINTER;
  float low = 0.0f, high = 0.0f;
  HRESULT rangeResult = S_OK;
  {
    Guard guard(this);
    if (m_pWidget == nullptr) return E_POINTER;
    rangeResult = m_pWidget->GetRange(&low, &high);
  }
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  const double span = static_cast<double>(high) - low;
  double mappedMin = 0.0, mappedMax = 0.0;
  group->GetMappedMin(&mappedMin);
  group->GetMappedMax(&mappedMax);
  *min = mappedMin * span;
  *max = mappedMax * span;
  return rangeResult;
}

HRESULT CWidgetParamConnection::SetMappedRange(double min, double max) {
  float low = 0.0f, high = 0.0f;
  {
    Guard guard(this);
    if (m_pWidget == nullptr) return E_POINTER;
    m_pWidget->GetRange(&low, &high);
  }
  kv::ComPtr<IParamConnectionGroup> group;
  const HRESULT hr = GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  const double span = static_cast<double>(high) - low;
  if (span != 0.0) {
    min /= span;
    max /= span;
  }
  kv::ComPtr<IParamGang> gang;
  if (group->GetGang(&gang) == S_OK && gang) gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM);
  group->SetMappedMin(min);
  return group->SetMappedMax(max);
}

// ---- IParamConnection --------------------------------------------------------------------------

HRESULT CWidgetParamConnection::BindToConnectionGroup() {
  HRESULT hr = BindToGroup();
  if (FAILED(hr)) return hr;
  kv::ComPtr<IParamConnectionGroup> group;
  if (GetConnectionGroup(&group) != S_OK) return hr;
  // An enabled group sends its value by OnNotify while advising; a disabled one does not.
  if (group->IsGroupEnabled() == S_OK) return hr;
  double value = 0.0;
  GetNeutralValue(&value);
  hr = group->GetCurrentValue(&value);
  if (SUCCEEDED(hr)) SetWidgetNormalised(value);
  return hr;
}

HRESULT CWidgetParamConnection::GetParamInfo(_MP_PARAMINFO* info) {
  if (info == nullptr) return E_INVALIDARG;
  GUID type = GUID_NULL;
  ULONG number = 0;
  GetParameterAttributes(&type, &number);
  _MP_Type kind = MPT_FLOAT;
  {
    Guard guard(this);
    if (m_pWidget == nullptr) return E_POINTER;
    kind = m_pWidget->IsContinuous() ? MPT_FLOAT : MPT_BOOL;
  }
  const bool gain = type == PARAMTYPE_GAIN || type == PARAMTYPE_AUX_SEND_GAIN || type == PARAMTYPE_INPUT_GAIN;
  return FillParamInfo(info, kind, gain ? u"dB" : u"%");
}

HRESULT CWidgetParamConnection::EnvelopeRefreshed() {
  m_bHasEnvelope.store(GroupHasEnvelope() == S_OK);
  return S_OK;
}

HRESULT CWidgetParamConnection::OnAdvise(IParamConnection* connection) {
  EnvelopeRefreshed();
  Guard guard(this);
  if (m_pWidget == nullptr) return S_OK;
  return m_pWidget->OnAdvise(connection);
}

HRESULT CWidgetParamConnection::OnUnadvise(IParamConnection* connection) {
  EnvelopeRefreshed();
  Guard guard(this);
  if (m_pWidget == nullptr) return S_OK;
  return m_pWidget->OnUnadvise(connection);
}

HRESULT CWidgetParamConnection::OnNotify(double value) {
  if (GetWidget() == nullptr) return S_OK;
  if (!IsNormalised(value)) return E_INVALIDARG;
  SetWidgetNormalised(value);
  return S_OK;
}

HRESULT CWidgetParamConnection::OnModeChange(LONG offsetMode) {
  if (GetWidget() == nullptr) return S_OK;
  kv::ComPtr<IParamConnectionGroup> group;
  if (GetConnectionGroup(&group) == S_OK) {
    double value = 0.0;
    GetNeutralValue(&value);
    const HRESULT hr = group->GetCurrentValue(&value);
    if (FAILED(hr)) return hr;
    SetWidgetNormalised(value);
  }
  Guard guard(this);
  if (m_pWidget == nullptr) return S_OK;
  return m_pWidget->OnModeChange(offsetMode);
}

HRESULT CWidgetParamConnection::OnReset() {
  double neutral = 0.5;
  const HRESULT hr = GetNeutralValue(&neutral);
  if (SUCCEEDED(hr)) SetWidgetNormalised(neutral);
  return hr;
}

HRESULT CWidgetParamConnection::OnEnableGroup(LONG enabled) {
  Guard guard(this);
  return m_pWidget != nullptr ? m_pWidget->OnEnableGroup(enabled) : S_OK;
}

HRESULT CWidgetParamConnection::OnEnableRecord(LONG enabled) {
  Guard guard(this);
  return m_pWidget != nullptr ? m_pWidget->OnEnableRecord(enabled) : S_OK;
}

HRESULT CWidgetParamConnection::OnPunchIn(LONGLONG, PUNCH_TYPE) {
  Guard guard(this);
  return m_pWidget != nullptr ? m_pWidget->OnPunch(TRUE) : S_OK;
}

HRESULT CWidgetParamConnection::OnPunchOut(LONGLONG, PUNCH_TYPE) {
  Guard guard(this);
  return m_pWidget != nullptr ? m_pWidget->OnPunch(FALSE) : S_OK;
}

HRESULT CWidgetParamConnection::OnGangAdvise(IParamConnectionGroup* group, IParamGang* gang) {
  if (group == nullptr || gang == nullptr) return E_INVALIDARG;
  if (!IsOwnGroup(group)) return S_OK;
  void* data = nullptr;
  ULONG size = 0;
  gang->GetData(&data, &size);
  {
    Guard guard(this);
    gang->AddRef();
    if (m_pGang != nullptr) m_pGang->Release();
    m_pGang = gang;
    if (m_pWidget != nullptr) m_pWidget->SetGangColor(data);
  }
  if (data != nullptr) CoTaskMemFree(data);
  return S_OK;
}

HRESULT CWidgetParamConnection::OnGangUnadvise(IParamConnectionGroup* group, IParamGang*) {
  if (group == nullptr || !IsOwnGroup(group)) return S_OK;
  Guard guard(this);
  if (m_pWidget != nullptr) m_pWidget->SetGangColor(nullptr);
  return S_OK;
}

// ---- the factory -------------------------------------------------------------------------------

HRESULT CreateWidgetParamConnection(const char* name, double neutral, const GUID* connectionType,
                                    const GUID* containerID, INT containerNum, const GUID* containerGUID,
                                    const GUID* categoryID, const GUID* categoryClsid, const GUID* parameterType,
                                    const char* parameterName, ULONG parameterNum, CWidgetAdvise* widget,
                                    IAutomationDoc* document, CWidgetParamConnection** out) {
  if (out == nullptr || widget == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (connectionType == nullptr || containerID == nullptr || categoryID == nullptr || categoryClsid == nullptr ||
      parameterType == nullptr) {
    return E_POINTER;
  }
  CWidgetParamConnection* connection = nullptr;
  HRESULT hr = CWidgetParamConnection::Create(&connection, document);
  if (FAILED(hr)) return hr;

  // Converted whole: a name of any length is kept, never cut into a fixed buffer.
  std::u16string wideName = kv::Utf8ToUtf16(name != nullptr ? name : "");
  hr = connection->SetName(wideName.data());
  if (SUCCEEDED(hr)) hr = connection->SetNeutralValue(neutral);
  connection->Lock(TRUE);
  if (SUCCEEDED(hr)) {
    hr = DescribeConnection(connection, {*connectionType, *containerID, containerNum,
                                         containerGUID != nullptr ? *containerGUID : GUID_NULL, *categoryID,
                                         *categoryClsid, *parameterType, parameterNum, parameterName});
  }
  connection->Lock(FALSE);
  if (FAILED(hr)) {
    connection->Release();
    return hr;
  }
  connection->SetWidget(widget);
  *out = connection;
  connection->OnReset();
  return S_OK;
}
