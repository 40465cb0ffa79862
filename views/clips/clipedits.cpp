#include "views/clips/clipedits.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/selection/evtsel.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/undohistory.h"
#include "app/undo/xfadeclip.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "core/clip.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/transportedit.h"

namespace kv::clips {

void ClipRef::Reset(CStream* stream) {
  if (m_pStream != nullptr) m_pStream->UnadviseStreamSink(this);
  m_pStream = stream;
  if (m_pStream != nullptr) m_pStream->AdviseStreamSink(this);
}

namespace {

CurveSource g_curveSource = nullptr;

CKorvantaDoc* DocOf(CStream* clip) { return clip != nullptr ? CKorvantaDoc::FromSeq(clip->GetSeq()) : nullptr; }

void Notify(CStream* clip, CView* sender) {
  CKorvantaDoc* doc = DocOf(clip);
  if (doc == nullptr || clip->GetTrack() == nullptr) return;
  doc->NotifyViews(sender, kv::hint::kTrackContentChanged, static_cast<LONG>(clip->GetTrack()->GetId()));
}

// The next playback builds the graph anew (a fade that starts or ends needs its own filter).
void InvalidateGraph(CStream* clip) {
  CSeq* seq = clip->GetSeq();
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return;
  KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph();
  if (graph.Get() != nullptr) graph->Invalidate();
}

bool ReadFades(CStream* clip, FadeState* out) {
  IClip* c = clip != nullptr ? clip->GetClipPtr() : nullptr;
  return c != nullptr && SUCCEEDED(c->GetFades(&out->fadeIn, &out->fadeOut)) &&
         SUCCEEDED(c->GetFadeCurves(&out->curveIn, &out->curveOut));
}

// Lengths only; the fade times of every stream of the clip follow.
bool WriteLengths(CStream* clip, LONG in, LONG out) {
  IClip* c = clip != nullptr ? clip->GetClipPtr() : nullptr;
  if (c == nullptr || FAILED(c->SetFades(in, out))) return false;
  clip->SyncFadesFromClip(1);
  return true;
}

bool WriteState(CStream* clip, const FadeState& state) {
  IClip* c = clip != nullptr ? clip->GetClipPtr() : nullptr;
  return c != nullptr && SUCCEEDED(c->SetFadeCurves(state.curveIn, state.curveOut)) &&
         WriteLengths(clip, state.fadeIn, state.fadeOut);
}

// A recorded action, or the change taken back when it cannot be recorded.
BOOL Record(CStream* clip, CUndoAction* action) {
  CKorvantaDoc* doc = DocOf(clip);
  if (doc != nullptr && doc->GetUndoHistory().Add(action)) return TRUE;
  action->Undo();
  delete action;
  return FALSE;
}

template <class Action>
BOOL RunAndRecord(Action* action, CStream* clip, CView* sender) {
  if (action == nullptr) return FALSE;
  if (!action->Run(sender)) {
    delete action;
    return FALSE;
  }
  return Record(clip, action);
}

// The crossfade of a placed clip with the clips it overlaps; each changed clip's fades and
// curves are kept whole, so that undo gives every one of them back as it was.
class CrossfadeWork : public CCmdXFadeClip::Work {
 public:
  explicit CrossfadeWork(CStream* clip) : m_clip(clip) {}

  BOOL Do(CView* sender) override {
    CStream* clip = m_clip.Get();
    if (clip == nullptr) return FALSE;
    CTransportEditGuard guard(clip->GetSeq());
    FadeState before;
    if (!ReadFades(clip, &before)) return FALSE;
    // What the neighbours hold before the crossfade touches them.
    std::map<CStream*, FadeState> was;
    if (CTrack* track = clip->GetTrack()) {
      KVArray<CStream*>* streams = track->GetStreams();
      for (int i = 0; i < streams->GetCount(); ++i) {
        CStream* s = streams->GetItem(i);
        FadeState f;
        if (s != clip && s != nullptr && ReadFades(s, &f)) was[s] = f;
      }
    }
    const DefaultCurves curves = GetDefaultCurves();
    CStream* later = nullptr;
    CStream* earlier = nullptr;
    int otherIn = 0, otherOut = 0;
    clip->CrossfadeOverlaps(curves.crossIn, curves.crossOut, &later, &earlier, nullptr, 0, &otherIn, &otherOut, nullptr);
    clip->SyncFadesFromClip(1);
    m_before = before;
    m_neighbours.clear();
    for (CStream* n : {earlier, later}) {
      if (n == nullptr || was.count(n) == 0) continue;
      n->SyncFadesFromClip(1);
      m_neighbours.push_back(std::make_unique<Neighbour>(n, was[n]));
    }
    FadeState after;
    ReadFades(clip, &after);
    Notify(clip, sender);
    if ((before.fadeIn == 0 && after.fadeIn != 0) || (before.fadeOut == 0 && after.fadeOut != 0)) InvalidateGraph(clip);
    return TRUE;
  }

  BOOL Undo() override {
    CStream* clip = m_clip.Get();
    if (clip == nullptr) return FALSE;
    CTransportEditGuard guard(clip->GetSeq());
    FadeState now;
    ReadFades(clip, &now);
    BOOL ok = WriteState(clip, m_before) ? TRUE : FALSE;
    for (auto& n : m_neighbours) {
      if (n->ref.Get() != nullptr && !WriteState(n->ref.Get(), n->was)) ok = FALSE;
    }
    Notify(clip, nullptr);
    if ((now.fadeIn == 0 && m_before.fadeIn != 0) || (now.fadeOut == 0 && m_before.fadeOut != 0)) InvalidateGraph(clip);
    return ok;
  }

 private:
  struct Neighbour {
    Neighbour(CStream* s, const FadeState& f) : ref(s), was(f) {}
    ClipRef ref;
    FadeState was;
  };
  ClipRef m_clip;
  FadeState m_before;
  std::vector<std::unique_ptr<Neighbour>> m_neighbours;
};

}  // namespace

void InstallCurveSource(CurveSource source) { g_curveSource = source; }
DefaultCurves GetDefaultCurves() { return g_curveSource != nullptr ? g_curveSource() : DefaultCurves{}; }

void InstallCrossfadeWork() {
  CCmdXFadeClip::InstallWork([](CStream* clip) -> std::unique_ptr<CCmdXFadeClip::Work> {
    return std::make_unique<CrossfadeWork>(clip);
  });
}

}  // namespace kv::clips

using kv::clips::FadeState;
using kv::clips::ReadFades;
using kv::clips::WriteLengths;

// ---- crop ------------------------------------------------------------------------------------

namespace {

enum class TimeBase { kSeconds, kUTicks, kAsGiven };

TimeBase BaseOf(CStream* clip) {
  const int content = clip->GetContentType();
  if (content == CStream::kContentAudio) {
    return clip->GetStartOffset().IsSeconds() ? TimeBase::kSeconds : TimeBase::kUTicks;
  }
  return content == CStream::kContentMidi ? TimeBase::kUTicks : TimeBase::kAsGiven;
}

// A time in the base, relative to the reference (absolute without one).
CXTime InBase(CXTime t, TimeBase base, const CXTime* reference) {
  if (base == TimeBase::kSeconds) t.ConvertToSeconds(reference);
  if (base == TimeBase::kUTicks) t.ConvertToUTicks(reference);
  return t;
}

// The clip's event selection in its document; null when it has none.
CEvtSel* EventSelectionOf(CStream* clip) {
  CKorvantaDoc* doc = kv::clips::DocOf(clip);
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  return selection != nullptr ? selection->FindEvtSel(clip) : nullptr;
}

// Whole loops by which a looped clip's selected event indices move when its start offset becomes
// `offset` UTicks: up (positive) when the clip reaches left of its loop, down from one loop on.
int LoopShift(CStream* clip, LONGLONG offset) {
  ITimeConvert* converter = clip->GetTimeConverter();
  if (offset < 0) return clip->GetLoopRepeatCount(CXTime(converter, XTimeUTicks{-offset}));
  const CStreamLoopRemix* loop = clip->GetLoopRemix();
  const LONGLONG length = loop != nullptr ? loop->GetLengthUTicks() : 0;
  if (length <= 0 || offset < length) return 0;
  return -std::max(1, clip->GetLoopRepeatCount(CXTime(converter, XTimeUTicks{offset})) - 1);
}

bool SetExtent(CStream* clip, const CXTime& start, const CXTime& offset, const CXTime& length) {
  return SUCCEEDED(clip->SetStart(start)) && SUCCEEDED(clip->SetStartOffset(offset)) &&
         SUCCEEDED(clip->SetLength(length));
}

}  // namespace

CCmdCropStream::CCmdCropStream(CStream* clip, const Args& args) : m_clip(clip), m_partner(args.partner), m_args(args) {
  ITimeConvert* converter = clip != nullptr ? clip->GetTimeConverter() : nullptr;
  for (CXTime* t : {&m_old.start, &m_old.offset, &m_old.length, &m_new.start, &m_new.offset, &m_new.length,
                    &m_oldContentsStart, &m_newContentsStart}) {
    *t = CXTime(converter);
    t->SetUTicks(0);
  }
}

std::string CCmdCropStream::GetName() { return kv::undo::ResourceName(18295, "Clip beschneiden"); }

BOOL CCmdCropStream::Crop(CStream* clip, const CXTime& start, const CXTime& offset, const CXTime& length, LONG fadeIn,
                          LONG fadeOut, CStream* partner, LONG partnerIn, LONG partnerOut, CView* sender) {
  if (clip == nullptr) return FALSE;
  Args args{start, offset, length, fadeIn, fadeOut, partner, partnerIn, partnerOut};
  auto* action = new (std::nothrow) CCmdCropStream(clip, args);
  return kv::clips::RunAndRecord(action, clip, sender);
}

BOOL CCmdCropStream::Run(CView* sender) {
  CStream* clip = m_clip.Get();
  if (clip == nullptr || m_state != kNew) return FALSE;
  CTransportEditGuard guard(clip->GetSeq());
  return Do(sender);
}

bool CCmdCropStream::PutBack(CStream* clip, const Extent& extent, const FadeState& fades, CStream* partner,
                             const FadeState& partnerFades) {
  bool ok = SetExtent(clip, extent.start, extent.offset, extent.length);
  if (clip->GetContentType() == CStream::kContentAudio) {
    ok = WriteLengths(clip, fades.fadeIn, fades.fadeOut) && ok;
    if (partner != nullptr) ok = WriteLengths(partner, partnerFades.fadeIn, partnerFades.fadeOut) && ok;
  }
  return ok;
}

BOOL CCmdCropStream::Do(CView* sender) {
  CStream* clip = m_clip.Get();
  CStream* partner = m_partner.Get();
  // A partner that was named but is gone: the crossfade it belongs to cannot be made.
  if (clip == nullptr || (m_args.partner != nullptr && partner == nullptr)) return FALSE;
  const bool audio = clip->GetContentType() == CStream::kContentAudio;
  // Exactly what the clip holds now, for a run that fails.
  const Extent raw{clip->GetStart(), clip->GetStartOffset(), clip->GetLength()};
  FadeState oldFades, partnerOld;
  if (audio && !ReadFades(clip, &oldFades)) return FALSE;
  if (audio && partner != nullptr && !ReadFades(partner, &partnerOld)) return FALSE;
  const TimeBase base = BaseOf(clip);
  // Times of a clip kept in seconds stay in seconds, so that its undo puts the audio back where it
  // was even when the tempo changed in between.
  const CXTime oldStart = InBase(clip->GetStart(), base, nullptr);
  CXTime contents;
  clip->GetClipStart(&contents);
  contents = InBase(contents, base == TimeBase::kSeconds ? base : TimeBase::kUTicks, nullptr);

  auto fail = [&] {
    PutBack(clip, raw, oldFades, audio ? partner : nullptr, partnerOld);
    return FALSE;
  };
  if (audio && partner != nullptr && !WriteLengths(partner, m_args.partnerIn, m_args.partnerOut)) return fail();

  Extent before{oldStart, raw.offset, raw.length};
  Extent after{m_args.start, m_args.offset, m_args.length};
  if (base != TimeBase::kAsGiven) {
    before.offset = InBase(raw.offset, base, &oldStart);
    before.length = InBase(raw.length, base, &clip->GetOffsetStart());
    after.offset = InBase(m_args.offset, base, &m_args.start);
    const CXTime newVisible = m_args.start + after.offset;
    after.length = InBase(m_args.length, base, &newVisible);
  }
  // A looped clip's events are renumbered by whole loops: its selection follows them.
  CEvtSel* events = clip->IsLoopEnabled() ? EventSelectionOf(clip) : nullptr;
  CRangeSet kept;
  for (int i = 0; events != nullptr && i < events->GetRanges().GetCount(); ++i) {
    const CRangeSet::Range r = events->GetRanges().GetRange(i);
    kept.AddRange(r.start, r.end);
  }
  const int loops = events != nullptr ? LoopShift(clip, m_args.offset.GetUTicks(&m_args.start)) : 0;
  if (!SetExtent(clip, after.start, after.offset, after.length)) return fail();
  if (events != nullptr && clip->IsLoopEnabled() && EventSelectionOf(clip) == events && events->CopyRangesFrom(kept)) {
    const int moved = loops * (clip->GetLoopRemix() != nullptr ? clip->GetLoopRemix()->GetEventsPerLoop() : 0);
    if (moved > 0) events->OnEventsInserted(clip, 0, moved);
    if (moved < 0) events->OnEventsRemoved(clip, 0, -moved);
  }
  m_new = {clip->GetStart(), clip->GetStartOffset(), clip->GetLength()};
  clip->GetClipStart(&m_newContentsStart);
  m_newContentsStart = InBase(m_newContentsStart, base, nullptr);

  // The start moves to the visible start with the contents kept: the start offset becomes 0.
  CXTime oldOffsetFrom(before.offset);
  const bool oldOffsetNonZero = oldOffsetFrom.GetSamples(&oldStart, 0) != 0;
  const bool newOffsetPositive = after.offset.GetUTicks(&after.start) > 0;
  if ((oldOffsetNonZero || newOffsetPositive) && clip->GetClipPtr() != nullptr) clip->GetClipPtr()->SetContentOffset(0);

  if (audio && !WriteLengths(clip, m_args.fadeIn, m_args.fadeOut)) return fail();
  m_old = before;
  m_oldContentsStart = contents;
  m_oldFades = oldFades;
  m_partnerOld = partnerOld;
  kv::clips::Notify(clip, sender);
  m_state = kDone;
  return TRUE;
}

BOOL CCmdCropStream::Undo() {
  CStream* clip = m_clip.Get();
  if (clip == nullptr || m_state != kDone) return FALSE;
  CTransportEditGuard guard(clip->GetSeq());
  bool ok = true;
  if (BaseOf(clip) != TimeBase::kUTicks) {
    const XTimeValue to = m_newContentsStart.GetValue();
    const XTimeValue back = m_old.start.GetValue();
    ok = SUCCEEDED(clip->MoveStartKeepEvents(&to)) && ok;
    ok = SUCCEEDED(clip->SetStart(m_oldContentsStart)) && ok;
    ok = SUCCEEDED(clip->MoveStartKeepEvents(&back)) && ok;
  } else {
    ok = SUCCEEDED(clip->SetStart(m_old.start)) && ok;
  }
  ok = SUCCEEDED(clip->SetStartOffset(m_old.offset)) && SUCCEEDED(clip->SetLength(m_old.length)) && ok;
  if (clip->GetContentType() == CStream::kContentAudio) {
    ok = WriteLengths(clip, m_oldFades.fadeIn, m_oldFades.fadeOut) && ok;
    if (CStream* partner = m_partner.Get()) ok = WriteLengths(partner, m_partnerOld.fadeIn, m_partnerOld.fadeOut) && ok;
  }
  kv::clips::Notify(clip, nullptr);
  m_state = kUndone;
  return ok ? TRUE : FALSE;
}

BOOL CCmdCropStream::Redo() {
  CStream* clip = m_clip.Get();
  if (clip == nullptr || m_state != kUndone) return FALSE;
  CTransportEditGuard guard(clip->GetSeq());
  return Do(nullptr);
}

// ---- fades -----------------------------------------------------------------------------------

std::string CCmdFadeStream::GetName() { return kv::undo::ResourceName(18296, "Clip-Fade-Zeiten ändern"); }

BOOL CCmdFadeStream::SetFades(CStream* clip, LONG fadeIn, LONG fadeOut, CView* sender) {
  if (clip == nullptr) return FALSE;
  return kv::clips::RunAndRecord(new (std::nothrow) CCmdFadeStream(clip, fadeIn, fadeOut), clip, sender);
}

BOOL CCmdFadeStream::Apply(LONG in, LONG out, CView* sender, bool undo) {
  CStream* clip = m_clip.Get();
  if (clip == nullptr) return FALSE;
  CTransportEditGuard guard(clip->GetSeq());
  FadeState was;
  if (!ReadFades(clip, &was)) return FALSE;
  if (!WriteLengths(clip, in, out)) {
    WriteLengths(clip, was.fadeIn, was.fadeOut);
    return FALSE;
  }
  if (!undo) {
    m_oldIn = was.fadeIn;
    m_oldOut = was.fadeOut;
    FadeState now;
    ReadFades(clip, &now);
    m_newIn = now.fadeIn;
    m_newOut = now.fadeOut;
  }
  kv::clips::Notify(clip, sender);
  // A fade that begins to exist needs its filter: the next playback builds the graph anew.
  const LONG fromIn = undo ? m_newIn : m_oldIn, fromOut = undo ? m_newOut : m_oldOut;
  const LONG toIn = undo ? m_oldIn : m_newIn, toOut = undo ? m_oldOut : m_newOut;
  if ((fromIn == 0 && toIn != 0) || (fromOut == 0 && toOut != 0)) kv::clips::InvalidateGraph(clip);
  return TRUE;
}

BOOL CCmdFadeStream::Run(CView* sender) {
  if (m_state != kNew || !Apply(m_newIn, m_newOut, sender, false)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CCmdFadeStream::Undo() {
  if (m_state != kDone || !Apply(m_oldIn, m_oldOut, nullptr, true)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdFadeStream::Redo() {
  if (m_state != kUndone || !Apply(m_newIn, m_newOut, nullptr, false)) return FALSE;
  m_state = kDone;
  return TRUE;
}

// ---- curves ----------------------------------------------------------------------------------

CCmdSetFadeCurve::CCmdSetFadeCurve(CStream* clip, CStream* partner, LONG in, LONG out, LONG partnerIn, LONG partnerOut)
    : m_clip(clip), m_partner(partner), m_bHasPartner(partner != nullptr), m_new{in, out, partnerIn, partnerOut} {}

std::string CCmdSetFadeCurve::GetName() {
  return m_bHasPartner ? kv::undo::ResourceName(116, "Überblendkurven einstellen")
                       : kv::undo::ResourceName(117, "Blendkurven einstellen");
}

BOOL CCmdSetFadeCurve::SetCurves(CStream* clip, CStream* partner, LONG in, LONG out, LONG partnerIn, LONG partnerOut,
                                 CView* sender) {
  if (clip == nullptr) return FALSE;
  return kv::clips::RunAndRecord(new (std::nothrow) CCmdSetFadeCurve(clip, partner, in, out, partnerIn, partnerOut),
                                 clip, sender);
}

BOOL CCmdSetFadeCurve::Apply(bool undo, CView* sender) {
  CStream* clip = m_clip.Get();
  CStream* partner = m_partner.Get();
  if (clip == nullptr || (m_bHasPartner && partner == nullptr)) return FALSE;
  CTransportEditGuard guard(clip->GetSeq());
  IClip* own = clip->GetClipPtr();
  IClip* other = partner != nullptr ? partner->GetClipPtr() : nullptr;
  LONG was[4] = {1, 1, 1, 1};
  if (own == nullptr || FAILED(own->GetFadeCurves(&was[0], &was[1]))) return FALSE;
  if (m_bHasPartner && (other == nullptr || FAILED(other->GetFadeCurves(&was[2], &was[3])))) return FALSE;
  const LONG* to = undo ? m_old : m_new;
  bool ok = SUCCEEDED(own->SetFadeCurves(to[0], to[1]));
  if (ok && m_bHasPartner) ok = SUCCEEDED(other->SetFadeCurves(to[2], to[3]));
  if (!ok) {
    own->SetFadeCurves(was[0], was[1]);
    if (m_bHasPartner) other->SetFadeCurves(was[2], was[3]);
    return FALSE;
  }
  if (!undo) std::copy(std::begin(was), std::end(was), std::begin(m_old));
  kv::clips::Notify(clip, sender);
  return TRUE;
}

BOOL CCmdSetFadeCurve::Run(CView* sender) {
  if (m_state != kNew || !Apply(false, sender)) return FALSE;
  m_state = kDone;
  return TRUE;
}

BOOL CCmdSetFadeCurve::Undo() {
  if (m_state != kDone || !Apply(true, nullptr)) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CCmdSetFadeCurve::Redo() {
  if (m_state != kUndone || !Apply(false, nullptr)) return FALSE;
  m_state = kDone;
  return TRUE;
}
