#include "edit/filter/miditoshapes.h"

#include <vector>

#include "app/document/korvantadoc.h"
#include "app/shell/transportflags.h"
#include "app/undo/duperswapper.h"
#include "automation/guids.h"
#include "base/kvcomptr.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/filter/miditoshapesdlg.h"
#include "midi/midiconnection.h"
#include "midi/midioutconnection.h"
#include "core/seqhost.h"
#include "core/shape_thinning.h"
#include "core/trackconnections.h"

namespace {

struct MessageKind {
  int eventKind;
  const GUID* parameterType;
  bool fourteenBit;
};

// The message types 1..5 in the picker's order; null outside.
const MessageKind* KindOf(int type) {
  static const MessageKind kKinds[] = {
      {CEvent::kWheel, &PARAMTYPE_EXTERNAL_MIDI_WHEEL, true},
      {CEvent::kChannelAftertouch, &PARAMTYPE_EXTERNAL_MIDI_PRESSURE, false},
      {CEvent::kController, &PARAMTYPE_EXTERNAL_MIDI_CC, false},
      {CEvent::kRpn, &PARAMTYPE_EXTERNAL_MIDI_RPN, true},
      {CEvent::kNrpn, &PARAMTYPE_EXTERNAL_MIDI_NRPN, true},
  };
  return type >= 1 && type <= 5 ? &kKinds[type - 1] : nullptr;
}

int MessageValue(const CEvent& event) {
  switch (event.GetKind()) {
    case CEvent::kWheel: return event.GetWheel();
    case CEvent::kChannelAftertouch: return event.GetVelocity();
    default: return event.GetCtrlVal();
  }
}

// The identity of a track envelope of the parameter, as this command writes it and finds it.
struct EnvelopeIdentity {
  GUID parameterType;
  ULONG parameter;
  INT track;
};

HRESULT Describe(IParamConnection* connection, const GUID& connectionType, const EnvelopeIdentity& id) {
  GUID type = connectionType, container = CONTAINER_TRACK, category = CATEGORY_MIXER, none = GUID_NULL;
  GUID parameterType = id.parameterType;
  HRESULT hr = connection->Lock(TRUE);
  if (FAILED(hr)) return hr;
  hr = connection->SetConnectionType(&type);
  if (SUCCEEDED(hr)) hr = connection->SetContainerAttributes(&container, id.track, &none);
  if (SUCCEEDED(hr)) hr = connection->SetCategoryAttributes(&category, &none);
  if (SUCCEEDED(hr)) hr = connection->SetParameterAttributes(&parameterType, id.parameter);
  const HRESULT unlocked = connection->Lock(FALSE);
  return FAILED(hr) ? hr : unlocked;
}

bool IsEnvelopeOf(CStream* stream, const EnvelopeIdentity& id) {
  CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
  if (connection == nullptr) return false;
  GUID type{}, container{}, containerGuid{}, category{}, categoryClsid{}, parameterType{};
  INT number = 0;
  ULONG parameter = 0;
  if (FAILED(connection->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE) return false;
  if (FAILED(connection->GetContainerAttributes(&container, &number, &containerGuid)) || container != CONTAINER_TRACK ||
      number != id.track) {
    return false;
  }
  if (FAILED(connection->GetCategoryAttributes(&category, &categoryClsid)) || category != CATEGORY_MIXER) return false;
  return SUCCEEDED(connection->GetParameterAttributes(&parameterType, &parameter)) &&
         parameterType == id.parameterType && parameter == id.parameter;
}

CTrack* CurrentTrack(CSelection* selection) {
  CKorvantaDoc* document = selection != nullptr ? selection->GetDocument() : nullptr;
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (document == nullptr || seq == nullptr) return nullptr;
  const int index = document->GetCurrentTrack();
  return index >= 0 ? seq->GetTrack(index) : nullptr;
}

std::vector<CStream*> StreamsOf(CTrack* track) {
  std::vector<CStream*> streams;
  KVArray<CStream*>* list = track->GetStreams();
  for (int i = 0; list != nullptr && i < list->GetCount(); ++i) streams.push_back(list->GetItem(i));
  return streams;
}

}  // namespace

bool IsControllerConversionAvailable(CSelection* selection) {
  return !g_bRecording && selection != nullptr && (selection->HasSelectedMidiTrack() || selection->HasSelectedMidiEvents());
}

std::string CCmdMidiToShapes::GetName() { return "MIDI-Controller in Hüllkurven konvertieren"; }

double CCmdMidiToShapes::FourteenBitLevel(int value) {
  return value <= 8192 ? value * (1.0 / 16384.0) : value * (1.0 / 16383.0);
}

double CCmdMidiToShapes::SevenBitLevel(int value) {
  // 1/127 as stored in single precision: 127 gives a level just below 1.0.
  constexpr double kAbove = static_cast<double>(static_cast<float>(1.0 / 127.0));
  return value <= 64 ? value * 0.0078125 : value * kAbove;
}

BOOL CCmdMidiToShapes::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  selection->GetStartTime(m_from);
  selection->GetEndTime(m_thru);
  CTrack* track = CurrentTrack(selection);
  if (track == nullptr) return FALSE;
  CMidiToShapesDialog dialog(nullptr, selection->GetDocument(), track);
  if (dialog.DoModal() != IDOK) return FALSE;
  m_nType = dialog.m_nType;
  m_nNumber = dialog.m_nNumber;
  m_nChannel = dialog.m_nChannel;
  return Execute(selection);
}

BOOL CCmdMidiToShapes::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (selection == nullptr || snapshot == nullptr || selection->GetSeq() == nullptr) return FALSE;
  CSeq* seq = selection->GetSeq();
  bool anySelected = false;
  auto* tracks = seq->GetChildren();
  std::vector<CTrack*> all;
  for (int i = 0; i < tracks->GetCount(); ++i) all.push_back(tracks->GetItem(i));
  for (CTrack* track : all) {
    if (!selection->IsTrackSelected(track->GetId())) continue;
    anySelected = true;
    // A selected track without streams still has its copy for the walk to find.
    if (snapshot->DupeTrack(track) == nullptr) return FALSE;
    for (CStream* stream : StreamsOf(track)) {
      if (snapshot->DupeStream(stream) == nullptr) return FALSE;
    }
  }
  if (anySelected) return TRUE;

  CTrack* current = CurrentTrack(selection);
  if (current == nullptr || current->IsAudio()) return FALSE;
  const std::vector<CStream*> streams = StreamsOf(current);
  CTrack* copy = nullptr;
  if (!streams.empty()) {
    for (CStream* stream : streams) {
      CStream* duplicate = snapshot->DupeStream(stream);
      if (duplicate == nullptr) return FALSE;
      copy = duplicate->GetTrack();
    }
  } else {
    copy = snapshot->DupeTrack(current);
    if (copy == nullptr) return FALSE;
    CStream* fresh = CStream::Create(copy, 1, CStream::kClipStream);
    if (fresh == nullptr) return FALSE;
    snapshot->AddNewStream(fresh);
  }
  return copy != nullptr && OnTrack(selection, copy) == kVisitNext ? TRUE : FALSE;
}

BOOL CCmdMidiToShapes::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  return working->ForEachSelectedTrack(this);
}

int CCmdMidiToShapes::OnTrack(CSelection*, CTrack* track) {
  if (track == nullptr) return kVisitStop;
  if (track->IsAudio()) return kVisitNext;
  const MessageKind* kind = KindOf(m_nType);
  if (kind == nullptr) return kVisitStop;
  if (m_nType == 1 || m_nType == 2) m_nNumber = 0;
  const ULONG parameter = static_cast<ULONG>((m_nChannel < 0 ? 0 : m_nChannel << 24) + m_nNumber);

  CStream* fresh = track->ExtractEvents(kind->eventKind, m_nNumber, m_nChannel, m_from, m_thru);
  if (fresh == nullptr) return kVisitStop;
  if (fresh->GetEventCount() == 0) {
    CStream::Destroy(fresh);
    return kVisitNext;
  }
  for (CStream* stream : StreamsOf(track)) {
    if (stream == fresh || stream->GetEventCount() != 0) continue;
    ForgetStream(stream);
    CStream::Destroy(stream);
  }
  for (int i = fresh->GetEventCount() - 1; i >= 1; --i) {
    if (fresh->GetChildAt(i)->GetTime() == fresh->GetChildAt(i - 1)->GetTime()) fresh->RemoveEvents(i, 1, 1);
  }

  const int count = fresh->GetEventCount();
  ITimeConvert* converter = fresh->GetTimeConverter();
  for (int i = 0; i < count; ++i) {
    const CEvent source = fresh->GetEventCopy(i);
    const int value = MessageValue(source);
    const double level = kind->fourteenBit ? FourteenBitLevel(value) : SevenBitLevel(value);
    CShapeEvent* segment = CShapeEvent::Create(converter);
    if (segment == nullptr) return kVisitStop;
    segment->SetStart(CXTime(converter, XTimeUTicks{source.GetTimeUTicks()}));
    segment->SetDuration(CXTime(converter, XTimeUTicks{0}));
    segment->SetStartValue(level);
    segment->SetEndValue(level);
    segment->SetCurve(kCurveJump);
    CEvent shaped(source);
    shaped.SetKind(CEvent::kShape);
    shaped.SetShape(segment);
    CShapeEvent::Destroy(segment);
    fresh->ReplaceEvent(i, &shaped);
  }
  if (FAILED(MidiControllersToShapes(fresh, 0, count))) return kVisitStop;

  const EnvelopeIdentity id{*kind->parameterType, parameter, track->GetId()};
  for (CStream* stream : StreamsOf(track)) {
    if (stream == fresh || !IsEnvelopeOf(stream, id)) continue;
    const int merged = stream->MergeEvents(fresh, fresh->GetEventCount(), 1, nullptr);
    CStream::Destroy(fresh);
    return merged != 0 ? kVisitNext : kVisitStop;
  }
  KVComPtr<IParamConnection> connection;
  connection.Attach(fresh->GetParamConnection(nullptr));
  if (connection.Get() == nullptr || FAILED(Describe(connection.Get(), CONNTYPE_ENVELOPE, id))) {
    CStream::Destroy(fresh);
    return kVisitStop;
  }
  AddNewStream(fresh);
  return EnsureMidiOutput(track, *kind->parameterType, parameter);
}

int CCmdMidiToShapes::EnsureMidiOutput(CTrack* track, const GUID& parameterType, ULONG parameter) {
  CTrackConnections* set = track->GetConnections();
  if (set == nullptr) return kVisitStop;
  CTrackMidiOutConnection* existing = nullptr;
  if (set->FindConnection(&parameterType, parameter, &existing, nullptr) == S_OK && existing != nullptr) {
    return kVisitNext;
  }
  CSeq* project = GetSnapshot() != nullptr ? GetSnapshot()->GetProjectSeq() : nullptr;
  if (project == nullptr) project = track->GetSeq();
  CMidiAutomationHost* host = project != nullptr ? project->GetMidiAutomationHost() : nullptr;
  IAutomationDoc* document = host != nullptr ? host->GetAutomationDocument() : nullptr;
  CTrackMidiOutConnection* output = nullptr;
  if (FAILED(CTrackMidiOutConnection::Create(&output, document, 0)) || output == nullptr) return kVisitStop;
  const EnvelopeIdentity id{parameterType, parameter, track->GetId()};
  HRESULT hr = Describe(output, CONNTYPE_MIDI_EXTERNAL, id);
  if (SUCCEEDED(hr)) hr = output->ReadMessageFromParameter();
  if (SUCCEEDED(hr)) hr = set->AddMidiConnection(output);
  output->Release();
  return SUCCEEDED(hr) ? kVisitNext : kVisitStop;
}
