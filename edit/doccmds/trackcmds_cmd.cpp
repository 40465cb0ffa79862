#include "edit/doccmds/trackcmds.h"

#include "edit/standin.h"

BOOL CCmdSetTrackProperty::RunInteractive(CSelection*) { return kv::edit::StandInDialog(GetName()); }
