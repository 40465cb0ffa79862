// Track envelopes made by the track view's volume and pan commands.
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

CStream* CEnvelopeManager::CreateTrackEnvelope(CTrack* track, BOOL, BOOL visible, CUndoComposite* composite,
                                               const GUID& parameter, ULONG number) {
  if (track == nullptr || composite == nullptr) return nullptr;
  CEnvelopeInfo info;
  info.guidParameterType = parameter;
  info.dwParameterNum = number;
  info.guidContainerID = CONTAINER_TRACK;
  info.nContainerNum = track->GetId();
  info.guidCategoryID = CATEGORY_MIXER;
  CStream* stream = CreateEnvelope(track, composite, &info);
  if (stream != nullptr && !visible) stream->SetShown(0);
  return stream;
}

int CEnvelopeManager::CreateLevelEnvelopes(BOOL volume, int* shownKey) {
  if (shownKey != nullptr) *shownKey = -1;
  CKorvantaDoc* document = m_pDocument;
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr) return 0;
  CTrkEvtSelection* selection =
      document->GetDocSelection() != nullptr ? document->GetDocSelection()->GetSelection() : nullptr;
  auto composite = std::make_unique<CUndoComposite>(kv::undo::ResourceName(18314, "Hüllkurve erzeugen"));
  // Creating an envelope may rebuild the track map: walk a copy of its keys.
  std::vector<int> keys;
  for (const auto& entry : document->GetTrackMap()) keys.push_back(entry.first);
  int created = 0;
  for (int key : keys) {
    CTrack* track = seq->GetTrack(key);
    if (track == nullptr) continue;
    if (key != document->GetCurrentTrack() && (selection == nullptr || !selection->IsTrackSelected(key))) continue;
    const bool audio = track->IsAudio() != 0;
    const GUID& parameter = audio ? (volume ? kv::param::kGainA : kv::param::kPanA) : kv::param::kMidiController;
    const ULONG number = audio ? 0xFFFFFFFF : (volume ? 7u : 10u);
    const INT id = key;
    CStream* existing = CKorvantaDoc::FindEnvelopeStream(track, &parameter, static_cast<LONG>(number), &CONTAINER_TRACK,
                                                         nullptr, &id);
    if (existing != nullptr && existing->GetEventCount() > 0) {
      SetVisibilityOnTrack(TRUE, track, &parameter, &number, &CONTAINER_TRACK, &id, nullptr, nullptr);
      if (shownKey != nullptr) *shownKey = key;
      // Envelopes made for earlier tracks would stay without an undo step: take them back.
      composite->UndoAndClear();
      return 0;
    }
    if (CreateTrackEnvelope(track, audio ? FALSE : TRUE, TRUE, composite.get(), parameter, number) != nullptr) ++created;
  }
  if (created > 0 && document->GetUndoHistory().Add(composite.get())) composite.release();
  return created;
}
