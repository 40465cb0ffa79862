#include "views/staff/staffdoc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/framework/baseapp.h"
#include "app/framework/appregkey.h"

namespace {

constexpr int kRastralSizes[9] = {33, 29, 26, 26, 23, 22, 20, 18, 13};
constexpr char kStaffKey[] = "Staff View";

int IniInt(LPCSTR key, int def) {
  CBaseApp* app = GetBaseApp();
  return app != nullptr ? app->GetIniInt(key, def) : def;
}

// The next comma-separated field of `*cursor`, or null when none is left.
const char* NextField(char** cursor) {
  if (*cursor == nullptr) return nullptr;
  char* start = *cursor;
  char* comma = std::strchr(start, ',');
  if (comma != nullptr) {
    *comma = '\0';
    *cursor = comma + 1;
  } else {
    *cursor = nullptr;
  }
  return start;
}

// A decimal field within the 16-bit range; false (the default stays) for anything else.
bool ParseField(const char* field, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(field, &end, 10);
  if (end == field || errno != 0 || value < -32768 || value > 32767) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

const char* const CStaffDoc::kFontValueNames[kFontCount] = {"FontDescTrack", "FontDescMeasNum", "FontDescLyric",
                                                              "FontDescExpr",  "FontDescChordText", "FontDescTuplet"};

void ReadFontDesc(CRegKeyBase& key, LPCSTR name, StaffFontDesc* font) {
  char buffer[96];
  key.GetString(name, "", buffer, sizeof buffer);
  if (buffer[0] == '\0') return;
  char* cursor = buffer;
  const char* field = NextField(&cursor);
  font->face = field;
  int value = 0;
  if ((field = NextField(&cursor)) == nullptr) return;
  if (ParseField(field, &value)) font->size = static_cast<std::int16_t>(value);
  if ((field = NextField(&cursor)) == nullptr) return;
  if (ParseField(field, &value)) font->bold = value != 0 ? 1 : 0;
  if ((field = NextField(&cursor)) == nullptr) return;
  if (ParseField(field, &value)) font->italic = value != 0 ? 1 : 0;
  if ((field = NextField(&cursor)) == nullptr) return;
  if (ParseField(field, &value)) font->charset = static_cast<std::int16_t>(value);
}

void WriteFontDesc(CRegKeyBase& key, LPCSTR name, const StaffFontDesc& font) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%s,%d,%d,%d,%d", font.face.GetString(), font.size, font.bold, font.italic,
                font.charset);
  key.SetString(name, buffer);
}

int LimitPreScanMeasures(int value) {
  int n = static_cast<int>(static_cast<unsigned>(value) % 65536u);
  if (n < 1) n = 1;
  if (n > 1024) n = 1024;
  return n;
}

int ReadPreScanMeasures() { return LimitPreScanMeasures(IniInt("StaffViewPreScanMeasures", 16)); }

StaffFontDesc CStaffDoc::DefaultFont(int which) {
  static constexpr struct {
    std::int16_t size;
    BYTE bold, italic;
  } kDefaults[kFontCount] = {{192, 1, 0}, {192, 1, 0}, {192, 0, 0}, {256, 0, 1}, {192, 0, 0}, {256, 1, 1}};
  StaffFontDesc font;
  font.face = "Times New Roman";
  font.size = kDefaults[which].size;
  font.bold = kDefaults[which].bold;
  font.italic = kDefaults[which].italic;
  CBaseApp* app = GetBaseApp();
  const BYTE uiCharset = app != nullptr ? app->GetCharset() : 0;
  font.charset = uiCharset == 128 ? g_textCharset : uiCharset;
  return font;
}

CStaffDoc::CStaffDoc() {
  for (int i = 0; i < kFontCount; ++i) fonts[i] = DefaultFont(i);
  LoadSettings();
}

void CStaffDoc::SetResolution(int r) {
  if (r < 0 || r > 3) r = 2;
  resolution = static_cast<std::int8_t>(r);
  stepTicks = kTicksPerQuarter >> r;
  halfStepTicks = kTicksPerQuarter >> (r + 1);
  stepFraction[0] = 1;
  stepFraction[1] = 4 << r;
  halfStepFraction[0] = 1;
  halfStepFraction[1] = 4 << (r + 1);
}

void CStaffDoc::SetPointSizeDisplay(int size) {
  pointSizeDisplay = static_cast<std::int16_t>(size >= 7 && size <= 128 ? size : 26);
}

int CStaffDoc::GetRastralSize(int index) { return kRastralSizes[index >= 0 && index <= 8 ? index : 2]; }

void CStaffDoc::SetRastralSize(int index) {
  if (index < 0 || index > 8) index = 2;
  rastralSizePrint = static_cast<std::int16_t>(index);
  rastralSize = kRastralSizes[index];
}

void CStaffDoc::LoadSettings() {
  {
    CAppRegKey key(kStaffKey, FALSE);
    SetResolution(static_cast<int>(key.GetDword("Resolution", 2)));
    durationFill = key.GetDword("DurationFill", 1) != 0 ? 1 : 0;
    durationTrim = key.GetDword("DurationTrim", 1) != 0 ? 1 : 0;
    beamRests = key.GetDword("BeamRests", 0) != 0 ? 1 : 0;
    showPedalEvents = key.GetDword("ShowPedalEvents", 1) != 0 ? 1 : 0;
    showChordGrids = key.GetDword("ShowChordGrids", 1) != 0 ? 1 : 0;
    SetPointSizeDisplay(static_cast<int>(key.GetDword("PointSizeDisplay", 26)));
    SetRastralSize(static_cast<int>(key.GetDword("RastralSizePrint", 2)));
    for (int i = 0; i < kFontCount; ++i) {
      fonts[i] = DefaultFont(i);
      ReadFontDesc(key, kFontValueNames[i], &fonts[i]);
    }
  }
  printWinkorvText = IniInt("StaffViewPrintWinkorvText", 0) != 0 ? 1 : 0;
  printWindowText = IniInt("StaffViewPrintWindowText", 0) != 0 ? 1 : 0;
  lyricsLeadingHyphen = IniInt("StaffViewLyricsLeadingHyphen", 0) != 0 ? 1 : 0;
  minHiliteDur = IniInt("StaffViewMinHiliteDur", 0);
  chanSeparateVoices = IniInt("StaffViewChanSeparateVoices", 1) != 0 ? 1 : 0;
  ticksPerQuarter = kTicksPerQuarter;
}

void CStaffDoc::SaveSettings() const {
  CAppRegKey key(kStaffKey, TRUE);
  key.SetDword("Resolution", static_cast<DWORD>(static_cast<std::int32_t>(resolution)));
  key.SetDword("DurationFill", durationFill);
  key.SetDword("DurationTrim", durationTrim);
  key.SetDword("BeamRests", beamRests);
  key.SetDword("ShowPedalEvents", showPedalEvents);
  key.SetDword("ShowChordGrids", showChordGrids);
  key.SetDword("PointSizeDisplay", static_cast<DWORD>(pointSizeDisplay));
  key.SetDword("RastralSizePrint", static_cast<DWORD>(rastralSizePrint));
  for (int i = 0; i < kFontCount; ++i) WriteFontDesc(key, kFontValueNames[i], fonts[i]);
}
