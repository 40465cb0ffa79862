// The application's transport flags: non-zero while the transport plays or records. The main
// frame's transport handling sets them; views read them.
#pragma once

#include "platform/win/types.h"

inline BOOL g_bPlaying = FALSE;
inline BOOL g_bRecording = FALSE;
// Non-zero while the user touches a panel widget that records; Record shows checked with it.
inline BOOL g_bWidgetTouch = FALSE;
