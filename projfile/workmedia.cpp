// The work file's records that the audio engine owns: the audio chunk with the project's audio
// events and the files they name, and the video track's clips.
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/base/audevent.h"
#include "audio/engine/videoplayer.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "projfile/loadflags.h"
#include "projfile/workfile.h"

namespace kv::projfile {

void ReadWorkAudioChunk(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok() || *status != kWorkStatusOk) return;
  const int read = CAudArchive::ReadChunk(seq->m_pAudDoc, *file);
  // The engine's last error decides: missing audio files are a warning kept on the sequence and
  // the load goes on. After a failure the frame leaves the file at the record's end.
  NoteWorkEngineResult(seq, status);
  if (read != 0) record.Resync();
}

void ReadWorkVideoClips(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  record.U16();
  if (*status != kWorkStatusOk || seq->m_pAudDoc == nullptr) return;
  CVideoTrack* video = TheVideoPlayer().GetVideoTrack(seq->m_pAudDoc);
  if (video == nullptr) return;
  const HRESULT hr = video->LoadClips(*file, 1);
  if (hr == S_FALSE) {
    CurrentLoad().videoMissing = 1;
  } else if (hr == E_FAIL) {
    FailWork(status, kWorkStatusCannotRead);
  } else if (FAILED(hr)) {
    FailWork(status, kWorkStatusNoMemory);
  }
  if (*status == kWorkStatusOk) record.Resync();
}

void DropWorkEnvelopeHolder(CSeq* seq) {
  WorkLoadState& work = CurrentLoad().work;
  if (work.envelopeHolder == nullptr) return;
  // The entries name streams of the holder: they go with it.
  if (seq != nullptr) seq->m_audEventStreams.RemoveAll();
  CSeq* holder = std::exchange(work.envelopeHolder, nullptr);
  CSeq::Destroy(holder);
}

void ReadWorkAudioEnvelopes(CFile* file, CSeq* seq, int* status) {
  // The sequence keeps the file's timebase, so records after this one are read as those before
  // it and the whole sequence, pending clip envelopes included, is converted once after the
  // load. The envelope points' sample positions become times in the file's ticks, through the
  // tempo map that holds such ticks too.
  if (seq->m_nTimebase > 0) seq->SetTimebase(seq->m_nTimebase);
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  DropWorkEnvelopeHolder(seq);

  const std::vector<std::pair<CStream*, int>> audio = WorkAudioEvents(seq);
  if (audio.empty() || *status != kWorkStatusOk) return;

  CSeq* holder = seq->New();
  if (holder == nullptr) return;
  holder->DestroyAudioBridge();
  CTrack* holderTrack = CTrack::Create(holder, 0, 0);
  if (holderTrack == nullptr) {
    CSeq::Destroy(holder);
    return;
  }
  CurrentLoad().work.envelopeHolder = holder;

  // The blocks are read from the record's bytes alone, so none reads past the record.
  const auto length = static_cast<std::uint32_t>(record.Remaining());
  std::vector<BYTE> bytes(length);
  if (length > 0 && !record.Read(bytes.data(), length)) return;
  CMemFile body(bytes.data(), length);
  for (const auto& [stream, index] : audio) {
    if (*status != kWorkStatusOk) break;
    CTrack* track = stream->GetTrack();
    int result = kWorkStatusOk;
    if (track == nullptr || track->ImportLegacyEnvelopes(stream, index, &body, holderTrack, &result) == 0) {
      FailWork(status, kWorkStatusCannotRead);
    }
  }
  if (holderTrack->GetStreams()->GetCount() == 0) DropWorkEnvelopeHolder(seq);
}

}  // namespace kv::projfile
