// Taking chosen instruments out of another definition file, with exactly the lists they name
// (and "General MIDI" and "Standard" when the file has them). Other instruments and lists of the
// file are left alone; lists and instruments already present under a name are replaced.
#pragma once

#include "midi/InstrMgr/insfile.h"

// The instrument names of the file's instrument sections; false when it cannot be opened.
bool ScanInstrumentNames(LPCSTR path, CNameFilter& names);
// False when the file cannot be opened.
bool ImportInstrumentDefinitions(LPCSTR path, const CNameFilter& chosen);
