// The application settings that the typed values, pitch names and value helpers read. One
// program-wide object; the application loads it at start-up, tests reset it.
#pragma once

namespace kv::app {

enum Language : int { kEnglish = 0, kJapanese = 1, kGerman = 2, kFrench = 3, kSpanish = 4, kPortuguese = 5, kItalian = 6 };

constexpr int kShiftJisCharset = 128;

struct AppSettings {
  int language = kEnglish;
  // The interface character set: 128 with a Japanese interface, else 0.
  int charset = 0;
  // The character set of the font chosen for the event and lyric views.
  int viewFontCharset = 0;
  // "BaseOctave": the octave number printed for notes 0 to 11.
  int baseOctave = 0;
  // "RPN_MSB_LSB": parameter numbers shown as their two 7-bit bytes.
  bool rpnMsbLsb = false;
  // "DisplayTimeMBT": times as measure:beat:tick; off shows SMPTE.
  bool displayTimeMBT = true;
  // "GainShapeScaling": gain envelopes interpolate in linear gain.
  int gainShapeScaling = 0;
  // "DisplayLeftOnTopForMIDIPanEnvelopes" (section "Envelopes"): MIDI pan envelopes drawn with
  // left on top.
  bool midiPanEnvelopeLeftOnTop = false;

  bool IsJapanese() const { return language == kJapanese; }
  bool IsShiftJisCharset() const { return charset == kShiftJisCharset; }
  // The defaults that follow from an interface language.
  static AppSettings Defaults(int language);
};

AppSettings& Settings();
// Back to the defaults of an English interface.
void ResetSettings();

}  // namespace kv::app
