#include "app/properties/pitchstr.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/framework/appsettings.h"

namespace {

// Rows of two characters per pitch class: letter and accidental ('"' stands for double flat).
// Keys -7..7, then spellings 1, 2 and 3.
const char* const kRows[18] = {
    "D\"DbE\"EbFbF GbG AbB\"BbCb",  // -7
    "C DbD EbFbF GbA\"AbB\"BbCb",   // -6
    "C DbE\"EbFbF GbG AbA BbCb",    // -5
    "C DbD EbE F GbG AbB\"BbCb",    // -4
    "C DbD EbFbF GbG AbA BbB ",     // -3
    "C DbD EbE F F#G AbA BbCb",     // -2
    "C C#D EbE F GbG AbA BbB ",     // -1
    "C DbD EbE F F#G G#A BbB ",     // 0
    "C C#D D#E F F#G AbA BbB ",     // +1
    "C C#D EbE F F#G G#A A#B ",     // +2
    "C C#D D#E E#F#G G#A BbB ",     // +3
    "B#C#D D#E F F#G G#A A#B ",     // +4
    "C C#D D#E E#F#FxG#A A#B ",     // +5
    "B#C#CxD#E E#F#G G#A A#B ",     // +6
    "B#C#D D#E E#F#FxG#GxA#B ",     // +7
    "B#BxCxD#DxE#ExFxG#GxA#Ax",     // spelling 1
    "C C#D EbE F F#G G#A BbB ",     // spelling 2
    "D\"DbE\"F\"FbG\"GbA\"AbB\"C\"Cb",  // spelling 3
};

constexpr int kLetterValue[7] = {0, 2, 4, 5, 7, 9, 11};  // C D E F G A B
constexpr const char* kLetters = "CDEFGAB";
constexpr const char* kSharpOrder = "FCGDAEB";
constexpr const char* kFlatOrder = "BEADGCF";

const char* const kKeyNames[15] = {
    "7 Bs (Ces)", "6 Bs (Ges)", "5 Bs (Des)", "4 Bs (Aa)", "3 Bs (Es)", "2 Bs (B)", "1 B (F)", "C",
    "1 Kreuz (G)", "2 Kreuze (D)", "3 Kreuze (A)", "4 Kreuze (E)", "5 Kreuze (H)", "6 Kreuze (Fis)", "7 Kreuze (Cis)",
};

int AccidentalOffset(char c) {
  switch (c) {
    case '"': return -2;
    case 'b': return -1;
    case '#': return 1;
    case 'x': return 2;
    default: return 0;
  }
}

int LetterIndex(char letter) {
  const char* p = std::strchr(kLetters, letter);
  return p != nullptr && letter != '\0' ? static_cast<int>(p - kLetters) : 0;
}

int ClampKey(int keySig) { return keySig < -7 ? -7 : (keySig > 7 ? 7 : keySig); }

// The table entry of a pitch class for a key and spelling.
const char* Entry(int pc, int keySig, int spelling) {
  const int row = spelling == 0 ? ClampKey(keySig) + 7 : 14 + (spelling & 3);
  return kRows[row] + 2 * pc;
}

// The spelling whose row writes a pitch class with this accidental character.
int DeriveSpelling(int pc, char accidental, int keySig) {
  while (pc < 0) pc += 12;
  while (pc > 11) pc -= 12;
  if (Entry(pc, keySig, 0)[1] == accidental) return 0;
  if (Entry(pc, 0, 1)[1] == accidental) return 1;
  if (Entry(pc, 0, 3)[1] == accidental) return 3;
  return 2;
}

// How the key signature alters a letter: +1 sharpened, -1 flattened, 0 not.
int KeyAlteration(char letter, int keySig) {
  if (keySig > 0) {
    const char* p = std::strchr(kSharpOrder, letter);
    if (p != nullptr && p - kSharpOrder < keySig) return 1;
  } else if (keySig < 0) {
    const char* p = std::strchr(kFlatOrder, letter);
    if (p != nullptr && p - kFlatOrder < -keySig) return -1;
  }
  return 0;
}

int OctaveIndex(int pitch, char accidental) { return (pitch - (AccidentalOffset(accidental) + 2) + 14) / 12; }

}  // namespace

void CPitchStr::Convert(int pitch, EnharmonicSpelling spelling, int keySig, LPSTR buffer) {
  if (buffer == nullptr) return;
  CString name;
  PitchToString(pitch, keySig, name, spelling);
  std::snprintf(buffer, 16, "%s", name.GetString());
}

int CPitchStr::PitchToString(int pitch, int keySig, CString& out, int spelling) const {
  if (pitch < 0 || pitch > 139) {
    out = "???";
    return 0;
  }
  const int pc = (pitch & 0x7F) % 12;
  const char* e = Entry(pc, keySig, spelling);
  char text[24];
  if ((pitch & 0x80) != 0) {
    std::snprintf(text, sizeof text, "%c%c?", e[0], e[1]);
  } else {
    std::snprintf(text, sizeof text, "%c%c%d", e[0], e[1], OctaveIndex(pitch, e[1]) + m_baseOctave - 1);
  }
  out = text;
  return 1;
}

int CPitchStr::StringToPitch(const char* text, bool allowOpenOctave, int keySig, int* spelling) const {
  if (text == nullptr) return -1;
  const char* p = text;
  while (*p == ' ') ++p;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  if (letter < 'A' || letter > 'G') return -1;
  ++p;
  int pc = kLetterValue[LetterIndex(letter)];
  char accidental = ' ';
  const char next = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (next == '"' || next == '#' || next == 'b' || next == 'x' || next == ' ') {
    accidental = next;
    pc += AccidentalOffset(next);
    ++p;
  }
  if (spelling != nullptr) *spelling = DeriveSpelling(pc, accidental, keySig);
  while (*p == ' ') ++p;
  if (allowOpenOctave && *p == '?') {
    int wrapped = pc;
    while (wrapped < 0) wrapped += 12;
    while (wrapped > 11) wrapped -= 12;
    return wrapped + 128;
  }
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
  long octave = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    octave = octave * 10 + (*p - '0');
    if (octave > 1000) return -1;
    ++p;
  }
  if (negative) octave = -octave;
  const long pitch = pc + (octave - m_baseOctave) * 12;
  return pitch >= 0 && pitch <= 127 ? static_cast<int>(pitch) : -1;
}

std::uint16_t CPitchStr::PitchToDiatonic(int pitch, int keySig, int spelling) const {
  if (pitch < 0 || pitch > 127) return 0xFFFF;
  const char* e = Entry(pitch % 12, keySig, spelling);
  const int step = 7 * (OctaveIndex(pitch, e[1]) - 1) + LetterIndex(e[0]);
  const int alteration = KeyAlteration(e[0], keySig);
  unsigned accidental = static_cast<unsigned char>(e[1]);
  const bool implied = (e[1] == ' ' && alteration == 0) || (e[1] == '#' && alteration == 1) ||
                       (e[1] == 'b' && alteration == -1);
  if (implied) accidental |= 0x80;
  return static_cast<std::uint16_t>((accidental << 8) | (static_cast<unsigned>(step) & 0xFF));
}

int CPitchStr::DiatonicToPitch(std::uint16_t diatonic, int keySig, int* spelling) const {
  const int step = static_cast<std::int8_t>(diatonic & 0xFF);
  const unsigned accidental = diatonic >> 8;
  const int letter = (step + 7) % 7;
  int offset;
  if ((accidental & 0x80) != 0) {
    offset = KeyAlteration(kLetters[letter], keySig);
    if (spelling != nullptr) *spelling = 0;
  } else {
    offset = AccidentalOffset(static_cast<char>(accidental));
    if (spelling != nullptr) *spelling = DeriveSpelling(kLetterValue[letter] + offset, static_cast<char>(accidental), keySig);
  }
  return kLetterValue[letter] + offset + ((step + 7) / 7) * 12 - 12;
}

int CPitchStr::GetKeySigName(int keySig, char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (keySig < -7 || keySig > 7) return 0;
  const int n = std::snprintf(buffer, static_cast<std::size_t>(size), "%s", kKeyNames[keySig + 7]);
  return n >= 0 && n < size ? 1 : 0;
}

int CPitchStr::KeysigOfs(int keySig, int semitones) {
  if (semitones % 12 == 0) return keySig;
  return ((keySig + 5 * semitones + 1206) % 12) - 6;
}

CPitchStr& GetPitchStr() {
  static CPitchStr converter;
  converter.SetBaseOctave(kv::app::Settings().baseOctave);
  return converter;
}
