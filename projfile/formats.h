// The formats the open dispatcher recognises, and the readers and writers of the formats that are
// built apart from it.
//
// Recognisers read from the file's current position and set *status to 21 first; a short read
// sets 4. The bundle, work file, Standard MIDI and RIFF MIDI entries read (and write) those files unless an
// installation replaces them. Called on the user-interface thread during one load or save.
#pragma once

#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CSeq;

// The work file's magic "KORVANTA", 0x1A and version word: the word (0x0200 or 0x0300), else 0.
int TestWorkFileMagic(CFile* file, int* status);
// "MThd", a big-endian header length of at least 6 and a format 0, 1 or 2 (into *format).
// The file is seeked back to start afterwards.
BOOL IsStandardMidiFile(CFile* file, ULONGLONG start, int* format, int* status);
// "RIFF", a length and the form type; a first word other than "RIFF" also sets status 4. The
// file is seeked back to start afterwards.
BOOL IsRiffMidiFile(CFile* file, ULONGLONG start, int* status);
BOOL IsDirectMusicStyleFile(CFile* file, ULONGLONG start, int* status);
BOOL IsDirectMusicSegmentFile(CFile* file, ULONGLONG start, int* status);
// The reader and writer of the formats that are recognised and refused: status 1.
void UnsupportedFileFormat(CFile* file, CSeq* seq, int* status);

WORD ReadBigEndianWord(const BYTE* bytes);
DWORD ByteSwap32(DWORD value);

namespace kv::projfile {

class IFileFormatReaders {
 public:
  virtual ~IFileFormatReaders() = default;
  // Forgets what the work file reader kept from an earlier load.
  virtual void ResetWorkFileState();
  // The work file's pre-scan (bus metrics, pre-release check) and its record loop.
  virtual void PreScanWorkFile(CFile* file, CSeq* seq, int* status);
  virtual void ReadWorkFile(CFile* file, CSeq* seq, int* status);
  // The conversion of a loaded work file into the shape of a project.
  virtual void ConvertWorkFile(CSeq* seq, int* status);
  // A bundle at the path: 1 when its project loaded with status 21.
  virtual int LoadBundle(CSeq* seq, const char* path, int* status);
  // Standard MIDI files (format 0 or 1 written) and RIFF MIDI files (format 0 or 1 inside).
  virtual void ReadStandardMidiFile(CFile* file, CSeq* seq, int* status);
  virtual void WriteStandardMidiFile(CFile* file, CSeq* seq, int format, int* status);
  virtual void ReadRiffMidiFile(CFile* file, CSeq* seq, int* status);
  virtual void WriteRiffMidiFile(CFile* file, CSeq* seq, int format, int* status);
};

// Null: back to the readers that read nothing. The object must outlive its installation.
void SetFileFormatReaders(IFileFormatReaders* readers);
IFileFormatReaders& FileFormatReaders();

}  // namespace kv::projfile
