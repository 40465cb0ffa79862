// The in-process server: its table of classes, its class factories and its registration. The
// library's exported entry points (exports.cpp) are thin wrappers around these.
#pragma once

#include "platform/com/server.h"

// The module of the server; its lock count is the one every object of the server counts in.
kv::ComModule& AutomationServer();

// Removes the keys of the three classes and their ProgIDs (never the CLSID key itself), then the
// type library's registration when an installer made one (the server never registers it itself).
HRESULT AutomationUnregisterServer();
