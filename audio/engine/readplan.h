// The disk read-ahead planner: how many cache buffers a document needs to play, and which byte
// ranges of which wave files the clips of a stretch of the timeline read, so that the track
// source's cache fill issues few, large reads aligned to the file system's read unit.
//
// A plan is a list of wave files (linked through CRiffWaveFile::GetNext), each with a merged set
// of read-unit ranges. The ranges, plan stamps and origin counts live in a side table keyed by
// file. Process-wide and unlocked: the engine never plans on two threads at once (the user
// interface plans while the disk thread is parked, the disk thread while playing).
#pragma once

#include <cstdint>
#include <functional>

#include "audio/base/wavefile.h"
#include "base/collections.h"
#include "base/growbuf.h"
#include "platform/win/types.h"

class CAudDocument;

// Cache buffers for playing the document: ExtraDiskBuffers + the peak number of channel streams
// that play at once (with half a window of margin on either side of every region), and at least
// the reads of the two windows a loop wrap needs at once.
int CalcCacheSize(CAudDocument* document);

// The files and read-unit ranges that the clips of [position, position + length) read. Looping
// (no scrubbing, loop start >= 0) wraps at the loop end to the loop start and sets *wrapped. The
// tracks' read cursors are left `step` samples before the end, where *next says the following plan
// starts. Null when nothing is read (or for a null document).
CRiffWaveFile* GetReadPlan(CAudDocument* document, LONG position, LONG length, LONG step, LONG* next,
                           BOOL* wrapped);
// Empties the plan and starts a new generation.
void NewReadPlan();
// The gather callback of planning: enters the piece's file and range into the plan. 0 (S_OK).
int AddPlanRange(GATHERINFO* info);
// Reads of the window [start, start + length) per track number, in cache-fill reads.
void CountReads(CAudDocument* document, LONG start, LONG length, LONG step, CDict<int, int>& counts);

// Reads the plan into the back set of the read cache: ranges of a file that start within one
// chunk of the one before are joined, each is read in chunks of at most (seek alignment + cache
// buffer) bytes at positions aligned to the read unit in the file, into fill slots 1, 2, ...;
// the slots left over are emptied. 0x8CA00105 when a read fails, E_OUTOFMEMORY when the plan needs
// more slots than the cache has. *reads (may be null) counts the reads.
// after (may be empty) runs after every read: the disk thread flushes deferred writes there.
HRESULT ReadPlanIntoCache(CRiffWaveFile* plan, int* reads, const std::function<void()>& after = {});
// Sees every read ReadPlanIntoCache makes (descriptor, byte offset, length); null for none.
// Tests only: set while nothing plays.
using PlanReadObserver = void (*)(int fd, std::int64_t offset, LONG bytes);
void SetPlanReadObserver(PlanReadObserver observer);
// The reads ReadPlanIntoCache makes of a plan, in order: descriptor, byte offset and length. The
// walk stops when read returns false.
void ForEachPlanRead(CRiffWaveFile* plan, const std::function<bool(int fd, std::int64_t offset, LONG bytes)>& read);

// The merged read-unit ranges of a file in the current plan (null when it is not in it).
const CRangeSet* GetPlanRanges(const CRiffWaveFile* file);
LONG GetPlanGeneration();
void SetPlanGenerationForTesting(LONG generation);
// The window of the last CalcCacheSize: samples of one channel in one cache buffer.
LONG GetPlanWindow();
// Bytes of one cache buffer: the cache's own, or DiskBufSize rounded up to the read unit before
// the cache is made.
LONG GetPlanCacheBufSize();
