// The library's string table (German texts, UTF-8 in memory).
#pragma once

#include "platform/win/types.h"

// The string with the id, UTF-8; null when the table has none.
const char* LoadAutomationString(UINT id);

