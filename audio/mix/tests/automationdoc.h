// A real automation document with a time server for the tests of this folder; made apart from
// the filter layer's headers, which clash with the server's own.
#pragma once

#include "automation/automation.h"

namespace mixtest {

// A new document (one reference) whose time server lives as long as the test program.
IAutomationDoc* NewAutomationDoc();

}  // namespace mixtest
