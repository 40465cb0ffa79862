#include "midi/midiconnection.h"

#include "midi/midirecord.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/fadertaper.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

namespace kv::midi {

bool IsSysxType(DWORD type) {
  return type == MSG_SYSX_BYTE || type == MSG_SYSX_MSB_FIRST || type == MSG_SYSX_LSB_FIRST;
}

bool Is14BitType(DWORD type) {
  return type == MSG_NRPN || type == MSG_RPN || type == MSG_SYSX_MSB_FIRST || type == MSG_SYSX_LSB_FIRST ||
         type == MSG_WHEEL;
}

int SysxValueWidth(DWORD type) {
  if (type == MSG_SYSX_BYTE) return 1;
  if (type == MSG_SYSX_MSB_FIRST || type == MSG_SYSX_LSB_FIRST) return 2;
  return 0;
}

namespace {
// Adds 0.5 and truncates toward zero, within 0..top; NaN and minus infinity give 0.
int RoundClamped(double p, int top) {
  const double r = p * top + 0.5;
  if (!(r >= 1.0)) return 0;
  if (r >= top) return top;
  return static_cast<int>(r);
}
}  // namespace

int ToMessage7(double p) { return RoundClamped(p, 127); }
int ToMessage14(double p) { return RoundClamped(p, 16383); }

float CombinePanOffset(float v, float o) {
  float low = 0.0f;
  float high = 1.0f;
  if (o < 0.5f) {
    high = 2.0f * o;
  } else {
    low = 2.0f * o - 1.0f;
  }
  return low + (high - low) * v;
}

double CombineOffset(WORD controller, WORD channel, double v, double o) {
  if (channel == 0) {
    if (controller == 10) {
      v = CombinePanOffset(static_cast<float>(v), static_cast<float>(o));
    } else if (controller == 7) {
      const double gain = FaderPosToGain(static_cast<float>(o)) * FaderPosToGain(static_cast<float>(v));
      v = GainToFaderPos(static_cast<float>(gain));
    } else {
      v = v + 2.0 * (o - 0.5);
    }
  }
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

}  // namespace kv::midi

namespace {

using kv::midi::RecordReader;
using kv::midi::RecordWriter;

std::u16string TakeText(LPWSTR text) {
  std::u16string out = text != nullptr ? std::u16string(text) : std::u16string();
  if (text != nullptr) CoTaskMemFree(text);
  return out;
}

}  // namespace

// ---- CBaseMidiConnection ------------------------------------------------------------------------

CBaseMidiConnection::~CBaseMidiConnection() {
  if (m_prefix != nullptr) CoTaskMemFree(m_prefix);
  if (m_suffix != nullptr) CoTaskMemFree(m_suffix);
}

HRESULT CBaseMidiConnection::GetParamInfo(_MP_PARAMINFO* pInfo) {
  if (pInfo == nullptr) return E_INVALIDARG;
  const DWORD type = GetMsgType();
  const bool toggle = type == MSG_NOTE_ON || type == MSG_NOTE_ON_OFF;
  return FillParamInfo(pInfo, toggle ? MPT_BOOL : MPT_FLOAT, toggle ? u"%" : u"#");
}

HRESULT CBaseMidiConnection::Initialize() {
  const BYTE zero = 0;
  HRESULT hr = CBaseMidiConnection::SetSysxPrefix(&zero, 1);
  if (FAILED(hr)) return hr;
  return CBaseMidiConnection::SetSysxSuffix(&zero, 1);
}

HRESULT CBaseMidiConnection::SetMsgType(DWORD type) {
  Guard guard(this);
  m_msgType = type;
  return S_OK;
}

HRESULT CBaseMidiConnection::SetControllerNumber(WORD number) {
  Guard guard(this);
  m_controller = number;
  return S_OK;
}

HRESULT CBaseMidiConnection::SetNoteNumber(WORD number) {
  Guard guard(this);
  m_note = number;
  return S_OK;
}

HRESULT CBaseMidiConnection::SetNrpnNumber(WORD number) {
  Guard guard(this);
  m_nrpn = number;
  return S_OK;
}

HRESULT CBaseMidiConnection::SetRpnNumber(WORD number) {
  Guard guard(this);
  m_rpn = number;
  return S_OK;
}

HRESULT CBaseMidiConnection::SetChannel(WORD channel) {
  Guard guard(this);
  m_channel = channel;
  return S_OK;
}

WORD CBaseMidiConnection::GetChannel() {
  Guard guard(this);
  return m_channel;
}

HRESULT CBaseMidiConnection::SetPort(WORD port) {
  Guard guard(this);
  m_port = port;
  return S_OK;
}

HRESULT CBaseMidiConnection::SetToggleValue(DWORD value) {
  Guard guard(this);
  m_toggleValue = value;
  return S_OK;
}

bool CBaseMidiConnection::FitsEvent(DWORD prefix, DWORD suffix) {
  const auto room = static_cast<DWORD>(kv::midi::kMaxSysxEventBytes - kv::midi::kMaxSysxValueBytes);
  return prefix <= room && suffix <= room - prefix;
}

bool CBaseMidiConnection::ReplaceBlock(BYTE** block, DWORD* length, const BYTE* bytes, DWORD n) {
  if (*block != nullptr) CoTaskMemFree(*block);
  *block = nullptr;
  *length = 0;
  auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(n));
  if (copy == nullptr) return false;
  if (n > 0 && bytes != nullptr) std::memcpy(copy, bytes, n);
  if (n > 0 && bytes == nullptr) std::memset(copy, 0, n);
  *block = copy;
  *length = n;
  return true;
}

HRESULT CBaseMidiConnection::SetSysxPrefix(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr && length > 0) return E_POINTER;
  Guard guard(this);
  if (!FitsEvent(length, m_suffixLength)) return E_INVALIDARG;
  return ReplaceBlock(&m_prefix, &m_prefixLength, bytes, length) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseMidiConnection::SetSysxSuffix(const BYTE* bytes, DWORD length) {
  if (bytes == nullptr && length > 0) return E_POINTER;
  Guard guard(this);
  if (!FitsEvent(m_prefixLength, length)) return E_INVALIDARG;
  return ReplaceBlock(&m_suffix, &m_suffixLength, bytes, length) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseMidiConnection::GetSysxPrefix(const BYTE** bytes, DWORD* length) {
  if (bytes == nullptr || length == nullptr) return E_POINTER;
  Guard guard(this);
  *bytes = m_prefix;
  *length = m_prefixLength;
  return S_OK;
}

HRESULT CBaseMidiConnection::GetSysxSuffix(const BYTE** bytes, DWORD* length) {
  if (bytes == nullptr || length == nullptr) return E_POINTER;
  Guard guard(this);
  *bytes = m_suffix;
  *length = m_suffixLength;
  return S_OK;
}

double CBaseMidiConnection::GetValue() { return m_value.load(std::memory_order_relaxed); }

void CBaseMidiConnection::SetValue(double value) { m_value.store(value, std::memory_order_relaxed); }

BOOL CBaseMidiConnection::GetFollowNotifyMode() {
  Guard guard(this);
  return m_followNotify != 0 ? TRUE : FALSE;
}

void CBaseMidiConnection::SetFollowNotifyMode(BOOL on) {
  Guard guard(this);
  m_followNotify = on ? 1 : 0;
}

double CBaseMidiConnection::TaperOutput(double x) {
  Guard guard(this);
  return TaperOutputHeld(x);
}

double CBaseMidiConnection::TaperOutputHeld(double x) const { return TaperOutputOf(m_taper, m_dbFloor, m_dbCeiling, x); }

double CBaseMidiConnection::TaperOutputOf(DWORD taper, std::int32_t dbFloor, std::int32_t dbCeiling, double x) {
  switch (taper) {
    case TAPER_DB: {
      const double floor = dbFloor;
      const double ceiling = dbCeiling;
      return (20.0 * std::log10(x) - (floor - ceiling)) / (ceiling - floor);
    }
    case TAPER_LINEAR:
      return x;
    case TAPER_UNITY_DETENT:
      if (x >= 0.79567) return (x - 0.79567) * 0.831987471247492 + 0.83;
      if (x >= 0.79487) return (x - 0.79487) * 74.99999999999778 + 0.77;
      return x * 0.9687118648332432;
    default:
      return 0.0;
  }
}

double CBaseMidiConnection::TaperInputValue(double p) {
  Guard guard(this);
  switch (m_taper) {
    case TAPER_DB: {
      const double floor = m_dbFloor;
      const double ceiling = m_dbCeiling;
      return std::pow(10.0, ((ceiling - floor) * p + (floor - ceiling)) * 0.05);
    }
    case TAPER_LINEAR:
      return p;
    case TAPER_UNITY_DETENT:
      if (p >= 0.83) return (p - 0.83) * 1.201941176470588 + 0.79567;
      if (p >= 0.77) return (p - 0.77) * 0.013333333333333728 + 0.79487;
      return p * 1.0322987012987013;
    default:
      return 0.0;
  }
}

HRESULT CBaseMidiConnection::BuildMessage(double v, CEvent* event, double* mapped) {
  if (event == nullptr) return E_POINTER;
  Guard guard(this);
  return BuildMessageHeld(v, event, mapped);
}

HRESULT CBaseMidiConnection::BuildMessageHeld(double v, CEvent* event, double* mapped) const {
  if (event == nullptr) return E_POINTER;
  const double p = TaperOutputHeld(v);
  if (mapped != nullptr) *mapped = p;
  const int r7 = kv::midi::ToMessage7(p);
  const int r14 = kv::midi::ToMessage14(p);
  const int channel = m_channel & 0x0F;
  CEvent built;
  switch (m_msgType) {
    case MSG_CONTROLLER:
      built = CEvent(CEvent::kController, m_controller & 0x7F, r7);
      break;
    case MSG_NRPN:
      built = CEvent(CEvent::kNrpn, m_nrpn & 0x3FFF, r14);
      break;
    case MSG_RPN:
      built = CEvent(CEvent::kRpn, m_rpn & 0x3FFF, r14);
      break;
    case MSG_WHEEL:
      built = CEvent(CEvent::kWheel, r14);
      break;
    case MSG_NOTE_ON_OFF:
      built = CEvent(CEvent::kNote);
      built.SetDataByte(0, static_cast<BYTE>(m_note & 0xFF));
      built.SetDataByte(1, static_cast<BYTE>(r7));
      built.SetDuration(0);
      break;
    case MSG_CHANNEL_PRESSURE:
      built = CEvent(CEvent::kChannelAftertouch, r7);
      break;
    case MSG_SYSX_BYTE:
    case MSG_SYSX_MSB_FIRST:
    case MSG_SYSX_LSB_FIRST: {
      const int width = kv::midi::SysxValueWidth(m_msgType);
      const DWORD total = m_prefixLength + static_cast<DWORD>(width) + m_suffixLength;
      if (!FitsEvent(m_prefixLength, m_suffixLength)) return E_INVALIDARG;
      BYTE bytes[kv::midi::kMaxSysxEventBytes];
      if (m_prefixLength > 0) std::memcpy(bytes, m_prefix, m_prefixLength);
      BYTE* value = bytes + m_prefixLength;
      if (m_msgType == MSG_SYSX_BYTE) {
        value[0] = static_cast<BYTE>(r7);
      } else if (m_msgType == MSG_SYSX_MSB_FIRST) {
        value[0] = static_cast<BYTE>(r14 >> 7);
        value[1] = static_cast<BYTE>(r14 & 127);
      } else {
        value[0] = static_cast<BYTE>(r14 & 127);
        value[1] = static_cast<BYTE>(r14 >> 7);
      }
      if (m_suffixLength > 0) std::memcpy(value + width, m_suffix, m_suffixLength);
      built = CEvent(CEvent::kSysxData, bytes, static_cast<int>(total));
      break;
    }
    default:
      return E_NOTIMPL;
  }
  built.SetChannel(channel);
  built.SetRawTime(event->GetRawTime());
  *event = std::move(built);
  return S_OK;
}

HRESULT CBaseMidiConnection::Save(CFile* file, void* /*a*/, int* /*b*/) {
  if (file == nullptr) return E_POINTER;
  try {
    RecordWriter out(file);
    {
      Guard guard(this);
      out.Put(static_cast<std::uint32_t>(m_msgType));
      out.Put(m_controller);
      out.Put(m_nrpn);
      out.Put(m_rpn);
      out.Put(static_cast<std::uint32_t>(m_prefixLength));
      out.Bytes(m_prefix, m_prefixLength);
      out.Put(static_cast<std::uint32_t>(m_suffixLength));
      out.Bytes(m_suffix, m_suffixLength);
      out.Put(m_channel);
      out.Put(m_port);
      out.Put(m_note);
      out.Put(static_cast<std::uint32_t>(m_inactive));
      out.Put(m_value.load());
      out.Put(static_cast<std::uint32_t>(m_taper));
      out.Put(m_dbFloor);
      out.Put(m_dbCeiling);
      out.Put(static_cast<std::uint32_t>(m_toggleValue));
      out.Put(m_margin);
    }
    LPWSTR text = nullptr;
    GetName(&text);
    out.Text(TakeText(text));
    GUID type = GUID_NULL, containerId = GUID_NULL, containerGuid = GUID_NULL;
    GUID category = GUID_NULL, clsid = GUID_NULL, parameter = GUID_NULL;
    INT number = kConnNoContainer;
    ULONG parameterNumber = 0;
    GetConnectionType(&type);
    GetContainerAttributes(&containerId, &number, &containerGuid);
    GetCategoryAttributes(&category, &clsid);
    GetParameterAttributes(&parameter, &parameterNumber);
    out.Put(type);
    out.Put(containerId);
    out.Put(static_cast<std::int32_t>(number));
    out.Put(containerGuid);
    out.Put(category);
    out.Put(clsid);
    out.Put(parameter);
    out.Put(static_cast<std::uint32_t>(parameterNumber));
    text = nullptr;
    GetParameterName(&text);
    out.Text(TakeText(text));
    double neutral = 0.5;
    const HRESULT hr = GetNeutralValue(&neutral);
    out.Put(neutral);
    return hr;
  } catch (const CException&) {
    return STG_E_WRITEFAULT;
  }
}

HRESULT CBaseMidiConnection::Load(CFile* file, void* /*a*/, int* status) {
  if (file == nullptr) return E_POINTER;
  RecordReader in(file, status);
  std::uint32_t type = 0, prefixLength = 0, suffixLength = 0, inactive = 0, taper = 0, toggle = 0;
  WORD controller = 0, nrpn = 0, rpn = 0, channel = 0, port = 0, note = 0;
  std::int32_t floor = 0, ceiling = 0;
  double value = 0.0, margin = 0.0;
  {
    Guard guard(this);
    type = m_msgType, controller = m_controller, nrpn = m_nrpn, rpn = m_rpn;
    channel = m_channel, port = m_port, note = m_note, inactive = m_inactive, value = m_value.load();
    taper = m_taper, floor = m_dbFloor, ceiling = m_dbCeiling, toggle = m_toggleValue, margin = m_margin;
  }
  in.Get(&type);
  in.Get(&controller);
  in.Get(&nrpn);
  in.Get(&rpn);
  // A length beyond what the file still holds, or too long for an event, is a damaged record:
  // nothing is allocated for it and the load stops.
  std::vector<BYTE> prefix, suffix;
  bool prefixRead = false, suffixRead = false;
  if (in.Get(&prefixLength)) {
    if (!in.Fits(prefixLength) || !FitsEvent(prefixLength, 0)) {
      in.Short();
      return E_INVALIDARG;
    }
    prefix.resize(prefixLength);
    prefixRead = in.Bytes(prefix.data(), prefixLength);
  }
  if (in.Get(&suffixLength)) {
    if (!in.Fits(suffixLength) || !FitsEvent(prefixRead ? prefixLength : 0, suffixLength)) {
      in.Short();
      return E_INVALIDARG;
    }
    suffix.resize(suffixLength);
    suffixRead = in.Bytes(suffix.data(), suffixLength);
  }
  in.Get(&channel);
  in.Get(&port);
  in.Get(&note);
  in.Get(&inactive);
  in.Get(&value);
  in.Get(&taper);
  in.Get(&floor);
  in.Get(&ceiling);
  in.Get(&toggle);
  in.Get(&margin);
  {
    Guard guard(this);
    m_msgType = type, m_controller = controller, m_nrpn = nrpn, m_rpn = rpn;
    m_channel = channel, m_port = port, m_note = note, m_inactive = inactive, m_value = value;
    m_taper = taper, m_dbFloor = floor, m_dbCeiling = ceiling, m_toggleValue = toggle, m_margin = margin;
    if (prefixRead && !ReplaceBlock(&m_prefix, &m_prefixLength, prefix.data(), prefixLength)) return E_OUTOFMEMORY;
    if (suffixRead && !ReplaceBlock(&m_suffix, &m_suffixLength, suffix.data(), suffixLength)) return E_OUTOFMEMORY;
  }

  auto readText = [&](std::u16string* text) -> HRESULT {
    std::uint32_t n = 0;
    if (!in.Get(&n)) return S_OK;
    if (!in.Fits(static_cast<ULONGLONG>(n) * sizeof(char16_t))) return E_INVALIDARG;
    try {
      text->assign(n, u'\0');
    } catch (const std::bad_alloc&) {
      return E_FAIL;
    }
    if (!in.Bytes(text->data(), static_cast<std::size_t>(n) * sizeof(char16_t))) text->clear();
    return S_OK;
  };
  std::u16string name, parameterName;
  LPWSTR current = nullptr;
  GetName(&current);
  name = TakeText(current);
  current = nullptr;
  GetParameterName(&current);
  parameterName = TakeText(current);
  GUID type2 = GUID_NULL, containerId = GUID_NULL, containerGuid = GUID_NULL;
  GUID category = GUID_NULL, clsid = GUID_NULL, parameter = GUID_NULL;
  INT number = kConnNoContainer;
  ULONG parameterNumber = 0;
  double neutral = 0.5;
  GetConnectionType(&type2);
  GetContainerAttributes(&containerId, &number, &containerGuid);
  GetCategoryAttributes(&category, &clsid);
  GetParameterAttributes(&parameter, &parameterNumber);
  GetNeutralValue(&neutral);

  HRESULT hr = readText(&name);
  if (FAILED(hr)) return hr;
  std::int32_t number32 = number;
  std::uint32_t parameterNumber32 = parameterNumber;
  in.Get(&type2);
  in.Get(&containerId);
  in.Get(&number32);
  in.Get(&containerGuid);
  in.Get(&category);
  in.Get(&clsid);
  in.Get(&parameter);
  in.Get(&parameterNumber32);
  if (category == GUID_NULL) category = CATID_MIXER;
  hr = readText(&parameterName);
  if (FAILED(hr)) return hr;
  in.Get(&neutral);

  hr = Lock(TRUE);
  if (FAILED(hr)) return hr;
  hr = SetName(name.data());
  if (SUCCEEDED(hr)) hr = SetConnectionType(&type2);
  if (SUCCEEDED(hr)) hr = SetContainerAttributes(&containerId, number32, &containerGuid);
  if (SUCCEEDED(hr)) hr = SetCategoryAttributes(&category, &clsid);
  if (SUCCEEDED(hr)) hr = SetParameterAttributes(&parameter, parameterNumber32);
  if (SUCCEEDED(hr)) hr = SetParameterName(parameterName.data());
  if (SUCCEEDED(hr)) hr = SetNeutralValue(neutral);
  const HRESULT unlocked = Lock(FALSE);
  if (FAILED(hr)) return hr;
  return FAILED(unlocked) ? unlocked : hr;
}

HRESULT CBaseMidiConnection::CopyTo(CBaseMidiConnection* target) {
  if (target == nullptr) return E_POINTER;
  if (target == this) return S_OK;
  AddRef();
  target->AddRef();
  HRESULT hr = S_OK;
  {
    std::vector<BYTE> prefix, suffix;
    DWORD type = 0, inactive = 0, toggle = 0, taper = 0;
    WORD controller = 0, nrpn = 0, rpn = 0, note = 0, channel = 0, port = 0;
    std::int32_t floor = 0, ceiling = 0;
    double value = 0.0, margin = 0.0;
    {
      Guard guard(this);
      prefix.assign(m_prefix, m_prefix + m_prefixLength);
      suffix.assign(m_suffix, m_suffix + m_suffixLength);
      type = m_msgType, inactive = m_inactive, toggle = m_toggleValue, taper = m_taper;
      controller = m_controller, nrpn = m_nrpn, rpn = m_rpn, note = m_note, channel = m_channel, port = m_port;
      floor = m_dbFloor, ceiling = m_dbCeiling, value = m_value.load(), margin = m_margin;
    }
    Guard guard(target);
    target->m_msgType = type, target->m_inactive = inactive, target->m_toggleValue = toggle, target->m_taper = taper;
    target->m_controller = controller, target->m_nrpn = nrpn, target->m_rpn = rpn, target->m_note = note;
    target->m_channel = channel, target->m_port = port, target->m_dbFloor = floor, target->m_dbCeiling = ceiling;
    target->m_value = value, target->m_margin = margin;
    if (!ReplaceBlock(&target->m_prefix, &target->m_prefixLength, prefix.data(), static_cast<DWORD>(prefix.size())) ||
        !ReplaceBlock(&target->m_suffix, &target->m_suffixLength, suffix.data(), static_cast<DWORD>(suffix.size()))) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) hr = target->Lock(TRUE);
  if (SUCCEEDED(hr)) {
    LPWSTR text = nullptr;
    hr = GetName(&text);
    std::u16string name = TakeText(text);
    if (SUCCEEDED(hr)) hr = target->SetName(name.data());
    double neutral = 0.5;
    if (SUCCEEDED(hr)) hr = GetNeutralValue(&neutral);
    if (SUCCEEDED(hr)) hr = target->SetNeutralValue(neutral);
    GUID type = CONNTYPE_EXTERNAL_MIDI;
    if (SUCCEEDED(hr)) hr = target->SetConnectionType(&type);
    GUID containerId = GUID_NULL, containerGuid = GUID_NULL, category = GUID_NULL, clsid = GUID_NULL;
    GUID parameter = GUID_NULL;
    INT number = kConnNoContainer;
    ULONG parameterNumber = 0;
    if (SUCCEEDED(hr)) hr = GetContainerAttributes(&containerId, &number, &containerGuid);
    if (SUCCEEDED(hr)) hr = target->SetContainerAttributes(&containerId, number, &containerGuid);
    if (SUCCEEDED(hr)) hr = GetCategoryAttributes(&category, &clsid);
    if (SUCCEEDED(hr)) hr = target->SetCategoryAttributes(&category, &clsid);
    if (SUCCEEDED(hr)) hr = GetParameterAttributes(&parameter, &parameterNumber);
    if (SUCCEEDED(hr)) hr = target->SetParameterAttributes(&parameter, parameterNumber);
    text = nullptr;
    if (SUCCEEDED(hr)) hr = GetParameterName(&text);
    std::u16string parameterName = TakeText(text);
    if (SUCCEEDED(hr)) hr = target->SetParameterName(parameterName.data());
    target->Lock(FALSE);
  }
  target->Release();
  Release();
  return hr;
}

HRESULT CBaseMidiConnection::ReadMessageFromParameter() {
  GUID parameter = GUID_NULL;
  ULONG number = 0;
  if (FAILED(GetParameterAttributes(&parameter, &number))) return E_UNEXPECTED;
  const auto message = static_cast<WORD>(number & 0xFFFFFF);
  if (parameter == PARAMTYPE_EXTERNAL_MIDI_CC) {
    SetMsgType(MSG_CONTROLLER);
    SetControllerNumber(message);
  } else if (parameter == PARAMTYPE_EXTERNAL_MIDI_WHEEL) {
    SetMsgType(MSG_WHEEL);
  } else if (parameter == PARAMTYPE_EXTERNAL_MIDI_RPN) {
    SetMsgType(MSG_RPN);
    SetRpnNumber(message);
  } else if (parameter == PARAMTYPE_EXTERNAL_MIDI_NRPN) {
    SetMsgType(MSG_NRPN);
    SetNrpnNumber(message);
  } else if (parameter == PARAMTYPE_EXTERNAL_MIDI_PRESSURE) {
    SetMsgType(MSG_CHANNEL_PRESSURE);
  }
  SetChannel(static_cast<WORD>(number >> 24));
  return S_OK;
}

BOOL CBaseMidiConnection::MatchesParameter() {
  GUID parameter = GUID_NULL;
  ULONG number = 0;
  if (FAILED(GetParameterAttributes(&parameter, &number))) return FALSE;
  const ULONG message = number & 0xFFFFFF;
  Guard guard(this);
  if (m_channel != (number >> 24)) return FALSE;
  if (parameter == PARAMTYPE_EXTERNAL_MIDI_CC) return m_msgType == MSG_CONTROLLER && m_controller == message;
  if (parameter == PARAMTYPE_EXTERNAL_MIDI_WHEEL) return m_msgType == MSG_WHEEL;
  if (parameter == PARAMTYPE_EXTERNAL_MIDI_RPN) return m_msgType == MSG_RPN && m_rpn == message;
  if (parameter == PARAMTYPE_EXTERNAL_MIDI_NRPN) return m_msgType == MSG_NRPN && m_nrpn == message;
  if (parameter == PARAMTYPE_EXTERNAL_MIDI_PRESSURE) return m_msgType == MSG_CHANNEL_PRESSURE;
  return FALSE;
}
