// The server's type library, kept as data that the object runtime can read from the library:
// its attributes and the types it makes visible (coclasses, custom interfaces derived from
// IUnknown, enumerations and records).
#pragma once

#include "platform/com/typelib.h"

const kv::TypeLibData& AutomationTypeLibrary();
