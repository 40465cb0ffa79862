// The pitch converter of the project document: the note name of a MIDI pitch for a spelling and
// a key signature. The application hands its one converter to the name lists at start-up
// (CNameList::SetPitchConverter) and withdraws it at exit; without one, note names are decimal.
#pragma once

#include "platform/win/types.h"

class IDiatonicString {
 public:
  enum EnharmonicSpelling { Normal = 0, Sharps = 1, Flats = 2 };
  // Writes the name (letter from "CDEFGAB", accidental, octave) into `buffer` (at least 16
  // bytes).
  virtual void Convert(int pitch, EnharmonicSpelling spelling, int keySignature, LPSTR buffer) = 0;

 protected:
  ~IDiatonicString() = default;
};
