// The command words' seams: which command a word builds, and the clipboard the older paste asks.
#pragma once

#include <functional>
#include <string>

#include "core/xtime.h"

class CKorvantaDoc;
class CUndoAction;

namespace kv::kal {
// Builds the command of a word before the program's own (tests record what a word hands on);
// answering null leaves the word to the program. Null: none.
void InstallCommandFactory(std::function<CUndoAction*(const std::string& word, CKorvantaDoc* doc)> factory);
// Whether the clipboard has data, and its start tick. Null: the program's clipboard.
void InstallClipboardProbe(std::function<bool(TIME* start)> probe);
}  // namespace kv::kal
