// Retrograde, velocity scale and transpose.
#include <algorithm>

#include "app/bars/transposedlg.h"
#include "app/properties/pitchstr.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audiocmds.h"
#include "edit/script/kal.h"
#include "edit/transforms/stretchbracket.h"
#include "edit/transforms/transformcmds.h"
#include "edit/transforms/velocitydlg.h"

namespace {

bool IsMidiStream(CStream* stream) {
  const int content = stream->GetContentType();
  return content != CStream::kContentAudio && content != CStream::kContentEnvelope;
}

}  // namespace

// ---- retrograde ---------------------------------------------------------------------------------

BOOL CCmdRetrograde::DoIt(CSelection* working) {
  m_writer.Forget();
  if (working == nullptr) return FALSE;
  working->GetStartTime(m_time1);
  working->GetEndTime(m_time2);
  m_starts.clear();
  m_ends.clear();
  m_bRecording = true;
  BOOL result = working->ForEachSelectedStream(this, TRUE, kKindAll);
  m_bRecording = false;
  if (result) result = working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
  if (result) result = working->ForEachSelectedStream(this, TRUE, kKindAll);
  m_starts.clear();
  m_ends.clear();
  return result;
}

int CCmdRetrograde::Visit(CSelection*, CStream* stream) {
  if (!IsMidiStream(stream)) return kVisitNext;
  if (m_bRecording) {
    if (m_starts.find(stream) == m_starts.end()) {
      m_starts.emplace(stream, stream->GetOffsetStart());
      m_ends.emplace(stream, stream->GetLength());
    }
    return kVisitNext;
  }
  stream->Sort();
  if (auto start = m_starts.find(stream); start != m_starts.end()) {
    CXTime offset = start->second;
    offset.Subtract(stream->GetStart());
    stream->SetStartOffset(offset);
    m_starts.erase(start);
  }
  if (auto length = m_ends.find(stream); length != m_ends.end()) {
    stream->SetLength(length->second);
    m_ends.erase(length);
  }
  return kVisitNext;
}

int CCmdRetrograde::Visit(CSelection*, CStream* stream, int index) {
  if (!IsMidiStream(stream)) return kVisitNext;
  CEvent event = stream->GetEventCopy(index);
  const LONGLONG time = event.GetTimeUTicks();
  const LONGLONG duration = static_cast<LONGLONG>(event.GetDuration()) * kUTicksPerTick;
  const LONGLONG mirrored = m_time2.GetUTicks() + m_time1.GetUTicks() - (time + duration);
  event.SetTimeUTicks(std::max<LONGLONG>(mirrored, 0));
  m_writer.Write(stream, index, &event);
  return kVisitNext;
}

// ---- velocity scale -----------------------------------------------------------------------------

BOOL CCmdVelocityScale::RunInteractive(CSelection* selection) {
  CScaleVelocityDlg& dialog = CScaleVelocityDlg::Instance();
  if (dialog.DoModal() != IDOK) return FALSE;
  m_begin = dialog.m_begin;
  m_end = dialog.m_end;
  m_option.m_value = dialog.m_percent.m_value;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdVelocityScale::ExecuteScript(CSelection* selection, int argc, const void* argv,
                                                       void* context) {
  if (argc != 4) {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (!KalArgsToProps(argc, argv, context, {&m_begin, &m_end, &m_option})) return {};
  Execute(selection);
  return {};
}

BOOL CCmdVelocityScale::DoIt(CSelection* working) {
  m_writer.Forget();
  if (working == nullptr) return FALSE;
  CXTime from, thru;
  m_words[0] = static_cast<std::uint32_t>(UTicksToTicks(working->GetStartTime(from).GetUTicks()));
  m_words[1] = static_cast<std::uint32_t>(UTicksToTicks(working->GetEndTime(thru).GetUTicks()));
  return working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
}

int CCmdVelocityScale::Scaled(int v, LONGLONG t) const {
  const LONGLONG b = m_begin.m_value, e = m_end.m_value;
  const LONGLONG from = static_cast<std::int32_t>(m_words[0]);
  const LONGLONG span = static_cast<LONGLONG>(static_cast<std::int32_t>(m_words[1])) - from;
  // 64 bits: a long range times a wide value span passes the 32-bit range.
  LONGLONG p = b;
  if (b != e) p = span != 0 ? b + (t - from) * (e - b) / span : b + (e - b) / 2;
  const LONGLONG velocity = m_option.m_value != 0 ? v * p / 100 : p;
  return static_cast<int>(std::clamp<LONGLONG>(velocity, 0, 127));
}

int CCmdVelocityScale::Visit(CSelection*, CStream* stream, int index) {
  CEvent event = stream->GetEventCopy(index);
  if (event.GetKind() != CEvent::kNote) return kVisitNext;
  const int v = event.GetDataByte(1) & 0x7F;
  event.SetDataByte(1, static_cast<BYTE>((event.GetDataByte(1) & 0x80) | Scaled(v, UTicksToTicks(event.GetTimeUTicks()))));
  m_writer.Write(stream, index, &event);
  return kVisitNext;
}

// ---- transpose ----------------------------------------------------------------------------------

BOOL CCmdTranspose::RunInteractive(CSelection* selection) {
  m_pSeq = selection != nullptr ? selection->GetSeq() : nullptr;
  CTransposeDlg& dialog = CTransposeDlg::Instance();
  dialog.m_nSelHasAudio = CountSelectedAudioEvents(selection, nullptr) ? 1 : 0;
  if (dialog.m_nSelHasAudio != 0) dialog.m_diatonic.m_value = 0;
  if (dialog.DoModal() != IDOK) return FALSE;
  m_amount = dialog.m_steps;
  m_option1.m_value = dialog.m_nSelHasAudio != 0 ? 0 : dialog.m_diatonic.m_value;
  m_option2.m_value = dialog.m_transposeAudio.m_value;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdTranspose::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  m_pSeq = selection != nullptr ? selection->GetSeq() : nullptr;
  CTransposeDlg& dialog = CTransposeDlg::Instance();
  dialog.m_nSelHasAudio = CountSelectedAudioEvents(selection, nullptr) ? 1 : 0;
  BOOL bound = FALSE;
  if (argc == 3) {
    dialog.m_transposeAudio.m_value = 0;
    bound = KalArgsToProps(argc, argv, context, {&dialog.m_steps, &dialog.m_diatonic});
  } else if (argc == 4) {
    bound = KalArgsToProps(argc, argv, context, {&dialog.m_steps, &dialog.m_diatonic, &dialog.m_transposeAudio});
  } else {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (!bound) return {};
  // Audio has no scale to follow: diatonic stays off with audio selected.
  if (dialog.m_nSelHasAudio != 0) dialog.m_diatonic.m_value = 0;
  m_amount = dialog.m_steps;
  m_option1.m_value = dialog.m_diatonic.m_value;
  m_option2.m_value = dialog.m_transposeAudio.m_value;
  Execute(selection);
  return {};
}

int CCmdTranspose::TransposeKey(int key, int amount, bool diatonic, int keySignature, int spelling) {
  int p = key + amount;
  if (diatonic) {
    const CPitchStr& names = GetPitchStr();
    const int d = static_cast<std::int8_t>(names.PitchToDiatonic(key, keySignature, spelling) & 0xFF);
    int n = d + amount;
    if (n < -1) n = 5 - ((-2 - n) % 7);
    // A step past the field's range comes down by whole octaves, as a pitch past 127 does.
    while (n > 127) n -= 7;
    p = names.DiatonicToPitch(static_cast<std::uint16_t>((n & 0xFF) | 0x8000), keySignature, nullptr);
  }
  if (p < 0) p = 11 - ((-1 - p) % 12);
  if (p > 127) p = 116 + ((p + 4) % 12);
  return p;
}

BOOL CCmdTranspose::DoIt(CSelection* working) {
  m_writer.Forget();
  if (working == nullptr) return FALSE;
  CNestedAudAdviseScope scope(working, m_option2.m_value != 0 && m_option1.m_value == 0);
  CSeq* seq = working->GetSeq();
  CAudDocument* document = seq != nullptr ? seq->m_pAudDoc : nullptr;
  CPolyStretchBracket bracket;
  if (!bracket.Open(document, scope.GetCount())) return FALSE;
  const BOOL walked = working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
  // Closed after a cancelled or failed stretch too; the engine's answer counts after a whole walk.
  const BOOL closed = bracket.Close();
  return walked && closed ? TRUE : FALSE;
}

int CCmdTranspose::Visit(CSelection* selection, CStream* stream, int index) {
  CEvent event = stream->GetEventCopy(index);
  const int kind = event.GetKind();
  if (kind == CEvent::kNote || kind == CEvent::kKeyAftertouch) {
    int keySignature = 0;
    CSeq* seq = selection->GetSeq();
    if (m_option1.m_value != 0 && seq != nullptr && seq->GetMeterMap() != nullptr) {
      const CMeterMap* meters = seq->GetMeterMap();
      const int at = meters->FindIndexAtTick(UTicksToTicks(event.GetTimeUTicks()));
      if (at >= 0 && at < meters->GetCount()) keySignature = meters->GetEntry(at).keySignature;
    }
    const int key = event.GetDataByte(0) & 0x7F;
    const int p = TransposeKey(key, m_amount.m_value, m_option1.m_value != 0, keySignature, event.GetEnharmonicSpelling());
    event.SetDataByte(0, static_cast<BYTE>(p));
    event.SetDataByte(1, static_cast<BYTE>(event.GetDataByte(1) & 0x7F));
    m_writer.Write(stream, index, &event);
    return kVisitNext;
  }
  if (kind == CEvent::kAudio && m_option2.m_value != 0 && m_option1.m_value == 0) {
    return StretchAudioEvent(stream, index, selection, 1.0, m_amount.m_value) ? kVisitNext : kVisitStop;
  }
  return kVisitNext;
}
