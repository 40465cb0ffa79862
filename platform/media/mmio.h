// RIFF file walking for readers of wave headers: open a file, descend into chunks by id or form
// type, read inside them, ascend past them. Read-only.
//
// Every chunk is bounded: a chunk whose size runs past its parent (or past the end of the file) is
// not entered, so a damaged or truncated header gives an error, never a read outside the file.
// One handle is used by one thread at a time.
#pragma once

#include "platform/media/waveapi.h"

using FOURCC = DWORD;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<FOURCC>(static_cast<unsigned char>(a)) |
         (static_cast<FOURCC>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<FOURCC>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<FOURCC>(static_cast<unsigned char>(d)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

struct HMMIO__;
using HMMIO = HMMIO__*;

struct MMCKINFO {
  FOURCC ckid = 0;
  DWORD cksize = 0;
  FOURCC fccType = 0;
  DWORD dwDataOffset = 0;
  DWORD dwFlags = 0;
};

// Open flags.
constexpr DWORD MMIO_READ = 0x0000;
constexpr DWORD MMIO_ALLOCBUF = 0x10000;
constexpr DWORD MMIO_DENYWRITE = 0x0020;

// Descend flags.
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;

constexpr MMRESULT MMIOERR_CANNOTOPEN = 257;
constexpr MMRESULT MMIOERR_CANNOTREAD = 259;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 261;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;

// null when the file cannot be opened for reading; info must be null (no custom I/O procedures).
HMMIO mmioOpen(const char* name, void* info, DWORD flags);
MMRESULT mmioClose(HMMIO file, UINT flags);
// Bytes read (never past the end of the chunk last descended into), -1 on error.
LONG mmioRead(HMMIO file, char* buffer, LONG count);
// New position, -1 on error; origin is SEEK_SET, SEEK_CUR or SEEK_END.
LONG mmioSeek(HMMIO file, LONG offset, int origin);
// Searches the chunks from the current position up to the parent's end (the file's end without a
// parent). MMIO_FINDCHUNK matches ckid, MMIO_FINDRIFF/MMIO_FINDLIST match a RIFF/LIST chunk with
// fccType; without a find flag the next chunk is entered. On success the position is at the chunk's
// data (after the form type for RIFF and LIST).
MMRESULT mmioDescend(HMMIO file, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
// Moves behind the chunk (its data and the pad byte of an odd size).
MMRESULT mmioAscend(HMMIO file, MMCKINFO* chunk, UINT flags);

// ---- format tag names ------------------------------------------------------------------------

struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;

constexpr DWORD ACM_FORMATTAGDETAILSF_FORMATTAG = 0x00000001;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr int ACMFORMATTAGDETAILS_FORMATTAG_CHARS = 48;

struct ACMFORMATTAGDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatTagIndex;
  DWORD dwFormatTag;
  DWORD cbFormatSize;
  DWORD fdwSupport;
  DWORD cStandardFormats;
  char szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};

// Looks up the name of details->dwFormatTag in the system's own table of wave format tags.
// ACMERR_NOTPOSSIBLE for a tag it does not know, MMSYSERR_INVALPARAM for a bad structure or query.
MMRESULT acmFormatTagDetails(HACMDRIVER driver, ACMFORMATTAGDETAILSA* details, DWORD query);

namespace kv::media {

// The RIFF walk of a wave file's header: into the "WAVE" form, its "fmt " chunk (min(chunk size,
// size) bytes of it into format, which must all be there; *read receives their count), then
// its "data" chunk (into *data). FALSE at any step that fails.
BOOL ReadWaveHeader(const char* path, void* format, LONG size, LONG* read, MMCKINFO* data);

}  // namespace kv::media
