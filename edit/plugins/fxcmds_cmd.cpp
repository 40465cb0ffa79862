#include "edit/plugins/fxcmds.h"

#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "audio/mix/fxinsert.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/audio/applyfxdlg.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/midifxrun.h"
#include "midi/midifxhost.h"
#include "midi/mvxqueue.h"
#include "platform/com/runtime.h"

namespace {

template <class Dialog>
BOOL Confirm(CCommand* command, BOOL* remove, CSelection* selection) {
  Dialog dialog(nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  *remove = dialog.m_remove.m_value != 0 ? TRUE : FALSE;
  return command->Execute(selection);
}

}  // namespace

BOOL CCmdApplyMidiFx::RunInteractive(CSelection* selection) {
  return Confirm<CApplyMidiFxDlg>(this, &m_bRemoveFromInserts, selection);
}

BOOL CCmdApplyAudioFx::RunInteractive(CSelection* selection) {
  return Confirm<CApplyAudioFxDlg>(this, &m_bRemoveFromInserts, selection);
}

BOOL CCmdApplyMidiFx::CheckParameters(CSelection* selection, CDuperSwapper*) {
  m_pSeq = selection != nullptr ? selection->GetSeq() : nullptr;
  return m_pSeq != nullptr ? TRUE : FALSE;
}

BOOL CCmdApplyMidiFx::DoIt(CSelection* working) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(working);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr || m_pSeq == nullptr) return FALSE;
  const LONG thru = static_cast<LONG>(seq->GetEndTick(0));
  bool any = false;
  const CSet<int>& tracks = sel->GetTrackSet();
  for (int i = 0; i < tracks.GetCount(); ++i) {
    const int index = tracks.GetAt(i);
    CTrack* track = seq->GetTrack(index);
    IFxInsert* insert = nullptr;
    if (track == nullptr || track->GetStrip().GetPort() < 0 || !m_pSeq->GetMidiFxInsert(index, &insert, nullptr, FALSE) ||
        insert == nullptr) {
      continue;
    }
    auto* chain = dynamic_cast<CMidiFxChain*>(insert->GetFxChain());
    std::vector<IMvxEventFilter*> effects;
    for (int e = 0; chain != nullptr && e < chain->GetCount(); ++e) {
      IMvxEventFilter* effect = nullptr;
      if (chain->GetFilterAt(e, &effect) && effect != nullptr) effects.push_back(effect);
    }
    if (!effects.empty()) {
      any = true;
      // A chain that makes events from nothing puts them into a new clip.
      auto* made = new CMidiEventQueue();
      kv::plugins::RunMidiEffects(effects, 0, thru, &made);
      LONG count = 0;
      made->GetCount(&count);
      if (count > 0) {
        if (CStream* stream = CStream::Create(track, 1, CStream::kClipStream)) {
          kv::plugins::PlaceMidiOutput(*made, stream);
          AddNewStream(stream);
        }
      } else {
        std::vector<CStream*> streams;
        for (int s = 0; s < track->GetStreams()->GetCount(); ++s) streams.push_back(track->GetStreams()->GetItem(s));
        for (CStream* stream : streams) {
          const int content = stream->GetContentType();
          if (content != CStream::kContentMidi && content != CStream::kContentNone) continue;
          CMidiEventQueue* queue = kv::plugins::TakeMidiEvents(
              stream, track,
              [](void*, CStream* in, int, TIME at) {
                CXTime time(in->GetStart());
                time.SetUTicks(static_cast<LONGLONG>(at) * kUTicksPerTick);
                return in->ContainsTime(time);
              },
              nullptr);
          kv::plugins::RunMidiEffects(effects, 0, thru, &queue);
          kv::plugins::PlaceMidiOutput(*queue, stream);
          queue->Release();
        }
      }
      made->Release();
      for (IMvxEventFilter* effect : effects) effect->Release();
      if (m_bRemoveFromInserts && chain != nullptr) {
        // A window left open would show an effect that is no longer in the chain.
        for (int e = 0; e < chain->GetCount(); ++e) {
          IUnknown* effect = nullptr;
          if (chain->GetEffect(e, &effect) && effect != nullptr) {
            kv::plugins::CloseEffectProps(effect);
            effect->Release();
          }
        }
        chain->RemoveAll();
      }
    }
    insert->Release();
  }
  if (!any) return FALSE;
  if (m_bRemoveFromInserts) {
    if (CKorvantaDoc* document = sel->GetDocument()) document->NotifyViews(nullptr, 22, -1);
  }
  CoFreeUnusedLibraries();
  return TRUE;
}
