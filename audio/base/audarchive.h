// The engine's side of CAudArchive: the audio chunk of a project or bundle (its implementation
// records and file-reference table) and the clip records that name the chunk's implementations.
// The model reaches these through its clip services (audevent.h).
//
// One chunk is open at a time across the engine; everything runs on the thread that loads or
// saves the project.
#pragma once

#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "platform/mfc/file.h"

namespace kv::audio {

int ArchiveCreateChunk(CFile& file);
int ArchiveAddToChunk(const CAudEvent* clip);
int ArchiveSaveChunk();
int ArchiveReadChunk(CAudDocument* document, CFile& file);
int ArchiveWriteClip(CFile& file, const CAudEvent* clip);
int ArchiveReadClip(CFile& file, CAudEvent** clip, int* volume);
// Deletes the read implementations; ends a bundle load (its "**" names stop resolving, and data
// files of the bundle that nothing took are deleted).
void ArchiveClose();
int ArchivePreLoadBundle(CAudDocument* document, const char* bundlePath);
int ArchiveGetFileRefs(CFile& file, std::vector<std::string>* paths, std::vector<std::string>* extras);
// Engine close: pending and read state dropped.
void ArchiveReset();

// The archive version of the chunk read last (0 "evnt" .. 3 "aud3"; 1 while writing).
int ArchiveVersion();

}  // namespace kv::audio
