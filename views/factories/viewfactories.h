// Fills the registry of view factories at start-up.
#pragma once

#include "platform/win/types.h"

// Enters every view kind under its View command id (app/framework/commandids.h), hands the
// registry to the framework as its factory list and runs the first start-up step over them; FALSE
// as soon as one factory fails.
BOOL RegisterViewFactories();
