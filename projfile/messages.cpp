#include "projfile/messages.h"

#include "base/strres.h"

namespace kv::projfile {

void RegisterProjectFileStrings() {
  static const StringTableEntry kStrings[] = {
      {kMsgMainsOverConfigured,
       "Das Projekt verwendet mehr virtuelle Summen (%d) als momentan konfiguriert sind (%d).\n"},
      {kMsgAuxOverConfigured, "Das Projekt verwendet mehr Aux-Busse (%d) als momentan konfiguriert sind (%d).\n"},
      {kMsgPreReleaseVersion,
       "Die Datei wurde mit einer Vorab-Software erzeugt - sie kann nicht gelesen werden.\nVersion: %s"},
      {kMsgRaiseBusCount,
       "Bitte erh\xC3\xB6hen Sie unter Optionen|Audio-Optionen|Allgemein die Anzahl der Busse und starten Sie neu, "
       "bevor Sie diese Datei \xC3\xB6" "ffnen."},
      {kMsgConvertTimebase, "Konvertiere Daten in %d PPQ"},
      {kMsgConvertOlderData, "Konvertiere Daten aus \xC3\xA4lterem Format"},
      {kMsgMainsOverMaximum,
       "Die vom Projekt verwendete Anzahl von virtuellen Summen (%d) \xC3\xBC" "berschreitet das erlaubte Maximum "
       "(%d).\n"},
      {kMsgAuxOverMaximum,
       "Die vom Projekt verwendete Anzahl von Aux-Bussen (%d) \xC3\xBC" "berschreitet das erlaubte Maximum (%d).\n"},
      {kMsgReconfigureElsewhere,
       "Um diese Datei zu \xC3\xB6" "ffnen, mu\xC3\x9F Sie mit einem Korvanta-Produkt neu konfiguriert und "
       "gespeichert werden, das die ben\xC3\xB6tigte Anzahl von Bussen unterst\xC3\xBCtzt. Das Projekt sollte den "
       "Begrenzungen dieses Programms entsprechend konfiguriert werden."},
  };
  RegisterStringTable(nullptr, kStrings);
}

}  // namespace kv::projfile
