// The JScript engine of the script host: an IActiveScript object of its own, registered in the
// process under the JScript class id, that runs the script in the child program kvjscript (built
// beside the program) and answers the child's uses of the named items on the calling thread
// through their IDispatch.
//
// A script that does not end is stopped by ending the child: after the time limit (10 s) or when
// the user holds Escape; SetScriptState then fails with E_ABORT. One thread uses an engine.
#pragma once

#include <string>

#include "platform/com/activscp.h"

KV_GUID(CLSID_JScript, 0xF414C260, 0x6AC0, 0x11CF, 0xB6, 0xD1, 0x00, 0xAA, 0x00, 0xBB, 0xBB, 0x58);
KV_GUID(CLSID_VBScript, 0xB54F3741, 0x5B07, 0x11CF, 0xA4, 0xB0, 0x00, 0xAA, 0x00, 0x4A, 0x55, 0xE8);

namespace kv::script {

// Registers the engine's class object for the process (once; later calls do nothing).
void RegisterJScriptEngine();

// Tests: the time limit of one run in milliseconds (0: back to 10 s) and the child program's
// path (empty: kvjscript beside the running program).
void SetRunLimitForTesting(int milliseconds);
void SetChildProgramForTesting(const std::string& path);
// How many children died of a signal the engine did not send or ended with a fault's status.
int ChildCrashesForTesting();

}  // namespace kv::script
