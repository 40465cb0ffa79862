// Drives the engine's readers of outside bytes the way their users do: a wave file opened
// buffered and unbuffered and read to its end (also its first appended take), the record of a
// file reference, and an overview file. Shared by the fuzz targets and the mutation test.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "audio/base/audarchive.h"
#include "audio/base/fileref.h"
#include "audio/base/wavefile.h"
#include "platform/mfc/memfile.h"

namespace kv::audio::fuzz {

// Reads every frame of an open file in pieces; the frames read.
inline LONG ReadToEnd(CRiffWaveFile& file) {
  const tWAVEFORMATEX* f = file.GetWaveFormat();
  if (f == nullptr || f->nBlockAlign == 0) return 0;
  // Never more than the data hold, which the file bounds.
  const LONG piece = std::min<LONG>(4096, file.GetDuration());
  if (piece <= 0) return 0;
  std::vector<char> buffer(static_cast<std::size_t>(piece) * f->nBlockAlign);
  LONG total = 0;
  for (LONG pos = 0; pos < file.GetDuration(); pos += piece) {
    const LONG n = file.Read(pos, 0, buffer.data(), piece);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

// The code of the first open (buffered); each open that succeeds is read through.
inline HRESULT ExerciseWaveFile(const std::string& path) {
  HRESULT first = S_OK;
  for (int mode : {1, 9}) {
    CRiffWaveFile file;
    const HRESULT hr = file.Open(path.c_str(), mode, 0, 0);
    if (mode == 1) first = hr;
    if (FAILED(hr)) continue;
    ReadToEnd(file);
    unsigned char loop[96];
    file.GetAcidInfo(loop, sizeof(loop));
    file.GetStrcInfo(loop, sizeof(loop));
    if (file.GetListWave(path.c_str())) ReadToEnd(file);
  }
  return first;
}

// An overview file: its entries read as its users read them.
inline HRESULT ExerciseOverview(const std::string& path) {
  CRiffWaveFile file;
  const HRESULT hr = file.Open(path.c_str(), 1, 0, 0);
  if (SUCCEEDED(hr)) ReadToEnd(file);
  return hr;
}

// A file-reference record; TRUE when it was read.
inline BOOL ExerciseRecord(std::vector<unsigned char> bytes) {
  CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
  CEventArchive archive(&file, nullptr);
  CString* path = nullptr;
  CString* extra = nullptr;
  const BOOL read = CFileRef::GetFileRefs(&archive, &path, &extra);
  delete path;
  delete extra;
  file.SeekToBegin();
  CFileRef* ref = CFileRef::ReadFrom(&archive, 1);
  if (ref != nullptr && ref->GetRefCount() == 0) {
    ref->AddRef();
    ref->Release();
  }
  return read;
}

// An audio chunk followed by clip records, read as a project load reads it, then listed as the
// reference scan lists it; TRUE when the chunk was read. Needs an open engine.
inline BOOL ExerciseChunk(std::vector<unsigned char> bytes, CAudDocument* document) {
  CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
  const BOOL read = ArchiveReadChunk(document, file);
  if (read) {
    for (int i = 0; i < 4; ++i) {
      CAudEvent* clip = nullptr;
      int volume = 0;
      if (!ArchiveReadClip(file, &clip, &volume)) break;
      CAudEvent::Destroy(clip);
    }
  }
  ArchiveClose();
  file.SeekToBegin();
  std::vector<std::string> paths, extras;
  ArchiveGetFileRefs(file, &paths, &extras);
  file.Detach();
  return read;
}

}  // namespace kv::audio::fuzz
