// Inserting an audio file into a project at a time on a track. The framework lies below the audio
// import of the tools: the program installs it at start; until then (and without a document) it
// inserts nothing and answers FALSE.
#pragma once

#include "core/xtime.h"
#include "platform/win/types.h"

class CBaseDocument;

// TRUE when the file went into the project (one undo step).
BOOL ImportWaveFile(CBaseDocument* document, LPCSTR path, const CXTime& time, int track);

using WaveFileImporter = BOOL (*)(CBaseDocument* document, LPCSTR path, const CXTime& time, int track);
// Puts the importer in place (null: none); the one in place before.
WaveFileImporter InstallWaveFileImporter(WaveFileImporter importer);
