// The work file's event stream records: the text-event code table, the three stream forms and
// the stream segments with their linked copies. Event times stay in file ticks; the sequence is
// converted to its own timebase after the load.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "platform/mfc/exceptions.h"
#include "core/auderror.h"
#include "projfile/loadflags.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

bool IsGated() { return static_cast<std::uint32_t>(CurrentLoad().workFileRevision) >= kWorkRevisionNewRecords; }

// The slots of the text-event codes in the load state.
enum TextSlot { kSlotWave = 0, kSlotLyric = 1, kSlotText = 2, kSlotMci = 3 };

// A count of events of at least minSize bytes each: true when the record can hold them, else
// status 4 and nothing is made.
bool CountFits(CWorkRecord& record, std::uint64_t count, std::uint64_t minSize) {
  if (count * minSize <= record.Remaining()) return true;
  FailWork(record.Status(), kWorkStatusCannotRead);
  return false;
}

// One stream being filled: the RPN parser, the order watch and the bank-select folding.
class StreamFill {
 public:
  StreamFill(CStream* stream, int* status) : m_stream(stream), m_status(status) {}
  ~StreamFill() { m_stream->Sort(); }
  StreamFill(const StreamFill&) = delete;
  StreamFill& operator=(const StreamFill&) = delete;

  // Watches the times (the third form): once they go backwards, patches are inserted plainly.
  void WatchOrder(TIME tick) {
    if (m_haveTick && tick < m_lastTick) m_ordered = false;
    m_lastTick = tick;
    m_haveTick = true;
  }

  // The engine's last error as a load status, kept as a warning on the sequence: missing audio
  // files warn and the load goes on.
  void NoteEngineResult() { NoteWorkEngineResult(m_stream->GetSeq(), m_status); }

  void Add(CEvent& event, TIME tick) {
    event.SetXTime(tick);
    const int count = m_stream->GetEventCount();
    int ok = 0;
    if (event.GetKind() == CEvent::kController) {
      ok = m_rpn.Parse(tick, event.GetChannel(), event.GetCtrlNum(), event.GetCtrlVal(), m_stream, count);
    } else if (event.GetKind() == CEvent::kPatch && m_ordered) {
      ok = MergeBankSelectIntoPatch(&event, m_stream, count, 1);
    } else {
      ok = m_stream->InsertEvent(count, &event) != 0 && m_stream->GetEventCount() == count + 1 ? 1 : 0;
    }
    if (ok == 0) FailWork(m_status, kWorkStatusNoMemory);
  }

 private:
  CStream* m_stream;
  int* m_status;
  CRpnParser m_rpn;
  bool m_ordered = true;
  bool m_haveTick = false;
  TIME m_lastTick = 0;
};

// A channel event from its status byte and data bytes (four for the first form, the stored ones
// for the others); false for a status byte that is no channel kind.
bool ChannelEvent(int statusByte, const BYTE data[4], CEvent* out) {
  const int kind = statusByte & 0xF0;
  const int channel = statusByte & 0x0F;
  switch (kind) {
    case 0x90:
    case 0xA0: {
      const int spelling = ((data[0] & 0x80) != 0 ? 2 : 0) | ((data[1] & 0x80) != 0 ? 1 : 0);
      *out = CEvent(kind);
      out->SetDataByte(0, data[0] & 0x7F);
      out->SetDataByte(1, data[1] & 0x7F);
      if (kind == 0x90) out->SetDuration(data[2] | (data[3] << 8));
      out->SetEnharmonicSpelling(spelling);
      break;
    }
    case 0xB0:
      *out = CEvent(CEvent::kController, data[0], data[1]);
      break;
    case 0xC0:
      *out = CEvent(CEvent::kPatch, -1, data[0]);
      break;
    case 0xD0:
      *out = CEvent(CEvent::kChannelAftertouch, data[0]);
      break;
    case 0xE0:
      *out = CEvent(CEvent::kWheel);
      out->SetDataByte(0, data[0]);
      out->SetDataByte(1, data[1] > 0x7F ? data[1] & 0x7F : data[1]);
      break;
    case 0xF0:
      *out = CEvent(CEvent::kSysxBank, data[0]);
      return true;
    default:
      return false;
  }
  out->SetChannel(channel);
  return true;
}

// The bytes stored after the head for a channel kind of the second and third forms.
int StoredBytes(int statusByte) {
  switch (statusByte & 0xF0) {
    case 0x90:
      return 4;
    case 0xA0:
    case 0xB0:
    case 0xE0:
      return 2;
    default:
      return 1;
  }
}

TIME TickOf(std::uint32_t head) { return static_cast<TIME>(head & 0x00FFFFFF); }

// A channel event of the second and third forms: its stored bytes follow the head.
void AddStoredChannelEvent(CWorkRecord& record, StreamFill& fill, int statusByte, TIME tick) {
  BYTE data[4] = {};
  if (!record.Read(data, static_cast<std::uint32_t>(StoredBytes(statusByte)))) return;
  CEvent event;
  ChannelEvent(statusByte, data, &event);
  fill.Add(event, tick);
}

// Reads one event of the third form (and of segments when banks is set) and adds it.
void ReadSpecialOrChannel(CWorkRecord& record, StreamFill& fill, bool banks) {
  int* status = record.Status();
  const std::uint32_t head = record.U32();
  if (*status != kWorkStatusOk) return;
  const TIME tick = TickOf(head);
  const int statusByte = static_cast<int>(head >> 24);
  fill.WatchOrder(tick);
  if (statusByte >= 0x80) {
    AddStoredChannelEvent(record, fill, statusByte, tick);
    return;
  }
  std::string text;
  switch (statusByte) {
    case CEvent::kText:
    case CEvent::kLyric:
    case CEvent::kMci: {
      if (!ReadWorkChars(record, record.U32(), &text)) return;
      CEvent event(statusByte, WorkTextToUtf8(text).c_str());
      fill.Add(event, tick);
      return;
    }
    case CEvent::kExpression: {
      record.U16();
      if (!ReadWorkChars(record, record.U32(), &text)) return;
      CEvent event(CEvent::kExpression, WorkTextToUtf8(text).c_str());
      fill.Add(event, tick);
      return;
    }
    case CEvent::kHairpin: {
      const int direction = record.U16();
      const int duration = record.U16();
      record.U32();
      if (*status != kWorkStatusOk) return;
      CEvent event(CEvent::kHairpin);
      event.SetHairpinDirection(direction);
      event.SetDuration(duration);
      fill.Add(event, tick);
      return;
    }
    case CEvent::kChord: {
      if (!ReadWorkChars(record, record.U32(), &text)) return;
      const int strings = record.U8();
      std::vector<std::int8_t> pairs(static_cast<size_t>(strings) * 2);
      if (!pairs.empty() && !record.Read(pairs.data(), static_cast<std::uint32_t>(pairs.size()))) return;
      if (*status != kWorkStatusOk) return;
      CEvent event(CEvent::kChord, WorkTextToUtf8(text).c_str());
      if (strings > 0 && event.SetChordStringCount(strings) == 0) {
        FailWork(status, kWorkStatusNoMemory);
        return;
      }
      for (int s = 0; s < strings; ++s) {
        event.SetChordFret(s, pairs[static_cast<size_t>(s) * 2]);
        event.SetChordFinger(s, pairs[static_cast<size_t>(s) * 2 + 1]);
      }
      fill.Add(event, tick);
      return;
    }
    case CEvent::kSysxData: {
      const std::uint32_t length = record.U16();
      if (!ReadWorkChars(record, length, &text)) return;
      CEvent event(CEvent::kSysxData, reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(length));
      fill.Add(event, tick);
      return;
    }
    case CEvent::kAudio: {
      CEvent event;
      if (!ReadWorkAudioEvent(record, &event)) return;
      fill.Add(event, tick);
      fill.NoteEngineResult();
      return;
    }
    case 9:
      if (banks) {
        const std::uint32_t subKind = record.U32();
        if (subKind == 2) {
          const int bank = record.U16();
          if (*status != kWorkStatusOk) return;
          CEvent event(CEvent::kSysxBank, bank);
          fill.Add(event, tick);
        }
        return;
      }
      [[fallthrough]];
    default:
      record.Skip(record.U32());
      return;
  }
}

// A RIFF WAVE of length bytes at the file's position, imported by the engine from the file being
// opened; an audio event at the tick when it has a duration.
void ImportWave(CWorkRecord& record, CSeq* seq, StreamFill& fill, std::uint32_t length, TIME tick) {
  int* status = record.Status();
  if (*status != kWorkStatusOk) return;
  if (length > record.Remaining()) {
    record.Skip(length);
    return;
  }
  bool ok = false;
  LONG position = 0;
  try {
    position = static_cast<LONG>(record.File()->GetPosition());
    ok = true;
  } catch (const CException&) {
  }
  CAudEvent* clip = ok ? CAudEvent::Create() : nullptr;
  const int imported = clip != nullptr && clip->ImportRiffWave(seq->m_pAudDoc, CurrentLoad().workFilePath, nullptr,
                                                               position, 0, 0, nullptr) != 0;
  record.Skip(length);
  if (imported == 0) {
    CAudEvent::Destroy(clip);
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  if (clip->GetDuration() > 0) {
    CEvent event(*clip);
    fill.Add(event, tick);
  }
  CAudEvent::Destroy(clip);
  fill.NoteEngineResult();
  if (seq->m_nClock == CSeq::kClockInternal) seq->SetClock(CSeq::kClockAudio);
}

// The track's stream of the index, made with room for count events of at least minSize bytes
// and named (null: after its track); null for a count of 0, one the record cannot hold (status
// 4) or a failure (status 0).
CStream* NewStream(CWorkRecord& record, CSeq* seq, int index, std::uint32_t count, std::uint64_t minSize,
                   const std::string* name) {
  int* status = record.Status();
  if (*status != kWorkStatusOk || count == 0 || !CountFits(record, count, minSize)) return nullptr;
  CTrack* track = nullptr;
  if (index > CTrack::kHiddenIndex) {
    FailWork(status, kWorkStatusCannotRead);
    return nullptr;
  }
  if (!GetWorkTrack(seq, index, &track, true)) {
    FailWork(status, kWorkStatusNoMemory);
    return nullptr;
  }
  CStream* stream = CStream::Create(track, static_cast<int>(count), CStream::kClipStream);
  if (stream == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return nullptr;
  }
  stream->SetName(name != nullptr ? WorkTextToUtf8(*name).c_str() : track->GetName());
  return stream;
}

}  // namespace

bool ReadWorkChars(CWorkRecord& record, std::uint64_t length, std::string* out) {
  out->clear();
  if (length > record.Remaining()) {
    record.Skip(length);
    return false;
  }
  out->resize(static_cast<size_t>(length));
  return length == 0 || record.Read(out->data(), static_cast<std::uint32_t>(length));
}

bool ReadWorkAudioEvent(CWorkRecord& record, CEvent* out) {
  CAudEvent* clip = nullptr;
  int velocity = 103;
  const int read = CAudArchive::Read(*record.File(), &clip, &velocity);
  if (!record.Resync() || read == 0 || clip == nullptr) {
    CAudEvent::Destroy(clip);
    FailWork(record.Status(), kWorkStatusCannotRead);
    return false;
  }
  *out = CEvent(*clip);
  CAudEvent::Destroy(clip);
  out->SetNoteVel(velocity);
  return true;
}

void NoteWorkEngineResult(CSeq* seq, int* status) {
  int engine = kWorkStatusOk;
  StatusFromEngineError(&engine);
  if (engine == kWorkStatusOk) return;
  if (seq != nullptr) seq->RecordLoadWarning(engine);
  if (engine < 12) FailWork(status, engine);
}

void ReadWorkTextEventTable(CFile* file, CSeq*, int* status) {
  CWorkRecord record(file, status);
  unsigned char* codes = CurrentLoad().work.textEventCodes;
  for (int i = 0; i < 4; ++i) codes[i] = 0xFF;
  if (!record.Ok()) return;
  const int count = record.U16();
  for (int n = 0; n < count && *status == kWorkStatusOk; ++n) {
    WorkString name;
    ReadWorkString(record, &name, status);
    const BYTE code = record.U8();
    if (*status != kWorkStatusOk) return;
    // Names are kept in 19 characters: a longer one matches none of the four.
    if (name.text.size() > 19) continue;
    if (name.text == "Wave") codes[kSlotWave] = code;
    if (name.text == "Lyric") codes[kSlotLyric] = code;
    if (name.text == "Text") codes[kSlotText] = code;
    if (name.text == "MCICmd") codes[kSlotMci] = code;
  }
}

void ReadWorkEvents1(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  const std::uint32_t count = record.U16();
  CStream* stream = NewStream(record, seq, index, count, 8, nullptr);
  if (stream == nullptr) return;
  CBulkLoadScope bulk;
  StreamFill fill(stream, status);
  for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
    BYTE bytes[8] = {};
    if (!record.Read(bytes, sizeof bytes)) return;
    const std::uint32_t head = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    CEvent event;
    if (bytes[3] < 0x80 || !ChannelEvent(bytes[3], bytes + 4, &event)) {
      FailWork(status, kWorkStatusCannotRead);
      return;
    }
    fill.Add(event, TickOf(head));
  }
}

void ReadWorkEvents2(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const int index = record.U16();
  const std::uint32_t count = record.U32();
  CStream* stream = NewStream(record, seq, index, count, 4, nullptr);
  if (stream == nullptr) return;
  const unsigned char* codes = CurrentLoad().work.textEventCodes;
  CBulkLoadScope bulk;
  StreamFill fill(stream, status);
  for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
    const std::uint32_t head = record.U32();
    if (*status != kWorkStatusOk) return;
    const TIME tick = TickOf(head);
    const int statusByte = static_cast<int>(head >> 24);
    if (statusByte >= 0x80) {
      AddStoredChannelEvent(record, fill, statusByte, tick);
      continue;
    }
    const std::uint32_t length = record.U32();
    int kind = 0;
    if (statusByte == codes[kSlotText]) kind = CEvent::kText;
    if (statusByte == codes[kSlotLyric]) kind = CEvent::kLyric;
    if (statusByte == codes[kSlotMci]) kind = CEvent::kMci;
    if (statusByte == codes[kSlotWave]) {
      ImportWave(record, seq, fill, length, tick);
      continue;
    }
    if (kind == 0) {
      record.Skip(length);
      continue;
    }
    std::string text;
    if (!ReadWorkChars(record, length, &text)) return;
    CEvent event(kind, WorkTextToUtf8(text).c_str());
    fill.Add(event, tick);
  }
}

void ReadWorkEvents3(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok() || IsGated()) return;
  const int index = record.U16();
  WorkString name;
  ReadWorkString(record, &name, status);
  const std::uint32_t count = record.U32();
  CStream* stream = NewStream(record, seq, index, count, 4, &name.text);
  if (stream == nullptr) return;
  CBulkLoadScope bulk;
  StreamFill fill(stream, status);
  for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) ReadSpecialOrChannel(record, fill, false);
}

void ReadWorkSegment(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok() || IsGated()) return;
  const int index = record.U16();
  const std::uint32_t start = record.U32();
  const std::uint32_t id = record.U32();
  const std::uint32_t form = record.U32();
  if (*status != kWorkStatusOk) return;
  if (form == 0) {
    CStream* source = CStream::FindStoreLink(id);
    if (source == nullptr) return;
    CTrack* track = nullptr;
    if (index > CTrack::kHiddenIndex || !GetWorkTrack(seq, index, &track, true)) {
      FailWork(status, index > CTrack::kHiddenIndex ? kWorkStatusCannotRead : kWorkStatusNoMemory);
      return;
    }
    CStream* copy = source->Duplicate(track, 1, 1, nullptr);
    if (copy == nullptr) {
      FailWork(status, kWorkStatusNoMemory);
      return;
    }
    copy->SetStart(CXTime(nullptr, static_cast<TIME>(start)));
    return;
  }
  WorkString name;
  ReadWorkString(record, &name, status);
  const std::uint32_t colour = record.U32();
  record.Skip(16);
  const std::uint32_t count = record.U32();
  CStream* stream = NewStream(record, seq, index, count, 4, &name.text);
  if (stream == nullptr) return;
  stream->SetColor(static_cast<int>(colour));
  CStream::AddStoreLink(id, stream);
  CBulkLoadScope bulk;
  StreamFill fill(stream, status);
  for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) ReadSpecialOrChannel(record, fill, true);
}

}  // namespace kv::projfile
