// The engine's video objects as the sequencer reads them: the process's video player with its
// state (scrubbing and the loop bounds); the clips, the track and the video graph are
// audio/mix/video's. Used on the user-interface thread.
#pragma once

#include <memory>
#include <string>

#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "audio/mix/video/videograph.h"
#include "platform/com/guid.h"
#include "platform/win/types.h"

struct AM_MEDIA_TYPE;
