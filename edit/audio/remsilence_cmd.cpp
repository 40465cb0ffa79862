// Remove silence: the engine's gate over each selected audio event, its closed stretches turned
// into true silence or cut out of the clip.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/undo/duperswapper.h"
#include "audio/base/audclip.h"
#include "audio/base/clipplacement.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/removesilence.h"
#include "edit/plugins/presetaudition.h"
#include "edit/script/kal.h"
#include "midi/transportedit.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsClipAutomationLost = 113;
constexpr int kProgressAbove = 100;

using AudioPtr = std::unique_ptr<CAudEvent, void (*)(CAudEvent*)>;

AudioPtr Clone(const CAudEvent* audio) { return AudioPtr(audio->CreateClone(), CAudEvent::Destroy); }

LONG SamplesOf(const CXTime& t) { return static_cast<LONG>(t.GetSamples(nullptr, 0)); }

CXTime TimeOfSamples(CSeq* seq, LONG samples) {
  CXTime t(seq->GetTimeServer());
  t.SetSamples(samples, 0);
  return t;
}

}  // namespace

BOOL CCmdAudRemSilence::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  InitRemoveSilenceSettings();
  m_bStopped = kv::transport::Control().IsPlaying() ? FALSE : TRUE;
  CRemoveSilenceDlg page(&RemoveSilenceSettings());
  CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsRemSilence, this, nullptr, nullptr, 0);
  sheet.AddPage(&page);
  // Cancel: nothing ran, and the command is never done (the caller drops it).
  if (sheet.DoModal() != IDOK) return TRUE;
  if (!Execute(selection)) {
    ReportAudError();
    return FALSE;
  }
  return TRUE;
}

kv::undo::ScriptValue CCmdAudRemSilence::ExecuteScript(CSelection* selection, int argc, const void* argv,
                                                       void* context) {
  RemoveSilenceSettingsRecord& s = RemoveSilenceSettings();
  if (argc != 8) {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (!KalArgsToProps(argc, argv, context,
                      {&s.openLevel, &s.closeLevel, &s.attack, &s.hold, &s.release, &s.lookAhead, &s.split})) {
    return {};
  }
  CopySettings();
  Execute(selection);
  return {};
}

int CCmdAudRemSilence::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  return ConvertRemoveSilencePreset(reinterpret_cast<const void*>(block), bytes, static_cast<IStream*>(stream));
}

void CCmdAudRemSilence::CopySettings() {
  m_gate = RemoveSilenceSettings().GetGate();
  m_bSplit = RemoveSilenceSettings().split.m_value != 0 ? TRUE : FALSE;
}

BOOL CCmdAudRemSilence::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  m_bClipAutomation = FALSE;
  if (!CCmdAudBase::CheckParameters(selection, snapshot)) return FALSE;
  CopySettings();
  if (!m_bSplit || selection == nullptr) return TRUE;
  CSeq* seq = selection->GetSeq();
  for (int t = 0; seq != nullptr && t < seq->GetChildren()->GetCount(); ++t) {
    CTrack* track = seq->GetChildren()->GetItem(t);
    if (track == nullptr) return FALSE;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (!selection->IsStreamInSelection(stream) || !stream->IsContentType(CStream::kContentAudio)) continue;
      KVArray<CStream*>& clip = stream->GetClipStreams();
      for (int c = 0; c < clip.GetCount(); ++c) {
        CStream* envelope = clip.GetItem(c);
        if (envelope == nullptr || !envelope->IsContentType(CStream::kContentEnvelope)) continue;
        m_bClipAutomation = TRUE;
        // In the working copy, so that its deletion can be undone.
        if (snapshot == nullptr || snapshot->DupeStream(envelope) == nullptr) return FALSE;
      }
    }
  }
  return TRUE;
}

BOOL CCmdAudRemSilence::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  CopySettings();
  m_kept.clear();
  if (m_bSplit && m_bClipAutomation) {
    CString text = kv::ui::LoadResString(kIdsClipAutomationLost);
    if (text.IsEmpty()) text = "Vorhandene Clip-Automation wird verloren gehen. Möchten Sie trotzdem fortfahren?";
    if (::AfxMessageBox(text.GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
  }
  CNestedAudAdviseScope scope(working, TRUE);
  m_envelopes.clear();
  m_nPass = 0;
  if (!working->ForEachSelectedStream(this, FALSE, kKindAudio)) return FALSE;
  if (!working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
  m_nPass = 1;
  if (!working->ForEachSelectedStream(this, FALSE, kKindAll)) return FALSE;
  if (m_bSplit && m_bClipAutomation) {
    for (CStream* envelope : m_envelopes) {
      ForgetStream(envelope);
      CStream::Destroy(envelope);
    }
  }
  m_envelopes.clear();
  return TRUE;
}

int CCmdAudRemSilence::Visit(CSelection*, CStream* stream) {
  if (!stream->IsContentType(CStream::kContentAudio)) return kVisitNext;
  if (m_nPass == 0) {
    stream->UnlinkOtherSequences();
    if (m_bSplit) {
      KVArray<CStream*>& clip = stream->GetClipStreams();
      for (int c = 0; c < clip.GetCount(); ++c) {
        CStream* envelope = clip.GetItem(c);
        if (envelope != nullptr && envelope->IsContentType(CStream::kContentEnvelope) &&
            std::find(m_envelopes.begin(), m_envelopes.end(), envelope) == m_envelopes.end()) {
          m_envelopes.push_back(envelope);
        }
      }
    }
    return kVisitNext;
  }
  if (!m_bSplit) return kVisitNext;
  if (stream->IsGrooveClip() || stream->IsLoopEnabled() ||
      std::find(m_kept.begin(), m_kept.end(), stream) != m_kept.end()) {
    stream->Sort();
    return kVisitNext;
  }
  // Replaced by its pieces; its events leave the engine's track first.
  if (stream->GetEventCount() > 0) stream->RemoveEvents(0, stream->GetEventCount(), 0);
  ForgetStream(stream);
  CStream::Destroy(stream);
  return kVisitRemoved;
}

CStream* CCmdAudRemSilence::MakePiece(CStream* like, const CAudEvent& audio, const CXTime& at, const CEvent* timing,
                                      LONG length) {
  CSeq* seq = like->GetSeq();
  CTrack* track = like->GetTrack();
  if (seq == nullptr || track == nullptr) return nullptr;
  CStream* piece = CStream::Create(track, 1, 0);
  if (piece == nullptr) return nullptr;
  CEvent event(timing != nullptr ? *timing : CEvent(CEvent::kAudio));
  event.SetAudEvent(&audio);
  if (timing == nullptr) event.SetTimeUTicks(0);
  piece->SetStart(at);
  if (event.GetAudEvent() == nullptr || piece->InsertEventAt(0, &event) == 0) {
    CStream::Destroy(piece);
    return nullptr;
  }
  if (length >= 0) {
    CXTime span(seq->GetTimeServer());
    span.SetSamples(length, 0);
    piece->SetLength(span);
  }
  AddNewStream(piece);
  return piece;
}

int CCmdAudRemSilence::Visit(CSelection* selection, CStream* stream, int index) {
  if (stream->IsLoopEnabled() || stream->IsGrooveClip()) return kVisitNext;
  int eventStart = 0;
  CEvent* event = stream->GetEventSampleRange(index, &eventStart, nullptr);
  if (event == nullptr || event->GetKind() != CEvent::kAudio || event->GetAudEvent() == nullptr) return kVisitNext;
  CAudEvent* audio = event->GetAudEvent();
  CAudClip* clip = CAudClip::From(audio);
  CSeq* seq = selection->GetSeq();
  if (clip == nullptr || seq == nullptr) return kVisitStop;
  const LONG duration = audio->GetDuration();
  const LONG eventEnd = eventStart + duration;
  const LONG visibleStart = SamplesOf(stream->GetOffsetStart());
  const LONG clipEnd = SamplesOf(stream->GetEnd());
  const LONG start = std::max({m_lFromSample, static_cast<LONG>(eventStart), visibleStart});
  const LONG end = std::min({m_lThruSample, eventEnd, clipEnd});
  if (start >= end) return kVisitNext;

  // The gate runs on a copy: its output lags by the look-ahead, so it only tells where it closed;
  // the clip's own audio is then silenced or cut at those places.
  const LONG rate = seq->GetSampleRate();
  CAudFxGate gate(rate, m_gate);
  const LONG lookAhead = static_cast<LONG>(static_cast<double>(rate) * m_gate.lookAheadMs * 0.001);
  AudioPtr probe = Clone(audio);
  CAudClip* padded = probe != nullptr ? CAudClip::From(probe.get()) : nullptr;
  if (padded == nullptr) return kVisitStop;
  // Padded so that the look-ahead runs to the end of the audio.
  if (lookAhead > 0 && !padded->InsertSilence(duration, lookAhead)) return kVisitStop;
  const CAudEventInTrack placement(eventStart, padded);
  if (!gate.Apply(seq->m_pAudDoc, eventStart, &placement, start, end)) return kVisitStop;
  std::vector<LONG> points;
  const KVArray<long>& found = gate.GetTransitionPoints();
  for (int i = 0; i < found.GetCount(); ++i) points.push_back(static_cast<LONG>(found.GetItem(i)));
  const int n = static_cast<int>(points.size());
  if (n == 0) {
    m_kept.push_back(stream);
    return kVisitNext;
  }

  if (!m_bSplit) {
    // An unpaired last close silences the rest of the range.
    for (int k = 0; k < n; k += 2) {
      const LONG a = std::max<LONG>(points[k] - eventStart, 0);
      const LONG b = std::max<LONG>((k + 1 < n ? points[k + 1] : end) - eventStart, 0);
      if (a >= b) continue;
      if (!clip->Delete(a, b) || !clip->InsertSilence(a, b - a)) return kVisitStop;
    }
    return kVisitNext;
  }

  AudioPtr copy = Clone(audio);
  if (copy == nullptr) return kVisitStop;
  if (start > eventStart) {
    AudioPtr head = Clone(copy.get());
    if (head == nullptr || !head->Delete(start - eventStart, head->GetDuration())) return kVisitStop;
    // The head keeps the clip's own start, offset and event time.
    CStream* piece = MakePiece(stream, *head, stream->GetStart(), event, -1);
    if (piece == nullptr) return kVisitStop;
    piece->SetStartOffset(stream->GetStartOffset());
    CXTime length(seq->GetTimeServer());
    length.SetSamples(std::max<LONG>(start - visibleStart, 0), 0);
    piece->SetLength(length.InFormOf(piece->GetLength()));
  }

  // The kept stretches [start, p0), [p1, p2), ... and, for an even count, up to the end.
  const AudProgressDisplay& show = GetAppProgressAdvise()->GetDisplay();
  const bool progress = n > kProgressAbove && static_cast<bool>(show);
  if (progress) GetNestedAudAdvise()->Close();
  LONG segmentStart = start;
  LONG last = start;
  for (int i = 0; i <= n;) {
    const LONG position = i == n ? end : points[static_cast<std::size_t>(i++)];
    last = position;
    if (progress) (void)show(i, n, "Splitting clips", 0);
    if (position > segmentStart) {
      const LONG a = std::max<LONG>(segmentStart - eventStart, 0);
      const LONG b = std::max<LONG>(position - eventStart, 0);
      if (a < b) {
        AudioPtr part = Clone(copy.get());
        if (part == nullptr) return kVisitStop;
        if (b < part->GetDuration() && !part->Delete(b, part->GetDuration())) return kVisitStop;
        if (a > 0 && !part->Delete(0, a)) return kVisitStop;
        if (MakePiece(stream, *part, TimeOfSamples(seq, eventStart + a), nullptr, b - a) == nullptr) return kVisitStop;
      }
    }
    if (i < n) segmentStart = points[static_cast<std::size_t>(i)];
    ++i;
  }
  if (progress) (void)show(0, 0, nullptr, 0);

  if (last < eventEnd) {
    const LONG cut = last - eventStart;
    if (cut > 0 && !copy->Delete(0, cut)) return kVisitStop;
    if (MakePiece(stream, *copy, TimeOfSamples(seq, last), nullptr, std::max<LONG>(clipEnd - last, 0)) == nullptr) {
      return kVisitStop;
    }
  }
  return kVisitNext;
}
