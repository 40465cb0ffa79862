#include "panels/library/panelstrings.h"

#include <mutex>

#include "base/strres.h"

void RegisterPanelStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsPanelError, "Fehler"},
        {kIdsPanelNoMemory, "Kein Speicher."},
        {kIdsCannotLoadFile, "Datei kann nicht geladen werden."},
        {kIdsBitmapTitle, "Element-Bitmap"},
        {kIdsBitmapFilter, "Bitmap^*.BMP;*.DIB"},
        {kIdsRangeSigned, "Zahl muß zwischen %d..%d liegen."},
        {kIdsRangeUnsigned, "Zahl muß zwischen %u..%u liegen."},
        {kIdsBadPitch, "Keine gültige Tonhöhe."},
        {kIdsTryAgain, "Bitte versuchen Sie es noch einmal."},
        {kIdsBadValue, "Ungültiger Wert."},
        {kIdsBoxOk, "OK"},
        {kIdsBoxCancel, "Abbrechen"},
        {kIdsBoxIgnore, "&Ignorieren"},
        {kIdsBoxRetry, "&Nochmal"},
        {kIdsBoxAbort, "&Abbrechen"},
        {kIdsBoxHelp, "&Hilfe"},
        {kIdsBoxYes, "&Ja"},
        {kIdsBoxNo, "&Nein"},
        {kIdsBoxCaption, "Fehler"},
        {kIdsBoxFont, "MS Sans Serif"},
        {kIdsBoxYesAll, "Ja für &Alle"},
        {kIdsBoxNoAll, "N&ein für Alle"},
        {kIdsTrackEmpty, "<leer>"},
        {kIdsTrackNone, "<none>"},
        {kIdsUndoMenu, "&Rückgängig "},
        {kIdsUndoKey, "\tStrg+Z"},
        {kIdsRedoMenu, "&Erneut ausführen "},
        {kIdsRedoKey, "\tStrg+A"},
        {kIdsUndoStart, "<Start>"},
        {kIdsUndoClearAsk, "Das gesamte Rückgängig-Protokoll löschen?"},
        {kIdsUndoInsert, "Neues Element einfügen"},
        {kIdsUndoDelete, "Element(e) löschen"},
        {kIdsUndoCut, "Element(e) ausschneiden"},
        {kIdsUndoPaste, "Element(e) einfügen"},
        {kIdsUndoDragMove, "Element(e) verschieben"},
        {kIdsUndoDragCopy, "Element(e) kopieren"},
        {kIdsUndoDragSize, "Größe von Elementen ändern"},
        {kIdsUndoEditProperties, "Elementeigenschaften bearbeiten"},
        {kIdsUndoForegroundBitmap, "Vordergrundbild festlegen"},
        {kIdsUndoBackgroundBitmap, "Hintergrundbild festlegen"},
        {kIdsUndoForegroundColor, "Vordergrundfarbe festlegen"},
        {kIdsUndoBackgroundColor, "Hintergrundfarbe festlegen"},
        {kIdsFromAfterTo, "Von muß kleiner sein als Bis.\nBitte versuchen Sie es nochmal."},
        {kIdsExprNoMemory, "Kein Speicher mehr!"},
        {kIdsExprBadChar, "Ungültiges Zeichen in Ausdruck!"},
        {kIdsExprMissingParam, "Ein benötigter Parameter fehlt!"},
        {kIdsExprNoTrueBranch, "TRUE-Zweig bei Konditional fehlt"},
        {kIdsExprNoFalseBranch, "FALSE-Zweig fehlt in Konditional"},
        {kIdsExprNoCompareOperand, "Bei Vergleich fehlt rechter Operand!"},
        {kIdsExprNoOperand, "Bei Operator fehlt rechter Operand"},
        {kIdsExprNoUnaryOperand, "Operand des Operators fehlt"},
        {kIdsExprCloseParen, "Schließende Klammer erwartet"},
        {kIdsSysxNotHex, "Sie müssen eine hexadezimale Zahl oder Buchstaben ('A' bis 'F') eingeben"},
        {kIdsSysxDataTooBig, "Systemexklusive Befehle können keine Datenbytes größer als 127 (7Fh) enthalten"},
        {kIdsSysxNoF0, "Systemexklusive Befehle müssen mit F0 beginnen"},
        {kIdsSysxNoF7, "Systemexklusive Befehle müssen mit F7 enden"},
        {kIdsSysxOneMessage, "Jedes SysexData-Event kann nur eine systemexklusive Nachricht enthalen (F0 <Datenbytes> F7)"},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
}
