// Services of the shell that the application start-up, the main frame and the main loop call:
// the local socket server, the MIDI activity monitor and the active-project hardware switch.
#pragma once

#include "app/shell/activitymonitor.h"
#include "app/shell/ddeserver.h"
#include "app/shell/hwswitch.h"
