#include "panels/library/panelstrings.h"

#include <mutex>

#include "base/strres.h"

void RegisterPanelStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {
        {kIdsPanelError, "Fehler"},
        {kIdsExprNoMemory, "Kein Speicher mehr!"},
        {kIdsExprBadChar, "Ungültiges Zeichen in Ausdruck!"},
        {kIdsExprMissingParam, "Ein benötigter Parameter fehlt!"},
        {kIdsExprNoTrueBranch, "TRUE-Zweig bei Konditional fehlt"},
        {kIdsExprNoFalseBranch, "FALSE-Zweig fehlt in Konditional"},
        {kIdsExprNoCompareOperand, "Bei Vergleich fehlt rechter Operand!"},
        {kIdsExprNoOperand, "Bei Operator fehlt rechter Operand"},
        {kIdsExprNoUnaryOperand, "Operand des Operators fehlt"},
        {kIdsExprCloseParen, "Schließende Klammer erwartet"},
    };
    kv::RegisterStringTable(nullptr, kStrings);
  });
}
