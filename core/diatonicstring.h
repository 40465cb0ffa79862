// The pitch converter: the note name of a MIDI pitch for a spelling and a key signature. The
// program's one converter (CPitchStr) is handed to the name lists at start-up
// (CNameList::SetPitchConverter) and withdrawn at exit; without one, note names are decimal. The
// spelling is the one a note event stores in two bits (CEvent::GetEnharmonicSpelling).
#pragma once

#include "platform/win/types.h"

class IDiatonicString {
 public:
  enum EnharmonicSpelling : int {
    kByKeySignature = 0,  // as the key signature spells it
    kFromBelow = 1,       // from the letter below, with a sharp or double sharp
    kPlain = 2,           // one fixed row
    kFromAbove = 3,       // from the letter above, with a flat or double flat
  };
  // Writes the name (letter from "CDEFGAB", accidental, octave) into `buffer` (at least 16
  // bytes).
  virtual void Convert(int pitch, EnharmonicSpelling spelling, int keySignature, LPSTR buffer) = 0;

 protected:
  ~IDiatonicString() = default;
};
