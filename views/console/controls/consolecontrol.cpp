#include "views/console/controls/consolecontrol.h"

#include <cmath>
#include <iterator>

#include "automation/guids.h"
#include "core/fadertaper.h"
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/ui/gdiapi.h"

namespace {

constexpr PUNCH_TYPE kPunchNow = static_cast<PUNCH_TYPE>(1);

}  // namespace

const GUID CKorvConsoleControl::kContinuousType = CONNTYPE_CONTROL;
const GUID CKorvConsoleControl::kSwitchType = CONNTYPE_NORECORD;
const GUID CKorvConsoleControl::kDisabledType = CONNTYPE_DISABLED;
const GUID CKorvConsoleControl::kCategory = CATEGORY_MIXER;

// ---- CBaseConsoleControl ----

void CBaseConsoleControl::SetRangeOnce(float minimum, float maximum) {
  if (m_bRangeSet) return;
  SetRange(minimum, maximum);
  m_bRangeSet = TRUE;
}

void CBaseConsoleControl::GetRange(float* minimum, float* maximum) {
  if (minimum != nullptr) *minimum = m_fRangeMin;
  if (maximum != nullptr) *maximum = m_fRangeMax;
}

void CBaseConsoleControl::SetRange(float minimum, float maximum) {
  m_fRangeMin = minimum;
  m_fRangeMax = maximum;
}

// ---- CKorvConsoleControl ----

CKorvConsoleControl::CKorvConsoleControl() = default;

CKorvConsoleControl::~CKorvConsoleControl() { Unbind(); }

HRESULT CKorvConsoleControl::Bind(const char* moduleName, double neutral, const GUID* connectionType,
                                  const GUID* containerId, int containerNumber, const GUID* containerGuid,
                                  const GUID* parameterType, const char* parameterName, DWORD parameterNumber) {
  if (m_pConnection != nullptr) return S_OK;
  CKorvConsoleStrip* strip = GetOwnerStrip();
  IAutomationDoc* raw = strip != nullptr ? strip->GetAutomationDoc() : nullptr;
  if (raw == nullptr) return E_ACCESSDENIED;
  kv::ComPtr<IAutomationDoc> document;
  document.Attach(raw);
  CWidgetParamConnection* connection = nullptr;
  const HRESULT hr = CreateWidgetParamConnection(moduleName, neutral, connectionType, containerId, containerNumber,
                                                 containerGuid, &kCategory, &GUID_NULL, parameterType, parameterName,
                                                 parameterNumber, &m_advise, document.Get(), &connection);
  if (FAILED(hr)) return hr;
  m_pConnection = connection;
  if (connectionType != nullptr && *connectionType == kDisabledType) return hr;
  return m_pConnection->BindToConnectionGroup();
}

void CKorvConsoleControl::Unbind() {
  CWidgetParamConnection* connection = m_pConnection;
  if (connection == nullptr) return;
  m_pConnection = nullptr;
  // The group may hold the connection a little longer; it must not call a control that is going.
  connection->DetachWidget(FALSE);
  kv::ComPtr<IParamConnectionGroup> group;
  if (connection->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(connection);
  connection->Release();
}

HRESULT CKorvConsoleControl::RefreshFromParameter() {
  if (m_pConnection == nullptr) return S_OK;
  if (!m_pConnection->HasEnvelope()) return S_FALSE;
  return m_pConnection->UpdateWidget();
}

HRESULT CKorvConsoleControl::NotifyPosition(float position) {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  float minimum = 0.0f, maximum = 0.0f;
  GetControlRange(&minimum, &maximum);
  // Refused before dividing: an empty range or not-a-number has no normalised value.
  if (minimum == maximum || std::isnan(position) || std::isnan(minimum) || std::isnan(maximum)) return E_INVALIDARG;
  const double value = (static_cast<double>(position) - minimum) / std::fabs(static_cast<double>(maximum) - minimum);
  return m_pConnection->NotifyValue(value, FALSE);
}

HRESULT CKorvConsoleControl::GetConnection(IParamConnection** out) {
  if (out == nullptr) return E_POINTER;
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  m_pConnection->AddRef();
  *out = m_pConnection;
  return S_OK;
}

HRESULT CKorvConsoleControl::DetachFromGroup() {
  if (m_pConnection == nullptr) return S_OK;
  return m_pConnection->UnadviseGroup(TRUE);
}

CKorvConsoleStrip* CKorvConsoleControl::GetOwnerStrip() const { return dynamic_cast<CKorvConsoleStrip*>(m_pOwner); }

BOOL CKorvConsoleControl::IsRecordArmed() {
  if (m_pConnection == nullptr) return FALSE;
  kv::ComPtr<IParamConnectionGroup> group;
  if (m_pConnection->GetConnectionGroup(&group) != S_OK || !group) return FALSE;
  return group->IsRecordEnabled() > 0 ? FALSE : TRUE;
}

HRESULT CKorvConsoleControl::SetRecordArmed(BOOL armed) {
  if (m_pConnection == nullptr || m_bTouching) return S_FALSE;
  if (CKorvConsoleStrip* strip = GetOwnerStrip()) strip->SetDocumentModified();
  return m_pConnection->EnableRecord(armed);
}

HRESULT CKorvConsoleControl::BeginTouch() {
  if (m_pConnection == nullptr || m_bTouching) return S_FALSE;
  kv::ComPtr<IParamConnectionGroup> group;
  HRESULT hr = m_pConnection->GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  hr = group->PunchIn(m_pConnection, 0, kPunchNow);
  if (hr == S_OK) m_bTouching = TRUE;
  return hr;
}

HRESULT CKorvConsoleControl::EndTouch() {
  if (m_pConnection == nullptr || !m_bTouching) return S_FALSE;
  kv::ComPtr<IParamConnectionGroup> group;
  HRESULT hr = m_pConnection->GetConnectionGroup(&group);
  if (hr != S_OK) return hr;
  hr = group->PunchOut(m_pConnection, 0, kPunchNow);
  if (hr == S_OK) m_bTouching = FALSE;
  return hr;
}

HRESULT CKorvConsoleControl::JoinGang(int index) {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  CKorvConsoleStrip* strip = GetOwnerStrip();
  IAutomationDoc* raw = strip != nullptr ? strip->GetAutomationDoc() : nullptr;
  if (raw == nullptr) return E_ACCESSDENIED;
  kv::ComPtr<IAutomationDoc> document;
  document.Attach(raw);
  kv::ComPtr<IParamGangs> gangs;
  const HRESULT hr = document->QueryInterface(IID_IParamGangs, gangs.AsOut());
  if (FAILED(hr)) return hr;
  return m_pConnection->JoinGangAt(gangs.Get(), index);
}

HRESULT CKorvConsoleControl::ExitGang() {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  const HRESULT hr = m_pConnection->ExitGang();
  SetGangColor(kNoGangColour);
  return hr;
}

HRESULT CKorvConsoleControl::GetGang(IParamGang** out) {
  if (out == nullptr) return E_POINTER;
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  return m_pConnection->GetGang(out);
}

HRESULT CKorvConsoleControl::IsGanged() {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  kv::ComPtr<IParamGang> gang;
  const HRESULT hr = m_pConnection->GetGang(&gang);
  if (FAILED(hr)) return hr;
  return gang ? S_OK : S_FALSE;
}

HRESULT CKorvConsoleControl::GetGangColor(COLORREF* out) {
  if (out == nullptr) return E_POINTER;
  if (m_pConnection == nullptr) return S_OK;
  kv::ComPtr<IParamGang> gang;
  if (m_pConnection->GetGang(&gang) != S_OK || !gang) return S_OK;
  void* data = nullptr;
  ULONG size = 0;
  if (SUCCEEDED(gang->GetData(&data, &size)) && data != nullptr && size >= sizeof(DWORD)) {
    *out = *static_cast<const DWORD*>(data);
  }
  CoTaskMemFree(data);
  return S_OK;
}

HRESULT CKorvConsoleControl::SuspendGang() {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  const HRESULT hr = m_pConnection->SuspendGang();
  if (hr == S_OK) SetGangColor(kNoGangColour);
  return hr;
}

HRESULT CKorvConsoleControl::RejoinGang() {
  if (m_pConnection == nullptr) return E_NOINTERFACE;
  return m_pConnection->RejoinGang();
}

void CKorvConsoleControl::GetRange(float* minimum, float* maximum) {
  double low = 0.0, high = 0.0;
  if (m_pConnection != nullptr && m_pConnection->GetMappedRange(&low, &high) == S_OK) {
    if (minimum != nullptr) *minimum = static_cast<float>(low);
    if (maximum != nullptr) *maximum = static_cast<float>(high);
    return;
  }
  CBaseConsoleControl::GetRange(minimum, maximum);
}

void CKorvConsoleControl::SetRange(float minimum, float maximum) {
  CBaseConsoleControl::SetRange(minimum, maximum);
  if (m_pConnection != nullptr) m_pConnection->SetMappedRange(minimum, maximum);
}

HRESULT CKorvConsoleControl::AdviseSetValue(float value) {
  SetValue(value, 3);
  return S_OK;
}

HRESULT CKorvConsoleControl::Advise::GetRange(float* minimum, float* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  m_pControl->GetControlRange(minimum, maximum);
  return S_OK;
}

HRESULT CKorvConsoleControl::Advise::GetValue(float* value) {
  if (value == nullptr) return E_POINTER;
  *value = m_pControl->GetValue();
  return S_OK;
}

HRESULT CKorvConsoleControl::Advise::SetGangColor(void* gangData) {
  m_pControl->SetGangColor(gangData != nullptr ? *static_cast<const DWORD*>(gangData) : kNoGangColour);
  return S_OK;
}

// ---- the window controls ----

// The touch gesture around the window's own handling of the mouse and the touch keys.
#define KV_CONSOLE_TOUCH_HANDLERS(Class, Window, KeyUpDefault)                   \
  void Class::OnLButtonDown(UINT flags, CPoint point) {                         \
    BeginTouch();                                                               \
    Window::OnLButtonDown(flags, point);                                        \
  }                                                                             \
  void Class::OnLButtonUp(UINT flags, CPoint point) {                           \
    EndTouch();                                                                 \
    Window::OnLButtonUp(flags, point);                                          \
  }                                                                             \
  void Class::OnKeyDown(UINT key, UINT repeat, UINT flags) {                    \
    if (IsTouchKey(key)) BeginTouch();                                          \
    Window::OnKeyDown(key, repeat, flags);                                      \
  }                                                                             \
  void Class::OnKeyUp(UINT key, UINT repeat, UINT flags) {                      \
    if (IsTouchKey(key)) EndTouch();                                            \
    KeyUpDefault;                                                               \
  }

// The faders: the template's handlers.

#define KV_CONSOLE_FADER_MAP_ENTRIES \
  ON_WM_LBUTTONDOWN()                \
  ON_WM_LBUTTONUP()                  \
  ON_WM_KEYDOWN()                    \
  ON_WM_KEYUP()

BEGIN_MESSAGE_MAP(CKorvConsoleFader, CMFC_Fader2)
  KV_CONSOLE_FADER_MAP_ENTRIES
  ON_WM_DESTROY()
END_MESSAGE_MAP()

void CKorvConsoleFader::OnDestroy() {
  Unbind();
  CMFC_Fader2::OnDestroy();
}

void SetDecibelMarkings(CKorvConsoleFader& fader) {
  struct Mark {
    const char* label;
    float gain;
  };
  static const Mark kMarks[] = {{"-\xA5", 0.0f},   {nullptr, 0.001f},  {"-40", 0.01f},   {nullptr, 0.03162f}, {"-20", 0.1f},
                                {nullptr, 0.17783f}, {"-10", 0.31623f},  {nullptr, 0.39811f}, {"-6", 0.50119f},  {"-3", 0.70795f},
                                {"0", 1.0f},        {"3", 1.41254f},    {"6", 1.99526f}};
  fader.m_strCaption = "dB";
  fader.SetSize(static_cast<int>(std::size(kMarks)));
  for (int i = 0; i < static_cast<int>(std::size(kMarks)); ++i) {
    // In single precision: the taper's unity position times 127 is then exactly 101.
    const float position = i == 0 ? 0.0f : static_cast<float>(static_cast<int>(GainToFaderPos(kMarks[i].gain) * 127.0f));
    fader.SetMarking(i, kMarks[i].label != nullptr ? CString(kMarks[i].label) : CString(), position, i == 0 ? 1 : 0);
  }
}

BEGIN_MESSAGE_MAP(CKorvConsolePanFader, CMFC_PanFader2)
  KV_CONSOLE_FADER_MAP_ENTRIES
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CKorvConsoleHorzFader, CMFC_HorzFader)
  KV_CONSOLE_FADER_MAP_ENTRIES
END_MESSAGE_MAP()

// CMFC_Knob2

float CKorvConsoleKnobPart::SetValue(float value, int source) {
  CBaseConsoleControl::SetValue(value, source);
  Knob().CMFC_Knob2::SetValue(value, TRUE);
  return Knob().CMFC_Knob2::GetValue();
}

void CKorvConsoleKnobPart::SetRangeOnce(float minimum, float maximum) {
  CBaseConsoleControl::SetRangeOnce(minimum, maximum);
  Knob().SetMin(minimum);
  Knob().SetMax(maximum);
}

void CKorvConsoleKnobPart::GetControlRange(float* minimum, float* maximum) {
  *minimum = Knob().GetMin();
  *maximum = Knob().GetMax();
}

void CKorvConsoleKnobPart::SetGangColor(COLORREF colour) {
  Knob().SetColor(colour);
  if (Knob().m_hWnd != nullptr) Knob().Invalidate(TRUE);
}

BEGIN_MESSAGE_MAP(CKorvConsoleKnob, CMFC_Knob2)
  KV_CONSOLE_FADER_MAP_ENTRIES
END_MESSAGE_MAP()

KV_CONSOLE_TOUCH_HANDLERS(CKorvConsoleKnob, CMFC_Knob2, CMFC_Knob2::OnKeyUp(key, repeat, flags))

// CZoomFader

CKorvConsoleZoomFader::CKorvConsoleZoomFader()
    : CZoomFader(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, FALSE, 1, CString(), CString("(?)"), FALSE, 1, RGB(64, 0, 0), FALSE,
                 FALSE, FALSE, FALSE, 0.0f, 4, FALSE, ::GetSysColor(COLOR_BTNTEXT), TRUE) {}

BEGIN_MESSAGE_MAP(CKorvConsoleZoomFader, CZoomFader)
  KV_CONSOLE_FADER_MAP_ENTRIES
END_MESSAGE_MAP()

KV_CONSOLE_TOUCH_HANDLERS(CKorvConsoleZoomFader, CZoomFader, ((void)repeat, (void)flags, Default()))

float CKorvConsoleZoomFader::SetValue(float value, int source) {
  CBaseConsoleControl::SetValue(value, source);
  SetPos(value, TRUE);
  return GetPos();
}

void CKorvConsoleZoomFader::SetRangeOnce(float minimum, float maximum) {
  CBaseConsoleControl::SetRangeOnce(minimum, maximum);
  m_fOwnMin = minimum;
  m_fOwnMax = maximum;
}

void CKorvConsoleZoomFader::GetControlRange(float* minimum, float* maximum) {
  *minimum = m_fOwnMin;
  *maximum = m_fOwnMax;
}

void CKorvConsoleZoomFader::SetGangColor(COLORREF colour) {
  SetTextColor(colour == ::GetSysColor(COLOR_BTNFACE) ? RGB(0, 0, 0) : colour);
}
