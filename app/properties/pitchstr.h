// Note names: a MIDI note number to a name such as C#5 and back, enharmonic spelling by key
// signature or by explicit choice, diatonic staff positions for notation, key-signature names.
// One program-wide converter serves the whole program (GetPitchStr).
//
// Text form: letter, one accidental character ('"' double flat, 'b' flat, ' ' natural, '#' sharp,
// 'x' double sharp), then the octave in decimal; notes 128..139 (open octave) print '?' as octave.
#pragma once

#include <cstdint>

#include "core/diatonicstring.h"
#include "platform/mfc/cstring.h"

class CPitchStr : public IDiatonicString {
 public:
  CPitchStr() = default;
  CPitchStr(const CPitchStr&) = default;
  CPitchStr& operator=(const CPitchStr&) = default;
  virtual ~CPitchStr() = default;

  // 1 for a pitch 0..139, else "???" and 0.
  int PitchToString(int pitch, int keySig, CString& out, int spelling) const;
  // The note 0..127; pitch class + 128 for an open octave '?' when allowed; -1 when the text is no
  // note name or the note lies outside 0..127.
  int StringToPitch(const char* text, bool allowOpenOctave, int keySig, int* spelling) const;
  // Low byte the diatonic step, high byte the accidental character, with bit 7 set when the key
  // signature already implies it; 0xFFFF for a pitch outside 0..127.
  std::uint16_t PitchToDiatonic(int pitch, int keySig, int spelling) const;
  int DiatonicToPitch(std::uint16_t diatonic, int keySig, int* spelling) const;
  // The key's name into buffer (size bytes with its NUL); 0 and an empty buffer for a key outside
  // -7..7, else whether the name fitted.
  int GetKeySigName(int keySig, char* buffer, int size) const;
  // The key signature of a transposition by semitones: unchanged by whole octaves, else one of
  // -6..5.
  static int KeysigOfs(int keySig, int semitones);

  void Convert(int pitch, EnharmonicSpelling spelling, int keySig, LPSTR buffer) override;

  int GetBaseOctave() const { return m_baseOctave; }
  void SetBaseOctave(int octave) { m_baseOctave = octave; }
  int GetKeySig() const { return m_keySig; }
  void SetKeySig(int keySig) { m_keySig = keySig; }

 private:
  int m_baseOctave = 0;
  int m_keySig = 0;
};

// The program-wide converter; its base octave follows the "BaseOctave" setting.
CPitchStr& GetPitchStr();

// String-table ids of the key-signature names, keys -7..7.
constexpr int kIdsKeySigFirst = 26712;
