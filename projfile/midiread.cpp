// The Standard MIDI file reader: chunks into tracks, times into 960 ticks per quarter, meta
// events into sequence properties, notes paired first in, first out.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/debuglog.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"
#include "projfile/formats.h"
#include "projfile/midifile.h"
#include "projfile/midireadstate.h"

namespace kv::projfile {

MidiByteSource::MidiByteSource(CFile* file) : m_file(file) {
  try {
    m_pos = file->GetPosition();
    m_length = file->GetLength();
  } catch (const CException&) {
    m_valid = false;
    return;
  }
  if (const auto* memory = dynamic_cast<const CMemFile*>(file); memory != nullptr && memory->GetData() != nullptr) {
    m_data = memory->GetData();
    m_bufferStart = 0;
    m_bufferLength = static_cast<size_t>(m_length);
  }
}

bool MidiByteSource::Fill() {
  // A file in memory is in the buffer whole: there is nothing more to be had.
  if (m_data != nullptr && m_data != m_buffer.data()) return false;
  constexpr size_t kBlock = 1 << 16;
  if (m_buffer.size() < kBlock) m_buffer.resize(kBlock);
  m_data = m_buffer.data();
  try {
    m_file->Seek(static_cast<LONGLONG>(m_pos), CFile::begin);
    m_bufferStart = m_pos;
    m_bufferLength = m_file->Read(m_buffer.data(), static_cast<UINT>(kBlock));
  } catch (const CException&) {
    m_bufferLength = 0;
    return false;
  }
  return m_bufferLength > 0;
}

bool MidiByteSource::Read(void* data, size_t count) {
  if (!m_valid || count > Remaining()) return false;
  auto* out = static_cast<BYTE*>(data);
  while (count > 0) {
    if (m_pos < m_bufferStart || m_pos >= m_bufferStart + m_bufferLength) {
      if (!Fill()) return false;
    }
    const size_t offset = static_cast<size_t>(m_pos - m_bufferStart);
    const size_t take = std::min(count, m_bufferLength - offset);
    std::memcpy(out, m_data + offset, take);
    out += take;
    count -= take;
    m_pos += take;
  }
  return true;
}

bool MidiByteSource::Peek(void* data, size_t count) {
  const ULONGLONG at = m_pos;
  const bool ok = Read(data, count);
  m_pos = at;
  return ok;
}

bool MidiByteSource::Seek(ULONGLONG position) {
  if (!m_valid || position > m_length) return false;
  m_pos = position;
  return true;
}

void MidiByteSource::SyncFile() {
  try {
    m_file->Seek(static_cast<LONGLONG>(m_pos), CFile::begin);
  } catch (const CException&) {
  }
}

}  // namespace kv::projfile

using kv::projfile::MidiByteSource;

CStream* CMidiFileReadState::GetStreamForEvent(int chunkIndex, int channel) {
  int id = 0;
  if (format == 0) {
    if (channel < 0 || channel > 15) return nullptr;
    id = channel;
  } else {
    id = chunkIndex < 0 ? 0 : chunkIndex;
  }
  CTrack* track = seq->GetTrack(id);
  if (track == nullptr) {
    track = CTrack::Create(seq, id, 0);
    if (track == nullptr) return nullptr;
    track->SetPort(0);
  }
  KVArray<CStream*>* streams = track->GetStreams();
  if (streams->GetCount() > 0) return streams->GetItem(0);
  return CStream::Create(track, 0, CStream::kClipStream);
}

bool CMidiFileReadState::Append(CStream* stream, CEvent* event) {
  const int count = stream->GetEventCount();
  return stream->InsertEventAt(count, event) != 0 && stream->GetEventCount() == count + 1;
}

namespace {

// The parameter parser and the bank merge insert through the stream, which starts an empty stream
// at its first event and places the event relative to it. The reader keeps every event at its
// file time until FinishStreams places the clip: such a start is undone.
template <class Insert>
int InsertAtFileTime(CStream* stream, Insert insert) {
  const bool empty = stream->GetEventCount() == 0;
  const int result = insert();
  const LONGLONG start = stream->GetStart().GetUTicks();
  if (empty && start != 0) {
    stream->ShiftEvents(start);
    stream->SetStart(CXTime(stream->GetTimeConverter(), XTimeUTicks{0}));
  }
  return result;
}

}  // namespace

namespace {

constexpr int kStatusOk = 21;
constexpr int kStatusNotMidi = 2;
constexpr int kStatusCannotRead = 4;
constexpr LONGLONG kNoTime = 0x7FFFFFFF;
constexpr int kNone = -1;

// A run's stream's records by index, the room after them, and the count of open notes, held in
// locals over a loop of notes.
struct NoteCursor {
  CEvent* records;
  int next;  // the index the next record takes
  int end;   // the index past the room
  int open;
};

// A channel message the stream keeps as it stands (key or channel pressure, a controller, the
// wheel), built as a record at the tick: its one or two data bytes make the data word.
[[gnu::always_inline]] inline void BuildPlain(CEvent* slot, BYTE status, BYTE data1, BYTE data2, TIME tick) {
  std::construct_at(slot, status, XTimeValue::FromUTicks(static_cast<LONGLONG>(tick) * kUTicksPerTick),
                    data1 | (static_cast<DWORD>(data2) << 8), DWORD{0}, BYTE{1});
}

// Whether a controller is kept as it stands: neither part of a parameter change that the parser
// assembles while it translates, nor a volume or pan of the set-up that may become the track's,
// nor a bank select, which a program change or the track's settings may take in.
[[gnu::always_inline]] inline bool IsPlainController(BYTE number, bool translating, bool setup) {
  if (number == 0 || number == 32) return false;
  if (setup && (number == 7 || number == 10)) return false;
  if (!translating) return true;
  return number != 6 && number != 38 && (number < 96 || number > 101);
}

// Plain channel events of one stream, built in place after the stream's last event and taken
// into it in one go. The events gathered take the stream indexes after the stream's own, so the
// pairing of notes reaches either kind by index. The records hold no payload, so a slot is built
// over without being destroyed first.
class CEventRun {
 public:
  CStream* Stream() const { return m_stream; }
  bool Empty() const { return m_count == 0; }
  // Binds an empty run to the stream as it stands.
  void Begin(CStream* stream) {
    m_stream = stream;
    m_base = stream->GetEventCount();
    m_room = nullptr;
    m_roomSize = 0;
  }
  int Base() const { return m_base; }
  int NextIndex() const { return m_base + m_count; }
  CEvent* At(int index) {
    const int gathered = index - m_base;
    if (gathered >= 0 && gathered < m_count) return m_room + gathered;
    return m_stream->GetChildAt(index);
  }
  // Room for about n events more, asked for at once (so that the store grows once for them).
  void Expect(int n) {
    if (m_stream == nullptr || n <= m_roomSize - m_count) return;
    if (CEvent* room = m_stream->AppendRoom(m_count + n)) {
      m_room = room;
      m_roomSize = m_count + n;
    }
  }
  // A channel event. Every record is built marked as taken into the stream, so that the stream
  // takes the run without looking at it again.
  CEvent& Add(const CEvent& event) {
    CEvent& added = *std::construct_at(Slot(), event);
    added.SetFlags(1);
    return added;
  }
  void AddPlain(BYTE status, BYTE data1, BYTE data2, TIME tick) { BuildPlain(Slot(), status, data1, data2, tick); }
  // Room for one more event at least.
  void Reserve() {
    if (m_count == m_roomSize) Grow();
  }
  // The run's room in locals, the run reserved: records written through it could otherwise be the
  // run's members, which each note would then read anew. Take hands back what was built.
  NoteCursor Cursor(int open) const { return NoteCursor{m_room - m_base, m_base + m_count, m_base + m_roomSize, open}; }
  void Take(const NoteCursor& cursor) { m_count = cursor.next - m_base; }
  // Takes the events into the stream; false, the events still gathered, when it cannot take them.
  bool Flush() {
    if (m_count == 0) return true;
    const int count = m_stream->GetEventCount();
    if (m_stream->CommitAppendedPlain(m_count) == 0 || m_stream->GetEventCount() != count + m_count) return false;
    Drop();
    return true;
  }
  void Drop() {
    m_count = 0;
    m_base = m_stream != nullptr ? m_stream->GetEventCount() : 0;
    m_room = nullptr;
    m_roomSize = 0;
  }

 private:
  CEvent* Slot() {
    Reserve();
    return m_room + m_count++;
  }
  void Grow() {
    // The room grows by half again what the run holds; the store moves the gathered events along.
    // A run's first event asks for little: a run of channel messages asks for its own room next,
    // and the store copies the room it grows from.
    const int more = m_count == 0 ? 16 : std::max(1024, m_count / 2);
    CEvent* room = m_stream->AppendRoom(m_count + more);
    if (room == nullptr) throw std::bad_alloc();
    m_room = room;
    m_roomSize = m_count + more;
  }

  CStream* m_stream = nullptr;
  int m_base = 0;
  int m_count = 0;
  CEvent* m_room = nullptr;
  int m_roomSize = 0;
};

// Open notes per channel and key, oldest first. The chain runs through the notes' duration
// fields, each holding the stream index of the next open note of its key (-1 for the last).
class CNoteOnTable {
 public:
  CNoteOnTable() { Clear(); }
  void Clear() {
    std::fill(std::begin(m_keys), std::end(m_keys), Chain{});
    m_count = 0;
  }
  int Count() const { return m_count; }

  // The count of open notes. A loop over many notes keeps it in a local (a cursor's) and writes it
  // back, as the events it writes could otherwise be the member.
  int& OpenCount() { return m_count; }

  // A note on or off at the tick into the cursor's room, which has space for one record: an off
  // closes the key's oldest open note, or else is kept as it stands, as is an on, which opens.
  // A note's default velocity byte has its top bit clear, so the velocity stands alone there.
  [[gnu::always_inline]] void Place(NoteCursor& cursor, int channel, bool off, BYTE key, BYTE velocity, TIME tick) {
    Chain& chain = m_keys[channel * 128 + key];
    auto at = [records = cursor.records](int index) { return records + index; };
    if (off && Close(chain, at, tick, cursor.open)) return;
    const int index = cursor.next++;
    // An open note starts as the end of its key's chain.
    std::construct_at(cursor.records + index, static_cast<BYTE>(CEvent::kNote | channel),
                      XTimeValue::FromUTicks(static_cast<LONGLONG>(tick) * kUTicksPerTick),
                      key | (static_cast<DWORD>(velocity) << 8), off ? 0 : static_cast<DWORD>(kNone), BYTE{1});
    if (off) return;
    if (chain.tail == kNone) {
      chain.head = index;
      chain.headTick = tick;
    } else {
      at(chain.tail)->SetSecondValue(static_cast<DWORD>(index));
    }
    chain.tail = index;
    ++cursor.open;
  }

  // Closes the channel's open notes at the tick, the stream's records by index. The keys' chains
  // are walked side by side, a note of each a round, so that the reads of notes far apart in the
  // stream overlap; each note is asked for a round before it is closed, and its duration comes
  // from its own tick, so that no note waits for the one after it.
  void CloseChannel(CEvent* records, int channel, TIME tick) {
    Chain* const chains = m_keys + channel * 128;
    int next[128];
    int active = 0;
    for (int key = 0; key < 128; ++key) {
      if (chains[key].head == kNone) continue;
      next[active++] = chains[key].head;
      chains[key] = Chain{};
    }
    while (active > 0) {
      int kept = 0;
      for (int i = 0; i < active; ++i) {
        CEvent* note = records + next[i];
        const int after = static_cast<int>(note->GetSecondValue());
        note->SetSecondValue(static_cast<DWORD>(std::max(0, tick - note->GetTime())));
        --m_count;
        if (after == kNone) continue;
        __builtin_prefetch(records + after, 1);
        next[kept++] = after;
      }
      active = kept;
    }
  }

  // Forgets the open notes of the channels from the run's gathered events on (which the stream
  // could not take); the older ones stay open.
  void ForgetGathered(CEventRun& run, int firstChannel, int lastChannel) {
    for (int slot = firstChannel * 128; slot < (lastChannel + 1) * 128; ++slot) {
      int last = kNone;
      int index = m_keys[slot].head;
      while (index != kNone && index < run.Base()) {
        last = index;
        index = static_cast<int>(run.At(index)->GetSecondValue());
      }
      while (index != kNone) {
        --m_count;
        index = static_cast<int>(run.At(index)->GetSecondValue());
      }
      m_keys[slot].tail = last;
      if (last == kNone) {
        m_keys[slot].head = kNone;
      } else {
        run.At(last)->SetSecondValue(static_cast<DWORD>(kNone));
      }
    }
  }

 private:
  // The oldest and the newest open note of each channel and key, side by side: in two arrays the
  // head a note's end reads lay a whole number of pages from the tail its start had just written,
  // and the processor held the read back for the write. The oldest note's tick beside them, so
  // that its end reads no more than its own fields.
  struct Chain {
    int head = kNone;
    int tail = kNone;
    TIME headTick = 0;
  };

  // Closes the chain's oldest open note at the tick; false when none is open.
  template <class At>
  [[gnu::always_inline]] static bool Close(Chain& chain, At at, TIME tick, int& open) {
    const int index = chain.head;
    if (index == kNone) return false;
    CEvent* note = at(index);
    const int next = static_cast<int>(note->GetSecondValue());
    // The chain holds notes only: the second value is the duration.
    note->SetSecondValue(static_cast<DWORD>(std::max(0, tick - chain.headTick)));
    chain.head = next;
    if (next == kNone) {
      chain.tail = kNone;
    } else {
      chain.headTick = at(next)->GetTime();
    }
    --open;
    return true;
  }

  Chain m_keys[2048];
  int m_count = 0;
};

// The stream's records, which its store holds in one array (null for none).
CEvent* FirstRecord(CStream* stream) { return stream->GetEventCount() > 0 ? stream->GetChildAt(0) : nullptr; }

// A delta time of at most four bytes read in place: the byte after it, null for a longer one.
[[gnu::always_inline]] inline const BYTE* ReadDelta(const BYTE* p, DWORD* delta) {
  DWORD value = *p++;
  if (value >= 0x80) {
    value &= 0x7F;
    int i = 1;
    for (; i < 4; ++i) {
      const BYTE byte = *p++;
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) break;
    }
    if (i == 4) return nullptr;
  }
  *delta = value;
  return p;
}

// What the channel events of a chunk read and change.
struct ChunkState {
  int runningStatus = 0;
  // The one channel of the chunk's channel messages: 16 before the first, 17 for several.
  int channelsSeen = 16;
  int setup = 1;
  LONGLONG firstNote = kNoTime;

  // A status byte of a channel message.
  void TakeStatus(BYTE status) {
    runningStatus = status;
    const int channel = status & 0x0F;
    if (channelsSeen == 16) {
      channelsSeen = channel;
    } else if (channelsSeen != channel) {
      channelsSeen = 17;
    }
  }
  // The channels of status bytes taken (a bit each) as TakeStatus would have taken them one by one.
  void TakeChannels(unsigned channels) {
    if (channels == 0) return;
    if ((channels & (channels - 1)) != 0) {
      channelsSeen = 17;
    } else {
      const int channel = std::countr_zero(channels);
      if (channelsSeen == 16) {
        channelsSeen = channel;
      } else if (channelsSeen != channel) {
        channelsSeen = 17;
      }
    }
  }
};

struct PendingSysx {
  std::vector<BYTE> bytes;
  LONGLONG time = kNoTime;
  int merged = 0;
  bool Present() const { return time != kNoTime; }
};

class MidiReader {
 public:
  MidiReader(MidiByteSource* in, CSeq* seq, int* status) : m_in(in), m_status(status) { m_read.seq = seq; }

  void ReadFile();

 private:
  bool Ok() const { return *m_status == kStatusOk; }
  void Fail(int status) {
    if (Ok()) *m_status = status;
  }
  bool ReadChunkHeader(char id[5], DWORD* length);
  bool ReadVarLen(DWORD* value);
  bool ReadTrack(int chunkIndex, DWORD length);
  bool IsTrackEndPlausible();
  void PlacePending();
  void ReadMeta(LONGLONG time);
  bool ReadMetaText(DWORD length, std::string* text);
  void ReadChannelMessage(BYTE first, LONGLONG fileTime);
  // Its own function, so that the loop has the registers to itself.
  [[gnu::noinline]] void ReadChannelRun(ULONGLONG chunkEnd, LONGLONG* time);
  void PlaceChannelMessage(BYTE data1, BYTE data2, LONGLONG fileTime);
  // A note on or off of the running status.
  void PlaceNote(BYTE key, BYTE velocity, LONGLONG fileTime) {
    const int channel = m_chunk.runningStatus & 0x0F;
    CStream* stream = ChannelStream(channel);
    if (stream == nullptr) {
      Fail(0);
      return;
    }
    int& open = m_notes->OpenCount();
    open = PlaceNoteInRun(m_chunk, Run(channel, stream), *m_notes, open, channel, key, velocity,
                          m_read.FileTicksToTicks(fileTime));
  }
  // A note into the run of the channel's stream; the count of open notes after it.
  static int PlaceNoteInRun(ChunkState& chunk, CEventRun& run, CNoteOnTable& notes, int open, int channel, BYTE key,
                            BYTE velocity, TIME tick) {
    chunk.setup = 0;
    if (tick < chunk.firstNote) chunk.firstNote = tick;
    run.Reserve();
    NoteCursor cursor = run.Cursor(open);
    notes.Place(cursor, channel, (chunk.runningStatus & 0xF0) == 0x80 || velocity == 0, key, velocity, tick);
    run.Take(cursor);
    return cursor.open;
  }
  // Notes and plain channel messages one after another into the single run under way, with the
  // loop's state in locals: stops before a program change, a controller that is not plain, any
  // other event, and at the bound or the room's end. Stops too where a tick would need clamping.
  // Whole: the division divides 960 by the factor.
  struct EventLoopSetup {
    int factor;
    WORD division;
    bool translating;     // the parameter parser assembles its controllers
    bool setupUntilTime;  // the set-up ends at the first time after 0, not only at a note
  };
  template <bool Whole>
  [[gnu::noinline]] static const BYTE* PlaceEvents(const BYTE* p, const BYTE* bound, LONGLONG* time, ChunkState* chunk,
                                                   NoteCursor* cursor, CNoteOnTable& notes, EventLoopSetup setup);
  // The chunk's stream for events of the channel, looked up once per chunk.
  CStream* ChannelStream(int channel) {
    CStream*& cached = m_channelStreams[m_read.format == 0 ? channel : 0];
    if (cached == nullptr) cached = m_read.GetStreamForEvent(m_chunkIndex, channel);
    return cached;
  }
  // The run that gathers the channel's plain events for the stream.
  CEventRun& Run(int channel, CStream* stream) {
    CEventRun& run = m_runs[m_read.format == 0 ? channel : 0];
    if (run.Stream() != stream || run.Empty()) {
      if (!run.Empty()) FlushRuns();
      run.Begin(stream);
      run.Expect(m_expectedEvents);
    }
    return run;
  }
  // Hands every gathered event to its stream; false after a failure.
  bool FlushRuns();
  // What a program change could take in on a channel of a stream: the latest ticks at which bank
  // selects and programs of 100 or more went into the stream there. Its backward searches stop at
  // the first event too early for their windows, so beyond them they find nothing.
  struct BankCandidates {
    static constexpr LONGLONG kNever = LLONG_MIN / 2;
    CStream* stream = nullptr;
    LONGLONG bankSelect = kNever;
    LONGLONG highProgram = kNever;
  };
  BankCandidates& Candidates(int channel, CStream* stream) {
    BankCandidates& candidates = m_bankCandidates[channel];
    if (candidates.stream != stream) candidates = BankCandidates{stream};
    return candidates;
  }
  void EndOfChunk(LONGLONG time);
  void AppendComments(const std::string& utf8);
  void AddMarker(const std::string& name, TIME tick, int format);
  void AddTextEvent(CStream* stream, int kind, const std::string& text, TIME tick);
  void AddLyric(CStream* stream, std::string text, TIME tick);
  void LiftFormat0Setup(CTrack* track, CStream* stream);
  void MoveLeadingTextToComments();
  void FinishStreams();
  CStream* ChunkStream() { return m_read.GetStreamForEvent(m_chunkIndex, m_chunk.runningStatus & 0x0F); }
  CTrack* ChunkTrack() { return m_read.seq->GetTrack(m_chunkIndex < 0 ? 0 : m_chunkIndex); }
  SysxPlacement Placement() {
    SysxPlacement p;
    p.chunkIndex = m_chunkIndex;
    p.format = m_read.format;
    p.prefix = m_prefix;
    p.runningStatus = m_chunk.runningStatus;
    p.bankCounter = &m_read.bankCounter;
    p.firstNote = &m_chunk.firstNote;
    p.setup = &m_chunk.setup;
    p.forceGm = &m_forceGm;
    p.droppedMessages = &m_read.droppedSysx;
    return p;
  }

  MidiByteSource* m_in;
  int* m_status;
  CMidiFileReadState m_read;
  bool m_titleSet = false;
  std::unique_ptr<CNoteOnTable> m_notes;

  // One chunk.
  int m_chunkIndex = -1;
  ChunkState m_chunk;
  int m_prefix = 0xFF;
  int m_forceGm = 0;
  PendingSysx m_pending;
  CStream* m_lyricStream = nullptr;
  int m_lastLyric = -1;
  CRpnParser m_rpn;
  CStream* m_channelStreams[16] = {};
  CEventRun m_runs[16];
  // While a run of channel messages is read: about how many events the bytes ahead hold.
  int m_expectedEvents = 0;
  BankCandidates m_bankCandidates[16];
};

bool MidiReader::FlushRuns() {
  bool ok = true;
  for (int r = 0; r < 16; ++r) {
    CEventRun& run = m_runs[r];
    if (run.Empty() || run.Flush()) continue;
    // The run's notes never reach the stream: they are no longer open.
    if (m_read.format == 0) {
      m_notes->ForgetGathered(run, r, r);
    } else {
      m_notes->ForgetGathered(run, 0, 15);
    }
    run.Drop();
    ok = false;
  }
  if (!ok) Fail(0);
  return ok;
}

bool MidiReader::ReadChunkHeader(char id[5], DWORD* length) {
  BYTE bytes[8];
  if (!m_in->Read(bytes, 8)) {
    Fail(kStatusCannotRead);
    return false;
  }
  std::memcpy(id, bytes, 4);
  id[4] = '\0';
  DWORD raw = 0;
  std::memcpy(&raw, bytes + 4, 4);
  *length = ByteSwap32(raw);
  return true;
}

bool MidiReader::ReadVarLen(DWORD* value) {
  DWORD result = 0;
  for (int i = 0; i < 4; ++i) {
    BYTE byte = 0;
    if (!m_in->ReadByte(&byte)) {
      Fail(kStatusCannotRead);
      return false;
    }
    result = (result << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  // A fifth byte would not fit the 28 bits a file may use: the chunk is damaged.
  Fail(kStatusCannotRead);
  return false;
}

bool MidiReader::IsTrackEndPlausible() {
  if (m_in->Remaining() == 0) return true;
  BYTE header[8];
  if (!m_in->Peek(header, 8) || std::memcmp(header, "MTrk", 4) != 0) return false;
  DWORD raw = 0;
  std::memcpy(&raw, header + 4, 4);
  return m_in->Remaining() - 8 >= ByteSwap32(raw);
}

void MidiReader::PlacePending() {
  if (!m_pending.Present()) return;
  if (Ok()) {
    PlaceSysx(&m_read, m_pending.bytes.data(), static_cast<int>(m_pending.bytes.size()), m_pending.merged,
              m_pending.time, Placement(), m_status);
  }
  m_pending = PendingSysx{};
}

void MidiReader::AppendComments(const std::string& utf8) {
  CMidiText text;
  text.Set(utf8.c_str());
  text.NormalizeLineBreaks();
  CString& comments = m_read.seq->m_description;
  if (!comments.IsEmpty()) text.Prepend("\r\n");
  comments += text.Get().c_str();
}

void MidiReader::AddMarker(const std::string& name, TIME tick, int format) {
  CMarkerMap* map = m_read.seq->GetMarkerMap();
  if (map == nullptr) return;
  Marker marker;
  marker.SetName(name.c_str());
  marker.format = format;
  marker.pitch = -1;
  map->SetMarkerTime(marker, static_cast<LONGLONG>(tick) * kUTicksPerTick);
  if (map->Add(marker) == 0) Fail(0);
}

void MidiReader::AddTextEvent(CStream* stream, int kind, const std::string& text, TIME tick) {
  if (stream == nullptr) {
    Fail(0);
    return;
  }
  CEvent event(kind, text.c_str());
  event.SetXTime(tick);
  if (!CMidiFileReadState::Append(stream, &event)) Fail(0);
}

void MidiReader::AddLyric(CStream* stream, std::string text, TIME tick) {
  if (stream == nullptr) {
    Fail(0);
    return;
  }
  if (GetMidiFileOptions().rolandStyleLyrics != 0) {
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    if (!text.empty()) {
      char& last = text.back();
      if (last == '\r') {
        last = '\n';
      } else if (last == ' ') {
        text.pop_back();
      } else if (last != '\n') {
        text.push_back('-');
      }
    }
  }
  if (text == "\r" || text == "\n") {
    // A lone line break belongs to the lyric before it.
    if (m_lyricStream != nullptr && m_lastLyric >= 0 && m_lastLyric < m_lyricStream->GetEventCount()) {
      CEvent* last = m_lyricStream->GetChildAt(m_lastLyric);
      std::string joined = last->GetText();
      joined += text;
      last->SetText(joined.c_str());
    }
    return;
  }
  CEvent event(CEvent::kLyric, text.c_str());
  event.SetXTime(tick);
  if (!CMidiFileReadState::Append(stream, &event)) {
    Fail(0);
    return;
  }
  m_lyricStream = stream;
  m_lastLyric = stream->GetEventCount() - 1;
}

bool MidiReader::ReadMetaText(DWORD length, std::string* text) {
  if (length > m_in->Remaining()) {
    Fail(kStatusCannotRead);
    return false;
  }
  text->resize(length);
  if (length > 0 && !m_in->Read(text->data(), length)) {
    Fail(kStatusCannotRead);
    return false;
  }
  // The text ends at its first zero, as a C string would.
  const size_t zero = text->find('\0');
  if (zero != std::string::npos) text->resize(zero);
  return true;
}

void MidiReader::ReadMeta(LONGLONG time) {
  BYTE type = 0;
  if (!m_in->ReadByte(&type)) {
    Fail(kStatusCannotRead);
    return;
  }
  DWORD length = 0;
  if (!ReadVarLen(&length)) return;
  if (length > m_in->Remaining()) {
    Fail(kStatusCannotRead);
    return;
  }
  const bool first = m_chunkIndex == -1;
  const TIME tick = m_read.FileTicksToTicks(time);
  CSeq* seq = m_read.seq;

  // Fixed-layout events read their bytes; a longer event's rest is skipped.
  auto readFixed = [&](BYTE* bytes, DWORD count) {
    if (!m_in->Read(bytes, count)) {
      Fail(kStatusCannotRead);
      return false;
    }
    if (length > count && !m_in->Skip(length - count)) {
      Fail(kStatusCannotRead);
      return false;
    }
    return true;
  };

  if (type >= 0x01 && type <= 0x07) {
    std::string raw;
    if (!ReadMetaText(length, &raw)) return;
    const std::string text = MidiTextToUtf8(raw.data(), raw.size(), false);
    switch (type) {
      case 0x01:
        if (time == 0) {
          AppendComments(MidiTextToUtf8(raw.data(), raw.size(), true));
        } else if (first) {
          AddMarker(text, tick, kMarkerMusical);
        } else {
          AddTextEvent(ChunkStream(), CEvent::kText, text, tick);
        }
        break;
      case 0x02:
        if (!seq->m_copyright.IsEmpty()) seq->m_copyright += " ";
        seq->m_copyright += text.c_str();
        seq->m_bCopyrightFromFile = 1;
        break;
      case 0x03:
        if (first) {
          if (!m_titleSet) {
            seq->m_title = text.c_str();
            m_titleSet = true;
          } else if (seq->m_subtitle.IsEmpty()) {
            seq->m_subtitle = text.c_str();
          } else {
            AppendComments(MidiTextToUtf8(raw.data(), raw.size(), true));
          }
        } else {
          CStream* stream = ChunkStream();
          if (stream == nullptr) {
            Fail(0);
            break;
          }
          stream->SetName(text.c_str());
          if (CTrack* track = ChunkTrack()) track->SetName(text.c_str());
        }
        break;
      case 0x05: {
        CStream* stream = nullptr;
        if (!first) {
          stream = ChunkStream();
        } else if (m_read.format == 0) {
          // The lyric track names a channel: ids above 15 name none.
          stream = m_read.GetStreamForEvent(m_chunkIndex, std::min(GetMidiFileOptions().lyricTrack, 15));
        } else {
          stream = m_read.GetStreamForEvent(-1, 0);
        }
        AddLyric(stream, text, tick);
        break;
      }
      case 0x07:
        if (first) {
          AddMarker(text, tick, kMarkerSmpte);
        } else {
          AddTextEvent(ChunkStream(), CEvent::kText, text, tick);
        }
        break;
      default:  // 0x04 instrument name, 0x06 marker
        if (first) {
          AddMarker(text, tick, kMarkerMusical);
        } else {
          AddTextEvent(ChunkStream(), CEvent::kText, text, tick);
        }
        break;
    }
    return;
  }

  BYTE bytes[8] = {};
  switch (type) {
    case 0x20:
    case 0x21: {
      if (!readFixed(bytes, std::min<DWORD>(1, length))) return;
      if (length == 0) return;
      m_prefix = bytes[0];
      // A port at the start of the first chunk of a multi-track file is track 0's.
      if (type == 0x21 && (!first || (time == 0 && m_read.format != 0))) {
        CStream* stream = m_read.GetStreamForEvent(m_chunkIndex, 0);
        if (stream == nullptr) {
          Fail(0);
          return;
        }
        if (CTrack* track = ChunkTrack()) track->SetPort(bytes[0]);
      }
      return;
    }
    case 0x2F:
      if (!m_in->Skip(length)) Fail(kStatusCannotRead);
      return;
    case 0x51: {
      if (!readFixed(bytes, 3)) return;
      if (!first) return;
      const LONGLONG usec = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
      if (usec == 0) return;
      TempoEntry entry;
      entry.tempo = static_cast<std::int32_t>(std::clamp<LONGLONG>(TempoUsecConvert(usec), 800, 25000));
      entry.tick = tick;
      CTempoMap* map = seq->GetTempoMap();
      if (map == nullptr || map->AddTempo(nullptr, entry, nullptr) == 0) Fail(0);
      return;
    }
    case 0x54: {
      if (!readFixed(bytes, 5)) return;
      if (!first) return;
      if (CTempoMap* map = seq->GetTempoMap()) {
        map->SetSmpteFormat((bytes[0] >> 5) & 3);
        map->SetSmpteOffset(map->HMSFToFrames(bytes[0] & 0x1F, bytes[1], bytes[2], bytes[3], 1));
      }
      return;
    }
    case 0x58:
    case 0x59: {
      if (!readFixed(bytes, type == 0x58 ? 4 : 2)) return;
      if (!first) return;
      CMeterMap* map = seq->GetMeterMap();
      if (map == nullptr || map->GetCount() == 0) return;
      MeterKeyEntry entry = map->GetEntry(map->FindIndexAtTick(tick));
      entry.measure = map->TicksToMeasure(tick);
      if (type == 0x58) {
        entry.beatsPerMeasure = bytes[0];
        entry.beatValueExponent = bytes[1];
      } else {
        entry.keySignature = static_cast<signed char>(bytes[0]);
      }
      // A meter the map cannot hold (no beats, beats too short) is left out.
      map->AddMeter(entry);
      return;
    }
    case 0x7F: {
      std::string raw;
      if (!ReadMetaText(length, &raw)) return;
      if (length == 3 && std::memcmp(raw.data(), "\0\0\x41", 3) == 0) seq->SetMediaPlayerMark(TRUE);
      return;
    }
    default:
      if (!m_in->Skip(length)) Fail(kStatusCannotRead);
      return;
  }
}

void MidiReader::ReadChannelMessage(BYTE first, LONGLONG fileTime) {
  const int kind = m_chunk.runningStatus & 0xF0;
  BYTE data2 = 0;
  if (kind != 0xC0 && kind != 0xD0) {
    if (!m_in->ReadByte(&data2)) {
      Fail(kStatusCannotRead);
      return;
    }
    data2 &= 0x7F;
  }
  PlaceChannelMessage(first & 0x7F, data2, fileTime);
  FlushRuns();
}

// Channel messages one after another, decoded in the source's buffer. Stops before any other
// event, an event at the chunk's declared end, and an event the buffer may not hold whole, all
// of which ReadTrack takes from there.
void MidiReader::ReadChannelRun(ULONGLONG chunkEnd, LONGLONG* time) {
  constexpr size_t kLongestEvent = 7;  // four bytes of delta time, status, two data bytes
  const bool setupUntilTime = GetMidiFileOptions().generalMidiSmfs == 0;
  size_t available = 0;
  const BYTE* const begin = m_in->Window(&available);
  const BYTE* p = begin;
  const ULONGLONG position = m_in->Position();
  const BYTE* const end = p + available;
  const BYTE* const stop = chunkEnd >= position && chunkEnd - position <= available ? p + (chunkEnd - position) : nullptr;
  LONGLONG t = *time;
  // The chunk's state lives in locals over the loop; the other channel messages read and change
  // the members.
  ChunkState chunk = m_chunk;
  const int* const status = m_status;
  // With one run for the chunk (not format 0, whose channels have a run each), the run lives in
  // locals over the loop: the events written through its room could otherwise be any member, which
  // each event would then read anew.
  const bool single = m_read.format != 0;
  CEventRun run0 = m_runs[0];
  // In locals, as the events written could otherwise be any of the members.
  CNoteOnTable& notes = *m_notes;
  int open = notes.OpenCount();
  // Whether the single run is under way for the chunk's stream: notes then go straight into it.
  // Only the long way changes either.
  auto singleUnderWay = [&] {
    return single && m_channelStreams[0] != nullptr && run0.Stream() == m_channelStreams[0] && !run0.Empty();
  };
  bool underWay = singleUnderWay();
  const int factor = m_read.factor;
  const WORD division = m_read.division;
  const bool translating = CRpnParser::IsTranslating();
  const EventLoopSetup loopSetup{factor, division, translating, setupUntilTime};
  // Room for the events of the bytes at hand, asked for at once: an event for every three bytes
  // (a message of two data bytes under running status) keeps the room within eight times the
  // bytes (a damaged length asks for nothing), and a store that grew would copy every event
  // gathered. What is not filled goes back at the chunk's end, untouched. A run begun after a
  // program change or a bank select asks for the bytes still ahead, so that the room does not grow
  // at every one.
  const BYTE* const last = stop != nullptr ? stop : end;
  auto expect = [&] {
    if (m_read.format != 0) m_expectedEvents = last > p ? static_cast<int>((last - p) / 3) : 0;
  };
  expect();
  // Only the long way can fail, so the status is looked at after it alone.
  const bool ok = *status == kStatusOk;
  // Where the notes' own loop stops: before the chunk's end and the last whole event of the buffer.
  const BYTE* noteBound = available >= kLongestEvent ? end - (kLongestEvent - 1) : begin;
  if (stop != nullptr && stop < noteBound) noteBound = stop;
  while (ok && p != stop && static_cast<size_t>(end - p) >= kLongestEvent) {
    if (underWay && p < noteBound) {
      run0.Reserve();
      NoteCursor cursor = run0.Cursor(open);
      p = factor != 0 ? PlaceEvents<true>(p, noteBound, &t, &chunk, &cursor, notes, loopSetup)
                      : PlaceEvents<false>(p, noteBound, &t, &chunk, &cursor, notes, loopSetup);
      run0.Take(cursor);
      open = cursor.open;
      if (p == stop || static_cast<size_t>(end - p) < kLongestEvent) break;
    }
    DWORD delta = 0;
    const BYTE* q = ReadDelta(p, &delta);
    if (q == nullptr) break;
    const BYTE statusByte = *q;
    int runningStatus = chunk.runningStatus;
    if (statusByte >= 0x80) {
      if (statusByte > 0xEF) break;
      runningStatus = statusByte;
      ++q;
    } else if (runningStatus == 0) {
      break;
    }
    const BYTE first = *q++;
    if ((first & 0x80) != 0) break;
    const int kind = runningStatus & 0xF0;
    BYTE data2 = 0;
    if (kind != 0xC0 && kind != 0xD0) data2 = *q++ & 0x7F;

    t += delta;
    if (setupUntilTime && t != 0) chunk.setup = 0;
    if (statusByte >= 0x80) chunk.TakeStatus(statusByte);
    p = q;
    const bool note = (chunk.runningStatus & 0xE0) == 0x80;
    if (note || (kind != 0xC0 && (kind != 0xB0 || IsPlainController(first, translating, chunk.setup != 0)))) {
      // A note or plain message whose stream and run are under way; any other event takes the
      // long way.
      const int channel = chunk.runningStatus & 0x0F;
      CEventRun* run = underWay ? &run0 : nullptr;
      if (!single) {
        CStream* const stream = m_channelStreams[channel];
        if (CEventRun& own = m_runs[channel]; stream != nullptr && own.Stream() == stream && !own.Empty()) run = &own;
      }
      if (run != nullptr) {
        const TIME tick = CMidiFileReadState::FileTicksToTicks(factor, division, t);
        if (note) {
          open = PlaceNoteInRun(chunk, *run, notes, open, channel, first, data2, tick);
        } else {
          run->AddPlain(static_cast<BYTE>(chunk.runningStatus), first, data2, tick);
        }
        continue;
      }
    }
    m_chunk = chunk;
    notes.OpenCount() = open;
    if (single) m_runs[0] = run0;
    expect();
    PlaceChannelMessage(first, data2, t);
    if (single) run0 = m_runs[0];
    chunk = m_chunk;
    open = notes.OpenCount();
    underWay = singleUnderWay();
    if (*status != kStatusOk) break;
  }
  if (single) m_runs[0] = run0;
  m_chunk = chunk;
  notes.OpenCount() = open;
  m_in->Advance(static_cast<size_t>(p - begin));
  *time = t;
  m_expectedEvents = 0;
  FlushRuns();
}

template <bool Whole>
const BYTE* MidiReader::PlaceEvents(const BYTE* p, const BYTE* bound, LONGLONG* time, ChunkState* chunk,
                                    NoteCursor* cursor, CNoteOnTable& notes, EventLoopSetup setup) {
  unsigned channels = 0;
  const int factor = setup.factor;
  const WORD division = setup.division;
  // Times only grow from 0: a tick is clamped at the top alone, by leaving the loop.
  auto ticksOf = [factor, division](LONGLONG fileTicks) { return Whole ? fileTicks * factor : fileTicks * 960 / division; };
  LONGLONG t = *time;
  ChunkState state = *chunk;
  NoteCursor c = *cursor;
  // Every event takes two bytes at least (channel pressure under running status) and a record at
  // most, so the room lasts to a bound.
  if (static_cast<size_t>(bound - p) / 2 >= static_cast<size_t>(c.end - c.next)) bound = p + 2 * (c.end - c.next);
  while (p < bound) {
    DWORD delta = 0;
    const BYTE* q = ReadDelta(p, &delta);
    if (q == nullptr) break;
    const BYTE statusByte = *q;
    int status = state.runningStatus;
    if (statusByte >= 0x80) {
      status = statusByte;
      ++q;
    }
    // Channel messages but program changes (no running status is 0).
    const int kind = status & 0xF0;
    if (kind < 0x80 || kind > 0xE0 || kind == 0xC0) break;
    const BYTE data1 = q[0];
    if ((data1 & 0x80) != 0) break;
    const bool pressure = kind == 0xD0;
    const BYTE data2 = pressure ? BYTE{0} : static_cast<BYTE>(q[1] & 0x7F);
    const LONGLONG fileTicks = t + delta;
    const LONGLONG ticks = ticksOf(fileTicks);
    if (ticks > INT_MAX) break;
    const bool inSetup = state.setup != 0 && !(setup.setupUntilTime && fileTicks != 0);
    if (kind == 0xB0 && !IsPlainController(data1, setup.translating, inSetup)) break;
    const TIME tick = static_cast<TIME>(ticks);
    p = q + (pressure ? 1 : 2);
    t = fileTicks;
    // A running status's channel was taken with its status byte.
    state.runningStatus = status;
    channels |= 1u << (status & 0x0F);
    if ((kind & 0xE0) == 0x80) {
      // A note ends the set-up. The ticks only grow: the first note time is the earliest.
      state.setup = 0;
      if (state.firstNote == kNoTime) state.firstNote = tick;
      notes.Place(c, status & 0x0F, kind == 0x80 || data2 == 0, data1, data2, tick);
    } else {
      BuildPlain(c.records + c.next++, static_cast<BYTE>(status), data1, data2, tick);
    }
  }
  if (setup.setupUntilTime && t != 0) state.setup = 0;
  state.TakeChannels(channels);
  *time = t;
  *chunk = state;
  *cursor = c;
  return p;
}

void MidiReader::PlaceChannelMessage(BYTE data1, BYTE data2, LONGLONG fileTime) {
  const int kind = m_chunk.runningStatus & 0xF0;
  if (kind == 0x80 || kind == 0x90) {
    PlaceNote(data1, data2, fileTime);
    return;
  }
  const int channel = m_chunk.runningStatus & 0x0F;
  CStream* stream = ChannelStream(channel);
  if (stream == nullptr) {
    Fail(0);
    return;
  }
  const TIME tick = m_read.FileTicksToTicks(fileTime);

  switch (kind) {
    case 0xB0: {
      CTrack* track = stream->GetTrack();
      if (m_chunk.setup != 0 && (data1 == 7 || data1 == 10) && track != nullptr && track->IsCcGroupEnabled(data1) != S_OK &&
          SUCCEEDED(track->EnableCcGroup(data1))) {
        if (data1 == 7) {
          track->GetStrip().SetVolume(data2 / 127.0);
        } else {
          track->GetStrip().SetPan(data2 / 127.0);
        }
        return;
      }
      if (data1 == 0 || data1 == 32) {
        // A bank select is placed through the stream: a stream that it leaves empty when it goes
        // into the track's settings keeps the extent it gave the stream.
        if (!FlushRuns()) return;
        LONGLONG& latest = Candidates(channel, stream).bankSelect;
        latest = std::max<LONGLONG>(latest, tick);
        const int parsed = InsertAtFileTime(
            stream, [&] { return m_rpn.Parse(tick, channel, data1, data2, stream, stream->GetEventCount()); });
        if (parsed == 0) Fail(0);
        return;
      }
      CEventRun& run = Run(channel, stream);
      // A parameter's fine value may rewrite the event before it, which the stream holds when the
      // run has none yet.
      const int index = run.NextIndex();
      CEvent held;
      CEvent* previous = nullptr;
      if (index > run.Base()) {
        previous = run.At(index - 1);
      } else if (index > 0) {
        held = stream->GetEventCopy(index - 1);
        previous = &held;
      }
      CEvent out;
      switch (m_rpn.ParseToEvent(tick, channel, data1, data2, previous, &out)) {
        case RpnChannelState::kNewEvent:
          run.Add(out);
          return;
        case RpnChannelState::kUpdated:
          if (previous == &held) stream->ReplaceEvent(index - 1, &held);
          return;
        default:
          return;
      }
    }
    case 0xC0: {
      CEvent patch(CEvent::kPatch, -1, data1);
      patch.SetChannel(channel);
      patch.SetXTime(tick);
      BankCandidates& candidates = Candidates(channel, stream);
      // Without a candidate in reach the merge would walk its windows to take in nothing.
      const bool merge = candidates.highProgram + g_bankPatchWindow >= tick ||
                         candidates.bankSelect + g_bankSelectWindow >= tick;
      if (data1 >= 100) candidates.highProgram = std::max<LONGLONG>(candidates.highProgram, tick);
      if (!merge && m_chunk.setup == 0 && m_read.format != 0) {
        // Nothing to take in, and past the set-up of a chunk whose leading events stay: the
        // program change stays an event, or a later one takes it in and stays itself, so the
        // stream is never left empty by it.
        Run(channel, stream).Add(patch);
        return;
      }
      if (!FlushRuns()) return;
      CTrack* track = stream->GetTrack();
      const int noneOpen = m_notes->Count() == 0 ? 1 : 0;
      if (InsertAtFileTime(stream, [&] {
            if (merge) return MergeBankSelectIntoPatch(&patch, stream, stream->GetEventCount(), noneOpen);
            return stream->InsertEvent(stream->GetEventCount(), &patch);
          }) == 0) {
        Fail(0);
        return;
      }
      if (m_chunk.setup != 0 && track != nullptr && track->GetStrip().GetPatch() == -1) {
        const int last = stream->GetEventCount() - 1;
        const CEvent placed = stream->GetEventCopy(last);
        if (noneOpen != 0) stream->RemoveEvents(last, 1, 0);
        CXStrip& strip = track->GetStrip();
        strip.SetBankSelMethod(PatchMethod(placed));
        strip.SetBank(PatchBank(placed));
        strip.SetPatch(placed.GetDataByte(0));
      }
      return;
    }
    default:  // 0xA0, 0xD0 (data2 0), 0xE0
      Run(channel, stream).AddPlain(static_cast<BYTE>(m_chunk.runningStatus), data1, data2, tick);
      return;
  }
}

// Leading bank selects and patch changes of a format 0 channel track become its settings.
void MidiReader::LiftFormat0Setup(CTrack* track, CStream* stream) {
  int msb = -1, msbIndex = -1, lsb = -1, lsbIndex = -1;
  int high = -1, highIndex = -1, low = -1, lowIndex = -1;
  const int count = stream->GetEventCount();
  for (int i = 0; i < count; ++i) {
    const CEvent& e = *stream->GetChildAt(i);
    if (e.GetKind() == CEvent::kController && e.GetCtrlNum() == 0) {
      msb = e.GetCtrlVal();
      msbIndex = i;
    } else if (e.GetKind() == CEvent::kController && e.GetCtrlNum() == 32) {
      lsb = e.GetCtrlVal();
      lsbIndex = i;
    } else if (e.GetKind() == CEvent::kPatch && e.GetDataByte(0) >= 100) {
      high = e.GetDataByte(0);
      highIndex = i;
    } else if (e.GetKind() == CEvent::kPatch) {
      low = e.GetDataByte(0);
      lowIndex = i;
    } else {
      break;
    }
  }
  std::vector<int> removals;
  CXStrip& strip = track->GetStrip();
  if (highIndex >= 0 && lowIndex >= 0) {
    strip.SetBankSelMethod(3);
    strip.SetBank(high - 100);
    removals.push_back(highIndex);
    msbIndex = lsbIndex = -1;
  } else if (highIndex >= 0) {
    low = high;
    lowIndex = highIndex;
  }
  if (lowIndex >= 0) {
    strip.SetPatch(low);
    removals.push_back(lowIndex);
  }
  if (msbIndex >= 0 && lsbIndex >= 0) {
    strip.SetBankSelMethod(0);
    strip.SetBank(msb * 128 + lsb);
    removals.push_back(msbIndex);
    removals.push_back(lsbIndex);
  } else if (msbIndex >= 0) {
    strip.SetBankSelMethod(1);
    strip.SetBank(msb);
    removals.push_back(msbIndex);
  }
  // From the last index back, so the earlier indexes stay right.
  std::sort(removals.rbegin(), removals.rend());
  for (int index : removals) stream->RemoveEvents(index, 1, 0);
}

void MidiReader::MoveLeadingTextToComments() {
  CSeq* seq = m_read.seq;
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      int i = 0;
      while (i < stream->GetEventCount()) {
        const CEvent& e = *stream->GetChildAt(i);
        const TIME time = e.GetTime();
        if (time != 0 || time >= m_chunk.firstNote) break;
        const bool text = e.GetKind() == CEvent::kText;
        const bool lyric = e.GetKind() == CEvent::kLyric && time + 960 < m_chunk.firstNote;
        if (!text && !lyric) {
          ++i;
          continue;
        }
        CString& comments = seq->m_description;
        if (!comments.IsEmpty()) {
          const char last = comments.GetString()[comments.GetLength() - 1];
          if (last != '\r' && last != '\n') comments += "\r\n";
        }
        AppendComments(e.GetText());
        stream->RemoveEvents(i, 1, 0);
      }
    }
  }
}

void MidiReader::EndOfChunk(LONGLONG time) {
  FlushRuns();
  // The room the runs asked for and did not fill goes back.
  for (CStream* stream : m_channelStreams) {
    if (stream != nullptr) stream->ReleaseAppendRoom();
  }
  PlacePending();
  const TIME tick = m_read.FileTicksToTicks(time);
  CSeq* seq = m_read.seq;
  // Notes still open end here, also after a failure, so that no duration is left unset.
  if (m_read.format != 0) {
    CTrack* track = ChunkTrack();
    if (track != nullptr && track->GetStreams()->GetCount() > 0) {
      CEvent* const records = FirstRecord(track->GetStreams()->GetItem(0));
      for (int c = 0; c < 16; ++c) m_notes->CloseChannel(records, c, tick);
      if (!Ok()) return;
      track->ChangeMuteFlags(0, 1);
      if (m_chunk.channelsSeen >= 0 && m_chunk.channelsSeen <= 15) track->GetStrip().SetChannel(m_chunk.channelsSeen);
    }
  } else {
    for (int c = 0; c < 16; ++c) {
      CTrack* track = seq->GetTrack(c);
      if (track == nullptr || track->GetStreams()->GetCount() == 0) continue;
      CStream* stream = track->GetStreams()->GetItem(0);
      m_notes->CloseChannel(FirstRecord(stream), c, tick);
      if (!Ok()) continue;
      track->ChangeMuteFlags(0, 1);
      track->GetStrip().SetChannel(c);
      if (stream->GetEventCount() > 0) LiftFormat0Setup(track, stream);
    }
  }
  m_notes->Clear();
  if (!Ok()) return;
  MoveLeadingTextToComments();
  // The events' end is read while the chunk's events are fresh in the cache; the stream keeps it
  // for FinishStreams unless they change.
  if (m_read.format != 0) {
    CTrack* track = ChunkTrack();
    if (track != nullptr && track->GetStreams()->GetCount() > 0) (void)track->GetStreams()->GetItem(0)->GetEventsEndTime(0, FALSE);
  }
}

bool MidiReader::ReadTrack(int chunkIndex, DWORD length) {
  m_chunkIndex = chunkIndex;
  m_chunk = ChunkState{};
  m_prefix = 0xFF;
  m_forceGm = GetMidiFileOptions().forceGmSystem;
  m_pending = PendingSysx{};
  m_lyricStream = nullptr;
  m_lastLyric = -1;
  m_rpn.Reset();
  std::fill(std::begin(m_channelStreams), std::end(m_channelStreams), nullptr);
  const MidiFileOptions& options = GetMidiFileOptions();

  const ULONGLONG start = m_in->Position();
  LONGLONG time = 0;
  while (Ok()) {
    if (m_in->Position() - start == length && IsTrackEndPlausible()) break;
    if (m_in->Remaining() == 0) {
      // The file ends inside the chunk.
      Fail(kStatusCannotRead);
      break;
    }
    DWORD delta = 0;
    if (!ReadVarLen(&delta)) break;
    time += delta;
    if (options.generalMidiSmfs == 0 && time != 0) m_chunk.setup = 0;
    BYTE status = 0;
    if (!m_in->ReadByte(&status)) {
      Fail(kStatusCannotRead);
      break;
    }
    if (status == 0xF0) {
      DWORD count = 0;
      if (!ReadVarLen(&count)) break;
      if (count > m_in->Remaining()) {
        Fail(kStatusCannotRead);
        break;
      }
      const bool together = m_pending.Present() && (options.bankSysxInSameBeat != 0 ? time - m_pending.time < 960
                                                                                     : time == m_pending.time);
      if (!together) {
        PlacePending();
        m_pending.time = time;
      } else {
        m_pending.merged = 1;
      }
      const size_t at = m_pending.bytes.size();
      m_pending.bytes.resize(at + 1 + count);
      m_pending.bytes[at] = 0xF0;
      if (count > 0 && !m_in->Read(m_pending.bytes.data() + at + 1, count)) {
        m_pending = PendingSysx{};
        Fail(kStatusCannotRead);
        break;
      }
      continue;
    }
    if (status == 0xF7) {
      PlacePending();
      DWORD count = 0;
      if (!ReadVarLen(&count)) break;
      if (!m_in->Skip(count)) {
        Fail(kStatusCannotRead);
        break;
      }
      continue;
    }
    if (status == 0xFF) {
      PlacePending();
      BYTE type = 0;
      if (!m_in->Peek(&type, 1)) {
        Fail(kStatusCannotRead);
        break;
      }
      ReadMeta(time);
      if (type == 0x2F) break;
      continue;
    }
    PlacePending();
    if (!Ok()) break;
    BYTE first = status;
    if (status >= 0x80 && status <= 0xEF) {
      m_chunk.TakeStatus(status);
      if (!m_in->ReadByte(&first)) {
        Fail(kStatusCannotRead);
        break;
      }
    } else if (status >= 0xF1) {
      continue;
    }
    if ((first & 0x80) != 0 || m_chunk.runningStatus == 0) continue;
    ReadChannelMessage(first, time);
    if (Ok()) ReadChannelRun(start + length, &time);
  }
  EndOfChunk(time);
  return Ok();
}

void MidiReader::FinishStreams() {
  CSeq* seq = m_read.seq;
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    CStream* stream = track->GetStreams()->GetCount() > 0 ? track->GetStreams()->GetItem(0)
                                                           : CStream::Create(track, 0, CStream::kClipStream);
    if (stream == nullptr || stream->GetEventCount() == 0) continue;
    const LONGLONG first = stream->GetChildAt(0)->GetTimeUTicks();
    if (first != 0) stream->ShiftEvents(-first);
    ITimeConvert* converter = stream->GetTimeConverter();
    CXTime start(converter);
    start.SetUTicks(first);
    stream->SetStart(start);
    CXTime zero(converter);
    zero.SetUTicks(0);
    stream->SetStartOffset(zero);
    // The clip ends one tick after its events: an event at the last tick lies inside it.
    CXTime end = stream->GetEventsEndTime(0, FALSE);
    CXTime length(converter);
    length.SetUTicks(std::max<LONGLONG>(0, end.GetUTicks() - first) + kUTicksPerTick);
    stream->SetLength(length);
  }
  if (CTempoMap* tempo = seq->GetTempoMap()) tempo->RecalcTimes(seq, 0);
}

void MidiReader::ReadFile() {
  const ULONGLONG start = m_in->Position();
  char id[5];
  DWORD length = 0;
  bool header = ReadChunkHeader(id, &length) && std::strcmp(id, "MThd") == 0 && length >= 6;
  if (!header) {
    *m_status = kStatusOk;
    header = m_in->Seek(start + 128) && ReadChunkHeader(id, &length) && std::strcmp(id, "MThd") == 0 && length >= 6;
  }
  if (!header) {
    *m_status = kStatusNotMidi;
    return;
  }
  BYTE fields[6];
  if (!m_in->Read(fields, 6)) {
    *m_status = kStatusCannotRead;
    return;
  }
  if (length > 6 && !m_in->Skip(length - 6)) {
    *m_status = kStatusCannotRead;
    return;
  }
  const int format = ReadBigEndianWord(fields);
  int tracks = ReadBigEndianWord(fields + 2);
  const WORD division = ReadBigEndianWord(fields + 4);
  if (format > 2 || division == 0) {
    // A division of 0 gives no time at all.
    *m_status = kStatusNotMidi;
    return;
  }
  CSeq* seq = m_read.seq;
  seq->SetLoadFormat(format == 0 ? CSeq::kFormatMidi0 : CSeq::kFormatMidi1);
  m_read.format = format;
  m_read.division = division;
  m_read.factor = 960 % division == 0 ? 960 / division : 0;
  m_notes.reset(new (std::nothrow) CNoteOnTable());
  if (!m_notes) {
    *m_status = 0;
    return;
  }
  seq->m_nFileTimebase = CSeq::GetTimebaseForDivision(division);
  // A file without a tempo event plays at 120 beats a minute; a tempo at tick 0 replaces it.
  if (CTempoMap* map = seq->GetTempoMap()) {
    TempoEntry fileDefault;
    fileDefault.tempo = 12000;
    if (map->ResetToTempo(nullptr, fileDefault) == 0) {
      *m_status = 0;
      return;
    }
  }

  int index = -1;
  while (Ok() && index < tracks - 1) {
    if (!ReadChunkHeader(id, &length)) break;
    if (std::strcmp(id, "MTrk") != 0) {
      if (!m_in->Skip(length)) Fail(kStatusCannotRead);
      continue;
    }
    if (!ReadTrack(index, length)) {
      *m_status = kStatusCannotRead;
      break;
    }
    if (index == -1) {
      CTrack* track0 = seq->GetTrack(0);
      if (track0 != nullptr && track0->GetEventCount() > 0) {
        ++tracks;
        index = 1;
      } else {
        index = 0;
      }
    } else {
      ++index;
    }
  }
  FinishStreams();
  if (m_read.droppedSysx > 0) {
    DebugLogPrintf(GetDebugLog().GetLog(), 1, "MIDI file: %d system-exclusive messages beyond bank 8191 left out",
                   m_read.droppedSysx);
  }
}

}  // namespace

LONGLONG TempoUsecConvert(LONGLONG value) { return value > 0 ? (6000000000LL + value / 2) / value : 0; }

void ReadMidiFile(CFile* file, CSeq* seq, int* status) {
  if (status == nullptr) return;
  LoadMidiFileOptions();
  *status = kStatusOk;
  if (file == nullptr || seq == nullptr) {
    *status = kStatusNotMidi;
    return;
  }
  CBulkLoadScope bulk;
  MidiByteSource in(file);
  if (!in.Valid()) {
    *status = kStatusCannotRead;
    return;
  }
  MidiReader reader(&in, seq, status);
  reader.ReadFile();
  in.SyncFile();
}
