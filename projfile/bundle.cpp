// Bundles and the audio reference scan.
#include "projfile/bundle.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "core/seq.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"
#include "core/auderror.h"
#include "projfile/filestream.h"
#include "projfile/formats.h"
#include "projfile/loadflags.h"
#include "projfile/projstream.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

constexpr int kStatusOk = 21;
constexpr int kStatusNotReadable = 2;
constexpr int kStatusCannotRead = 4;

std::uint32_t Le32(const BYTE* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Reads exactly count bytes; false on a short read or an error.
bool ReadExactly(CFile& file, void* data, UINT count) {
  try {
    return file.Read(data, count) == count;
  } catch (const CException&) {
    return false;
  }
}

bool SeekTo(CFile& file, std::uint64_t position) {
  try {
    file.Seek(static_cast<LONGLONG>(position), CFile::begin);
    return true;
  } catch (const CException&) {
    return false;
  }
}

// The top-level chunk header at the position: id and size; false at the end.
bool ChunkAt(CFile& file, std::uint64_t position, BYTE id[4], std::uint32_t* size) {
  BYTE head[8] = {};
  if (!SeekTo(file, position) || !ReadExactly(file, head, 8)) return false;
  std::memcpy(id, head, 4);
  *size = Le32(head + 4);
  return true;
}

// A chunk's data padded to even length.
std::uint64_t PaddedSize(std::uint32_t size) { return static_cast<std::uint64_t>(size) + (size & 1); }

// Whether the frees of a bundle's buffer and its memory file stay with this loader.
struct BundleBuffer {
  BYTE* data = nullptr;
  DWORD size = 0;
  ~BundleBuffer() { delete[] data; }
};

// The in-bundle mark for the nested load, cleared whatever happens.
struct InBundle {
  InBundle() { CurrentLoad().inBundle = true; }
  ~InBundle() { CurrentLoad().inBundle = false; }
  InBundle(const InBundle&) = delete;
  InBundle& operator=(const InBundle&) = delete;
};

std::string Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void Append(KVArray<CString*>* names, const std::string& name) {
  auto* copy = new (std::nothrow) CString(Lower(name).c_str());
  if (copy != nullptr && names->InsertAt(names->GetCount(), copy) == 0) delete copy;
}

}  // namespace

int FindBundleChunk(const char* path, BYTE** buffer, DWORD* size, const char id[4]) {
  *buffer = nullptr;
  *size = 0;
  CFile file;
  if (path == nullptr || !file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return 0;
  std::uint64_t length = 0;
  try {
    length = file.GetLength();
  } catch (const CException&) {
    return 0;
  }
  // The "WAVE" form first; chunks before it are passed over.
  std::uint64_t position = 0;
  bool inForm = false;
  BYTE chunk[4] = {};
  std::uint32_t chunkSize = 0;
  while (!inForm && ChunkAt(file, position, chunk, &chunkSize)) {
    BYTE form[4] = {};
    if (std::memcmp(chunk, "RIFF", 4) == 0 && ReadExactly(file, form, 4) && std::memcmp(form, "WAVE", 4) == 0) {
      inForm = true;
    }
    position += 8 + PaddedSize(chunkSize);
  }
  if (!inForm) return 0;
  // Then the first top-level chunk of the id after it.
  while (position + 8 <= length && ChunkAt(file, position, chunk, &chunkSize)) {
    if (std::memcmp(chunk, id, 4) == 0) {
      // The size is taken only when the file holds that many bytes.
      if (chunkSize > length - position - 8) return 0;
      auto* data = new (std::nothrow) BYTE[chunkSize == 0 ? 1 : chunkSize];
      if (data == nullptr) return 0;
      if (chunkSize > 0 && !ReadExactly(file, data, chunkSize)) {
        delete[] data;
        return 0;
      }
      *buffer = data;
      *size = chunkSize;
      return 1;
    }
    position += 8 + PaddedSize(chunkSize);
  }
  return 0;
}

int LoadBundle(CSeq* seq, const char* path, int* status) {
  BundleBuffer chunk;
  bool workFile = true;
  if (FindBundleChunk(path, &chunk.data, &chunk.size, "kvw4") == 0) {
    workFile = false;
    if (FindBundleChunk(path, &chunk.data, &chunk.size, "kvp1") == 0) {
      *status = kStatusNotReadable;
      return 0;
    }
  }
  InBundle mark;
  CMemFile memory(chunk.data, chunk.size);
  *status = kStatusOk;
  g_ProjMetrics.Reset();
  if (workFile) {
    PreScanWorkFile(&memory, seq, status);
  } else {
    const ULONGLONG start = memory.GetPosition();
    CFileStream stream(&memory);
    CZarvoFile project(seq);
    if (FAILED(project.ReadMetrics(&stream))) {
      *status = kStatusNotReadable;
    } else {
      g_ProjMetrics = project.GetMetrics();
      g_ProjMetrics.CheckBusLimits(seq, status);
    }
    if (*status == kStatusOk) memory.Seek(static_cast<LONGLONG>(start), CFile::begin);
  }
  if (*status == kStatusOk) {
    if (CAudArchive::PreLoadBundle(seq->m_pAudDoc, path) == 0) {
      *status = kStatusCannotRead;
    } else {
      // The bundle's data names resolve until the end of this load, however it ends.
      struct EndOfLoad {
        bool done = false;
        ~EndOfLoad() {
          if (!done) CAudArchive::Close();
        }
      } end;
      *status = seq->LoadFile(&memory, nullptr);
      end.done = true;
    }
  }
  memory.Detach();
  return *status == kStatusOk ? 1 : 0;
}

// ---- the audio reference scan -------------------------------------------------------------------

void GetFileReferences(CFile* file, KVArray<CString*>* names, int* status, int includeSecond) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  CAudArchive::GetFileRefs(*file, &first, &second);
  for (size_t i = 0; i < first.size(); ++i) {
    if (includeSecond != 0 && i < second.size()) Append(names, second[i]);
    Append(names, first[i]);
  }
  StatusFromEngineError(status);
}

void ReadWorkFileReferences(CFile* file, KVArray<CString*>* names, int* status, int includeSecond) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  GetFileReferences(file, names, status, includeSecond);
}

int ScanAudioReferences(CFile* file, KVArray<CString*>* names, int includeSecond) {
  AudGetLastError(nullptr, nullptr);
  ULONGLONG start = 0;
  try {
    start = file->GetPosition();
  } catch (const CException&) {
    return kStatusCannotRead;
  }
  int status = kStatusOk;
  const int version = TestWorkFileMagic(file, &status);
  if (status != kStatusOk) return status;
  if (version == 0x0200) return kStatusOk;
  if (version == 0x0300) {
    while (true) {
      BYTE id = 0;
      if (!ReadExactly(*file, &id, 1)) return kStatusCannotRead;
      if (id == 0xFF) return status;
      if (id == 0x21) {
        ReadWorkFileReferences(file, names, &status, includeSecond);
        return status;
      }
      SkipWorkRecord(file, &status);
      if (status != kStatusOk) return status;
    }
  }
  if (!SeekTo(*file, start)) return kStatusCannotRead;
  CFileStream stream(file);
  if (CZarvoFile::IsProjectStream(&stream) != S_OK) return kStatusNotReadable;
  CZarvoFile project(nullptr);
  const HRESULT noAudio = project.HasNoAudio(&stream);
  if (FAILED(noAudio)) return kStatusNotReadable;
  if (noAudio == 1) return kStatusOk;
  GetFileReferences(file, names, &status, includeSecond);
  return status;
}

}  // namespace kv::projfile
