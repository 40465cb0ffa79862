// Inserting an audio file into a project at a time on a track. The audio commands complete it;
// until then it inserts nothing and answers FALSE.
#pragma once

#include "core/xtime.h"
#include "platform/win/types.h"

class CBaseDocument;

BOOL ImportWaveFile(CBaseDocument* document, LPCSTR path, const CXTime& time, int track);
