// Extract timing: pulses of the selected audio into notes on the clipboard and tempo changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/undo/snapshot.h"
#include "app/views/appviews.h"
#include "platform/ui/app.h"
#include "audio/base/audevent.h"
#include "audio/base/audenginetrack.h"
#include "audio/base/audtrack.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/audiocmds.h"
#include "edit/audio/presetrows.h"
#include "edit/plugins/extracttiming.h"
#include "edit/plugins/presetaudition.h"
#include "edit/script/kal.h"
#include "edit/transforms/notevalues.h"
#include "midi/transportedit.h"
#include "platform/com/stream.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

int ExtractTimingMessageId = -1;

namespace {

constexpr UINT kIdsNoSteadyRhythm = 16840;
constexpr UINT kIdsNotesOnClipboard = 16437;
constexpr UINT kIdsNoPulses = 17045;
constexpr UINT kIdsTempoOutOfRange = 16395;

// The view that hosts the document's track view, whose clips pane shows the pulse markers.
CAppView* TrackViewOf(CKorvantaDoc* document) {
  return document != nullptr ? dynamic_cast<CAppView*>(CAppView::FindTrackView(document)) : nullptr;
}
constexpr UINT kIdsNoMemory = 17146;
constexpr LONG kLowestTempo = 800;
constexpr LONG kHighestTempo = 25000;
constexpr int kHintTempo = 2;

ExtractTimingProps& Settings() {
  static ExtractTimingProps settings;
  return settings;
}

bool& StockTaken() {
  static bool taken = false;
  return taken;
}

CString Text(UINT id, const char* builtIn) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(builtIn) : text;
}

CString MessageText(UINT id) {
  switch (id) {
    case kIdsTempoOutOfRange: return Text(id, "Das benötigte Tempo ist höher als der verfügbare Bereich.");
    case kIdsNoMemory: return Text(id, "Kein Arbeitsspeicher verfügbar.");
    case kIdsNoSteadyRhythm: return Text(id, "In den Audio-Daten wurde kein gleichmäßiger Rhythmus gefunden.");
    case kIdsNotesOnClipboard:
      return Text(id, "Die Events wurden in die Zwischenablage übernommen. Sie können sie nun mit Bearbeiten | "
                      "Groove-Quantisierung oder Bearbeiten | Einfügen verwenden.");
    default:
      return Text(kIdsNoPulses, "In den ausgewählten Audiodaten wurden keine Impulse gefunden. Die Zwischenablage "
                                "wurde nicht verändert.");
  }
}

void Box(UINT id, UINT icon) { ::AfxMessageBox(MessageText(id).GetString(), MB_OK | icon); }

// The views redraw the tempo map.
void NotifyTempo(CSelection* selection) {
  if (selection != nullptr && selection->GetDocument() != nullptr) {
    selection->GetDocument()->NotifyViews(nullptr, kHintTempo, LONG{-1});
  }
}

}  // namespace

ExtractTimingProps& ExtractTimingSettings() { return Settings(); }

void InitExtractTimingSettings() {
  if (StockTaken()) return;
  StockTaken() = true;
  const AudPulseParams& stock = AudGetStockPulse(0);
  Settings().triggerLevel.m_value = stock.triggerLevelDb;
  Settings().minimumLength.m_value = stock.minLengthMs;
}

BOOL CCmdAudExtractTiming::CopySettings() {
  const ExtractTimingProps& s = Settings();
  m_triggerLevel = s.triggerLevel.m_value;
  m_minimumLength = s.minimumLength.m_value;
  m_bNotes = s.convertToNotes.m_value != 0 ? TRUE : FALSE;
  m_bTempo = s.insertTempo.m_value != 0 ? TRUE : FALSE;
  m_bSteady = s.steadyRhythm.m_value != 0 ? TRUE : FALSE;
  m_pitch = std::clamp<int>(s.notePitch.m_value, 0, 127);
  const int divisor = GetNoteValueDivisor(s.pulseLength.m_value);
  m_divisor = divisor > 0 ? divisor : 4;
  m_bVariableVelocity = s.velocityMode.m_value == 0 ? TRUE : FALSE;
  m_fixedVelocity = s.fixedVelocity.m_value;
  m_bSteadyFound = FALSE;
  m_bNotesMade = FALSE;
  const BOOL changed = m_bSteady != m_bLastSteady || m_triggerLevel != m_lastTrigger || m_minimumLength != m_lastMinimum;
  m_bLastSteady = m_bSteady;
  m_lastTrigger = m_triggerLevel;
  m_lastMinimum = m_minimumLength;
  return changed;
}

BOOL CCmdAudExtractTiming::FindPulses() {
  m_pulses.clear();
  if (GetCurrentTrack() == nullptr) return FALSE;
  CAudFxFindPulse finder(m_lSampleRate, AudPulseParams{m_triggerLevel, m_minimumLength});
  if (!finder.Apply(GetCurrentTrack(), m_lFromSample, m_lThruSample)) return FALSE;
  const KVArray<long>& points = finder.GetPulsePoints();
  for (int i = 0; i + 1 < points.GetCount(); i += 2) {
    m_pulses.push_back(points.GetItem(i));
    m_pulses.push_back(points.GetItem(i + 1));
  }
  if (m_pulses.empty()) return TRUE;
  // Pairs in time order.
  std::vector<std::pair<long, long>> pairs;
  for (std::size_t i = 0; i + 1 < m_pulses.size(); i += 2) pairs.emplace_back(m_pulses[i], m_pulses[i + 1]);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  m_pulses.clear();
  for (const auto& [at, level] : pairs) m_pulses.push_back(at), m_pulses.push_back(level);
  if (m_bSteady && !FindSteadyRhythm()) Box(kIdsNoSteadyRhythm, MB_ICONEXCLAMATION);
  return TRUE;
}

BOOL CCmdAudExtractTiming::FindSteadyRhythm() {
  const std::size_t n = m_pulses.size() / 2;
  if (n < 2) return FALSE;
  auto P = [this](std::size_t i) { return static_cast<LONGLONG>(m_pulses[2 * i]); };
  const LONGLONG half = (P(n - 1) - P(0)) / 2;
  LONGLONG smallest = 0x7FFFFFFF;
  for (std::size_t i = 0; i + 1 < n; ++i) smallest = std::min(smallest, P(i + 1) - P(i));
  const LONGLONG tolerance = smallest / 2;
  std::size_t first = 0;
  LONGLONG interval = 0;
  bool found = false;
  for (std::size_t i = 0; i < n && P(i) <= P(0) + half && !found; ++i) {
    for (std::size_t j = i + 1; j < n && !found; ++j) {
      LONGLONG d = P(j) - P(i);
      if (d > half) break;
      LONGLONG predicted = P(j) + d;
      int hits = 0;
      bool failed = false;
      for (std::size_t k = j + 1; k < n; ++k) {
        if (P(k) > predicted + tolerance) {
          failed = true;
          break;
        }
        if (P(k) > predicted - tolerance) {
          ++hits;
          d += P(k) - predicted;
          predicted = P(k) + d;
        }
      }
      if (!failed && hits > 0) {
        found = true;
        first = i;
        interval = d;
      }
    }
  }
  if (!found) return FALSE;
  std::vector<long> kept;
  LONGLONG expected = P(first);
  for (std::size_t k = first; k < n; ++k) {
    if (P(k) > expected - tolerance && P(k) < expected + tolerance) {
      kept.push_back(m_pulses[2 * k]);
      kept.push_back(m_pulses[2 * k + 1]);
      expected = P(k) + interval;
    }
  }
  m_pulses = std::move(kept);
  m_bSteadyFound = TRUE;
  return TRUE;
}

BOOL CCmdAudExtractTiming::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_pSelection = selection;
  CCmdAudBase::CheckParameters(selection, nullptr);
  struct Drop {
    CCmdAudExtractTiming* command;
    ~Drop() { command->DropTrack(); }
  } drop{this};
  if (!GatherSelectedAudio(selection) || GetCurrentTrack() == nullptr) return FALSE;
  CAudTrack* track = GetCurrentTrack();
  // Stretchable audio follows the tempo already: it has no timing to give.
  CAudEngineTrack* engine = CAudEngineTrack::From(track);
  int plain = 0;
  for (int i = track->GetLength() - 1; i >= 0; --i) {
    LONG at = 0;
    CAudEvent* audio = nullptr;
    track->GetAt(i, &at, &audio);
    if (audio == nullptr || !audio->GetStretchable()) {
      ++plain;
    } else if (engine != nullptr) {
      engine->RemoveAt(i, 1);
    }
  }
  if (plain == 0) return TRUE;
  InitExtractTimingSettings();
  m_pulses.clear();
  m_lastTrigger = m_lastMinimum = -1;
  m_bStopped = kv::transport::Control().IsPlaying() ? FALSE : TRUE;
  CExtractTimingPropPage page(&Settings());
  CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsExtractTiming, this, nullptr, nullptr, 0);
  sheet.AddPage(&page);
  const INT_PTR answer = sheet.DoModal();
  if (CAppView* view = TrackViewOf(selection->GetDocument())) view->ClearPulseMarkers();
  // Cancel: nothing ran, and the command is never done (the caller drops it).
  if (answer != IDOK) return TRUE;
  if (CopySettings() && !FindPulses()) return FALSE;
  ExtractTimingMessageId = -1;
  if (!Execute(selection)) {
    if (ExtractTimingMessageId == -1) {
      ReportAudError();
    } else {
      Box(static_cast<UINT>(ExtractTimingMessageId), MB_ICONEXCLAMATION);
    }
    return FALSE;
  }
  if (m_bNotes) Box(m_bNotesMade ? kIdsNotesOnClipboard : kIdsNoPulses, MB_ICONINFORMATION);
  return TRUE;
}

BOOL CCmdAudExtractTiming::Audition(CWnd*, CWnd* presetSheet, CKorvantaDoc* document) {
  if (CopySettings() && !FindPulses()) return FALSE;
  if (CAppView* view = TrackViewOf(document)) view->ShowPulseMarkers(m_pulses);
  if (CWnd* main = AfxGetMainWnd()) main->EnableWindow(FALSE);
  if (presetSheet != nullptr) {
    presetSheet->EnableWindow(TRUE);
    presetSheet->SetFocus();
  }
  return FALSE;
}

kv::undo::ScriptValue CCmdAudExtractTiming::ExecuteScript(CSelection* selection, int argc, const void* argv,
                                                          void* context) {
  if (selection == nullptr) return {};
  m_pSelection = selection;
  CCmdAudBase::CheckParameters(selection, nullptr);
  struct Drop {
    CCmdAudExtractTiming* command;
    ~Drop() { command->DropTrack(); }
  } drop{this};
  if (!GatherSelectedAudio(selection) || GetCurrentTrack() == nullptr || GetCurrentTrack()->GetLength() == 0) return {};
  if (argc != 10) {
    KalErrorWrongArgCount(context);
    return {};
  }
  ExtractTimingProps& s = Settings();
  if (!KalArgsToProps(argc, argv, context,
                      {&s.triggerLevel, &s.minimumLength, &s.steadyRhythm, &s.pulseLength, &s.convertToNotes,
                       &s.notePitch, &s.insertTempo, &s.velocityMode, &s.fixedVelocity})) {
    return {};
  }
  CopySettings();
  FindPulses();
  Execute(selection);
  return {};
}

int CCmdAudExtractTiming::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  std::int32_t rows[9][5] = {{1211, 1, 0, 1, 100},  {1212, 1, 0, 1, 32767},       {1213, 17, 0, 0, 0},
                             {1216, 21, 2, 0, 0},   {1217, 17, 1, 0, 0},          {1218, 5, 42, 0, 127},
                             {1214, 17, 0, 0, 0},   {1219, 18, 0, 1219, 1220},    {1221, 1, 127, 0, 127}};
  kv::edit::CopyPresetRows(rows, reinterpret_cast<const void*>(block), bytes);
  ExtractTimingProps& s = Settings();
  s.triggerLevel.m_value = rows[0][2];
  kv::edit::StoreInRange(s.minimumLength, rows[1][2]);
  s.steadyRhythm.m_value = rows[2][2] != 0 ? 1 : 0;
  s.pulseLength.m_value = std::clamp(rows[3][2], 0, NoteValueCount() - 1);
  s.convertToNotes.m_value = rows[4][2] != 0 ? 1 : 0;
  s.notePitch.m_value = std::clamp(rows[5][2], 0, 127);
  s.insertTempo.m_value = rows[6][2] != 0 ? 1 : 0;
  // Older blocks hold the checked radio button's id.
  std::int32_t mode = rows[7][2];
  if (mode >= 1219 && mode <= 1220) mode -= 1219;
  s.velocityMode.m_value = std::clamp(mode, 0, 1);
  s.fixedVelocity.m_value = std::clamp(rows[8][2], 0, 127);
  // The page shows a level in per cent as decibels.
  CExtractTimingPropPage page(&s);
  return stream != nullptr && SUCCEEDED(page.Save(static_cast<IStream*>(stream), FALSE)) ? TRUE : FALSE;
}

BOOL CCmdAudExtractTiming::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (!CCmdAudBase::CheckParameters(selection, snapshot)) return FALSE;
  auto* copy = dynamic_cast<CSnapshot*>(snapshot);
  if (copy == nullptr || !copy->DupeTimeServer()) return FALSE;
  CSeq* working = copy->GetWorkingSeq();
  m_pTempoMap = working != nullptr ? working->GetTempoMap() : nullptr;
  return m_pTempoMap != nullptr ? TRUE : FALSE;
}

BOOL CCmdAudExtractTiming::DoIt(CSelection* working) {
  const std::size_t count = m_pulses.size() / 2;
  if (count < 2 || working == nullptr) return TRUE;
  CSeq* seq = working->GetSeq();
  if (seq == nullptr) return FALSE;
  auto P = [this](std::size_t k) { return static_cast<LONGLONG>(m_pulses[2 * k]); };
  auto Level = [this](std::size_t k) { return static_cast<LONGLONG>(m_pulses[2 * k + 1]); };
  const LONGLONG rate = m_lSampleRate > 0 ? m_lSampleRate : seq->GetSampleRate();
  CSeqClipboard& clipboard = CSeqClipboard::Get();
  CStream* notes = nullptr;
  if (m_bNotes) {
    clipboard.Clear();
    if (!clipboard.Reset(TRUE)) return FALSE;
    CXTime from, thru;
    clipboard.SetTimeRange(working->GetStartTime(from), working->GetEndTime(thru));
    clipboard.SetTimeConverter(seq->GetTimeServer());
    clipboard.m_bMidi = TRUE;
    CTrack* track = CTrack::Create(clipboard.GetSeq(), 0, 0);
    if (track == nullptr) return FALSE;
    notes = CStream::Create(track, 1, 0);
    if (notes == nullptr) {
      CTrack::Destroy(track);
      return FALSE;
    }
  }
  LONGLONG largest = 0;
  for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, Level(k));
  const LONGLONG minimumGap = static_cast<LONGLONG>(m_minimumLength) * rate / 1000;

  if (m_bTempo && m_pTempoMap != nullptr) {
    CXTime fromTime;
    working->GetStartTime(fromTime);
    const LONGLONG uticks = fromTime.GetUTicks();
    const TIME fromTick = static_cast<TIME>((uticks + 32768) >> 16);
    CMeterMap* meters = seq->GetMeterMap();
    const int meter = meters != nullptr && meters->GetCount() > 0 ? std::max(meters->FindIndexAtTick(fromTick), 0) : -1;
    const LONGLONG denominator = meter >= 0 ? (1LL << meters->GetEntry(meter).beatValueExponent) : 4;
    // One pulse's note value apart: a whole note over the divisor.
    const TIME step = static_cast<TIME>(QuantizeNoteValueTable::kWholeNote / m_divisor);
    LONGLONG last = -0x7FFFFFFFLL - 1;
    for (std::size_t k = 1; k < count; ++k) {
      const LONGLONG gap = P(k) - P(k - 1);
      if (gap < minimumGap || gap <= 0) continue;
      // Hundredths of a beat per minute in 64 bits: rate x 6000 x D passes 2^31.
      const LONGLONG tempo = rate * 6000 * denominator / (gap * m_divisor);
      if (tempo < kLowestTempo || tempo > kHighestTempo) {
        ExtractTimingMessageId = static_cast<int>(kIdsTempoOutOfRange);
        return FALSE;
      }
      if (tempo / 10 == last / 10) continue;
      last = tempo;
      TempoEntry entry;
      entry.tempo = static_cast<std::int32_t>(tempo);
      entry.tick = fromTick + static_cast<TIME>(k - 1) * step;
      if (!m_pTempoMap->AddTempo(nullptr, entry, nullptr)) {
        ExtractTimingMessageId = static_cast<int>(kIdsNoMemory);
        return FALSE;
      }
    }
    m_pTempoMap->RecalcTimes(seq, 0);
    NotifyTempo(m_pSelection);
  }

  if (notes != nullptr) {
    CTempoMap* tempo = seq->GetTempoMap();
    for (std::size_t k = 0; k < count; ++k) {
      const LONGLONG end = k + 1 < count ? P(k + 1) : m_lThruSample;
      if (end - P(k) < minimumGap) continue;
      TIME at = 0, until = 0;
      if (tempo != nullptr) {
        tempo->SamplesToTicks(&at, P(k), static_cast<int>(rate));
        tempo->SamplesToTicks(&until, end, static_cast<int>(rate));
      }
      const LONGLONG length = static_cast<LONGLONG>(until) - at;
      CEvent note(CEvent::kNote);
      note.SetXTime(at);
      note.SetDuration(static_cast<int>(std::max<LONGLONG>(length, 0)));
      note.SetDataByte(0, static_cast<BYTE>(m_pitch));
      // Without a positive level there is nothing to scale by: full velocity.
      const int velocity = !m_bVariableVelocity ? m_fixedVelocity
                           : largest > 0        ? static_cast<int>(127 * Level(k) / largest)
                                                : 127;
      note.SetNoteVel(std::clamp(velocity, 0, 127));
      notes->InsertEventAt(notes->GetEventCount(), &note);
      m_bNotesMade = TRUE;
    }
    notes->Sort();
    clipboard.AnnounceFormats();
  }
  return TRUE;
}

BOOL CCmdAudExtractTiming::Undo() {
  if (!CCmdAud::Undo()) return FALSE;
  NotifyTempo(m_pSelection);
  return TRUE;
}

BOOL CCmdAudExtractTiming::Redo() {
  if (!CCmdAud::Redo()) return FALSE;
  NotifyTempo(m_pSelection);
  return TRUE;
}
