#include "app/document/envelopeassign.h"

#include <algorithm>

#include "app/selection/envelopemanager.h"
#include "app/selection/selection.h"
#include "app/undo/duperswapper.h"
#include "app/undo/undoaction.h"
#include "audio/base/auddocument.h"
#include "audio/mix/paramconnection.h"
#include "automation/guids.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/com/comobject.h"

namespace {

// The value of a shape at a time within it (jumps hold their start value).
double ValueAt(const CShapeEvent& shape, LONGLONG start, LONGLONG length, LONGLONG t) {
  if (shape.GetCurve() == kCurveJump || length <= 0) return shape.GetStartValue();
  const double f = static_cast<double>(t - start) / static_cast<double>(length);
  return shape.GetStartValue() + (shape.GetEndValue() - shape.GetStartValue()) * f;
}

// A copy of the shape event cut to [from, to) of its absolute span, relative to the stream.
CEvent Piece(CStream* stream, const CEvent& event, LONGLONG from, LONGLONG to) {
  const CShapeEvent* shape = event.GetShape();
  const LONGLONG start = event.GetTimeUTicks();
  const LONGLONG length = shape->GetDuration().GetUTicks();
  CShapeEvent* piece = CShapeEvent::Create(stream->GetTimeConverter());
  piece->SetStart(CXTime(stream->GetTimeConverter(), XTimeUTicks{from - stream->GetStartAs(1).GetUTicks()}));
  piece->SetDuration(CXTime(stream->GetTimeConverter(), XTimeUTicks{to - from}));
  piece->SetCurve(shape->GetCurve());
  piece->SetStartValue(ValueAt(*shape, start, length, from));
  piece->SetEndValue(ValueAt(*shape, start, length, to));
  CEvent out(*piece);
  CShapeEvent::Destroy(piece);
  return out;
}

// The events of the stream sorted by time, absolute.
std::vector<CEvent> Shapes(CStream* stream) {
  std::vector<CEvent> out;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    CEvent event = stream->GetEventCopy(i);
    if (event.GetShape() != nullptr) out.push_back(event);
  }
  return out;
}

// The source's shapes replace what the target has within the source's span; target shapes that
// straddle an end of the span are cut there.
void CopyShapesOver(CStream* source, CStream* target) {
  const std::vector<CEvent> incoming = Shapes(source);
  if (incoming.empty()) return;
  LONGLONG from = incoming.front().GetTimeUTicks(), to = from;
  for (const CEvent& e : incoming) {
    from = std::min(from, e.GetTimeUTicks());
    to = std::max(to, e.GetTimeUTicks() + e.GetShape()->GetDuration().GetUTicks());
  }
  std::vector<CEvent> kept;
  for (const CEvent& e : Shapes(target)) {
    const LONGLONG s = e.GetTimeUTicks();
    const LONGLONG end = s + e.GetShape()->GetDuration().GetUTicks();
    const bool point = end == s;
    if (point ? (s < from || s > to) : (end <= from || s >= to)) {
      kept.push_back(Piece(target, e, s, end));
      continue;
    }
    if (s < from) kept.push_back(Piece(target, e, s, from));
    if (end > to) kept.push_back(Piece(target, e, to, end));
  }
  for (const CEvent& e : incoming) {
    const LONGLONG s = e.GetTimeUTicks();
    kept.push_back(Piece(target, e, s, s + e.GetShape()->GetDuration().GetUTicks()));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const CEvent& a, const CEvent& b) { return a.GetTimeUTicks() < b.GetTimeUTicks(); });
  CStreamHold hold(target);
  target->RemoveEvents(0, target->GetEventCount(), 0);
  for (CEvent& e : kept) target->InsertEventAt(target->GetEventCount(), &e);
}

// The current value of the target's parameter in the automation document; false without one.
bool GroupValue(CSeq* seq, const CEnvelopeInfo& target, double* value) {
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return false;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  kv::ComPtr<IParamConnectionGroups> groups;
  if (!automation || FAILED(automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) ||
      !groups)
    return false;
  GUID type = GUID_NULL, container = target.guidContainerID, guid = target.guidContainerGUID,
       category = target.guidCategoryID, clsid = GUID_NULL, parameter = target.guidParameterType;
  kv::ComPtr<IEnumParamConnectionGroups> found;
  ULONG count = 0;
  if (FAILED(groups->FindByAttribute(&type, &container, target.nContainerNum, &guid, &category, &clsid, &parameter,
                                     target.dwParameterNum, nullptr, &found, &count)) ||
      !found)
    return false;
  kv::ComPtr<IParamConnectionGroup> group;
  ULONG fetched = 0;
  return found->Next(1, &group, &fetched) == S_OK && group && SUCCEEDED(group->GetValue(value));
}

// Counts the selected clips that are not envelopes.
class ClipCounter final : public IForEachStream {
 public:
  int Visit(CSelection*, CStream*) override {
    ++count;
    return 1;
  }
  int count = 0;
};

}  // namespace

CCmdAssignEnvelope::CCmdAssignEnvelope(CSeq* seq, CEnvelopeInfo& source, CEnvelopeInfo& target)
    : m_source(source), m_target(target), m_pSeq(seq) {}

std::string CCmdAssignEnvelope::GetName() { return kv::undo::ResourceName(17429, "Hüllkurve zuordnen"); }

BOOL CCmdAssignEnvelope::RunOnSelection(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  // A selection that holds more than envelopes is given up first.
  ClipCounter clips;
  selection->ForEachSelectedStream(&clips, FALSE, kKindNoEnvelopes);
  if (clips.count > 0 || selection->HasSelectedMidiEvents() || selection->HasSelectedAudioEvents())
    selection->DeselectAll();
  Execute(selection);
  if (GetState() != kDone) return FALSE;
  if (m_pCreated != nullptr && m_bAimLater) {
    m_pCreated->SetEnvelopeTarget(&m_target.guidContainerID, m_target.nContainerNum, &m_target.guidContainerGUID,
                                  &m_target.guidParameterType, m_target.dwParameterNum, &m_target.guidCategoryID,
                                  &m_target.guidCategoryClsid, TRUE);
  }
  return TRUE;
}

BOOL CCmdAssignEnvelope::CheckParameters(CSelection*, CDuperSwapper* snapshot) {
  CStream* source = m_source.pEnvelope;
  if (snapshot == nullptr || source == nullptr || source->GetTrack() == nullptr) return FALSE;
  if (snapshot->DupeTrack(source->GetTrack()) == nullptr) return FALSE;
  const bool same = m_target.pEnvelope == source;
  m_source.pEnvelope = snapshot->DupeStream(source);
  if (m_source.pEnvelope == nullptr) return FALSE;
  if (same) {
    m_target.pEnvelope = m_source.pEnvelope;
  } else if (m_target.pEnvelope != nullptr) {
    m_target.pEnvelope = snapshot->DupeStream(m_target.pEnvelope);
    if (m_target.pEnvelope == nullptr) return FALSE;
  }
  return TRUE;
}

BOOL CCmdAssignEnvelope::DoIt(CSelection*) {
  CStream* source = m_source.pEnvelope;
  CTrack* track = source != nullptr ? source->GetTrack() : nullptr;
  if (track == nullptr) return FALSE;
  if (m_target.pEnvelope == nullptr) {
    CStream* stream = CStream::Create(track, 1, 0);
    if (stream == nullptr) return FALSE;
    AddNewStream(stream);
    m_target.pEnvelope = stream;
    // Aimed without binding; a working copy without automation of its own is aimed once the
    // swap brought the stream into the project.
    m_pCreated = stream;
    m_bAimLater = stream->SetEnvelopeTarget(&m_target.guidContainerID, m_target.nContainerNum,
                                            &m_target.guidContainerGUID, &m_target.guidParameterType,
                                            m_target.dwParameterNum, &m_target.guidCategoryID,
                                            &m_target.guidCategoryClsid, FALSE) != S_OK;
    stream->SetStart(CXTime(stream->GetTimeConverter(), TIME{0}));
    double value = 0.5;
    if (!GroupValue(m_pSeq, m_target, &value)) {
      kv::ComPtr<IParamConnection> connection;
      double neutral = 0.5;
      if (stream->GetParamConnection(&connection) != nullptr && connection && SUCCEEDED(connection->GetNeutralValue(&neutral)))
        value = neutral;
    }
    CShapeEvent* shape = CShapeEvent::Create(stream->GetTimeConverter());
    if (shape == nullptr) return FALSE;
    shape->SetStart(CXTime(stream->GetTimeConverter(), TIME{0}));
    shape->SetDuration(CXTime(stream->GetTimeConverter(), TIME{0}));
    shape->SetCurve(kCurveJump);
    shape->SetStartValue(value);
    shape->SetEndValue(value);
    CEvent first(*shape);
    CShapeEvent::Destroy(shape);
    stream->InsertEventAt(0, &first);
  }
  if (source != m_target.pEnvelope) {
    CopyShapesOver(source, m_target.pEnvelope);
    ForgetStream(source);
    source->UnadviseEnvelopeGroup();
  }
  return TRUE;
}
