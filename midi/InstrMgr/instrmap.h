// INSTRMAP.INI: the instruments of the output ports and channels from one run to the next. Lines
// "key=name" with key = port * 256 + channel; ';' starts a comment. Bank-select overrides are not
// kept here.
#pragma once

#include "platform/win/types.h"

// False when the file cannot be opened; names of no instrument change nothing.
bool ReadInstrumentMap(LPCSTR path);
// False when the file cannot be written; the old file is then untouched.
bool WriteInstrumentMap(LPCSTR path);
