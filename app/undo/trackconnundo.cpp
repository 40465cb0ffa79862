#include "app/undo/trackconnundo.h"

#include "core/track.h"
#include "midi/midiinconnection.h"
#include "midi/midioutconnection.h"
#include "core/trackconnections.h"
#include "midi/transportedit.h"

namespace {

void LeaveGroup(IParamConnection* connection) {
  IParamConnectionGroup* group = nullptr;
  if (connection->GetConnectionGroup(&group) == S_OK && group != nullptr) {
    group->Unadvise(connection);
    group->Release();
  }
}

template <class Connection>
void Activate(Connection* connection) {
  connection->SetInactive(FALSE);
  connection->BindToConnectionGroup();
}

template <class Connection>
void Deactivate(Connection* connection) {
  connection->SetInactive(TRUE);
  LeaveGroup(connection);
}

}  // namespace

CInsertTrackMidiConnection::CInsertTrackMidiConnection(CTrack* track, CTrackMidiOutConnection* output,
                                                       CMidiInConnection* input)
    : m_pOutput(output), m_pInput(input), m_pTrack(track) {
  if (m_pOutput != nullptr) m_pOutput->AddRef();
  if (m_pInput != nullptr) m_pInput->AddRef();
}

CInsertTrackMidiConnection* CInsertTrackMidiConnection::Create(CTrack* track, CTrackMidiOutConnection* output,
                                                               CMidiInConnection* input, CView* /*sender*/) {
  if (track == nullptr || track->GetConnections() == nullptr || (output == nullptr && input == nullptr)) {
    return nullptr;
  }
  auto* action = new CInsertTrackMidiConnection(track, output, input);
  if (!action->Insert()) {
    delete action;
    return nullptr;
  }
  return action;
}

CInsertTrackMidiConnection::~CInsertTrackMidiConnection() {
  if (m_pInput != nullptr) {
    LeaveGroup(m_pInput);
    m_pInput->Release();
  }
  if (m_pOutput != nullptr) {
    LeaveGroup(m_pOutput);
    m_pOutput->Release();
  }
}

std::string CInsertTrackMidiConnection::GetName() {
  return kv::undo::ResourceName(17397, "MIDI-Hüllkurve einfügen");
}

BOOL CInsertTrackMidiConnection::Insert() {
  CTrackConnections* set = m_pTrack->GetConnections();
  CTransportEditGuard guard(m_pTrack->GetSeq());
  if (m_pInput != nullptr) {
    if (FAILED(set->AddMidiInConnection(m_pInput))) return FALSE;
    Activate(m_pInput);
  }
  if (m_pOutput != nullptr) {
    if (FAILED(set->AddMidiConnection(m_pOutput))) {
      // A half-made insert takes the input out again: the track stays as it was.
      if (m_pInput != nullptr) {
        set->RemoveMidiInConnection(m_pInput);
        Deactivate(m_pInput);
      }
      return FALSE;
    }
    Activate(m_pOutput);
  }
  m_state = kDone;
  return TRUE;
}

void CInsertTrackMidiConnection::Withdraw() {
  CTrackConnections* set = m_pTrack->GetConnections();
  CTransportEditGuard guard(m_pTrack->GetSeq());
  if (m_pInput != nullptr) {
    set->RemoveMidiInConnection(m_pInput);
    Deactivate(m_pInput);
  }
  if (m_pOutput != nullptr) {
    set->RemoveMidiConnection(m_pOutput);
    Deactivate(m_pOutput);
  }
}

BOOL CInsertTrackMidiConnection::Undo() {
  if (m_state != kDone) return FALSE;
  Withdraw();
  m_state = kUndone;
  return TRUE;
}

BOOL CInsertTrackMidiConnection::Redo() {
  if (m_state != kUndone) return FALSE;
  return Insert();
}
