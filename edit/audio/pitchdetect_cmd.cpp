// Pitch detection of the selected audio into notes and pitch-wheel events.
#include <algorithm>
#include <cmath>

#include "app/undo/duperswapper.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/pitchdetect.h"
#include "edit/plugins/presetaudition.h"

namespace {

constexpr int kMaxTracks = 2048;
constexpr LONG kWheelFull = 8191;

double KeyFrequency(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

class CPitchAdvise final : public IPitchAdviseSink {
 public:
  explicit CPitchAdvise(CCmdAudPitchDetect* command) : m_pCommand(command) {}
  int OnPitch(double period, double confidence) override {
    m_pCommand->OnPitch(period, confidence);
    return 0;
  }

 private:
  CCmdAudPitchDetect* m_pCommand;
};

}  // namespace

BOOL CCmdAudPitchDetect::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  PitchDetectSettings& s = PitchDetectProps();
  CSeq* seq = selection->GetSeq();
  if (!s.destinationChosen && seq != nullptr) {
    // The first run writes to the first track that is missing or holds no events.
    s.destinationChosen = true;
    int index = 0;
    while (index < kMaxTracks - 1 && seq->GetTrack(index) != nullptr && seq->GetTrack(index)->GetEventCount() > 0) ++index;
    s.destinationTrack.m_value = index + 1;
  }
  CDetectPitchDlg page(&s);
  CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsPitchDetect, this, nullptr, nullptr, 0);
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return FALSE;
  CopySettings();
  return Execute(selection);
}

void CCmdAudPitchDetect::CopySettings() {
  const PitchDetectSettings& s = PitchDetectProps();
  m_minimumDuration = s.minimumDuration.m_value;
  m_lowestFrequency = KeyFrequency(s.lowestPitch.m_value);
  m_highestFrequency = KeyFrequency(s.highestPitch.m_value);
  m_threshold = s.threshold.m_value * 0.01;
  m_bendRange = s.bendRange.m_value;
  m_wheelSpacing = s.wheelSpacing.m_value;
  m_pOutput = nullptr;
  m_destinationTrack = s.destinationTrack.m_value - 1;
}

int CCmdAudPitchDetect::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  return ConvertPitchDetectPreset(reinterpret_cast<const void*>(block), bytes, static_cast<IStream*>(stream));
}

BOOL CCmdAudPitchDetect::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (!CCmdAudBase::CheckParameters(selection, snapshot)) return FALSE;
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  CTrack* track = seq != nullptr ? seq->GetTrack(m_destinationTrack) : nullptr;
  if (track == nullptr) return TRUE;
  return snapshot != nullptr && snapshot->DupeTrack(track) != nullptr ? TRUE : FALSE;
}

BOOL CCmdAudPitchDetect::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  m_pOutput = nullptr;
  m_pSeq = working->GetSeq();
  if (!working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
  if (m_pOutput != nullptr) {
    m_pOutput->Sort();
    // The clip shows every event it received.
    TIME last = 0;
    for (int i = 0; i < m_pOutput->GetEventCount(); ++i) {
      const CEvent* e = m_pOutput->GetChildAt(i);
      last = std::max<TIME>(last, e->GetTime() + (e->GetKind() == CEvent::kNote ? e->GetDuration() : 0));
    }
    m_pOutput->SetLength(CXTime(m_pOutput->GetTimeConverter(), last + 1));
  }
  return TRUE;
}

void CCmdAudPitchDetect::ResetTracker(LONG position) {
  m_position = position;
  m_currentNote = -1;
  m_lastWheel = 0;
  m_noteStart = 0;
  m_lastWheelTick = 0;
  m_referenceFrequency = 0.0;
  // Start samples that keep the median out of the first three reports.
  const LONG times[7] = {-1, -3, -5, -7, -6, -4, -2};
  for (int i = 0; i < 7; ++i) {
    m_window[i] = PitchSample{times[i], i < 3 ? -2147483648.0 : 2147483647.0, 1.0};
  }
}

int CCmdAudPitchDetect::Visit(CSelection* selection, CStream* stream, int index) {
  int start = 0, end = 0;
  CEvent* event = stream->GetEventSampleRange(index, &start, &end);
  if (event == nullptr || event->GetKind() != CEvent::kAudio || event->GetAudEvent() == nullptr) return kVisitNext;
  const LONG offset = std::max<LONG>(m_lFromSample, start) - start;
  const LONG endOffset = std::min<LONG>(m_lThruSample, end) - start;
  if (endOffset <= offset) return kVisitNext;
  CSeq* seq = selection->GetSeq();
  if (seq == nullptr) return kVisitStop;
  m_pSeq = seq;
  if (m_pOutput == nullptr) {
    CTrack* track = seq->GetTrack(m_destinationTrack);
    if (track == nullptr) {
      track = CTrack::Create(seq, m_destinationTrack, 0);
      if (track == nullptr) return kVisitStop;
      AddNewTrack(track);
    }
    m_pOutput = CStream::Create(track, 1, 0);
    if (m_pOutput == nullptr) return kVisitStop;
    AddNewStream(m_pOutput);
  }
  ResetTracker(start + offset);
  CPitchAdvise advise(this);
  // Material 0: the clip's own material type decides the detector's setting.
  if (!event->GetAudEvent()->PitchDetect(seq->m_pAudDoc, offset, endOffset, m_lowestFrequency, m_highestFrequency,
                                         &advise, 0)) {
    return kVisitStop;
  }
  EmitPitch(-1, 0);
  return kVisitNext;
}

void CCmdAudPitchDetect::AddPitchSample(double period, double confidence) {
  int oldest = 0;
  for (int i = 1; i < 7; ++i) {
    if (m_window[i].time < m_window[oldest].time) oldest = i;
  }
  for (int i = oldest; i < 6; ++i) m_window[i] = m_window[i + 1];
  int at = 0;
  while (at < 6 && m_window[at].confidence < confidence) ++at;
  for (int i = 6; i > at; --i) m_window[i] = m_window[i - 1];
  m_window[at] = PitchSample{m_position, period, confidence};
}

void CCmdAudPitchDetect::OnPitch(double period, double confidence) {
  AddPitchSample(period, confidence);
  const PitchSample& median = m_window[3];
  const LONG rate = m_pSeq != nullptr ? m_pSeq->GetSampleRate() : 44100;
  if (median.confidence < m_threshold || median.period <= 0) {
    EmitPitch(-1, m_lastWheel);
  } else {
    const double frequency = static_cast<double>(rate) / median.period;
    const double distance = m_referenceFrequency != 0.0 ? 12.0 * std::log(frequency / m_referenceFrequency) / std::log(2.0) : 1e100;
    if (m_currentNote >= 0 && std::fabs(distance) < m_bendRange) {
      EmitPitch(m_currentNote, static_cast<LONG>(distance * kWheelFull / m_bendRange));
    } else {
      const double s = 12.0 * std::log(frequency / 440.0) / std::log(2.0);
      const double n = std::floor(s + 0.5);
      const LONG key = std::clamp<LONG>(static_cast<LONG>(n) + 69, 0, 127);
      EmitPitch(key, static_cast<LONG>((s - n) * kWheelFull / m_bendRange));
    }
  }
  m_position += static_cast<LONG>(period);
}

void CCmdAudPitchDetect::EmitPitch(LONG key, LONG wheel) {
  if (m_pOutput == nullptr || m_pSeq == nullptr) return;
  TIME tick = 0;
  if (CTempoMap* tempo = m_pSeq->GetTempoMap()) tempo->SamplesToTicks(&tick, m_position, m_pSeq->GetSampleRate());
  if (wheel != m_lastWheel && tick - m_lastWheelTick > m_wheelSpacing) {
    CEvent bend(CEvent::kWheel);
    bend.SetXTime(tick);
    bend.SetWheel(static_cast<int>(std::clamp<LONG>(wheel + 8192, 0, 16383)));
    m_pOutput->InsertEventAt(m_pOutput->GetEventCount(), &bend);
    m_lastWheel = wheel;
    m_lastWheelTick = tick;
  }
  if (key != m_currentNote && tick - m_noteStart >= m_minimumDuration) {
    if (m_currentNote >= 0) {
      CEvent note(CEvent::kNote);
      note.SetXTime(m_noteStart);
      note.SetDataByte(0, static_cast<BYTE>(m_currentNote));
      note.SetNoteVel(64);
      note.SetDuration(tick - m_noteStart);
      m_pOutput->InsertEventAt(m_pOutput->GetEventCount(), &note);
    }
    m_currentNote = key;
    m_noteStart = tick;
    m_referenceFrequency = key >= 0 ? KeyFrequency(key) : 0.0;
  }
}
