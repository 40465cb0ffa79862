#include "edit/plugins/fxcmds.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/composite.h"
#include "audio/base/audevent.h"
#include "audio/base/audtrack.h"
#include "base/waitcursor.h"
#include "core/event.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/mixdowncmds.h"
#include "edit/clipboard/clipcmds.h"
#include "core/audiobus.h"
#include "midi/transportedit.h"
#include "audio/mix/fxinsert.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/audio/applyfxdlg.h"
#include "edit/plugins/fxpropsclose.h"
#include "edit/plugins/midifxrun.h"
#include "midi/midifxhost.h"
#include "core/mvxqueue.h"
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
      if (m_bRemoveFromInserts) kv::plugins::EmptyEffectChain(chain);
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

// ---- audio effects of the track inserts ------------------------------------------------------

namespace {
constexpr UINT kIdsApplyAudioFx = 18102;
}  // namespace

BOOL kv::plugins::TrackInsertHasEffects(CTrack* track) {
  if (track == nullptr) return FALSE;
  IFxChain* chain = nullptr;
  IFxInsert* insert = nullptr;
  if (!track->GetStrip().GetFxInsert(&insert, &chain, FALSE, nullptr) || insert == nullptr) return FALSE;
  const BOOL any = chain != nullptr && chain->GetCount() > 0 ? TRUE : FALSE;
  insert->Release();
  return any;
}

void kv::plugins::EmptyEffectChain(IFxChain* chain) {
  if (chain == nullptr) return;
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

CTrkEffectsDestructor::CTrkEffectsDestructor(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr) return;
  for (int i = 0; i < seq->GetChildren()->GetCount(); ++i) {
    CTrack* track = seq->GetChildren()->GetItem(i);
    if (track == nullptr || track->GetStrip().GetPort() >= 0 || !sel->IsTrackSelected(track->GetId())) continue;
    IFxChain* chain = nullptr;
    IFxInsert* insert = nullptr;
    if (!track->GetStrip().GetFxInsert(&insert, &chain, FALSE, nullptr) || insert == nullptr) continue;
    if (chain != nullptr && chain->GetCount() > 0) kv::plugins::EmptyEffectChain(chain);
    insert->Release();
  }
  if (CKorvantaDoc* document = sel->GetDocument()) document->NotifyViews(nullptr, 22, -1);
}

CCmdApplyAudioFx::CCmdApplyAudioFx() : m_composite(std::make_unique<CUndoComposite>(33286u)) {}

CCmdApplyAudioFx::~CCmdApplyAudioFx() = default;

std::string CCmdApplyAudioFx::GetName() {
  return kv::undo::ResourceName(kIdsApplyAudioFx, "Audio-Effekte anwenden");
}

BOOL CCmdApplyAudioFx::CanUndo() { return m_state == kDone && m_composite != nullptr ? TRUE : FALSE; }
BOOL CCmdApplyAudioFx::CanRedo() { return m_state == kUndone && m_composite != nullptr ? TRUE : FALSE; }

BOOL CCmdApplyAudioFx::Undo() {
  if (!CanUndo() || !m_composite->Undo()) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdApplyAudioFx::Redo() {
  if (!CanRedo() || !m_composite->Redo()) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CCmdApplyAudioFx::RunInteractive(CSelection* selection) {
  if (m_composite == nullptr) return FALSE;
  return Confirm<CApplyAudioFxDlg>(this, &m_bRemoveFromInserts, selection);
}

BOOL CCmdApplyAudioFx::Execute(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr || m_composite == nullptr) return FALSE;
  m_sources = std::make_unique<CTrkEvtSelection>(seq, sel->GetDocument());
  m_made = std::make_unique<CTrkEvtSelection>(seq, sel->GetDocument());
  BOOL done = FALSE;
  {
    kv::CWaitCursorScope wait;
    CTransportEditGuard guard(seq);
    done = DoIt(sel);
    if (done) {
      m_state = kDone;
    } else {
      m_composite->UndoAndClear();
    }
  }
  m_sources.reset();
  m_made.reset();
  return done;
}

BOOL CCmdApplyAudioFx::RenderClip(CTrkEvtSelection* sel, CTrack* track, CStream* clip) {
  CTrkEvtSelection only(sel->GetSeq(), sel->GetDocument());
  if (!only.SelectClip(clip)) return FALSE;
  auto bounce = std::make_unique<CCmdAudBounceToClip>();
  CMixdownParams& params = bounce->GetParams();
  const int bus = std::max(0, PortToAudioBus(track->GetStrip().GetPort()));
  params.sources.SetAt(bus, bus);
  params.destinationTrack = track->GetId();
  // A track that plays fewer than two channels gets a mono result; a stereo clip plays stereo.
  int channels = 1;
  if (CAudTrack* engine = track->GetAudTrack()) channels = engine->GetPlaybackInterleave();
  for (int e = 0; e < clip->GetEventCount(); ++e) {
    const CAudEvent* audio = clip->GetChildAt(e)->GetAudEvent();
    if (audio != nullptr) channels = std::max(channels, static_cast<int>(audio->GetInterleave()));
  }
  params.channelFormat = channels < 2 ? 2 : 0;
  params.eachSourceOwnMix = 0;
  params.trackEffects = 1;
  params.effectAutomation = 1;
  params.trackAutomation = 1;
  params.clipAutomation = 1;
  params.auxReturns = 0;
  if (!bounce->ExecuteWithoutDialog(&only) || !bounce->CanUndo()) return FALSE;
  const auto made = bounce->GetCreatedStreams().find(track->GetId());
  // A later render of the same track exchanges its clips again: the selection follows them.
  if (made != bounce->GetCreatedStreams().end() && m_made != nullptr) m_made->SelectClip(made->second);
  return m_composite->Add(bounce.release());
}

BOOL CCmdApplyAudioFx::DoIt(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr || m_sources == nullptr || m_made == nullptr) return FALSE;
  std::vector<std::pair<CTrack*, CStream*>> clips;
  for (int i = 0; i < seq->GetChildren()->GetCount(); ++i) {
    CTrack* track = seq->GetChildren()->GetItem(i);
    if (track == nullptr || track->GetStrip().GetPort() >= 0 || !sel->IsTrackSelected(track->GetId()) ||
        !kv::plugins::TrackInsertHasEffects(track)) {
      continue;
    }
    for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
      CStream* stream = track->GetStreams()->GetItem(s);
      if (stream == nullptr || stream->GetContentType() != CStream::kContentAudio) continue;
      const CEvtSel* chosen = sel->FindEvtSel(stream);
      if (chosen == nullptr || chosen->IsEmpty()) continue;
      // Stretchable audio keeps playing through the effects.
      const CEvent* first = stream->GetEventCount() > 0 ? stream->GetChildAt(0) : nullptr;
      const CAudEvent* audio = first != nullptr ? first->GetAudEvent() : nullptr;
      if (audio != nullptr && audio->GetStretchable()) continue;
      clips.emplace_back(track, stream);
    }
  }
  // Each render exchanges its track's clips for copies: the sources are taken from a selection,
  // which follows the exchanges, one at a time.
  for (const auto& entry : clips) m_sources->SelectClip(entry.second);
  const int count = m_sources->GetEvtSelCount();
  for (int s = 0; s < count; ++s) {
    CStream* clip = m_sources->GetSelectedStream(s);
    if (clip == nullptr || clip->GetTrack() == nullptr || !RenderClip(sel, clip->GetTrack(), clip)) return FALSE;
  }
  sel->DeselectAll();
  for (int s = 0; s < m_made->GetEvtSelCount(); ++s) sel->SelectClip(m_made->GetSelectedStream(s));
  if (!m_sources->IsAnythingSelected()) return FALSE;
  CCmdCutOrDeleteProps options;
  for (int option = 0; option < CCmdCutOrDeleteProps::kCount; ++option) options.Set(option, false);
  options.Set(CCmdCutOrDeleteProps::kEvents, true);
  options.Set(CCmdCutOrDeleteProps::kClipAutomation, true);
  options.Set(CCmdCutOrDeleteProps::kIncludeOverlaps, true);
  auto erase = std::make_unique<CCmdDelete>(seq);
  if (!erase->ExecuteWithOptions(m_sources.get(), options) || !erase->CanUndo()) return FALSE;
  m_composite->Add(erase.release());
  if (m_bRemoveFromInserts) CTrkEffectsDestructor destructor(sel);
  return TRUE;
}
