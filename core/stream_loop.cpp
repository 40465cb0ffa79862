// CStream: the clip's MIDI offset envelope, the beats and tempo of a clip's content, and the two
// destructive audio operations on the clip's audio (regions, consolidation).
#include <cmath>

#include "audio/base/audevent.h"
#include "automation/guids.h"
#include "core/envelope.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "platform/win/files.h"

CStream* CStream::FindEnvelopeByParam() {
  KVArray<CStream*>& streams = GetClipStreams();
  for (int i = 0; i < streams.GetCount(); ++i) {
    CStream* stream = streams.GetItem(i);
    if (stream == nullptr || stream->GetContentType() != kContentEnvelope) continue;
    KVComPtr<IParamConnection> connection;
    connection.Attach(stream->GetParamConnection(nullptr));
    if (connection.Get() == nullptr) continue;
    GUID type = GUID_NULL;
    ULONG number = 0;
    connection->GetParameterAttributes(&type, &number);
    if (type == GUID_ParamMidiOffset) return stream;
  }
  return nullptr;
}

void CStream::GetLoopBeatsAndTempo(int* beats, double* tempo, int mode) {
  if (beats == nullptr || tempo == nullptr || (mode != 0 && mode != 1)) return;
  LONGLONG samples = 0;
  LONGLONG uticks = 0;
  if (IsGrooveClip() && m_pLoopRemix != nullptr) {
    samples = m_pLoopRemix->GetLengthSamples(1);
    uticks = kv::TruncToInt64(static_cast<double>(samples) * m_pLoopRemix->GetUTicksPerSample());
  } else if (EventsFitClip()) {
    const CXTime reference(GetOffsetStart());
    samples = GetLength().GetSamples(&reference, 0);
    uticks = GetLength().GetUTicks(&reference);
  } else {
    CXTime contentStart(GetTimeConverter());
    GetClipStart(&contentStart);
    const CXTime visibleStart(GetOffsetStart());
    const CXTime from = contentStart.GetUTicks() > visibleStart.GetUTicks() ? contentStart : visibleStart;
    const CXTime visibleEnd(GetEnd());
    const CXTime eventsEnd = GetEventsEndTime(1, TRUE);
    const CXTime to = eventsEnd.GetUTicks() < visibleEnd.GetUTicks() ? eventsEnd : visibleEnd;
    const CXTime span = to - from;
    samples = span.GetSamples(&from, 0);
    uticks = span.GetUTicks(&from);
  }
  const double seconds = static_cast<double>(samples) / static_cast<double>(kv::SeqSampleRate(GetSeq()));
  // Content without length has neither beats nor tempo.
  if (!(seconds > 0.0)) return;
  if (mode == 0) {
    const int e = static_cast<int>(std::log10(2.0 * seconds) / std::log10(2.0) + 0.5);
    *beats = static_cast<int>(std::pow(2.0, e));
    *tempo = *beats / (seconds / 60.0);
  } else {
    *beats = 0;
    *tempo = (static_cast<double>(uticks) / 62914560.0) / (seconds / 60.0);
  }
}

int CStream::HasMultipleRegions() {
  if (IsGrooveClip()) return 0;
  if (GetEventCount() < 1) return 0;
  const CAudEvent* clip = GetChildAt(0)->GetAudEvent();
  return clip != nullptr && clip->GetRegionCount() > 1 ? 1 : 0;
}

int CStream::ConsolidateAudio() {
  if (IsGrooveClip() || GetEventCount() < 1) return 0;
  const CAudEvent* clip = GetChildAt(0)->GetAudEvent();
  if (clip == nullptr) return 0;
  CSeq* seq = GetSeq();
  CAudDocument* document = seq != nullptr ? seq->m_pAudDoc : nullptr;
  CString path;
  if (FAILED(AudMakeTempName(document, path, nullptr, nullptr, nullptr)) || path.IsEmpty()) return 0;
  if (!clip->ExportRiffWave(kv::SeqSampleRate(seq), path.GetString(), static_cast<unsigned short>(clip->GetInterleave()))) {
    DeleteFileA(path.GetString());
    return 0;
  }
  // The import fills a copy, which replaces the clip only when it succeeded: a failure keeps the
  // audio as it was.
  CEvent copy(*GetChildAt(0));
  CAudEvent* fresh = copy.GetAudEvent();
  const bool done = fresh != nullptr && fresh->DeleteAll() &&
                    fresh->ImportRiffWave(document, path.GetString(), nullptr, 0, 1, 0, nullptr);
  DeleteFileA(path.GetString());
  if (!done) return 0;
  SetEventAt(0, &copy);
  return 1;
}
