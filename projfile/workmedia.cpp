// The work file's records that the audio engine owns: the audio chunk with the project's audio
// events and the files they name, and the video track's clips.
#include <cstdint>

#include "audio/base/audevent.h"
#include "audio/engine/videoplayer.h"
#include "core/seq.h"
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

}  // namespace kv::projfile
