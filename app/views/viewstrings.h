// The string-table texts of the view layer's dialogs.
#pragma once

#include "platform/win/types.h"

constexpr UINT kIdsLayoutExtension = 16993;    // ".KorvantaWindowLayout"
constexpr UINT kIdsNewLayout = 16994;          // caption of the name prompt
constexpr UINT kIdsReplaceLayout = 16995;      // "Vorhandenes Layout ersetzen? : \"%s\""
constexpr UINT kIdsRenameLayout = 17007;
constexpr UINT kIdsNewName = 17008;
constexpr UINT kIdsPanelExtension = 17039;     // ".KorvantaConsolux"
constexpr UINT kIdsName = 17040;
constexpr UINT kIdsDeleteLayout = 17042;       // "Layout löschen? : \"%s\""
constexpr UINT kIdsInvalidName = 17043;        // "Ungültiger Name: \"%s\""
constexpr UINT kIdsCannotCreate = 17044;       // "Kann Datei nicht erzeugen: \"%s\""
constexpr UINT kIdsTipFileMissing = 26747;
constexpr UINT kIdsTipFileDamaged = 26748;
constexpr UINT kIdsDidYouKnow = 26749;

// Registers the texts once (the program's own table).
void RegisterViewStrings();
