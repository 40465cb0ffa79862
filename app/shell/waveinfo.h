// The description of a RIFF WAVE file that the loop explorer shows for the selected file and the
// clips pane uses to size a file drag: the format, the number of sample frames, the duration and,
// from an "acid" chunk, beats, tempo, one-shot flag and root note.
#pragma once

#include <string>

#include "platform/win/types.h"

struct WaveFileInfo {
  // The first (up to) 18 bytes of the "fmt " chunk.
  WORD formatTag = 0;
  WORD channels = 0;
  DWORD sampleRate = 0;
  DWORD avgBytesPerSec = 0;
  WORD blockAlign = 0;
  WORD bitsPerSample = 0;
  WORD extraSize = 0;

  std::string formatName;
  bool formatNameFound = false;
  DWORD bytesPerFrame = 1;   // bits x channels / 8, at least 1
  DWORD frames = 0;          // "data" size / bytes per frame
  DWORD hundredths = 0;      // duration in hundredths of a second

  bool hasAcid = false;
  LONG beats = 0;
  LONG tempo = 0;            // beats per minute, 0 when it cannot be worked out
  bool oneShot = false;
  bool rootNoteValid = false;
  int rootNoteIndex = 0;     // into A, A#, B, C, ... G#

  // Reads the file; false (and nothing kept) when it cannot be opened or lacks "WAVE", "fmt "
  // or "data", or a chunk runs past its parent or the file.
  bool Read(const std::string& path);
  // The status line: "[format ]%ld Hz, %d Bit, Mono|Stereo, %ld Samples (%ld.%.02d Sekunden)"
  // with ", %d BPM" and ", [note]" where they apply.
  std::string Describe() const;
  // "A", "A#", ... for an index 0 to 11.
  static const char* NoteName(int index);
};
