// What a hardware console keeps in the project: its numbered chunks (several consoles share one
// project, console n's chunks end in " n"), the conversion of older projects' unnumbered
// chunks, and its 92-byte view-data record. Every reader takes only what the chunk holds: a
// chunk too short for its contents counts as missing and leaves the caller's defaults.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/stream.h"
#include "platform/ui/messages.h"
#include "platform/win/types.h"

class CFile;
class CRemoteControlMgr;
class CSeq;
class CSeqBag;
class CSeqBagSet;

namespace kv::quadex {

// The state version the console writes, and the one of older projects.
KV_GUID(GUID_QuadexStateCurrent, 0x0A24A7E0, 0x87D3, 0x11D3, 0xAF, 0x6E, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);
KV_GUID(GUID_QuadexStateOld, 0x718D55E0, 0x53CF, 0x11D3, 0xAF, 0x6E, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C);

constexpr const char* kChunkVersion = "Quadex Console View Version";
constexpr const char* kChunkStrips = "Quadex Console View Strips";
constexpr const char* kChunkAutoDoc = "Quadex Console View AutoDoc";
constexpr const char* kChunkRemoteCtl = "QuaXConsole RemoteCtlMgr";
constexpr const char* kChunkConfig = "Quadex Console View Config";
constexpr const char* kChunkGroups = "Quadex Console View Groups";
constexpr const char* kChunkRemote = "Quadex Console View Remote";
constexpr const char* kChunkSystemClsid = "Quadex System CLSID";

// "base n".
std::string NumberedChunk(const char* base, int number);
CSeqBag* FindChunk(CSeqBagSet* bags, const char* name);
// Looks the chunk up or makes it, then replaces its data with a copy of the bytes (an empty one
// when that copy cannot be allocated). FALSE when the chunk cannot be made or filled.
BOOL WriteChunk(CSeqBagSet* bags, const char* name, const void* data, std::uint32_t size);
// Moves the whole data of `from` to `to` (made when missing, replaced otherwise) and deletes
// `from`; nothing without `from`.
void MoveChunk(CSeqBagSet* bags, const char* from, const char* to);

BOOL SaveVersion(CSeqBagSet* bags, int number);
// The version of console `number`: an older project's unnumbered chunk first (read once, then
// deleted), else the numbered one; missing or too short gives the current version. FALSE only
// when a found chunk holds no data.
BOOL LoadVersion(CSeqBagSet* bags, int number, GUID* version);
BOOL SaveSystemClsid(CSeqBagSet* bags, const GUID& clsid);
// For an older project's version: the version becomes current, and when the project's system
// chunk names `hardware` the unnumbered Strips, Groups, Remote and Config chunks move to this
// console's numbered names (the system chunk is deleted). Otherwise nothing moves.
void ConvertOldChunks(CSeqBagSet* bags, int number, const GUID& hardware, GUID* version);

// The automation document's stream image. E_UNEXPECTED without a document; saving: E_OUTOFMEMORY
// when the chunk cannot be made, the first failing stream call, else S_OK (an empty image
// writes nothing); loading: S_FALSE when the chunk is missing, the document's Load failure,
// else S_OK. The document reads a stream of exactly the chunk's size.
HRESULT SaveAutoDoc(CSeqBagSet* bags, const char* name, IPersistStream* document);
HRESULT LoadAutoDoc(CSeqBagSet* bags, const char* name, IPersistStream* document);

// The remote-control assignments: a 32-bit count, then each connection's record. E_POINTER
// without a manager or sequence; E_FAIL when the manager reports a failed status. Loading:
// S_FALSE for a missing or empty chunk; a count larger than the bytes that follow it is refused
// before anything is read.
HRESULT SaveRemoteControl(CSeqBagSet* bags, const char* name, CRemoteControlMgr* manager, CSeq* seq);
HRESULT LoadRemoteControl(CSeqBagSet* bags, const char* name, CRemoteControlMgr* manager, CSeq* seq);

// The view-data record, little-endian: the frame's placement, the meter options, the refresh
// period, the strip option, the strip count, two zero words and the system's class id.
struct QuadexViewData {
  WINDOWPLACEMENT placement{};
  DWORD showPlayback = 0;
  DWORD showRecord = 0;
  DWORD peakOnly = 0;
  DWORD refreshMs = 0;
  DWORD stripOption = 0;
  DWORD stripCount = 0;
  GUID clsid = GUID_NULL;
};
constexpr std::uint32_t kQuadexViewDataSize = 92;
// FALSE when the file throws.
BOOL WriteViewData(CFile* file, const QuadexViewData& data);
// The whole record or nothing: FALSE (and `out` untouched) when fewer than 92 bytes come.
BOOL ReadViewData(CFile* file, QuadexViewData* out);

}  // namespace kv::quadex
