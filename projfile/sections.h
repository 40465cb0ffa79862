// The parts of a project stream's body whose form the project files define, called by the
// sequence's own chunk: the audio section, the clip table, the bus configuration records, and two
// clean-up steps of every load (ungrouping the automation of buses that no longer exist, telling
// the observers of streams read while loading).
//
// Audio section: present (4 bytes: 1 when the project holds an audio event, else 0), then only
// when present the engine's archive chunk of all audio events.
// CMainBusConfig per bus: hardware destination (4), interleave (4), description (4-byte length + 1,
// text, NUL). CAuxBusConfig per bus: the name in the same text form.
#pragma once

#include "base/persist.h"
#include "platform/mfc/file.h"
#include "core/auderror.h"
#include "core/seqrecords.h"

class CAuxBusConfig;
class CMainBusConfig;
class CSeq;

// 0, or 0x8CA20005 when the engine fails.
HRESULT WriteAudioSection(CFile* file, CSeq* seq);
// 0; E_FAIL when the engine cannot read the stored chunk.
HRESULT ReadAudioSection(CFile* file, CSeq* seq);
// The clip table: each clip of the sequence once under its GUID, ended by 16 zero bytes.
inline HRESULT WriteClipTable(CPersistArchive* archive, CSeq* seq) { return SaveClipRecords(archive, seq); }
inline HRESULT ReadClipTable(CPersistArchive* archive, CSeq* seq) { return LoadClipRecords(archive, seq); }
// The bodies of the bus configuration records. Loading applies the first buses the running engine
// configures and reads and drops the rest; a stored text longer than what remains gives
// 0x8CA20004.
HRESULT PersistMainBusConfig(CMainBusConfig* config, CPersistArchive* archive);
HRESULT PersistAuxBusConfig(CAuxBusConfig* config, CPersistArchive* archive);
// Takes the connection groups of aux buses, main buses and track sends that point beyond the
// running configuration out of their gangs. E_FAIL without audio document or connection groups.
HRESULT UngangMissingBuses(CSeq* seq);
// Tells the observers of the streams queued while loading, then empties the queue. 0.
int NotifyPendingStreams(CSeq* seq);
