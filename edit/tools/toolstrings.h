// The string-table texts of the Tools menu, the wave editor round trip, the wave open dialog and
// the audio import.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace kv::tools {

constexpr UINT kIdsEventChangedCaption = 16936;  // "Audio-Event '%s' - ZARVO Start"
constexpr UINT kIdsEventChangedText = 16937;     // "'%s' hat sich geändert. Möchten Sie es wieder laden?"
constexpr UINT kIdsToolCopyName = 16938;         // "%s/Werkzeugkopie %d von %s.wav"
constexpr UINT kIdsNoTempFile = 16939;           // "Kann keine Temporärdatei erzeugen"
constexpr UINT kIdsNoProcess = 16940;            // "Kann keinen Prozess erzeugen"
constexpr UINT kIdsGrooveClipWarning = 18355;
constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kIdsInsertEvent = 16541;          // "Event einfügen"
constexpr UINT kIdsAudioFilter = 16797;
constexpr UINT kIdsWavDefaultExt = 16798;        // "wav"
constexpr UINT kIdsPlay = 16799;                 // "&Wiedergeben"
constexpr UINT kIdsStop = 16841;                 // "&Stop"
constexpr UINT kIdsMono = 16800;
constexpr UINT kIdsStereo = 16801;
constexpr UINT kIdsCannotPlay = 16601;           // "Wave-Datei kann nicht abgespielt werden."

// Registers the texts once (the program's own table).
void RegisterToolStrings();
// The text of a string of the table (registered first).
std::string ToolText(UINT id);
// Shows a warning as the application does (its ShowWarning), or a message box without one.
void ShowToolWarning(const std::string& text);

}  // namespace kv::tools
