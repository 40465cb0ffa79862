// The in-process server: its table of classes, its class factories and its registration. The
// library's exported entry points (exports.cpp) are thin wrappers around these.
#pragma once

#include <vector>

#include "platform/com/server.h"

// The module of the server; its lock count is the one every object of the server counts in.
kv::ComModule& AutomationServer();

// Removes the keys of the three classes and their ProgIDs (never the CLSID key itself), then the
// type library's registration when an installer made one (the server never registers it itself).
HRESULT AutomationUnregisterServer();

// Serves the server's classes to this process from its class table, without a registration, as a
// program with the server built in does. Each class served adds its cookie; the answer is the
// first failure, the classes before it stay served.
HRESULT ServeAutomationClasses(std::vector<DWORD>* cookies);
// Takes back what ServeAutomationClasses served and empties the cookies.
void RevokeAutomationClasses(std::vector<DWORD>* cookies);
