// The mixer parameter connections of a track and the lookups of its parameter groups.
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "core/envconnection.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/audiobus.h"
#include "core/trackconnections.h"
#include "core/trackparamconnection.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"

namespace {

KVComPtr<IAutomationDoc> AutomationOf(CSeq* seq) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
  return seq->m_pAudDoc->GetAutomationDocument();
}

// The audio document's connection groups (reference added), null when it has none.
IParamConnectionGroups* GroupsOf(IAutomationDoc* automation) {
  if (automation == nullptr) return nullptr;
  IParamConnectionGroups* groups = nullptr;
  if (FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)))) return nullptr;
  return groups;
}

// The group of a connection with a reference added, null when it is in none.
HRESULT GroupOf(IParamConnection* connection, IParamConnectionGroup** group) {
  *group = nullptr;
  if (connection == nullptr) return S_FALSE;
  return connection->GetConnectionGroup(group);
}

HRESULT HandOutGroup(IParamConnection* connection, IParamConnectionGroup** out) {
  if (out == nullptr) return E_POINTER;
  const HRESULT hr = GroupOf(connection, out);
  return *out != nullptr ? S_OK : (FAILED(hr) ? hr : S_FALSE);
}

// Moves the connections of a group to the attributes of the record (parameter type and number):
// each is taken out, relabelled under its lock and put back.
HRESULT RelabelGroupConnections(IParamConnectionGroup* group, const CONNECTION_ATTRIBUTES& record) {
  if (group == nullptr) return E_INVALIDARG;
  IEnumParamConnections* members = nullptr;
  HRESULT hr = group->EnumParamConnections(&members);
  if (FAILED(hr) || members == nullptr) return hr;
  // The group changes while its members are relabelled, so they are gathered first.
  std::vector<IParamConnection*> list;
  IParamConnection* member = nullptr;
  ULONG fetched = 0;
  while (members->Next(1, &member, &fetched) == S_OK && member != nullptr) {
    list.push_back(member);
    member = nullptr;
  }
  members->Release();
  for (IParamConnection* connection : list) {
    group->Unadvise(connection);
    connection->Lock(1);
    GUID type = record.guidParameterType;
    connection->SetParameterAttributes(&type, record.dwParameterNum);
    connection->Lock(0);
    group->Advise(connection);
    connection->Release();
  }
  return S_OK;
}

// Advises and unadvises a placeholder on every legacy group of the track whose mixer parameter
// still carries an audio-bus number, so that the server re-files it.
HRESULT MigrateLegacyAutomation(CTrack* track, IAutomationDoc* automation) {
  const int bus = PortToAudioBus(track->GetPort());
  const int index = track->GetTrackIndex();
  CTrackParamConnection* placeholder = nullptr;
  HRESULT hr = CreateTrackParamConnection("dum", 0.0, index, &GUID_NULL, "dum", kAnyParameter, automation, &placeholder);
  if (FAILED(hr)) return hr;
  IParamConnectionGroups* groups = GroupsOf(automation);
  if (groups == nullptr) {
    placeholder->Release();
    return E_FAIL;
  }
  GUID none = GUID_NULL;
  GUID container = CONTAINER_TRACK;
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  hr = groups->FindByAttribute(&none, &container, index, &none, &none, &none, &none, kAnyParameter, nullptr, &found,
                               &count);
  if (SUCCEEDED(hr) && found != nullptr) {
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    while (found->Next(1, &group, &fetched) == S_OK && group != nullptr) {
      CONNECTION_ATTRIBUTES* records = nullptr;
      ULONG n = 0;
      hr = group->FindAttributes(&none, &container, index, &none, &none, &none, &none, kAnyParameter, &records, &n);
      if (records != nullptr && n > 0) {
        const CONNECTION_ATTRIBUTES& first = records[0];
        const bool mixer = first.guidParameterType == GUID_ParamGain || first.guidParameterType == GUID_ParamPan ||
                           first.guidParameterType == GUID_ParamAutoMute;
        if (mixer && first.dwParameterNum != kAnyParameter && static_cast<int>(first.dwParameterNum) != bus) {
          group->Advise(placeholder);
          hr = group->Unadvise(placeholder);
        }
      }
      if (records != nullptr) CoTaskMemFree(records);
      group->Release();
      group = nullptr;
    }
  }
  if (found != nullptr) found->Release();
  groups->Release();
  placeholder->Release();
  return hr;
}

struct OffsetModes {
  LONG defaultMode = 0;
};

OffsetModes ReadOffsetModes(IAutomationDoc* automation) {
  OffsetModes modes;
  if (IParamConnectionGroups* groups = GroupsOf(automation)) {
    ULONG count = 0;
    groups->GetOffsetModeCount(&count);
    groups->GetDefaultOffsetMode(&modes.defaultMode);
    groups->Release();
  }
  return modes;
}

}  // namespace

HRESULT CTrack::GetNamedGuidName(const GUID* id, CString* out) {
  if (id == nullptr || out == nullptr) return E_POINTER;
  INamedGuids* names = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_NamedGuids, nullptr, CLSCTX_ALL, IID_INamedGuids, reinterpret_cast<void**>(&names));
  if (FAILED(hr) || names == nullptr) return FAILED(hr) ? hr : E_FAIL;
  INamedGuid* named = nullptr;
  GUID key = *id;
  hr = names->Find(&key, &named);
  if (SUCCEEDED(hr) && named != nullptr) {
    LPWSTR text = nullptr;
    hr = named->GetName(&text);
    if (SUCCEEDED(hr) && text != nullptr) {
      *out = CString(kv::Utf16ToUtf8(std::u16string_view(text, kv::OleStrLen(text))).c_str());
      CoTaskMemFree(text);
    }
    named->Release();
  }
  names->Release();
  return hr;
}

HRESULT CTrack::CreateMixerConnections() {
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  KVComPtr<IAutomationDoc> automation = AutomationOf(seq);
  if (m_bMixerConnectionsMade != 0) return S_FALSE;
  const OffsetModes modes = ReadOffsetModes(automation.Get());

  // A failure that leaves the flag 0 takes back what this call made: the track keeps no
  // half-made set, and the next call neither leaks nor doubles a connection.
  auto fail = [this](HRESULT error) {
    ReleaseMixerConnections();
    return error;
  };

  struct Fixed {
    CTrackParamConnection** field;
    const GUID* type;
    double neutral;
  };
  const Fixed fixed[] = {{&m_pVolumeConn, &GUID_ParamGain, kNeutralGain},
                         {&m_pPanConn, &GUID_ParamPan, kNeutralPan},
                         {&m_pMuteConn, &GUID_ParamAutoMute, kNeutralMute}};
  for (const Fixed& f : fixed) {
    if (*f.field != nullptr) continue;
    CString name;
    HRESULT hr = GetNamedGuidName(f.type, &name);
    if (FAILED(hr)) return fail(hr);
    hr = CreateTrackParamConnection(kTrackConnectionName, f.neutral, m_nId, f.type, name, kAnyParameter,
                                    automation.Get(), f.field);
    if (FAILED(hr)) return fail(hr);
  }

  HRESULT hr = S_OK;
  bool migrating = false;
  if (seq->m_fileVersionNumbers[0] == 10 && seq->m_fileVersionNumbers[1] < 5) {
    hr = MigrateLegacyAutomation(this, automation.Get());
    migrating = true;
  }

  for (const Fixed& f : fixed) {
    if (FAILED(hr)) break;
    CTrackParamConnection* connection = *f.field;
    hr = connection->BindToConnectionGroup();
    if (FAILED(hr)) break;
    IParamConnectionGroup* group = nullptr;
    hr = connection->GetConnectionGroup(&group);
    if (hr != S_OK || group == nullptr) continue;
    if (f.field != &m_pMuteConn) {
      hr = group->SetInitialOffset(f.neutral);
      if (SUCCEEDED(hr)) hr = group->SetNotifyMode(modes.defaultMode);
    }
    if (SUCCEEDED(hr) && migrating) {
      CONNECTION_ATTRIBUTES record{};
      record.nContainerNum = kAnyContainer;
      record.dwParameterNum = kAnyParameter;
      hr = connection->GetParameterAttributes(&record.guidParameterType, &record.dwParameterNum);
      record.dwParameterNum = kAnyParameter;
      if (SUCCEEDED(hr)) hr = RelabelGroupConnections(group, record);
    }
    group->Release();
  }

  if (SUCCEEDED(hr)) {
    IFxFactory* factory = nullptr;
    if (AudGetFxFactory(&factory) && factory != nullptr) {
      const int buses = factory->GetAuxBusCount();
      for (int bus = 0; bus < buses; ++bus) {
        struct Send {
          const GUID* type;
          double neutral;
        };
        const Send sends[] = {{&GUID_ParamAuxSendGain, kNeutralGain}, {&GUID_ParamAuxSendPan, kNeutralPan}};
        for (const Send& s : sends) {
          const bool pan = s.type == &GUID_ParamAuxSendPan;
          CString name;
          HRESULT step = GetNamedGuidName(s.type, &name);
          if (FAILED(step)) return fail(step);
          CTrackParamConnection* connection = nullptr;
          step = CreateTrackParamConnection(kTrackConnectionName, s.neutral, m_nId, s.type, name,
                                            static_cast<ULONG>(bus), automation.Get(), &connection);
          if (FAILED(step)) return fail(step);
          step = connection->BindToConnectionGroup();
          if (SUCCEEDED(step)) {
            m_auxSends.Add(connection);
            IParamConnectionGroup* group = nullptr;
            if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
              step = group->SetNotifyMode(modes.defaultMode);
              if (SUCCEEDED(step)) step = group->SetInitialOffset(s.neutral);
              group->Release();
            }
          } else {
            connection->Release();
          }
          if (FAILED(step)) {
            // A failing pan of the last bus still marks the connections made.
            if (!pan || bus + 1 < buses) return fail(step);
            hr = step;
          }
        }
      }
    }
  }
  m_bMixerConnectionsMade = 1;
  return hr;
}

HRESULT CTrack::ReleaseMixerConnections() {
  HRESULT hr = S_OK;
  auto drop = [&hr](CTrackParamConnection*& connection) {
    if (connection == nullptr) return;
    IParamConnectionGroup* group = nullptr;
    hr = GroupOf(connection, &group);
    if (hr == S_OK && group != nullptr) {
      group->Unadvise(connection);
      group->Release();
    }
    connection->Release();
    connection = nullptr;
  };
  drop(m_pVolumeConn);
  drop(m_pPanConn);
  drop(m_pMuteConn);
  for (int i = 0; i < m_auxSends.GetCount(); ++i) {
    CTrackParamConnection* connection = m_auxSends.GetAt(i);
    drop(connection);
  }
  m_auxSends.RemoveAll();
  m_bMixerConnectionsMade = 0;
  return hr;
}

HRESULT CTrack::SyncAutomation(int attach) {
  if (!IsAudio() || m_bHidden != 0) return S_FALSE;
  CSeq* seq = GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  KVComPtr<IAutomationDoc> automation = AutomationOf(seq);
  const OffsetModes modes = ReadOffsetModes(automation.Get());
  if (m_pVolumeConn == nullptr) return E_FAIL;

  if (automation.Get() != nullptr) {
    GUID kind{};
    INT number = 0;
    INT handle = kAnyContainer;
    GUID containerGuid{};
    m_pVolumeConn->GetContainerAttributesWithHandle(&kind, &number, &handle, &containerGuid);
    GUID container = CONTAINER_TRACK;
    INT existing = 0;
    if (automation->GetContainerHandle(&container, m_nId, &existing) == S_FALSE) {
      automation->CreateContainerHandleAs(&container, m_nId, handle);
    }
  }

  // Volume, pan, automated mute, then the aux sends in set order.
  KVArray<CTrackParamConnection*> order(16, 0, TRUE);
  for (CTrackParamConnection* c : {m_pVolumeConn, m_pPanConn, m_pMuteConn}) {
    if (c != nullptr) order.InsertAt(-1, c);
  }
  for (int i = 0; i < m_auxSends.GetCount(); ++i) order.InsertAt(-1, m_auxSends.GetAt(i));

  HRESULT hr = S_OK;
  for (int i = 0; i < order.GetCount() && SUCCEEDED(hr); ++i) {
    CTrackParamConnection* connection = order.GetItem(i);
    const bool mute = connection == m_pMuteConn;
    IParamConnectionGroup* group = nullptr;
    hr = connection->GetConnectionGroup(&group);
    if (attach == 0) {
      if (group == nullptr) continue;
      double value = 0.0;
      hr = mute ? group->GetCurrentValue(&value) : group->GetValue(&value);
      if (SUCCEEDED(hr)) {
        connection->m_dSavedValue = value;
        if (!mute) {
          double offset = 0.0;
          hr = group->GetOffsetValue(&offset);
          if (SUCCEEDED(hr)) connection->m_dSavedOffset = offset;
        }
      }
      if (SUCCEEDED(hr)) hr = group->Unadvise(connection);
      group->Release();
      continue;
    }
    if (group == nullptr) {
      hr = connection->BindToConnectionGroup();
      if (FAILED(hr)) break;
      hr = connection->GetConnectionGroup(&group);
    }
    if (group == nullptr) continue;
    if (!mute) {
      hr = group->SetNotifyMode(modes.defaultMode);
      if (SUCCEEDED(hr) && connection->m_dSavedValue != -1.0 && connection->m_dSavedOffset != -1.0) {
        hr = group->NotifyEx(connection, connection->m_dSavedValue, connection->m_dSavedOffset);
      }
    } else if (connection->m_dSavedValue != -1.0) {
      hr = group->Notify(connection, connection->m_dSavedValue);
    }
    group->Release();
  }
  return hr;
}

HRESULT CTrack::FindParamGroup(IParamConnectionGroup** slot, const GUID* parameterType, int parameterNumber) {
  if (slot == nullptr) return E_POINTER;
  if (*slot != nullptr) return S_OK;
  IParamConnectionGroups* groups = GroupsOf(AutomationOf(GetSeq()).Get());
  if (groups == nullptr) return E_FAIL;
  GUID none = GUID_NULL;
  GUID container = CONTAINER_TRACK;
  GUID type = parameterType != nullptr ? *parameterType : GUID_NULL;
  IEnumParamConnectionGroups* found = nullptr;
  ULONG count = 0;
  HRESULT hr = groups->FindByAttribute(&none, &container, m_nId, &none, &none, &none, &type,
                                       static_cast<ULONG>(parameterNumber), nullptr, &found, &count);
  groups->Release();
  if (FAILED(hr) || found == nullptr) return hr;
  while (count > 0) {
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    hr = found->Next(1, &group, &fetched);
    if (hr != S_OK || group == nullptr) break;
    ULONG members = 0;
    hr = group->GetConnectionCount(&members);
    if (members > 1 || count == 1) {
      *slot = group;  // the enumerator's reference
      break;
    }
    group->Release();
    --count;
  }
  found->Release();
  return hr;
}

HRESULT CTrack::GetVolumeParamGroup(IParamConnectionGroup** group) { return HandOutGroup(m_pVolumeConn, group); }

HRESULT CTrack::GetPanParamGroup(IParamConnectionGroup** group) { return HandOutGroup(m_pPanConn, group); }

HRESULT CTrack::GetMuteParamGroup(IParamConnectionGroup** group) {
  if (IsAudio()) return HandOutGroup(m_pMuteConn, group);
  return HandOutGroup(m_pConnections != nullptr ? m_pConnections->GetMuteConnection() : nullptr, group);
}

HRESULT CTrack::GetKeyOffsetParamGroup(IParamConnectionGroup** group) {
  if (group == nullptr) return E_POINTER;
  if (m_pKeyOffsetGroup == nullptr) FindParamGroup(&m_pKeyOffsetGroup, &GUID_ParamKeyOffset, -1);
  *group = m_pKeyOffsetGroup;
  if (*group == nullptr) return S_FALSE;
  (*group)->AddRef();
  return S_OK;
}

HRESULT CTrack::GetVelOffsetParamGroup(IParamConnectionGroup** group) {
  if (group == nullptr) return E_POINTER;
  if (m_pVelOffsetGroup == nullptr) FindParamGroup(&m_pVelOffsetGroup, &GUID_ParamMidiOffset, -1);
  *group = m_pVelOffsetGroup;
  if (*group == nullptr) return S_FALSE;
  (*group)->AddRef();
  return S_OK;
}

HRESULT CTrack::GetControllerParamGroup(IParamConnectionGroup** group, int controller) {
  if (group == nullptr) return E_POINTER;
  *group = nullptr;
  if (m_pConnections == nullptr) return S_FALSE;
  CTrackMidiOutConnection* connection = nullptr;
  if (m_pConnections->FindConnection(&GUID_ConnTypeMidiController, controller, &connection, nullptr) != S_OK) {
    return S_FALSE;
  }
  return HandOutGroup(AsParamConnection(connection), group);
}

namespace {
template <class Fn>
HRESULT WithControllerGroup(CTrackConnections* set, int controller, Fn fn) {
  if (set == nullptr) return E_FAIL;
  CTrackMidiOutConnection* connection = nullptr;
  HRESULT hr = set->FindConnection(&GUID_ConnTypeMidiController, controller, &connection, nullptr);
  if (FAILED(hr) || connection == nullptr) return FAILED(hr) ? hr : E_FAIL;
  IParamConnectionGroup* group = nullptr;
  hr = AsParamConnection(connection)->GetConnectionGroup(&group);
  if (group == nullptr) return FAILED(hr) ? hr : S_FALSE;
  hr = fn(group);
  group->Release();
  return hr;
}
}  // namespace

HRESULT CTrack::EnableCcGroup(int controller) {
  return WithControllerGroup(m_pConnections, controller, [](IParamConnectionGroup* g) { return g->EnableGroup(1); });
}

HRESULT CTrack::IsCcGroupEnabled(int controller) {
  return WithControllerGroup(m_pConnections, controller, [](IParamConnectionGroup* g) { return g->IsGroupEnabled(); });
}

HRESULT CTrack::RenderAll(LONG from, LONG to, CMidiEventQueue* queue, CStream* stream, LONG timeOffset) {
  return m_pConnections != nullptr ? m_pConnections->RenderAll(from, to, queue, stream, timeOffset) : S_FALSE;
}

HRESULT CTrack::RenderMute(LONG from, LONG to, CMidiEventQueue* queue) {
  return m_pConnections != nullptr ? m_pConnections->RenderMute(from, to, queue) : S_FALSE;
}
