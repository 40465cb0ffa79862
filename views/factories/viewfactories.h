// Fills the registry of view factories at start-up.
#pragma once

#include "platform/win/types.h"

// Enters the nine registered kinds under their View command ids, hands the registry to the
// framework as its factory list and runs the first start-up step over them; FALSE as soon as one
// factory fails.
BOOL RegisterViewFactories();
