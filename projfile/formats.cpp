#include "projfile/formats.h"

#include "projfile/workconvert.h"

#include <atomic>
#include <cstring>

#include "projfile/bundle.h"
#include "platform/mfc/exceptions.h"
#include "projfile/loadflags.h"
#include "projfile/midifile.h"
#include "projfile/workconvert.h"
#include "projfile/workfile.h"

namespace {

constexpr int kStatusOk = 21;
constexpr int kStatusCannotRead = 4;

// Reads exactly count bytes; false for a short read or a file exception.
bool ReadBytes(CFile* file, void* data, UINT count) {
  try {
    return file->Read(data, count) == count;
  } catch (const CException&) {
    return false;
  }
}

void SeekBack(CFile* file, ULONGLONG start) {
  try {
    file->Seek(static_cast<LONGLONG>(start), CFile::begin);
  } catch (const CException&) {
  }
}

// Four bytes compared with a four-character id as text.
bool SameId(const BYTE* bytes, const char* id) {
  char text[5] = {};
  std::memcpy(text, bytes, 4);
  return std::strcmp(text, id) == 0;
}

BOOL IsRiffForm(CFile* file, ULONGLONG start, const char* form, int* status) {
  *status = kStatusOk;
  BYTE bytes[12] = {};
  BOOL match = FALSE;
  if (!ReadBytes(file, bytes, 4) || !SameId(bytes, "RIFF")) {
    *status = kStatusCannotRead;
  } else if (!ReadBytes(file, bytes + 4, 8)) {
    *status = kStatusCannotRead;
  } else {
    match = SameId(bytes + 8, form) ? TRUE : FALSE;
  }
  SeekBack(file, start);
  return match;
}

}  // namespace

WORD ReadBigEndianWord(const BYTE* bytes) { return static_cast<WORD>((bytes[0] << 8) | bytes[1]); }

DWORD ByteSwap32(DWORD value) {
  return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

int TestWorkFileMagic(CFile* file, int* status) {
  *status = kStatusOk;
  BYTE bytes[11] = {};
  if (!ReadBytes(file, bytes, sizeof bytes)) {
    *status = kStatusCannotRead;
    return 0;
  }
  if (std::memcmp(bytes, "KORVANTA", 8) != 0 || bytes[8] != 0x1A) return 0;
  const int version = bytes[9] | (bytes[10] << 8);
  return version == 0x0200 || version == 0x0300 ? version : 0;
}

BOOL IsStandardMidiFile(CFile* file, ULONGLONG start, int* format, int* status) {
  *status = kStatusOk;
  BYTE bytes[10] = {};
  BOOL match = FALSE;
  if (!ReadBytes(file, bytes, 4)) {
    *status = kStatusCannotRead;
  } else if (SameId(bytes, "MThd")) {
    DWORD length = 0;
    if (!ReadBytes(file, &length, 4)) {
      *status = kStatusCannotRead;
    } else if (ByteSwap32(length) >= 6) {
      if (!ReadBytes(file, bytes + 8, 2)) {
        *status = kStatusCannotRead;
      } else {
        const int value = ReadBigEndianWord(bytes + 8);
        if (value <= 2) {
          if (format != nullptr) *format = value;
          match = TRUE;
        }
      }
    }
  }
  SeekBack(file, start);
  return match;
}

BOOL IsRiffMidiFile(CFile* file, ULONGLONG start, int* status) { return IsRiffForm(file, start, "RMID", status); }

BOOL IsDirectMusicStyleFile(CFile* file, ULONGLONG start, int* status) {
  return IsRiffForm(file, start, "DMST", status);
}

BOOL IsDirectMusicSegmentFile(CFile* file, ULONGLONG start, int* status) {
  return IsRiffForm(file, start, "DMSG", status);
}

void UnsupportedFileFormat(CFile*, CSeq*, int* status) {
  if (status != nullptr) *status = 1;
}

namespace kv::projfile {

void IFileFormatReaders::ResetWorkFileState() { CurrentLoad().work = WorkLoadState{}; }
void IFileFormatReaders::PreScanWorkFile(CFile* file, CSeq* seq, int* status) {
  kv::projfile::PreScanWorkFile(file, seq, status);
}
void IFileFormatReaders::ReadWorkFile(CFile* file, CSeq* seq, int* status) { kv::projfile::ReadWorkFile(file, seq, status); }
void IFileFormatReaders::ConvertWorkFile(CSeq* seq, int* status) { ConvertWorkFileData(seq, status); }
void IFileFormatReaders::ReadStandardMidiFile(CFile* file, CSeq* seq, int* status) { ::ReadMidiFile(file, seq, status); }
void IFileFormatReaders::WriteStandardMidiFile(CFile* file, CSeq* seq, int format, int* status) {
  if (format == 0) {
    ::WriteMidiFile0(file, seq, status);
  } else {
    ::WriteMidiFile1(file, seq, status);
  }
}
void IFileFormatReaders::ReadRiffMidiFile(CFile* file, CSeq* seq, int* status) { ::ReadRiffMidiFile(file, seq, status); }
void IFileFormatReaders::WriteRiffMidiFile(CFile* file, CSeq* seq, int format, int* status) {
  ::WriteRiffMidiFile(file, seq, format, status);
}
int IFileFormatReaders::LoadBundle(CSeq* seq, const char* path, int* status) {
  return kv::projfile::LoadBundle(seq, path, status);
}

namespace {
IFileFormatReaders g_noReaders;
std::atomic<IFileFormatReaders*> g_readers{nullptr};
}  // namespace

void SetFileFormatReaders(IFileFormatReaders* readers) { g_readers.store(readers); }

IFileFormatReaders& FileFormatReaders() {
  IFileFormatReaders* readers = g_readers.load();
  return readers != nullptr ? *readers : g_noReaders;
}

}  // namespace kv::projfile
