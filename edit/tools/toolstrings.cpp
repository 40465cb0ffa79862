#include "edit/tools/toolstrings.h"

#include <mutex>

#include "app/framework/baseapp.h"
#include "base/strres.h"
#include "platform/ui/commdlg.h"

namespace kv::tools {

void RegisterToolStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsEventChangedCaption, "Audio-Event '%s' - ZARVO Start"},
        {kIdsEventChangedText, "'%s' hat sich geändert. Möchten Sie es wieder laden?"},
        {kIdsToolCopyName, "%s/Werkzeugkopie %d von %s.wav"},
        {kIdsNoTempFile, "Kann keine Temporärdatei erzeugen"},
        {kIdsNoProcess, "Kann keinen Prozess erzeugen"},
        {kIdsGrooveClipWarning,
         "Warnung: Die Auswahl enthält einen oder mehrere Groove-Clips, die diese Funktion nicht unterstützen."},
        {kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."},
        {kIdsInsertEvent, "Event einfügen"},
        {kIdsAudioFilter,
         "Alle Audio^*.wav;*.asf;*.wm;*.wma;*.wmv;*.aif;*.aifc;*.aiff;*.mp2;*.mp3;*.mpg;*.mpeg;*.au;*.snd^"
         "Wave (*.wav)^*.wav^Apple AIFF (*.aif;*.aifc;*.aiff)^*.aif;*.aifc;*.aiff^"
         "MPEG (*.mp2;*.mp3;*.mpg;*.mpeg)^*.mp2;*.mp3;*.mpg;*.mpeg^"
         "Windows Media (*.asf;*.wm;*.wma;*.wmv)^*.asf;*.wm;*.wma;*.wmv^Next/Sun (*.au;*.snd)^*.au;*.snd^"
         "Alle Dateien (*.*)^*.*"},
        {kIdsWavDefaultExt, "wav"},
        {kIdsPlay, "&Wiedergeben"},
        {kIdsStop, "&Stop"},
        {kIdsMono, "Mono"},
        {kIdsStereo, "Stereo"},
        {kIdsCannotPlay, "Wave-Datei kann nicht abgespielt werden."},
        {17393, ".wav"},
        {17401, ".mpg"},
        {17400, ".mp2"},
        {17394, ".mp3"},
        {17408, ".mpeg"},
        {17395, ".aiff"},
        {17402, ".aif"},
        {17403, ".asf"},
        {17404, ".au"},
        {17405, ".snd"},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

std::string ToolText(UINT id) {
  RegisterToolStrings();
  return LoadStringRing(nullptr, id).GetString();
}

void ShowToolWarning(const std::string& text) {
  if (CBaseApp* app = GetBaseApp()) {
    app->ShowWarning(text.c_str(), 0);
    return;
  }
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace kv::tools
