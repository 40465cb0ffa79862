#include "app/framework/appsettings.h"

namespace kv::app {

AppSettings AppSettings::Defaults(int language) {
  AppSettings s;
  s.language = language;
  const bool japanese = language == kJapanese;
  s.charset = japanese ? kShiftJisCharset : 0;
  s.baseOctave = japanese ? -1 : 0;
  s.rpnMsbLsb = japanese;
  return s;
}

AppSettings& Settings() {
  static AppSettings settings;
  return settings;
}

void ResetSettings() { Settings() = AppSettings::Defaults(kEnglish); }

}  // namespace kv::app
