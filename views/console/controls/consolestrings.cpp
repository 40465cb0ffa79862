#include "views/console/controls/consolestrings.h"

#include "base/strres.h"
#include "platform/ui/resource.h"

namespace kv::console {

namespace {
void Register() {
  static const StringTableEntry kStrings[] = {
      {kIdsBinEmptyTip, "Effekt mit Rechts-Klick einfügen"},
      {kIdsTooManyAudioFx,
       "Die Anzahl der möglichen Audioeffekte wurde überschritten.\n\nBitte entfernen Sie zunächst einen anderen."},
      {kIdsTooManyMidiFx,
       "Ungültig - Möglicherweise ist die Anzahl der erlaubten MIDI-Effekt überschritten.\n\nEntfernen Sie einen, und "
       "versuchen Sie es noch einmal."},
      {kIdsBinDelete, "&Löschen"},
      {kIdsInsertFailed, "%s konnte nicht eingefügt werden. Folgender Fehler ist aufgetreten:\n\n"},
      {kIdsMainMeter, "Summenanzeige"},
      {18198, "Konsole-Summenmodul %d"},
      {18197, "Konsole-Aux-Modul %d"},
      {kIdsPeakLeft, "Peak-Anzeige links"},
      {kIdsPeakRight, "Peak-Anzeige rechts"},
      {kIdsOutputTo, "Ausgeben auf: "},
      {kIdsNoOutput, "keine"},
      {kIdsMainBalance, "Summe %d Balance"},
      {kIdsMainVolume, "Summe %d Lautstärke"},
      {kIdsAuxSendLevel, "Aux-Bus %d Send-Pegel"},
      {kIdsAuxReturnLevel, "Aux-Bus %d Return-Pegel"},
      {kIdsAuxSendPan, "Aux-Bus %d  Send-Pan"},
      {kIdsAuxReturnBalance, "Aux-Bus %d Return-Balance"},
      {kIdsAuxSendVolumeParam, "Aux Send Lautstärkeregler"},
      {kIdsAuxSendPanParam, "Aux Send Balance-Regler"},
      {kIdsAuxReturnVolumeParam, "Aux Return Lautstärkeregler"},
      {kIdsAuxReturnPanParam, "Aux Return Pan-Regler"},
  };
  static const bool once = (RegisterStringTable(nullptr, kStrings), true);
  (void)once;
}
}  // namespace

CString ConsoleString(UINT id) {
  Register();
  return kv::ui::LoadResString(id);
}

}  // namespace kv::console
