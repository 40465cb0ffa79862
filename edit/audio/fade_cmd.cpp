// Fade, crossfade and join of the selected audio events.
#include <algorithm>
#include <memory>
#include <vector>

#include "audio/base/audclip.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/clipplacement.h"
#include "audio/base/seqclip.h"
#include "base/growbuf.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/combineaudiodlg.h"
#include "edit/plugins/fadeenvelope.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

int FadeCurveType = 2;
int CrossfadeCurveType = 3;

namespace {

constexpr UINT kIdsNoOverlap = 17258;

// The stock curve as segments, for a run without a drawn curve (a script's).
std::vector<AudFadeParams> StockCurve(int type) {
  std::vector<AudFadeParams> out;
  const AudFadeParams* stock = AudGetStockFade(type);
  for (int i = 0; stock != nullptr && stock[i].weight != 0; ++i) out.push_back(stock[i]);
  out.push_back(AudFadeParams{0, 0, 0, 0});
  return out;
}

// The curve dialog on the stock curve of the type; the edited segments, or none on cancel.
std::vector<AudFadeParams> AskCurve(int* type, BOOL crossfade) {
  CEnvelopeCtl curve(0, 10000, crossfade);
  curve.LoadStockFade(*type);
  CFadeEnvelopeDlg dialog(&curve, *type, crossfade);
  if (dialog.DoModal() != IDOK) return {};
  *type = dialog.m_fadeType;
  return EnvelopeToFadeParams(curve);
}

CAudDocument* DocumentOf(CSelection* selection) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

}  // namespace

// ---- fade ---------------------------------------------------------------------------------------

BOOL CCmdAudFade::RunInteractive(CSelection* selection) {
  m_curve = AskCurve(&FadeCurveType, FALSE);
  if (m_curve.empty()) return FALSE;
  return Execute(selection);
}

BOOL CCmdAudFade::ApplyToTrack(CSelection*) {
  if (m_curve.empty()) m_curve = StockCurve(FadeCurveType);
  CAudFxFade fade(m_curve.data());
  if (!fade.Apply(GetCurrentTrack(), m_lFromSample, m_lThruSample)) return ReportAudError();
  return TRUE;
}

// ---- crossfade ----------------------------------------------------------------------------------

void CCmdAudXFade::SetCurves(std::vector<AudFadeParams> curve) {
  m_later = curve;
  for (AudFadeParams& s : m_later) {
    if (s.weight == 0) continue;
    s.startNumerator = s.denominator - s.startNumerator;
    s.endNumerator = s.denominator - s.endNumerator;
  }
  m_earlier = std::move(curve);
}

BOOL CCmdAudXFade::RunInteractive(CSelection* selection) {
  std::vector<AudFadeParams> curve = AskCurve(&CrossfadeCurveType, TRUE);
  if (curve.empty()) return FALSE;
  SetCurves(std::move(curve));
  AudSetProgressAdvise(GetNestedAudAdvise());
  BOOL result = FALSE;
  if (!Execute(selection)) {
    ReportAudError();
  } else if (m_bCrossfaded) {
    result = TRUE;
  } else {
    CString text = kv::ui::LoadResString(kIdsNoOverlap);
    if (text.IsEmpty()) {
      text = "Es gibt keine Überlappung bei den ausgewählten Audio-Events. Es wurde keine Überblendung durchgeführt.";
    }
    ::AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
  }
  GetNestedAudAdvise()->Close();
  AudSetProgressAdvise(GetAppProgressAdvise());
  return result;
}

BOOL CCmdAudXFade::ApplyToTrack(CSelection* working) {
  if (m_earlier.empty()) SetCurves(StockCurve(CrossfadeCurveType));
  CAudTrack* track = GetCurrentTrack();
  CAudEngineTrack* engine = CAudEngineTrack::From(track);
  CAudDocument* document = DocumentOf(working);
  const int n = track->GetLength();
  m_bCrossfaded = FALSE;
  int overlaps = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i + 1 < n; ++i) {
      LONG a = 0;
      CAudEvent* first = nullptr;
      track->GetAt(i, &a, &first);
      if (first == nullptr) continue;
      const LONG low = std::max<LONG>(m_lFromSample, a);
      const LONG high = std::min<LONG>(m_lThruSample, a + first->GetDuration());
      for (int j = i + 1; j < n; ++j) {
        LONG b = 0;
        CAudEvent* second = nullptr;
        track->GetAt(j, &b, &second);
        if (second == nullptr) continue;
        const LONG bLow = std::max<LONG>(m_lFromSample, b);
        const LONG bHigh = std::min<LONG>(m_lThruSample, b + second->GetDuration());
        if (bLow >= high) break;
        // One lying strictly inside the other's range is no partner.
        if (bLow > low && bHigh < high) continue;
        if (pass == 0) {
          overlaps += 2;
        } else {
          const CAudEventInTrack firstOwn(a, first), secondOwn(b, second);
          const CAudEventInTrack* firstAt = engine != nullptr ? &engine->GetImp()->GetAt(i) : &firstOwn;
          const CAudEventInTrack* secondAt = engine != nullptr ? &engine->GetImp()->GetAt(j) : &secondOwn;
          CAudFxFade out(m_earlier.data());
          CAudFxFade in(m_later.data());
          if (!out.Apply(document, a, firstAt, bLow, high) || !in.Apply(document, b, secondAt, bLow, high)) return FALSE;
          m_bCrossfaded = TRUE;
        }
        break;
      }
    }
    if (pass == 0) GetNestedAudAdvise()->Start(overlaps);
  }
  return TRUE;
}

// ---- join ---------------------------------------------------------------------------------------

BOOL CCmdAudJoinEvents::DoIt(CSelection* working) {
  m_bPolyphonic = FALSE;
  m_bAsked = FALSE;
  if (working == nullptr) return FALSE;
  if (!working->ForEachSelectedTrack(this)) return FALSE;
  return working->ForEachSelectedStream(this, FALSE, kKindAll);
}

namespace {

struct Taken {
  CStream* stream;
  int index;
  LONG start;
  LONG end;
};

// The selected audio events of the track that lie wholly in the range.
std::vector<Taken> Qualifying(CSelection* selection, CTrack* track, LONG from, LONG thru) {
  std::vector<Taken> out;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      if (!selection->IsEventInSelection(stream, i, nullptr, nullptr)) continue;
      int start = 0, end = 0;
      CEvent* event = stream->GetEventSampleRange(i, &start, &end);
      if (event == nullptr || event->GetKind() != CEvent::kAudio || event->GetAudEvent() == nullptr) continue;
      if (start < from || end > thru) continue;
      out.push_back({stream, i, start, end});
    }
  }
  return out;
}

struct TrackDeleter {
  void operator()(CAudTrack* track) const {
    if (kv::audio::AudDocumentServices() != nullptr) kv::audio::AudDocumentServices()->BindTrack(track, nullptr);
    track->RemoveAll();
    delete track;
  }
};

}  // namespace

int CCmdAudJoinEvents::Visit(CSelection* selection, CTrack* track) {
  std::vector<Taken> taken = Qualifying(selection, track, m_lFromSample, m_lThruSample);
  if (taken.size() < 2) return kVisitNext;
  // Events of several clips: each clip gets an event store of its own before it changes.
  for (const Taken& t : taken) {
    if (t.stream != taken.front().stream && (!taken.front().stream->Unlink() || !t.stream->Unlink())) return kVisitStop;
  }
  kv::audio::IAudDocumentServices* services = kv::audio::AudDocumentServices();
  if (services == nullptr) return kVisitStop;
  std::unique_ptr<CAudTrack, TrackDeleter> joined(services->CreateTrack());
  CAudEngineTrack* engine = CAudEngineTrack::From(joined.get());
  if (engine == nullptr) return kVisitStop;
  services->BindTrack(engine, DocumentOf(selection));
  engine->SetOutputChannel(0);

  CRangeSet ranges;
  LONG smallest = taken.front().start, largest = taken.front().end;
  const Taken* earliest = &taken.front();
  const int velocity = taken.front().stream->GetChildAt(taken.front().index)->GetNoteVel();
  bool sameVelocity = true;
  for (const Taken& t : taken) {
    CEvent* event = t.stream->GetChildAt(t.index);
    smallest = std::min(smallest, t.start);
    largest = std::max(largest, t.end);
    if (event->GetNoteVel() != velocity) sameVelocity = false;
    IClip* clip = nullptr;
    t.stream->GetClip(&clip);
    engine->Add(t.start, event->GetAudEvent(), clip, nullptr, 1);
    if (clip != nullptr) clip->Release();
    ranges.AddRange(2 * t.start, 2 * t.end - 1);
    if (t.start < earliest->start) earliest = &t;
  }
  engine->Sort();

  CEvent result(*earliest->stream->GetChildAt(earliest->index));
  std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> audio(result.GetAudEvent()->CreateClone(), CAudEvent::Destroy);
  CAudClip* target = audio != nullptr ? CAudClip::From(audio.get()) : nullptr;
  if (target == nullptr) return kVisitStop;
  target->DeleteAll();

  const int n = engine->GetLength();
  if (ranges.GetCount() < n) {
    if (!m_bAsked) {
      m_bAsked = TRUE;
      CCombineAudioDlg dialog;
      if (dialog.DoModal() != IDOK) return kVisitStop;
      m_bPolyphonic = dialog.GetChoice() == CCombineAudioDlg::kPolyphonic ? TRUE : FALSE;
    }
    if (!engine->Mixdown(target, smallest, largest, m_bPolyphonic)) return kVisitStop;
  } else if (sameVelocity && engine->GetMinInterleave(0, -1) == engine->GetMaxInterleave(0, -1)) {
    // Placement positions (start plus hot spot and anchor) keep every event's own alignment.
    const LONG origin = engine->GetImp()->GetAt(0).GetPosition();
    LONG cursor = 0;
    for (int i = 0; i < n; ++i) {
      const CAudEventInTrack& at = engine->GetImp()->GetAt(i);
      const LONG offset = at.GetPosition() - origin;
      if (offset > cursor && !target->InsertSilence(cursor, offset - cursor)) return kVisitStop;
      if (!target->Paste(offset, at.GetEvent())) return kVisitStop;
      cursor = target->GetDuration();
    }
    if (origin < smallest) {
      if (!target->Delete(0, smallest - origin)) return kVisitStop;
      cursor -= smallest - origin;
    }
    if (cursor > largest - smallest && !target->Delete(largest - smallest, cursor)) return kVisitStop;
  } else if (!engine->Mixdown(target, smallest, largest, FALSE)) {
    return kVisitStop;
  }
  result.SetAudEvent(target);
  joined.reset();

  // The taken events go, from the last index of each stream down; the joined one takes the
  // place of the earliest.
  CStream* home = earliest->stream;
  bool homeFirstRemoved = false;
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (it->stream == home && it->index == 0) homeFirstRemoved = true;
    it->stream->RemoveEvents(it->index, 1, 0);
  }
  if (!home->InsertEventAt(homeFirstRemoved ? 0 : home->GetEventCount(), &result)) return kVisitStop;
  // The clip's window reaches to the joined audio's end.
  CXTime end(home->GetTimeConverter());
  end.SetSamples(largest, 0);
  CXTime reach = home->GetStart();
  reach.Add(home->GetLength());
  if (reach < end) {
    CXTime length = end - home->GetStart();
    home->SetLength(length);
  }
  return kVisitNext;
}

int CCmdAudJoinEvents::Visit(CSelection*, CStream* stream) {
  if (stream->GetEventCount() == 0) {
    ForgetStream(stream);
    CStream::Destroy(stream);
    return kVisitRemoved;
  }
  stream->Sort();
  return kVisitNext;
}
