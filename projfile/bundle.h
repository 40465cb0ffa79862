// Bundles: a RIFF "WAVE" form with a project's audio, followed by a top-level chunk holding the
// project itself ("kvp1" a project stream, "kvw4" a work file). And the audio reference scan,
// which lists the audio files a project refers to without loading it.
#pragma once

#include <cstdint>

#include "base/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

class CSeq;

namespace kv::projfile {

// The data of the first top-level chunk with the id after the file's "WAVE" form: 1 with a
// buffer the caller frees (delete[]) and its size; 0, both null, when there is no such form or
// chunk, or the chunk's size reaches past the end of the file.
int FindBundleChunk(const char* path, BYTE** buffer, DWORD* size, const char id[4]);
// Loads the bundle's project into the sequence; 1 when the status ends as 21.
int LoadBundle(CSeq* seq, const char* path, int* status);

// Appends the lower-case names of the audio files the project at the file's position refers to
// (the second name of each first when includeSecond is set); the caller frees the strings. The
// load status: 21, 2 for no project, 4 when the position cannot be had, or the reader's.
int ScanAudioReferences(CFile* file, KVArray<CString*>* names, int includeSecond);
// Reads the audio chunk at the file's position through the engine and appends its names.
void GetFileReferences(CFile* file, KVArray<CString*>* names, int* status, int includeSecond);
// The same for the work file's audio record whose id was just read.
void ReadWorkFileReferences(CFile* file, KVArray<CString*>* names, int* status, int includeSecond);

}  // namespace kv::projfile
