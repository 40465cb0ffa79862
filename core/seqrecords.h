// The project-stream records that the sequence's persist code calls for the parts of its chunk
// whose form the project files define: the audio section, the clip table and the check of the bus
// counts a loaded project uses, and the reader of standard MIDI files.
//
// The clip table walks only the model, so it is defined with the model (core/seq_persist.cpp).
// The audio section and the bus check need the audio engine: the project-file code installs its
// implementation (SetSeqRecordServices). Until then the audio section of a project without audio
// events is the 4-byte value 0, one with audio events cannot be written (0x8CA20005) and a stored
// chunk cannot be read (E_FAIL); the bus check has nothing to compare and succeeds with an audio
// document (E_FAIL without one), and a MIDI file is not readable (status 2). Called on the thread
// that stores or loads the project.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CFile;
class CPersistArchive;
class CSeq;

namespace kv::projfile {

// The configured main-bus and aux-bus counts, set by the project stream code before it stores or
// loads a sequence; the sequence stores its bus configurations only when they are not 0.
inline std::atomic<int> g_projectMainBusCount{0};
inline std::atomic<int> g_projectAuxBusCount{0};

class ISeqRecordServices {
 public:
  virtual ~ISeqRecordServices() = default;
  // The 4-byte present flag and, when the project holds audio events, the engine's chunk of them.
  virtual HRESULT SaveSeqAudioChunk(CFile* file, CSeq* seq) = 0;
  // Reads the present flag (a short read counts as 0) and, when set, the chunk into the
  // sequence's audio document (E_FAIL when the engine refuses).
  virtual HRESULT LoadSeqAudioChunk(CFile* file, CSeq* seq) = 0;
  // Compares the bus counts the loaded project uses with the engine's and tells the user.
  virtual HRESULT CheckProjectBusCounts(CSeq* seq) = 0;
  // The configured main-bus and aux-bus counts of the project being stored or loaded.
  virtual int ConfiguredMainBuses() { return g_projectMainBusCount.load(); }
  virtual int ConfiguredAuxBuses() { return g_projectAuxBusCount.load(); }
  // CSeq::LoadMidiFile: the engine reads a MIDI file into a sequence through this, as the reader
  // lives with the project files. The load status.
  virtual int LoadMidiFile(CFile* /*file*/, CSeq* /*seq*/) { return 2; }
};

// Null: back to the engine-less records. The object must outlive its installation.
void SetSeqRecordServices(ISeqRecordServices* services);
ISeqRecordServices& SeqRecordServices();

}  // namespace kv::projfile

inline int ProjectMainBusCount() { return kv::projfile::SeqRecordServices().ConfiguredMainBuses(); }
inline int ProjectAuxBusCount() { return kv::projfile::SeqRecordServices().ConfiguredAuxBuses(); }

inline HRESULT SaveSeqAudioChunk(CFile* file, CSeq* seq) {
  return kv::projfile::SeqRecordServices().SaveSeqAudioChunk(file, seq);
}
inline HRESULT LoadSeqAudioChunk(CFile* file, CSeq* seq) {
  return kv::projfile::SeqRecordServices().LoadSeqAudioChunk(file, seq);
}
inline HRESULT CheckProjectBusCounts(CSeq* seq) { return kv::projfile::SeqRecordServices().CheckProjectBusCounts(seq); }
inline int LoadSeqMidiFile(CFile* file, CSeq* seq) { return kv::projfile::SeqRecordServices().LoadMidiFile(file, seq); }

// The clip table: for each clip of the sequence's tracks (in track index and stream order, each
// clip once) its 16-byte GUID and its chunk; ended by 16 zero bytes. Archive errors as they come;
// E_FAIL for a stream with events but without a clip of the model's own kind.
HRESULT SaveClipRecords(CPersistArchive* archive, CSeq* seq);
// Reads the table into the clips the streams entered in the sequence's clip dictionary while they
// loaded; each clip takes the GUID it was stored under. E_FAIL for a GUID that names no such clip.
HRESULT LoadClipRecords(CPersistArchive* archive, CSeq* seq);
