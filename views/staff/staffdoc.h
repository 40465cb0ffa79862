// CStaffDoc: the staff settings that all staff views of one project share, kept under the
// registry key "Staff View" of the application key and in the program's INI file.
#pragma once

#include <cstdint>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CRegKeyBase;

struct StaffFontDesc {
  CString face;
  std::int16_t size = 192;  // sixteenths of a point
  BYTE bold = 0;
  BYTE italic = 0;
  std::int16_t charset = 0;
};

// The registry value is "face,size,bold,italic,charset"; each field present replaces the
// default, reading stops at the first missing one.
void ReadFontDesc(CRegKeyBase& key, LPCSTR name, StaffFontDesc* font);
void WriteFontDesc(CRegKeyBase& key, LPCSTR name, const StaffFontDesc& font);
// INI "StaffViewPreScanMeasures" (16), modulo 65536, limited to 1..1024.
int ReadPreScanMeasures();
// The text of an INI-style number as the settings take it: 1..1024 after modulo 65536.
int LimitPreScanMeasures(int value);

class CStaffDoc {
 public:
  enum Font { kFontTrack, kFontMeasNum, kFontLyric, kFontExpr, kFontChord, kFontTuplet, kFontCount };
  static constexpr int kTicksPerQuarter = 960;

  CStaffDoc();
  void LoadSettings();
  void SaveSettings() const;

  // r outside 0..3 becomes 2 (960 >> r is undefined otherwise, and a step of 0 divides by zero).
  void SetResolution(int r);
  int GetResolution() const { return resolution; }
  void SetPointSizeDisplay(int size);
  void SetRastralSize(int index);
  static int GetRastralSize(int index);

  std::int8_t resolution = 2;
  BYTE durationFill = 1;
  BYTE durationTrim = 1;
  BYTE beamRests = 0;
  BYTE showPedalEvents = 1;
  BYTE showChordGrids = 1;
  std::int16_t ticksPerQuarter = kTicksPerQuarter;
  std::int32_t stepTicks = 240;
  std::int32_t halfStepTicks = 120;
  std::int32_t stepFraction[2] = {1, 16};
  std::int32_t halfStepFraction[2] = {1, 32};
  std::int16_t pointSizeDisplay = 26;
  std::int16_t rastralSizePrint = 2;
  std::int32_t rastralSize = 26;
  BYTE lyricsLeadingHyphen = 0;
  BYTE printWinkorvText = 0;
  BYTE printWindowText = 0;
  std::int32_t minHiliteDur = 0;
  BYTE chanSeparateVoices = 1;
  StaffFontDesc fonts[kFontCount];
  // Width and height × 128 of the glyphs 'a', 'h', '#', '?', 'w', 'P' relative to the black note head.
  std::int16_t glyphProportions[6][2] = {};
  CKorvantaDoc* document = nullptr;

  static const char* const kFontValueNames[kFontCount];
  // The default of each font (face, size, bold, italic, the program's text character set).
  static StaffFontDesc DefaultFont(int which);
};
