#include "edit/dialogs/bankpatch.h"

#include <mutex>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/dupeswapaction.h"
#include "app/undo/duperswapper.h"
#include "app/undo/eventundo.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "edit/dialogs/eventpropsdlg.h"

namespace {

constexpr UINT kIdsInsertBankPatch = 16892;
constexpr UINT kIdsNoMemory = 17146;

PatchEventEditor& Editor() {
  static PatchEventEditor editor;
  return editor;
}

void NoMemory() {
  AfxMessageBox(kv::FindStringResource(nullptr, kIdsNoMemory).value_or("Kein Arbeitsspeicher verf\u00fcgbar.").c_str(),
                MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

void InstallPatchEventEditor(PatchEventEditor editor) { Editor() = std::move(editor); }

BOOL InsertBankPatchChange(CKorvantaDoc* document) {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!kv::FindStringResource(nullptr, kIdsInsertBankPatch)) {
      static const StringTableEntry kName[] = {{kIdsInsertBankPatch, "Bank/Patch einf\u00fcgen"}};
      kv::RegisterStringTable(nullptr, kName);
    }
  });
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  const int trackIndex = document->GetCurrentTrack();
  if (CKorvantaDoc::FindOrCreateTrackStream(seq, trackIndex, 0, FALSE, TRUE, nullptr) == nullptr) return FALSE;
  CEvent patch(CEvent::kPatch);
  patch.SetXTime(seq->GetNow());
  const BOOL confirmed = Editor() ? Editor()(seq, trackIndex, &patch, nullptr) : EditPatchEvent(seq, trackIndex, &patch, nullptr);
  if (!confirmed) return FALSE;
  CTrack* track = seq->GetTrack(trackIndex);
  if (track == nullptr) return FALSE;
  const int bank = static_cast<std::int16_t>(patch.GetDataWord2());
  const int number = static_cast<signed char>(patch.GetDataByte(0));
  if (patch.GetTime() == 0) {
    // At the start the track's own bank and patch change, as one step.
    CTrkEvtSelection selection(seq, document);
    selection.SelectTrack(trackIndex, TRUE);
    auto* action = new CUndoDupeAndSwap(kIdsInsertBankPatch, document);
    CTrack* working = action->MakeSnapshot(&selection) ? action->GetSnapshot()->DupeTrack(track) : nullptr;
    if (working == nullptr) {
      delete action;
      NoMemory();
      return FALSE;
    }
    working->GetStrip().SetBank(bank);
    working->GetStrip().SetPatch(number);
    if (!action->Commit()) {
      NoMemory();
      return FALSE;
    }
    return TRUE;
  }
  const LONGLONG at = patch.GetTimeUTicks();
  CStream* stream = track->FindStreamAt(&at, 0);
  if (stream == nullptr) stream = CKorvantaDoc::FindOrCreateTrackStream(seq, trackIndex, 0, FALSE, TRUE, nullptr);
  if (stream == nullptr) {
    NoMemory();
    return FALSE;
  }
  const int index = stream->FindEventAtTIME(patch.GetTime(), 0);
  // The clip holds its events relative to its start.
  const CXTime start(stream->GetStart());
  patch.SetTimeUTicks(at - start.GetUTicks());
  if (!CInsertEvent::InsertUndoable(stream, index < 0 ? stream->GetEventCount() : index, patch, nullptr)) {
    NoMemory();
    return FALSE;
  }
  return TRUE;
}
