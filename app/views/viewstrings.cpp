#include "app/views/viewstrings.h"

#include <mutex>

#include "base/strres.h"

void RegisterViewStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsLayoutExtension, ".KorvantaWindowLayout"},
        {kIdsNewLayout, "Neues globales Layout"},
        {kIdsReplaceLayout, "Vorhandenes Layout ersetzen? : \"%s\""},
        {kIdsRenameLayout, "Vorhandenes Layout umbenennen"},
        {kIdsNewName, "Neuer Name:"},
        {kIdsPanelExtension, ".KorvantaConsolux"},
        {kIdsName, "Name:"},
        {kIdsDeleteLayout, "Layout löschen? : \"%s\""},
        {kIdsInvalidName, "Ungültiger Name: \"%s\""},
        {kIdsCannotCreate, "Kann Datei nicht erzeugen: \"%s\""},
        {kIdsTipFileMissing, "Die Datei TipOfTheDay.txt ist nicht vorhanden."},
        {kIdsTipFileDamaged, "Die Datei TipOfTheDay.txt ist defekt."},
        {kIdsDidYouKnow, "Wußten Sie bereits..."},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
}
