// The automation server's module state: the lock count that decides whether the library may be
// unloaded. Every live object of the server counts one, and so does IClassFactory::LockServer;
// the NamedGuids collection counts one for each reference handed out to it.
#pragma once

#include "platform/com/comobject.h"

kv::ModuleLockCount& AutomationModule();
