#include "projfile/workfile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/audiotally.h"
#include "core/loadclips.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "platform/com/stream.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"
#include "projfile/loadflags.h"
#include "projfile/midifile.h"
#include "projfile/projstream.h"
#include "projfile/sections.h"

namespace kv::projfile {

namespace {

std::uint64_t PositionOf(CFile* file, bool* ok) {
  try {
    *ok = true;
    return file->GetPosition();
  } catch (const CException&) {
    *ok = false;
    return 0;
  }
}

std::uint64_t LengthOf(CFile* file) {
  try {
    return file->GetLength();
  } catch (const CException&) {
    return 0;
  }
}

bool SeekTo(CFile* file, std::uint64_t position) {
  try {
    file->Seek(static_cast<LONGLONG>(position), CFile::begin);
    return true;
  } catch (const CException&) {
    return false;
  }
}

UINT ReadRaw(CFile* file, void* data, UINT count) {
  try {
    return file->Read(data, count);
  } catch (const CException&) {
    return 0;
  }
}

}  // namespace

void FailWork(int* status, int code) {
  if (*status >= 12) *status = code;
}

// ---- the record frame ---------------------------------------------------------------------------

CWorkRecord::CWorkRecord(CFile* file, int* status) : m_file(file), m_status(status) {
  BYTE bytes[4] = {};
  bool ok = false;
  const std::uint64_t start = PositionOf(file, &ok);
  if (!ok || ReadRaw(file, bytes, 4) != 4) {
    FailWork(status, kWorkStatusCannotRead);
    m_position = m_end = PositionOf(file, &ok);
    return;
  }
  m_length = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  m_position = start + 4;
  m_end = m_position + m_length;
  const std::uint64_t fileLength = LengthOf(file);
  if (m_end > fileLength) {
    // The body is cut off: what is there may be read, the loop then ends at the file's end.
    FailWork(status, kWorkStatusCannotRead);
    m_end = std::max(m_position, fileLength);
  }
  m_ok = true;
}

CWorkRecord::~CWorkRecord() {
  bool ok = false;
  if (PositionOf(m_file, &ok) != m_end || !ok) SeekTo(m_file, m_end);
}

std::uint64_t CWorkRecord::Remaining() const { return m_end > m_position ? m_end - m_position : 0; }

bool CWorkRecord::Read(void* data, std::uint32_t count) {
  if (count > Remaining()) {
    // Nothing of a value that does not fit is taken.
    std::memset(data, 0, count);
    FailWork(m_status, kWorkStatusCannotRead);
    return false;
  }
  const UINT got = ReadRaw(m_file, data, count);
  m_position += got;
  if (got != count) {
    std::memset(static_cast<BYTE*>(data) + got, 0, count - got);
    FailWork(m_status, kWorkStatusCannotRead);
    return false;
  }
  return true;
}

std::uint8_t CWorkRecord::U8() {
  std::uint8_t value = 0;
  Read(&value, 1);
  return value;
}

std::uint16_t CWorkRecord::U16() {
  BYTE b[2] = {};
  Read(b, 2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t CWorkRecord::U32() {
  BYTE b[4] = {};
  Read(b, 4);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::int64_t CWorkRecord::I64() {
  const std::uint64_t low = U32();
  const std::uint64_t high = U32();
  return static_cast<std::int64_t>(low | (high << 32));
}

bool CWorkRecord::Skip(std::uint64_t count) {
  if (count > Remaining()) {
    m_position = m_end;
    SeekTo(m_file, m_end);
    FailWork(m_status, kWorkStatusCannotRead);
    return false;
  }
  m_position += count;
  if (!SeekTo(m_file, m_position)) {
    FailWork(m_status, kWorkStatusCannotRead);
    return false;
  }
  return true;
}

bool CWorkRecord::Resync() {
  bool ok = false;
  const std::uint64_t position = PositionOf(m_file, &ok);
  if (!ok || position > m_end || position < m_position) {
    m_position = m_end;
    SeekTo(m_file, m_end);
    FailWork(m_status, kWorkStatusCannotRead);
    return false;
  }
  m_position = position;
  return true;
}

void CWorkRecord::Unread(std::uint32_t count) {
  m_position -= std::min<std::uint64_t>(count, m_position);
  SeekTo(m_file, m_position);
}

// ---- shared helpers -----------------------------------------------------------------------------

void ReadWorkString(CWorkRecord& record, WorkString* out, int* /*status*/) {
  out->text.clear();
  std::uint8_t length = 0;
  if (!record.Read(&length, 1)) return;
  out->text.resize(length);
  if (length > 0 && !record.Read(out->text.data(), length)) out->text.clear();
}

std::uint32_t ReadWorkDword(CWorkRecord& record, int* /*status*/) { return record.U32(); }

bool GetWorkTrack(CSeq* seq, int index, CTrack** track, bool create) {
  *track = seq->GetTrack(index);
  if (*track == nullptr && create) *track = CTrack::Create(seq, index, 0);
  return *track != nullptr;
}

void UpdateStreamExtents(CSeq* seq) {
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) streams->GetItem(s)->UpdateExtent();
  }
}

std::int64_t WorkTicksToUTicks(CSeq* seq, std::int64_t ticks) {
  const int timebase = seq->m_nTimebase > 0 ? seq->m_nTimebase : 960;
  return ticks * kUTicksPerTick * 960 / timebase;
}

std::string WorkTextToUtf8(const std::string& bytes, bool oem) { return MidiTextToUtf8(bytes.data(), bytes.size(), oem); }

CWorkRecordBody::CWorkRecordBody(CWorkRecord& record) : m_bytes(static_cast<size_t>(record.Remaining())) {
  m_ok = m_bytes.empty() || record.Read(m_bytes.data(), static_cast<std::uint32_t>(m_bytes.size()));
  m_file = new CMemFile(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
}

CWorkRecordBody::~CWorkRecordBody() { delete m_file; }

HRESULT LoadWorkState(CWorkRecord& record, IPersistStream* persist, int* status) {
  const std::uint32_t size = record.U32();
  if (*status != kWorkStatusOk || size > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return E_FAIL;
  }
  std::vector<BYTE> bytes(size);
  if (size > 0 && !record.Read(bytes.data(), size)) return E_FAIL;
  IStream* stream = nullptr;
  LARGE_INTEGER start = {};
  HRESULT hr = E_FAIL;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr ||
      (size > 0 && FAILED(stream->Write(bytes.data(), size, nullptr))) ||
      FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) {
    FailWork(status, kWorkStatusNoMemory);
  } else {
    hr = persist->Load(stream);
  }
  if (stream != nullptr) stream->Release();
  return hr;
}


// ---- the reader table ---------------------------------------------------------------------------

const WorkRecordEntry WorkRecordTable[kWorkRecordCount] = {
    {0x01, ReadWorkTrackHeader1},      {0x02, ReadWorkEvents1},     {0x03, ReadWorkSongSettings1},
    {0x04, ReadWorkTempoBeats},       {0x05, ReadWorkMeters},          {0x06, ReadWorkSysxBank1},
    {0x08, ReadWorkComments},         {0x09, ReadWorkTrackOffset16},     {0x0A, ReadWorkTimebase},
    {0x0B, ReadWorkSmpte},            {0x0C, ReadWorkTrackRepeats},     {0x0E, ReadWorkTrackPatch},
    {0x0F, ReadWorkTempoHundredths},  {0x10, ReadWorkMidiEcho},        {0x11, ReadWorkMetronome1},
    {0x12, ReadWorkEvents2},      {0x13, ReadWorkTrackVolumePan},     {0x14, ReadWorkSysxBank2},
    {0x15, ReadWorkMarkers1},         {0x16, ReadWorkTextEventTable},     {0x17, ReadWorkMeterKeys},
    {0x18, ReadWorkTrackName},      {0x19, ReadWorkFaderLayout},     {0x1A, ReadWorkSongStrings},
    {0x1B, ReadWorkTrackOffset32},      {0x1C, ReadWorkMediaPlayerMark}, {0x1D, ReadWorkTrackStaff},
    {0x1E, ReadWorkTrackBank},      {0x1F, ReadWorkOutputWords},     {0x21, ReadWorkAudioChunk},
    {0x23, ReadWorkEvents3},      {0x24, ReadWorkTrackHeader2},     {0x2B, ReadWorkMetronome2},
    {0x2C, ReadWorkSysxBank3},      {0x2D, ReadWorkEvents3},     {0x2E, ReadWorkOutputWord},
    {0x2F, ReadWorkMetronome3},       {0x30, ReadWorkEvents3},     {0x31, ReadWorkSegment},
    {0x32, ReadWorkTrackPercLayout},      {0x33, ReadWorkFxLoops1},     {0x34, ReadWorkAudioLevels},
    {0x36, ReadWorkTrackBankSelect},      {0x37, ReadWorkSoundFontBank},   {0x38, ReadWorkFxMasters1},
    {0x39, ReadWorkTrackInputs},      {0x3A, ReadWorkTrackInputFlags},     {0x3B, ReadWorkControllerValues},
    {0x3C, ReadWorkHiddenFlags},      {0x3E, ReadWorkAuxRouting},     {0x3F, ReadWorkMidiEffects1},
    {0x40, ReadWorkCountIn},          {0x41, ReadWorkAudioEnvelopes},     {0x42, ReadWorkVideoClips},
    {0x43, ReadWorkAnchorPoints},      {0x46, ReadWorkTrackTabLayout},     {0x47, ReadWorkEventAttributes},
    {0x48, ReadWorkRecordMode},       {0x4A, ReadWorkVersionText},     {0x4B, ReadWorkAudioDocSetting},
    {0x4E, ReadWorkEqAutoPatch},      {0x4F, ReadWorkSysxBank3},     {0x50, ReadWorkPunchTimes},
    {0x51, ReadWorkFxLoops2},      {0x52, ReadWorkFxMasters2},     {0x56, ReadWorkTrackInterleave},
    {0x57, ReadWorkAudioPhase},      {0x58, ReadWorkRevision},        {0x59, ReadWorkClipStream},
    {0x5A, ReadWorkTempo32},          {0x5B, ReadWorkSongSettings2},   {0x5C, ReadWorkTrackHeader3},
    {0x5E, ReadWorkMarkers2},         {0x5F, ReadWorkRemoteControl},     {0x60, ReadWorkAutomation},
    {0x61, ReadWorkLoopRemixProps},      {0x62, ReadWorkGrooveClips},     {0x63, ReadWorkClipSettings},
    {0x64, ReadWorkTrackDescriptions},      {0x65, ReadWorkMidiEffects2},     {0x66, ReadWorkAuxSendPositions},
    {0x67, ReadWorkTrackConnections},      {0x68, ReadWorkVirtualBuses1},     {0x69, ReadWorkLoopPunchTimes},
    {0x6A, ReadWorkNowTime},          {0x6B, ReadWorkAuxBusNames},     {0x6C, ReadWorkGroovePitch},
    {0x6D, ReadWorkAuxBuses},      {0x6E, ReadWorkVirtualBuses2},     {0x6F, ReadWorkTrackStrip},
    {0x70, ReadWorkSoftSynthOutputs},
};

WorkRecordReader FindWorkRecordReader(BYTE id) {
  for (const WorkRecordEntry& entry : WorkRecordTable) {
    if (entry.id == id) return entry.reader;
  }
  return nullptr;
}

// ---- header and record loop ---------------------------------------------------------------------

int ReadWorkFileHeader(CFile* file, int* status) {
  char magic[9] = {};
  if (ReadRaw(file, magic, 8) != 8) {
    FailWork(status, kWorkStatusCannotRead);
    return 0;
  }
  if (std::strncmp(magic, "KORVANTA", 8) != 0) return 0;
  BYTE marker = 0;
  if (ReadRaw(file, &marker, 1) != 1) {
    FailWork(status, kWorkStatusCannotRead);
    return 0;
  }
  if (marker != 0x1A) return 0;
  BYTE word[2] = {};
  if (ReadRaw(file, word, 2) != 2) {
    FailWork(status, kWorkStatusCannotRead);
    return 0;
  }
  return word[0] | (word[1] << 8);
}

void SkipWorkRecord(CFile* file, int* status) { CWorkRecord record(file, status); }

namespace {

bool IsWorkVersion(int version) { return version == 0x0300 || version == 0x0200; }

// The record loop's last step: each MIDI channel's routed track takes input from that channel.
void ApplyInputRouting(CSeq* seq) {
  if (seq->m_chan2Track.m_bEnabled == 0) return;
  for (int c = 0; c < 16; ++c) {
    CTrack* track = seq->GetTrack(seq->m_chan2Track.m_abChannelTable[c]);
    if (track != nullptr) track->GetStrip().ChangeInputFlags(1u << c, 0);
  }
}

// Reads records up to the end record or a failure that ends the load: the first failure, else
// status 21. The audio tracks are counted once for the whole loop, and the clips it enters go into
// the clip table together at its end.
int ReadRecordLoop(CFile* file, CSeq* seq, int* status, WorkRecordReader (*find)(BYTE id)) {
  kv::core::CLoadAudioTally audioTally(seq);
  kv::core::CLoadClipIndex clipIndex(seq);
  int result = kWorkStatusOk;
  while (*status >= 12) {
    BYTE id = 0;
    if (ReadRaw(file, &id, 1) != 1) return kWorkStatusCannotRead;
    if (id == 0xFF) break;
    const WorkRecordReader reader = find(id);
    if (reader == nullptr) {
      SkipWorkRecord(file, status);
      if (*status < 12) return *status;
      continue;
    }
    reader(file, seq, status);
    if (*status == kWorkStatusOk) continue;
    result = *status;
    if (*status < 12) break;
    *status = kWorkStatusOk;
  }
  return result;
}

}  // namespace

void ReadWorkFile(CFile* file, CSeq* seq, int* status) { ReadWorkRecords(file, seq, status, FindWorkRecordReader); }

void ReadWorkRecords(CFile* file, CSeq* seq, int* status, WorkRecordReader (*find)(BYTE id)) {
  const int version = ReadWorkFileHeader(file, status);
  if (*status != kWorkStatusOk) return;
  if (!IsWorkVersion(version)) {
    *status = kWorkStatusNotThisFormat;
    return;
  }
  seq->SetLoadFormat(CSeq::kFormatWorkFile);
  CStream::ClearStoreLinks();

  const int result = ReadRecordLoop(file, seq, status, find);

  CStream::ClearStoreLinks();
  UpdateStreamExtents(seq);
  ApplyInputRouting(seq);
  NotifyPendingStreams(seq);
  *status = result;
}

// ---- pre-scan -----------------------------------------------------------------------------------

namespace {

constexpr int kHiddenTrackIndex = 2047;

struct PreScan {
  CProjMetrics& metrics = g_ProjMetrics;
  int major = 0;
  int last = 0;

  void Raise(CProjMetrics::Field field, int value) {
    if (value > metrics.Get(field)) metrics.Set(field, value);
  }
};

// The decimal number at the start of the text, as the C library reads it (0 when none).
int LeadingNumber(const char* text) { return std::atoi(text); }

// The number after the last '.', or of the whole text without one.
int NumberAfterLastDot(const std::string& text) {
  const size_t dot = text.rfind('.');
  return LeadingNumber(text.c_str() + (dot == std::string::npos ? 0 : dot + 1));
}

void PreScanTrackHeader(CWorkRecord& record, PreScan& scan) {
  const int index = record.U16();
  if (!record.Ok() || index >= kHiddenTrackIndex) return;
  scan.metrics.Set(CProjMetrics::kTrackCount, scan.metrics.Get(CProjMetrics::kTrackCount) + 1);
  int* status = record.Status();
  WorkString text;
  ReadWorkString(record, &text, status);
  record.Skip(4 * 2 + 2 + 4 + 2);
  ReadWorkString(record, &text, status);
  const int before = *status;
  const auto port = static_cast<std::int8_t>(record.U8());
  if (*status != before) return;
  if (port < 0) {
    const int bus = -port;
    if (bus > scan.metrics.Get(CProjMetrics::kHighestMain)) scan.metrics.Set(CProjMetrics::kHighestMain, bus);
    if (bus < scan.metrics.Get(CProjMetrics::kLowestMain)) scan.metrics.Set(CProjMetrics::kLowestMain, bus);
  }
  record.Skip(3);
}

void PreScanTrackAuxSends(CWorkRecord& record, PreScan& scan) {
  const int tracks = scan.metrics.Get(CProjMetrics::kTrackCount);
  for (int t = 0; t < tracks && record.Remaining() >= 16 * 4; ++t) {
    for (int i = 1; i <= 16; ++i) {
      if (record.U32() == 1) scan.Raise(CProjMetrics::kAuxRequired, i);
    }
  }
}

// Reads entries up to the end key, the record's end or the first short read; the status is left
// as it was whatever the reads returned.
void PreScanEffectChains(CWorkRecord& record, PreScan& scan, bool kindWords) {
  int* status = record.Status();
  const int before = *status;
  *status = kWorkStatusOk;
  scan.metrics.Set(CProjMetrics::kAuxConfigured, 0);
  while (*status == kWorkStatusOk && record.Remaining() > 0) {
    const std::uint32_t key = record.U32();
    if (*status != kWorkStatusOk || key == 0x7FFFFFFFu) break;
    record.U32();
    const std::int32_t main = record.I32();
    const std::uint32_t count = record.U32();
    if (*status != kWorkStatusOk) break;
    if (main >= 0) scan.Raise(CProjMetrics::kMainsRequired, main < INT32_MAX ? main + 1 : main);
    scan.metrics.Set(CProjMetrics::kAuxConfigured, scan.metrics.Get(CProjMetrics::kAuxConfigured) + 1);
    if (count != 0 && key < 0x7FFFFFFFu) scan.Raise(CProjMetrics::kAuxRequired, static_cast<int>(key) + 1);
    for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
      std::uint64_t description = 152;
      if (kindWords) {
        const std::uint32_t kind = record.U32();
        if (*status != kWorkStatusOk) break;
        record.Unread(4);
        description = kind == 1 ? 160 : kind == 2 ? 176 : 0;
      }
      if (!record.Skip(description)) break;
      const std::uint32_t size = record.U32();
      if (*status != kWorkStatusOk) break;
      record.Skip(size);
    }
  }
  *status = before;
}

// The stored number of virtual mains. Below 0 it is no number: the file is damaged (a negative
// count would become the highest bus that the tracks' ports are mirrored over). Counts above what
// the engine allows are refused by the bus check.
void PreScanMainsRequired(CWorkRecord& record, PreScan& scan) {
  const std::int32_t count = record.I32();
  if (count < 0) {
    FailWork(record.Status(), kWorkStatusCannotRead);
    return;
  }
  scan.metrics.Set(CProjMetrics::kMainsRequired, count);
}

void PreScanRecord(CFile* file, BYTE id, PreScan& scan, int* status) {
  LoadState& load = CurrentLoad();
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  switch (id) {
    case 0x4A: {
      WorkString text;
      ReadWorkString(record, &text, status);
      scan.major = LeadingNumber(text.Get());
      scan.last = NumberAfterLastDot(text.text);
      if (scan.major == 10 && scan.last < 1) *status = kWorkStatusPreRelease;
      break;
    }
    case 0x3E:
      if (scan.major < 10 || scan.last < 137) PreScanTrackAuxSends(record, scan);
      break;
    case 0x24:
      if (scan.major < 10 || (scan.major == 10 && scan.last < 137)) PreScanTrackHeader(record, scan);
      break;
    case 0x33:
      if (static_cast<std::uint32_t>(load.workFileRevision) < kWorkRevisionNewRecords) {
        PreScanEffectChains(record, scan, false);
      }
      break;
    case 0x51:
      if (scan.major < 10 || scan.last < 137) PreScanEffectChains(record, scan, true);
      break;
    case 0x58:
      load.workFileRevision = static_cast<int>(record.U32());
      break;
    case 0x68:
      PreScanMainsRequired(record, scan);
      break;
    case 0x6D:
      record.Skip(2);
      scan.metrics.Set(CProjMetrics::kAuxRequired, record.I32());
      scan.metrics.Set(CProjMetrics::kAuxConfigured, record.I32());
      break;
    case 0x6E:
      record.Skip(2);
      PreScanMainsRequired(record, scan);
      scan.metrics.Set(CProjMetrics::kMainsConfigured, record.I32());
      break;
    default:
      break;
  }
}

bool IsPreScanned(BYTE id) {
  switch (id) {
    case 0x4A:
    case 0x3E:
    case 0x24:
    case 0x33:
    case 0x51:
    case 0x58:
    case 0x68:
    case 0x6D:
    case 0x6E:
      return true;
    default:
      return false;
  }
}

}  // namespace

void PreScanWorkFile(CFile* file, CSeq* seq, int* status) {
  bool ok = false;
  const std::uint64_t start = PositionOf(file, &ok);
  if (!ok) {
    *status = kWorkStatusCannotRead;
    return;
  }
  PreScan scan;
  *status = kWorkStatusOk;
  const int version = ReadWorkFileHeader(file, status);
  if (*status == kWorkStatusOk && !IsWorkVersion(version)) *status = kWorkStatusNotThisFormat;
  while (*status >= 12) {
    BYTE id = 0;
    if (ReadRaw(file, &id, 1) != 1) {
      *status = kWorkStatusCannotRead;
      break;
    }
    if (id == 0xFF) break;
    if (IsPreScanned(id)) {
      PreScanRecord(file, id, scan, status);
    } else {
      SkipWorkRecord(file, status);
    }
  }

  CProjMetrics& metrics = scan.metrics;
  const int highest = metrics.Get(CProjMetrics::kHighestMain);
  const int lowest = metrics.Get(CProjMetrics::kLowestMain);
  if (highest >= lowest) {
    scan.Raise(CProjMetrics::kMainsRequired, highest - lowest + 1);
  } else {
    metrics.Set(CProjMetrics::kLowestMain, 1);
    metrics.Set(CProjMetrics::kHighestMain, metrics.Get(CProjMetrics::kMainsRequired));
  }
  if (*status >= 12) metrics.CheckBusLimits(seq, status);
  SeekTo(file, start);
}

}  // namespace kv::projfile
