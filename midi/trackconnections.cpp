// The MIDI engine's track connection set.
#include "core/trackconnections.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "audio/base/audseqdoc.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "midi/midiinconnection.h"
#include "midi/midioutconnection.h"
#include "midi/twostateconnection.h"

namespace {

constexpr ULONG kMuteParameter = 0xFFFFFFFF;

struct StandardOutput {
  WORD controller;
  double neutral;
};
// Volume at unity gain, pan centred, chorus and reverb sends off.
constexpr StandardOutput kStandardOutputs[] = {{7, 101.0 / 127.0}, {10, 0.5}, {93, 0.0}, {91, 0.0}};

// The document the sequence's connections bind in: the audio document's, else its host's.
IAutomationDoc* SeqDocument(CSeq* seq) {
  if (seq == nullptr) return nullptr;
  if (CMidiAutomationHost* host = seq->GetMidiAutomationHost()) return host->GetAutomationDocument();
  return nullptr;
}

// Describes a connection as a parameter of the track's container, inside Lock TRUE/FALSE.
HRESULT Describe(IParamConnection* c, int trackId, const GUID& parameter, ULONG number, double neutral) {
  GUID type = CONNTYPE_EXTERNAL_MIDI, container = CONTAINER_TRACK, none = GUID_NULL, category = CATID_MIXER;
  GUID param = parameter;
  HRESULT hr = c->Lock(TRUE);
  if (FAILED(hr)) return hr;
  hr = c->SetNeutralValue(neutral);
  if (SUCCEEDED(hr)) hr = c->SetConnectionType(&type);
  if (SUCCEEDED(hr)) hr = c->SetContainerAttributes(&container, trackId, &none);
  if (SUCCEEDED(hr)) hr = c->SetCategoryAttributes(&category, &none);
  if (SUCCEEDED(hr)) hr = c->SetParameterAttributes(&param, number);
  c->Lock(FALSE);
  return hr;
}

// Moves a connection's container to another track, keeping the rest of its description.
void MoveContainer(IParamConnection* c, int trackId) {
  GUID container = GUID_NULL, id = GUID_NULL;
  INT number = -1;
  if (FAILED(c->GetContainerAttributes(&container, &number, &id)) || number == trackId) return;
  container = CONTAINER_TRACK;
  if (c->Lock(TRUE) == S_OK) {
    c->SetContainerAttributes(&container, trackId, &id);
    c->Lock(FALSE);
  }
}

// Leaves the group the connection is in; S_OK without one.
HRESULT Leave(IParamConnection* c) {
  IParamConnectionGroup* group = nullptr;
  if (c->GetConnectionGroup(&group) != S_OK || group == nullptr) return S_OK;
  const HRESULT hr = group->Unadvise(c);
  group->Release();
  return hr;
}

bool HasGroup(IParamConnection* c) {
  IParamConnectionGroup* group = nullptr;
  if (c->GetConnectionGroup(&group) != S_OK || group == nullptr) return false;
  group->Release();
  return true;
}

class CEngineTrackConnections final : public CTrackConnections {
 public:
  explicit CEngineTrackConnections(CTrack* track) : CTrackConnections(track) {}

  HRESULT Initialize();

  HRESULT ApplyActive(BOOL active) override;
  HRESULT SetPort(int port) override;
  HRESULT SetTrack(CTrack* track, int trackIndex) override;
  HRESULT Clear(BOOL all) override;
  HRESULT CopyTo(CTrackConnections* target) override;
  HRESULT FindConnection(const GUID* type, ULONG number, CTrackMidiOutConnection** output,
                         CMidiInConnection** input) override;
  HRESULT AddMidiConnection(CTrackMidiOutConnection* connection) override;
  HRESULT AddMidiInConnection(CMidiInConnection* connection) override;
  HRESULT RemoveMidiConnection(CTrackMidiOutConnection* connection) override;
  HRESULT RemoveMidiInConnection(CMidiInConnection* connection) override;
  int GetOutputCount() override { return static_cast<int>(m_outputs.size()); }
  int GetInputCount() override { return static_cast<int>(m_inputs.size()); }
  HRESULT RenderAll(LONG from, LONG to, CMidiEventQueue* queue, CStream* stream, LONG timeOffset) override;
  HRESULT RenderMute(LONG from, LONG to, CMidiEventQueue* queue) override;
  void SendCurrentValues() override;
  void Save(CFile* file, CSeq* seq, int* status) override;
  void Load(CFile* file, CSeq* seq, int* status, int skipInputs) override;

 protected:
  ~CEngineTrackConnections() override = default;
  IParamConnection* MuteConnection() override { return m_pMute; }

 private:
  HRESULT CreateControllerConnection(WORD controller, double neutral, CTrackMidiOutConnection** out);
  // Undoes what a failed load added: the connections leave their groups and are released.
  void Rollback(const std::vector<CTrackMidiOutConnection*>& outputs, const std::vector<CMidiInConnection*>& inputs);
  int TrackId() const { return m_pTrack != nullptr ? m_pTrack->GetId() : -1; }
  // The first occurrence leaves the list under the lock and is released after it.
  template <class T>
  HRESULT TakeOut(std::vector<T*>& list, T* connection) {
    if (connection == nullptr) return E_POINTER;
    {
      std::lock_guard lock(m_lock);
      auto it = std::find(list.begin(), list.end(), connection);
      if (it == list.end()) return E_FAIL;
      list.erase(it);
    }
    connection->Release();
    return S_OK;
  }

  CTwoStateParamConnection* m_pMute = nullptr;    // one reference
  CTwoStateParamConnection* m_pSwitch = nullptr;  // one reference; never filled by the set itself
  std::vector<CMidiInConnection*> m_inputs;       // one reference each
  std::vector<CTrackMidiOutConnection*> m_outputs;
  std::mutex m_lock;  // guards the lists against the play thread's rendering
};

HRESULT CEngineTrackConnections::CreateControllerConnection(WORD controller, double neutral,
                                                            CTrackMidiOutConnection** out) {
  CTrackMidiOutConnection* c = nullptr;
  HRESULT hr = CTrackMidiOutConnection::Create(&c, m_automation.Get(), 0);
  if (FAILED(hr)) return hr;
  c->SetMsgType(MSG_CONTROLLER);
  c->SetControllerNumber(controller);
  c->SetChannel(0);
  c->SetTrack(m_pTrack);
  hr = Describe(c, TrackId(), PARAMTYPE_EXTERNAL_MIDI_CC, controller, neutral);
  if (FAILED(hr)) {
    c->Release();
    return hr;
  }
  *out = c;
  return hr;
}

HRESULT CEngineTrackConnections::Initialize() {
  HRESULT hr = S_OK;
  for (const StandardOutput& standard : kStandardOutputs) {
    CTrackMidiOutConnection* c = nullptr;
    hr = CreateControllerConnection(standard.controller, standard.neutral, &c);
    if (FAILED(hr)) return hr;
    c->SetKeep(TRUE);
    hr = AddMidiConnection(c);
    c->Release();
    if (FAILED(hr)) return hr;
  }
  CTwoStateParamConnection* mute = nullptr;
  hr = CTwoStateParamConnection::Create(&mute, m_automation.Get());
  if (FAILED(hr)) return hr;
  hr = Describe(mute, TrackId(), PARAMTYPE_AUTOMATED_MUTE, kMuteParameter, 0.0);
  if (FAILED(hr)) {
    mute->Release();
    return hr;
  }
  mute->SetTrack(m_pTrack);
  m_pMute = mute;
  return hr;
}

HRESULT CEngineTrackConnections::ApplyActive(BOOL active) {
  if (!m_hasPort || !m_requestedActive) active = FALSE;
  m_active = active;
  CSeq* seq = m_pTrack != nullptr ? m_pTrack->GetSeq() : nullptr;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return E_FAIL;
  IAutomationDoc* document = m_automation.Get();
  if (document == nullptr) return E_FAIL;
  LONG offsetMode = FALSE;
  {
    IParamConnectionGroups* groups = nullptr;
    if (SUCCEEDED(document->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) &&
        groups != nullptr) {
      groups->GetDefaultOffsetMode(&offsetMode);
      groups->Release();
    }
  }
  // The track's container keeps one handle, so connections find their groups again after being
  // unbound.
  if (!m_outputs.empty()) {
    GUID container = CONTAINER_TRACK;
    INT handle = kConnNoContainer;
    if (document->GetContainerHandle(&container, TrackId(), &handle) == S_FALSE) {
      GUID id = GUID_NULL;
      INT carried = kConnNoContainer;
      m_outputs.front()->GetContainerAttributesWithHandle(&id, nullptr, &carried, nullptr);
      if (carried != kConnNoContainer) document->CreateContainerHandleAs(&container, TrackId(), carried);
    }
  }
  HRESULT hr = S_OK;
  for (CTrackMidiOutConnection* c : m_outputs) {
    if (!active) {
      IParamConnectionGroup* group = nullptr;
      if (c->GetConnectionGroup(&group) == S_OK && group != nullptr) {
        double value = -1.0, offset = -1.0;
        group->GetValue(&value);
        group->GetOffsetValue(&offset);
        c->SaveGroupState(group->IsGroupEnabled() == S_OK, value, offset);
        const HRESULT left = group->Unadvise(c);
        group->Release();
        if (FAILED(left)) return E_FAIL;
      }
      c->SetInactive(TRUE);
      continue;
    }
    c->SetInactive(FALSE);
    if (HasGroup(c)) continue;
    hr = c->BindToConnectionGroup();
    if (FAILED(hr)) return hr;
    IParamConnectionGroup* group = nullptr;
    if (c->GetConnectionGroup(&group) != S_OK || group == nullptr) continue;
    BOOL enabled = FALSE;
    double value = -1.0, offset = -1.0;
    c->GetSavedGroupState(&enabled, &value, &offset);
    GUID type = GUID_NULL;
    ULONG number = 0;
    c->GetParameterAttributes(&type, &number);
    const bool inRange = value >= 0.0 && value <= 1.0;
    if (type == PARAMTYPE_EXTERNAL_MIDI_CC) {
      group->SetNotifyMode(offsetMode);
      if (inRange && offset >= 0.0 && offset <= 1.0) {
        group->NotifyEx(c, value, offset);
      } else if (inRange) {
        // A group that never had an offset keeps its value all the same.
        group->Notify(c, value);
      }
    } else if (inRange) {
      group->Notify(c, value);
    }
    // Enabled only now, with the track's value back in it: enabling sends the group's value to
    // the port, and a fresh group holds the neutral one.
    if (enabled) group->EnableGroup(TRUE);
    group->Release();
  }
  for (CMidiInConnection* c : m_inputs) {
    if (!active) {
      if (FAILED(Leave(c))) return E_FAIL;
      c->SetInactive(TRUE);
      hr = c->Detach();
      continue;
    }
    c->SetInactive(FALSE);
    if (!HasGroup(c)) {
      hr = c->BindToConnectionGroup();
      if (FAILED(hr)) return hr;
    }
    hr = c->Attach();
  }
  if (m_pMute != nullptr) {
    if (!active) {
      if (FAILED(Leave(m_pMute))) return E_FAIL;
      hr = S_OK;
    } else if (!HasGroup(m_pMute)) {
      hr = m_pMute->BindToConnectionGroup();
    }
  }
  return hr;
}

HRESULT CEngineTrackConnections::SetPort(int port) {
  if (port < 0) {
    m_hasPort = FALSE;
    return ApplyActive(FALSE);
  }
  for (CTrackMidiOutConnection* c : m_outputs) c->SetPort(static_cast<WORD>(port));
  for (CMidiInConnection* c : m_inputs) c->SetPort(static_cast<WORD>(port));
  m_hasPort = TRUE;
  return ApplyActive(TRUE);
}

HRESULT CEngineTrackConnections::SetTrack(CTrack* track, int trackIndex) {
  const HRESULT hr = CTrackConnections::SetTrack(track, trackIndex);
  if (FAILED(hr)) return hr;
  // A set cloned for a copy of the track must describe the copy's parameters, not the source's.
  for (CTrackMidiOutConnection* c : m_outputs) {
    c->SetTrack(track);
    MoveContainer(c, trackIndex);
  }
  for (CMidiInConnection* c : m_inputs) MoveContainer(c, trackIndex);
  for (CTwoStateParamConnection* c : {m_pMute, m_pSwitch}) {
    if (c == nullptr) continue;
    c->SetTrack(track);
    MoveContainer(c, trackIndex);
  }
  return S_OK;
}

HRESULT CEngineTrackConnections::Clear(BOOL all) {
  // Connections are taken out under the lock and leave the server after it: the play thread
  // renders under the same lock, and the server calls back under locks of its own.
  std::vector<IParamConnection*> leaving;
  {
    std::lock_guard lock(m_lock);
    if (all) {
      for (CTwoStateParamConnection** slot : {&m_pMute, &m_pSwitch}) {
        if (*slot != nullptr) leaving.push_back(*slot);
        *slot = nullptr;
      }
    }
    for (auto it = m_outputs.end(); it != m_outputs.begin();) {
      --it;
      if (!all && (*it)->GetKeep()) continue;
      leaving.push_back(*it);
      it = m_outputs.erase(it);
    }
    for (auto it = m_inputs.end(); it != m_inputs.begin();) {
      --it;
      if (!all && (*it)->GetKeep()) continue;
      leaving.push_back(*it);
      it = m_inputs.erase(it);
    }
  }
  HRESULT result = S_OK;
  for (IParamConnection* c : leaving) {
    const HRESULT hr = Leave(c);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    if (auto* input = dynamic_cast<CMidiInConnection*>(c)) input->Detach();
    c->Release();
  }
  return result;
}

HRESULT CEngineTrackConnections::CopyTo(CTrackConnections* target) {
  if (target == nullptr) return E_POINTER;
  if (target == this) return S_OK;
  HRESULT hr = target->Clear(FALSE);
  if (FAILED(hr)) return hr;
  CSeq* seq = m_pTrack != nullptr ? m_pTrack->GetSeq() : nullptr;
  IAutomationDoc* document = seq != nullptr ? SeqDocument(seq) : nullptr;
  if (document == nullptr) document = m_automation.Get();
  auto copyAll = [&](auto& list, auto add) -> HRESULT {
    for (auto* c : list) {
      if (c->GetKeep()) continue;
      auto* copy = c->Clone(document);
      if (copy == nullptr) return E_OUTOFMEMORY;
      const HRESULT added = (target->*add)(copy);
      copy->Release();
      if (FAILED(added)) return added;
    }
    return S_OK;
  };
  hr = copyAll(m_outputs, &CTrackConnections::AddMidiConnection);
  if (SUCCEEDED(hr)) hr = copyAll(m_inputs, &CTrackConnections::AddMidiInConnection);
  return hr;
}

HRESULT CEngineTrackConnections::FindConnection(const GUID* type, ULONG number, CTrackMidiOutConnection** output,
                                                CMidiInConnection** input) {
  if (output == nullptr && input == nullptr) return E_INVALIDARG;
  if (type == nullptr) return E_POINTER;
  bool all = true;
  auto find = [&](auto& list, auto** out) -> HRESULT {
    *out = nullptr;
    for (auto* c : list) {
      GUID have = GUID_NULL;
      ULONG n = 0;
      const HRESULT hr = c->GetParameterAttributes(&have, &n);
      if (FAILED(hr)) return hr;
      if (n == number && std::memcmp(&have, type, sizeof have) == 0) {
        *out = c;
        return S_OK;
      }
    }
    all = false;
    return S_OK;
  };
  if (output != nullptr) {
    const HRESULT hr = find(m_outputs, output);
    if (FAILED(hr)) return hr;
  }
  if (input != nullptr) {
    const HRESULT hr = find(m_inputs, input);
    if (FAILED(hr)) return hr;
  }
  return all ? S_OK : S_FALSE;
}

HRESULT CEngineTrackConnections::AddMidiConnection(CTrackMidiOutConnection* connection) {
  if (connection == nullptr) return E_POINTER;
  connection->SetTrack(m_pTrack);
  GUID container = CONTAINER_TRACK, none = GUID_NULL;
  if (connection->Lock(TRUE) == S_OK) {
    GUID id = GUID_NULL;
    INT number = -1;
    connection->GetContainerAttributes(&container, &number, &id);
    container = CONTAINER_TRACK;
    connection->SetContainerAttributes(&container, TrackId(), number == TrackId() ? &id : &none);
    connection->Lock(FALSE);
  }
  if (m_hasPort && m_pTrack != nullptr && m_pTrack->GetPort() >= 0) {
    connection->SetPort(static_cast<WORD>(m_pTrack->GetPort()));
  }
  connection->AddRef();
  std::lock_guard lock(m_lock);
  m_outputs.push_back(connection);
  return S_OK;
}

HRESULT CEngineTrackConnections::AddMidiInConnection(CMidiInConnection* connection) {
  if (connection == nullptr) return E_POINTER;
  connection->AddRef();
  std::lock_guard lock(m_lock);
  m_inputs.push_back(connection);
  return S_OK;
}

HRESULT CEngineTrackConnections::RemoveMidiConnection(CTrackMidiOutConnection* connection) {
  return TakeOut(m_outputs, connection);
}

HRESULT CEngineTrackConnections::RemoveMidiInConnection(CMidiInConnection* connection) {
  return TakeOut(m_inputs, connection);
}

HRESULT CEngineTrackConnections::RenderAll(LONG from, LONG to, CMidiEventQueue* queue, CStream* stream,
                                           LONG timeOffset) {
  std::lock_guard lock(m_lock);
  for (CTrackMidiOutConnection* c : m_outputs) c->Render(queue, stream, from, to, timeOffset);
  return S_OK;
}

HRESULT CEngineTrackConnections::RenderMute(LONG from, LONG to, CMidiEventQueue* queue) {
  std::lock_guard lock(m_lock);
  if (m_pMute != nullptr) m_pMute->Render(queue, from, to);
  return S_OK;
}

void CEngineTrackConnections::SendCurrentValues() {
  for (CTrackMidiOutConnection* c : m_outputs) {
    IParamConnectionGroup* group = nullptr;
    if (c->GetConnectionGroup(&group) != S_OK || group == nullptr) continue;
    const bool enabled = group->IsGroupEnabled() == S_OK;
    group->Release();
    if (!enabled) continue;
    double value = 0.0;
    if (SUCCEEDED(c->GetCurrentValue(&value))) c->OnNotify(value);
  }
}

void CEngineTrackConnections::Save(CFile* file, CSeq* seq, int* status) {
  auto write = [&](auto& list) {
    std::uint32_t count = 0;
    for (auto* c : list) count += c->GetKeep() ? 0 : 1;
    file->Write(&count, sizeof count);
    for (auto* c : list) {
      if (!c->GetKeep()) c->Save(file, seq, status);
    }
  };
  write(m_outputs);
  write(m_inputs);
}

void CEngineTrackConnections::Rollback(const std::vector<CTrackMidiOutConnection*>& outputs,
                                       const std::vector<CMidiInConnection*>& inputs) {
  for (CTrackMidiOutConnection* c : outputs) {
    Leave(c);
    RemoveMidiConnection(c);
  }
  for (CMidiInConnection* c : inputs) {
    Leave(c);
    c->Detach();
    RemoveMidiInConnection(c);
  }
}

void CEngineTrackConnections::Load(CFile* file, CSeq* seq, int* status, int skipInputs) {
  int own = 21;
  if (status == nullptr) status = &own;
  Clear(FALSE);
  CMidiAutomationHost* host = seq != nullptr ? seq->GetMidiAutomationHost() : nullptr;
  IAutomationDoc* document = host != nullptr ? host->GetAutomationDocument() : nullptr;
  if (document == nullptr) document = m_automation.Get();
  std::vector<CTrackMidiOutConnection*> outputs;
  std::vector<CMidiInConnection*> inputs;
  auto fail = [&](int code) {
    *status = code;
    Rollback(outputs, inputs);
  };

  std::uint32_t count = 0;
  if (file->Read(&count, sizeof count) != sizeof count) return fail(kv::midi::kRecordShortRead);
  for (std::uint32_t i = 0; i < count; ++i) {
    CTrackMidiOutConnection* c = nullptr;
    if (FAILED(CTrackMidiOutConnection::Create(&c, document, 0)) || c == nullptr) return fail(0);
    const HRESULT hr = c->Load(file, seq, status);
    if (FAILED(hr) || *status == kv::midi::kRecordShortRead) {
      c->Release();
      return fail(kv::midi::kRecordShortRead);
    }
    if (!c->GetKeep()) {
      AddMidiConnection(c);
      outputs.push_back(c);
      c->BindToConnectionGroup();
      c->SetInactive(FALSE);
    }
    c->Release();
  }

  if (file->Read(&count, sizeof count) != sizeof count) return fail(kv::midi::kRecordShortRead);
  CMidiInConnectionMgr* dispatcher = host != nullptr ? host->GetDispatcher() : nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    CMidiInConnection* c = nullptr;
    if (FAILED(CMidiInConnection::Create(&c, document, dispatcher, 0)) || c == nullptr) return fail(0);
    const HRESULT hr = c->Load(file, seq, status);
    if (FAILED(hr) || *status == kv::midi::kRecordShortRead) {
      c->Release();
      return fail(kv::midi::kRecordShortRead);
    }
    if (!c->GetKeep() && !skipInputs) {
      AddMidiInConnection(c);
      inputs.push_back(c);
      c->BindToConnectionGroup();
      c->SetInactive(FALSE);
      c->Attach();
    }
    c->Release();
  }
}

}  // namespace

HRESULT CreateEngineTrackConnections(CTrack* track, IAutomationDoc* document, CTrackConnections** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (track == nullptr) return E_INVALIDARG;
  auto* set = new (std::nothrow) CEngineTrackConnections(track);
  if (set == nullptr) return E_OUTOFMEMORY;
  set->SetAutomationDocument(document != nullptr ? document : SeqDocument(track->GetSeq()));
  // Without any automation document there is nothing to automate: the set stays empty.
  if (set->GetAutomationDocument() != nullptr) {
    const HRESULT hr = set->Initialize();
    if (FAILED(hr)) {
      CTrackConnections::Destroy(set);
      return hr;
    }
  }
  *out = set;
  return S_OK;
}
