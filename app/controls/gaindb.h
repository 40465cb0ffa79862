// A linear gain as decibels for the console's value displays.
#pragma once

#include "platform/mfc/cstring.h"

// 20 x log10(gain) with one decimal and " dB"; "0 dB" near unity; "-INF" for no gain (0 or less,
// or not a number).
void FormatGainDb(CString& out, float gain);
