// The legacy work file: "KORVANTA", 0x1A, a version word, then records of an id byte, a 32-bit
// length and a body, up to the end record 0xFF. The program only reads it.
//
// Every reader takes (file, sequence, status), opens a CWorkRecord frame first and leaves the
// file at its record's end whatever it consumed. Reads through the frame never pass the record's
// end: a body too short for its fields gives status 4. Texts are Windows-1252 (the comments
// code page 437) and become UTF-8. The readers share the work part of CurrentLoad(), reset by the
// open dispatcher before each open. One load at a time, on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"
#include "projfile/fxchain.h"

class CEvent;
class CSeq;
class IPersistStream;
class CStream;
class CTrack;

namespace kv::projfile {

constexpr int kWorkStatusOk = 21;
constexpr int kWorkStatusNoMemory = 0;
constexpr int kWorkStatusNotThisFormat = 2;
constexpr int kWorkStatusCannotRead = 4;
constexpr int kWorkStatusPreRelease = 6;
// From this revision on the newer records replace the older ("gated") ones.
constexpr std::uint32_t kWorkRevisionNewRecords = 10;

// The frame of one record: reads the length and notes the end; its destructor leaves the file at
// the end. A length reaching past the end of the file sets status 4.
class CWorkRecord {
 public:
  CWorkRecord(CFile* file, int* status);
  ~CWorkRecord();
  CWorkRecord(const CWorkRecord&) = delete;
  CWorkRecord& operator=(const CWorkRecord&) = delete;

  // Exactly count bytes, else false and status 4 (nothing is read past the end).
  bool Read(void* data, std::uint32_t count);
  // Reads of little-endian values; 0 (and status 4) when short.
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int64_t I64();
  // Steps over count bytes; false and status 4 when fewer remain.
  bool Skip(std::uint64_t count);
  // Steps back over what the last read took (the peek of a 32-bit value).
  void Unread(std::uint32_t count);
  std::uint64_t Remaining() const;
  // Takes the file's position after another reader read from the file itself; false and status
  // 4 when that reader went past the record's end.
  bool Resync();
  std::uint32_t Length() const { return m_length; }
  bool Ok() const { return m_ok; }
  CFile* File() const { return m_file; }
  int* Status() const { return m_status; }

 private:
  CFile* m_file;
  int* m_status;
  std::uint32_t m_length = 0;
  std::uint64_t m_position = 0;
  std::uint64_t m_end = 0;
  bool m_ok = false;
};

// The rest of a record in memory, for readers that read from a file of their own: their reads
// end with a short read at the record's end instead of going on into the next record.
class CWorkRecordBody {
 public:
  explicit CWorkRecordBody(CWorkRecord& record);
  ~CWorkRecordBody();
  CWorkRecordBody(const CWorkRecordBody&) = delete;
  CWorkRecordBody& operator=(const CWorkRecordBody&) = delete;
  // False when the record could not be read (status 4).
  bool Ok() const { return m_ok; }
  CFile* File() { return m_file; }

 private:
  std::vector<BYTE> m_bytes;
  CFile* m_file = nullptr;
  bool m_ok = false;
};

// A state size and that many bytes, loaded into the object (an empty state as an empty stream):
// the object's answer, or E_FAIL with status 4 (cut short, or a size beyond the record) or 0 (no
// stream could be made).
HRESULT LoadWorkState(CWorkRecord& record, IPersistStream* persist, int* status);

// A short string: one length byte and that many characters.
struct WorkString {
  std::string text;
  const char* Get() const { return text.c_str(); }
};

using WorkRecordReader = void (*)(CFile* file, CSeq* seq, int* status);

// Sets *status to code unless it already holds a failure (below 12).
void FailWork(int* status, int code);

// The header's version word, 0 for another magic; status 4 for a short read.
int ReadWorkFileHeader(CFile* file, int* status);
// Bus metrics and the pre-release check before any record is applied; leaves the file where it
// found it.
void PreScanWorkFile(CFile* file, CSeq* seq, int* status);
// The record loop from the start of the file (it reads the header itself).
void ReadWorkFile(CFile* file, CSeq* seq, int* status);
// The same with another table lookup.
void ReadWorkRecords(CFile* file, CSeq* seq, int* status, WorkRecordReader (*find)(BYTE id));
// Steps over a record without a reader: status 4 when its length is short or reaches past the end.
void SkipWorkRecord(CFile* file, int* status);
void ReadWorkString(CWorkRecord& record, WorkString* out, int* status);
std::uint32_t ReadWorkDword(CWorkRecord& record, int* status);
// The track of the index, made when the sequence has none; false when none can be had.
bool GetWorkTrack(CSeq* seq, int index, CTrack** track, bool create);
// Brings the extent times of every stream up to date after the records are read.
void UpdateStreamExtents(CSeq* seq);
// A file tick value as UTicks at 960 ticks per quarter (signed 64-bit).
std::int64_t WorkTicksToUTicks(CSeq* seq, std::int64_t ticks);
// Work file text (Windows-1252, or code page 437 with oem) as UTF-8.
std::string WorkTextToUtf8(const std::string& bytes, bool oem = false);

struct WorkRecordEntry {
  BYTE id;
  WorkRecordReader reader;
};
constexpr int kWorkRecordCount = 91;
extern const WorkRecordEntry WorkRecordTable[kWorkRecordCount];
// The reader of an id, null when the id has none.
WorkRecordReader FindWorkRecordReader(BYTE id);

// Readers of the song settings records.
void ReadWorkSongSettings1(CFile* file, CSeq* seq, int* status);    // 0x03
void ReadWorkSongSettings2(CFile* file, CSeq* seq, int* status);    // 0x5B
void ReadWorkTimebase(CFile* file, CSeq* seq, int* status);         // 0x0A
void ReadWorkSmpte(CFile* file, CSeq* seq, int* status);            // 0x0B
void ReadWorkMidiEcho(CFile* file, CSeq* seq, int* status);         // 0x10
void ReadWorkMetronome1(CFile* file, CSeq* seq, int* status);       // 0x11
void ReadWorkMetronome2(CFile* file, CSeq* seq, int* status);       // 0x2B
void ReadWorkMetronome3(CFile* file, CSeq* seq, int* status);       // 0x2F
void ReadWorkCountIn(CFile* file, CSeq* seq, int* status);          // 0x40
void ReadWorkRecordMode(CFile* file, CSeq* seq, int* status);       // 0x48
void ReadWorkPunchTimes(CFile* file, CSeq* seq, int* status);       // 0x50
void ReadWorkLoopPunchTimes(CFile* file, CSeq* seq, int* status);   // 0x69
void ReadWorkNowTime(CFile* file, CSeq* seq, int* status);          // 0x6A
void ReadWorkMediaPlayerMark(CFile* file, CSeq* seq, int* status);  // 0x1C
void ReadWorkOutputWords(CFile* file, CSeq* seq, int* status);      // 0x1F
void ReadWorkOutputWord(CFile* file, CSeq* seq, int* status);       // 0x2E
void ReadWorkGroovePitch(CFile* file, CSeq* seq, int* status);      // 0x6C
void ReadWorkAudioDocSetting(CFile* file, CSeq* seq, int* status);  // 0x4B
void ReadWorkAudioLevels(CFile* file, CSeq* seq, int* status);      // 0x34
void ReadWorkRevision(CFile* file, CSeq* seq, int* status);         // 0x58
void ReadWorkVersionText(CFile* file, CSeq* seq, int* status);      // 0x4A
void ReadWorkComments(CFile* file, CSeq* seq, int* status);         // 0x08
void ReadWorkSongStrings(CFile* file, CSeq* seq, int* status);      // 0x1A
void ReadWorkFaderLayout(CFile* file, CSeq* seq, int* status);      // 0x19
void ReadWorkSoundFontBank(CFile* file, CSeq* seq, int* status);    // 0x37

// Readers of the tempo, meter and marker records.
void ReadWorkTempoBeats(CFile* file, CSeq* seq, int* status);       // 0x04
void ReadWorkTempoHundredths(CFile* file, CSeq* seq, int* status);  // 0x0F
void ReadWorkTempo32(CFile* file, CSeq* seq, int* status);          // 0x5A
void ReadWorkMeters(CFile* file, CSeq* seq, int* status);           // 0x05
void ReadWorkMeterKeys(CFile* file, CSeq* seq, int* status);        // 0x17
void ReadWorkMarkers1(CFile* file, CSeq* seq, int* status);         // 0x15
void ReadWorkMarkers2(CFile* file, CSeq* seq, int* status);         // 0x5E

// Readers of the track records.
void ReadWorkTrackHeader1(CFile* file, CSeq* seq, int* status);       // 0x01
void ReadWorkTrackHeader2(CFile* file, CSeq* seq, int* status);       // 0x24
void ReadWorkTrackHeader3(CFile* file, CSeq* seq, int* status);       // 0x5C
void ReadWorkTrackName(CFile* file, CSeq* seq, int* status);          // 0x18
void ReadWorkTrackStrip(CFile* file, CSeq* seq, int* status);         // 0x6F
void ReadWorkTrackOffset16(CFile* file, CSeq* seq, int* status);      // 0x09
void ReadWorkTrackOffset32(CFile* file, CSeq* seq, int* status);      // 0x1B
void ReadWorkTrackStaff(CFile* file, CSeq* seq, int* status);         // 0x1D
void ReadWorkTrackRepeats(CFile* file, CSeq* seq, int* status);       // 0x0C
void ReadWorkTrackPatch(CFile* file, CSeq* seq, int* status);         // 0x0E
void ReadWorkTrackBank(CFile* file, CSeq* seq, int* status);          // 0x1E
void ReadWorkTrackVolumePan(CFile* file, CSeq* seq, int* status);     // 0x13
void ReadWorkTrackBankSelect(CFile* file, CSeq* seq, int* status);    // 0x36
void ReadWorkTrackTabLayout(CFile* file, CSeq* seq, int* status);     // 0x46
void ReadWorkTrackPercLayout(CFile* file, CSeq* seq, int* status);    // 0x32
void ReadWorkHiddenFlags(CFile* file, CSeq* seq, int* status);        // 0x3C
void ReadWorkTrackInputs(CFile* file, CSeq* seq, int* status);        // 0x39
void ReadWorkTrackInputFlags(CFile* file, CSeq* seq, int* status);    // 0x3A
void ReadWorkTrackInterleave(CFile* file, CSeq* seq, int* status);    // 0x56
void ReadWorkAuxRouting(CFile* file, CSeq* seq, int* status);         // 0x3E
void ReadWorkAudioPhase(CFile* file, CSeq* seq, int* status);         // 0x57
void ReadWorkEqAutoPatch(CFile* file, CSeq* seq, int* status);        // 0x4E
void ReadWorkAuxSendPositions(CFile* file, CSeq* seq, int* status);   // 0x66
void ReadWorkTrackDescriptions(CFile* file, CSeq* seq, int* status);  // 0x64
void ReadWorkSoftSynthOutputs(CFile* file, CSeq* seq, int* status);   // 0x70

// Readers of the system-exclusive bank records.
void ReadWorkSysxBank1(CFile* file, CSeq* seq, int* status);  // 0x06
void ReadWorkSysxBank2(CFile* file, CSeq* seq, int* status);  // 0x14
void ReadWorkSysxBank3(CFile* file, CSeq* seq, int* status);  // 0x2C, 0x4F

// Readers of the event stream records.
void ReadWorkTextEventTable(CFile* file, CSeq* seq, int* status);  // 0x16
void ReadWorkEvents1(CFile* file, CSeq* seq, int* status);         // 0x02
void ReadWorkEvents2(CFile* file, CSeq* seq, int* status);         // 0x12
void ReadWorkEvents3(CFile* file, CSeq* seq, int* status);         // 0x23, 0x2D, 0x30
void ReadWorkSegment(CFile* file, CSeq* seq, int* status);         // 0x31

// Characters of a stored length; empty with status 4 when the record holds fewer.
bool ReadWorkChars(CWorkRecord& record, std::uint64_t length, std::string* out);
// An audio event in the engine's archive form at the record's position; status 4 when it cannot
// be read.
bool ReadWorkAudioEvent(CWorkRecord& record, CEvent* out);
// The engine's last error as a load status, kept as a warning on the sequence: missing audio
// files warn and the load goes on.
void NoteWorkEngineResult(CSeq* seq, int* status);

// Every audio event of the sequence as (stream, index): tracks by ascending index, each track's
// streams and their events in order.
std::vector<std::pair<CStream*, int>> WorkAudioEvents(CSeq* seq);

// Readers of the clip records.
void ReadWorkClipStream(CFile* file, CSeq* seq, int* status);       // 0x59
void ReadWorkEventAttributes(CFile* file, CSeq* seq, int* status);  // 0x47
void ReadWorkClipSettings(CFile* file, CSeq* seq, int* status);     // 0x63
void ReadWorkAnchorPoints(CFile* file, CSeq* seq, int* status);     // 0x43
void ReadWorkLoopRemixProps(CFile* file, CSeq* seq, int* status);   // 0x61
void ReadWorkGrooveClips(CFile* file, CSeq* seq, int* status);      // 0x62

// Readers of the records the audio engine owns.
void ReadWorkAudioChunk(CFile* file, CSeq* seq, int* status);  // 0x21
void ReadWorkVideoClips(CFile* file, CSeq* seq, int* status);  // 0x42
void ReadWorkAudioEnvelopes(CFile* file, CSeq* seq, int* status);  // 0x41
// Destroys the holder of the clip gain envelopes with what is left in it, at the end of a load.
void DropWorkEnvelopeHolder(CSeq* seq);

// Readers of the audio mixer records.
void ReadWorkFxLoops1(CFile* file, CSeq* seq, int* status);          // 0x33
void ReadWorkFxLoops2(CFile* file, CSeq* seq, int* status);          // 0x51
void ReadWorkFxMasters1(CFile* file, CSeq* seq, int* status);        // 0x38
void ReadWorkFxMasters2(CFile* file, CSeq* seq, int* status);        // 0x52
void ReadWorkVirtualBuses1(CFile* file, CSeq* seq, int* status);     // 0x68
void ReadWorkVirtualBuses2(CFile* file, CSeq* seq, int* status);     // 0x6E
void ReadWorkAuxBuses(CFile* file, CSeq* seq, int* status);          // 0x6D
void ReadWorkAuxBusNames(CFile* file, CSeq* seq, int* status);       // 0x6B
void ReadWorkControllerValues(CFile* file, CSeq* seq, int* status);  // 0x3B
void ReadWorkAutomation(CFile* file, CSeq* seq, int* status);        // 0x60
void ReadWorkRemoteControl(CFile* file, CSeq* seq, int* status);     // 0x5F
void ReadWorkTrackConnections(CFile* file, CSeq* seq, int* status);  // 0x67
void ReadWorkMidiEffects1(CFile* file, CSeq* seq, int* status);      // 0x3F
void ReadWorkMidiEffects2(CFile* file, CSeq* seq, int* status);      // 0x65
// The successor of an older MIDI effect class, else the class itself; the pairs are searched in
// order (none unless installed; the object must outlive its installation).
GUID MapLegacyEffectClsid(const GUID& clsid);
void SetLegacyEffectClsids(const FxReplacement* pairs, int count);
// Inserts one described MIDI effect at the position (advanced when it is inserted) and loads its
// state; an effect that is not registered or that the chain refuses is left out with warning 14.
void LoadLegacyEffect(CWorkRecord& record, CSeq* seq, IFxChain* chain, int* position, FxInsertInfo* info,
                      int* status);
// A short string as UTF-8; E_FAIL (the text empty, the status untouched) when the record holds
// too few bytes for it.
HRESULT ReadWorkCString(CWorkRecord& record, std::string* text);
// The stored virtual bus list into the audio document (the entries the engine has buses for);
// the stored count.
int ReadVirtualBusList(CWorkRecord& record, CSeq* seq, int* status);

}  // namespace kv::projfile
