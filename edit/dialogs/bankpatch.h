// The document command "Bank/Patch-Wechsel": a bank/patch change at the now time on the current
// track; at tick 0 the track's own bank and patch change instead.
#pragma once

#include <functional>

#include "platform/win/types.h"

class CEvent;
class CKorvantaDoc;
class CSeq;
class CWnd;

// Returns whether the project changed.
BOOL InsertBankPatchChange(CKorvantaDoc* document);
// Tests and the views answer the chooser in place of the dialog; null: the dialog.
using PatchEventEditor = std::function<BOOL(CSeq* seq, int trackIndex, CEvent* event, CWnd* parent)>;
void InstallPatchEventEditor(PatchEventEditor editor);
