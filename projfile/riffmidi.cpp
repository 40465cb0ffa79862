// RIFF MIDI files: a Standard MIDI file in the "data" chunk of a RIFF form of type "RMID".
#include <algorithm>
#include <cstring>

#include "core/seq.h"
#include "platform/mfc/exceptions.h"
#include "projfile/midifile.h"
#include "projfile/midireadstate.h"

namespace {

constexpr int kStatusOk = 21;
constexpr int kStatusNotRiff = 2;
constexpr int kStatusCannotRead = 4;
constexpr int kStatusCannotWrite = 5;

ULONGLONG RiffEvenSize(ULONGLONG length) { return (length + 1) & ~1ULL; }

// The id of the next chunk and its length; an empty id when the status is no longer 21.
bool ReadRiffChunkHeader(kv::projfile::MidiByteSource* in, char id[5], DWORD* length, int* status) {
  BYTE bytes[8];
  if (!in->Read(bytes, 8)) {
    *status = kStatusCannotRead;
    id[0] = '\0';
    return false;
  }
  std::memcpy(id, bytes, 4);
  id[4] = '\0';
  *length = static_cast<DWORD>(bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<DWORD>(bytes[7]) << 24));
  return *status == kStatusOk;
}

void WriteLittle32(CFile* file, DWORD value) {
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  file->Write(bytes, 4);
}

// Writes the id and a zero length; the position of the length field.
ULONGLONG BeginRiffChunk(CFile* file, const char* id, int* status) {
  try {
    file->Write(id, 4);
    const ULONGLONG at = file->GetPosition();
    WriteLittle32(file, 0);
    return at;
  } catch (const CException&) {
    *status = kStatusCannotWrite;
    return 0;
  }
}

// Patches the chunk's length and pads an odd one with a zero byte.
void EndRiffChunk(CFile* file, ULONGLONG lengthAt, int* status) {
  try {
    const ULONGLONG end = file->GetPosition();
    const ULONGLONG length = end - lengthAt - 4;
    file->Seek(static_cast<LONGLONG>(lengthAt), CFile::begin);
    WriteLittle32(file, static_cast<DWORD>(length));
    file->Seek(static_cast<LONGLONG>(end), CFile::begin);
    if ((length & 1) != 0) {
      const BYTE pad = 0;
      file->Write(&pad, 1);
    }
  } catch (const CException&) {
    *status = kStatusCannotWrite;
  }
}

}  // namespace

void ReadRiffMidiFile(CFile* file, CSeq* seq, int* status) {
  if (status == nullptr) return;
  LoadMidiFileOptions();
  *status = kStatusOk;
  if (file == nullptr || seq == nullptr) {
    *status = kStatusNotRiff;
    return;
  }
  kv::projfile::MidiByteSource in(file);
  if (!in.Valid()) {
    *status = kStatusCannotRead;
    return;
  }
  const ULONGLONG start = in.Position();
  char id[5];
  DWORD riffLength = 0;
  char form[5] = {};
  if (!ReadRiffChunkHeader(&in, id, &riffLength, status) || std::strcmp(id, "RIFF") != 0 || !in.Read(form, 4) ||
      std::strcmp(form, "RMID") != 0) {
    *status = kStatusNotRiff;
    return;
  }
  const ULONGLONG end = start + 8 + RiffEvenSize(riffLength);
  while (*status == kStatusOk && in.Position() < end) {
    DWORD length = 0;
    if (!ReadRiffChunkHeader(&in, id, &length, status)) break;
    if (std::strcmp(id, "data") == 0) {
      const ULONGLONG dataStart = in.Position();
      in.SyncFile();
      ReadMidiFile(file, seq, status);
      if (*status != kStatusOk) break;
      // The next chunk follows the data chunk and its pad byte, also when the MIDI data ended
      // before the chunk did.
      const ULONGLONG next = dataStart + RiffEvenSize(length);
      if (!in.Seek(std::min(next, in.Length()))) *status = kStatusCannotRead;
    } else if (length > in.Remaining()) {
      *status = kStatusCannotRead;
    } else {
      // A last chunk of odd length may lack its pad byte at the end of the file.
      in.Skip(std::min<ULONGLONG>(RiffEvenSize(length), in.Remaining()));
    }
  }
  in.SyncFile();
  if (*status == kStatusOk) {
    if (seq->GetLoadFormat() == CSeq::kFormatMidi0) seq->SetLoadFormat(CSeq::kFormatRiffMidi0);
    if (seq->GetLoadFormat() == CSeq::kFormatMidi1) seq->SetLoadFormat(CSeq::kFormatRiffMidi1);
  }
}

void WriteRiffMidiFile(CFile* file, CSeq* seq, int format, int* status) {
  if (status == nullptr) return;
  LoadMidiFileOptions();
  *status = kStatusOk;
  if (format != 0 && format != 1) {
    *status = 0;
    return;
  }
  if (file == nullptr || seq == nullptr) {
    *status = kStatusCannotWrite;
    return;
  }
  const ULONGLONG riff = BeginRiffChunk(file, "RIFF", status);
  if (*status == kStatusOk) {
    try {
      file->Write("RMID", 4);
    } catch (const CException&) {
      *status = kStatusCannotWrite;
    }
    const ULONGLONG data = *status == kStatusOk ? BeginRiffChunk(file, "data", status) : 0;
    if (*status == kStatusOk) {
      if (format == 0) {
        WriteMidiFile0(file, seq, status);
      } else {
        WriteMidiFile1(file, seq, status);
      }
      int patch = kStatusOk;
      EndRiffChunk(file, data, &patch);
      if (patch != kStatusOk) *status = patch;
    }
  }
  int patch = kStatusOk;
  EndRiffChunk(file, riff, &patch);
  if (patch != kStatusOk) *status = patch;
}
