// The work file's clip records: clip streams with their stored header, envelope target, link and
// new-form events, and the event attributes of the streams read before. Event times are full
// 64-bit values here and become relative to their stream's start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/base/audevent.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/loadclips.h"
#include "core/loopmarkers.h"
#include "core/loopremix.h"
#include "core/seqaudbridge.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/seqcont.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/xtime.h"
#include "platform/mfc/memfile.h"
#include "core/auderror.h"
#include "projfile/loadflags.h"
#include "projfile/workfile.h"

namespace kv::projfile {

namespace {

bool IsGated() { return static_cast<std::uint32_t>(CurrentLoad().workFileRevision) >= kWorkRevisionNewRecords; }

// The gain of a main bus keeps its own parameter type when it names a parameter number.
KV_GUID(kMainBusGain, 0xB7BDD94F, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kMainBusParam, 0xF12EFB40, 0x5389, 0x11D4, 0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03);

// The largest stored stream header: version, three time values, GUID, id, name.
constexpr std::uint32_t kMaxStreamHeader = 4 + 3 * 12 + 16 + 4 + 1 + 255;
constexpr std::uint32_t kMaxShapeHeader = 4 + 2 * 12 + 16 + 8;

constexpr LONGLONG kMaxUTicks = (LONGLONG{1} << 47) - 1;
bool InUTicksRange(LONGLONG uticks) { return uticks >= -kMaxUTicks && uticks <= kMaxUTicks; }

// Runs a codec on what is left of the record (at most limit bytes), so that it never reads past
// the record, then takes what it consumed. A failure of the codec gives status 4.
template <class Codec>
bool ReadWithCodec(CWorkRecord& record, std::uint32_t limit, Codec codec) {
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(record.Remaining(), limit));
  std::vector<BYTE> bytes(count);
  if (count > 0 && !record.Read(bytes.data(), count)) return false;
  CMemFile file(bytes.data(), count);
  if (FAILED(codec(&file))) {
    FailWork(record.Status(), kWorkStatusCannotRead);
    return false;
  }
  record.Unread(count - static_cast<std::uint32_t>(file.GetPosition()));
  return true;
}

GUID ReadGuid(CWorkRecord& record) {
  GUID guid{};
  record.Read(&guid, sizeof guid);
  return guid;
}

// Three note attributes into the notation word, in the order A, B, C.
void SetNoteAttributes(CEvent* event, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  WORD word = event->GetDataWord2();
  word = static_cast<WORD>((word & ~1u) | (a == 0 ? 1u : 0u));
  word = static_cast<WORD>((word & ~0x0Fu) | (b & 0x0F));
  word = static_cast<WORD>((word & ~0x3Fu) | (c & 0x3F));
  event->SetDataWord2(word);
}

// One new-form event; false when the record is damaged. An unknown kind is read as nothing and
// inserts nothing.
bool ReadNewFormEvent(CWorkRecord& record, CStream* stream, std::vector<CEvent>* out) {
  int* status = record.Status();
  XTimeValue raw;
  raw.bits = static_cast<std::uint64_t>(record.I64());
  const int kind = record.U8();
  if (*status != kWorkStatusOk) return false;
  ITimeConvert* converter = stream->GetTimeConverter();
  const CXTime at(converter, raw);
  const LONGLONG absolute = at.GetUTicks();
  const LONGLONG start = stream->GetStart().GetUTicks();
  // A time outside what the UTicks form holds is damage, as the project stream treats it.
  if ((at.IsSeconds() && !std::isfinite(raw.Seconds())) || !InUTicksRange(absolute) || !InUTicksRange(start) ||
      !InUTicksRange(absolute - start)) {
    FailWork(status, kWorkStatusCannotRead);
    return false;
  }
  const LONGLONG relative = absolute - start;
  CEvent event;
  std::string text;
  const int channel = kind & 0x0F;
  switch (kind >= 0x90 && kind <= 0xEF ? kind & 0xF0 : kind) {
    case 0x90: {
      const std::uint32_t spelling = record.U32();
      const std::uint32_t key = record.U32();
      const std::uint32_t velocity = record.U32();
      const std::uint32_t duration = record.U32();
      const std::uint32_t a = record.U32();
      const std::uint32_t b = record.U32();
      const std::uint32_t c = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(CEvent::kNote);
      event.SetDataByte(0, static_cast<BYTE>(key & 0x7F));
      event.SetDataByte(1, static_cast<BYTE>(velocity & 0x7F));
      event.SetChannel(channel);
      event.SetEnharmonicSpelling(static_cast<int>(spelling));
      event.SetDuration(static_cast<int>(duration));
      SetNoteAttributes(&event, a, b, c);
      break;
    }
    case 0xA0: {
      const std::uint32_t spelling = record.U32();
      const std::uint32_t key = record.U32();
      const std::uint32_t pressure = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(CEvent::kKeyAftertouch, static_cast<int>(key & 0x7F), static_cast<int>(pressure & 0x7F));
      event.SetChannel(channel);
      event.SetEnharmonicSpelling(static_cast<int>(spelling));
      break;
    }
    case 0xB0: {
      const std::uint32_t number = record.U32();
      const std::uint32_t value = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(CEvent::kController, static_cast<int>(number & 0x7F), static_cast<int>(value & 0x7F));
      event.SetChannel(channel);
      break;
    }
    case 0xC0: {
      const std::uint32_t bank = record.U32();
      const std::uint32_t patch = record.U32();
      const std::uint32_t method = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(CEvent::kPatch, static_cast<int>(bank & 0xFFFF), static_cast<int>(patch & 0xFF));
      event.SetDataByte(1, static_cast<BYTE>(method));
      event.SetChannel(channel);
      break;
    }
    case 0xD0: {
      const std::uint32_t pressure = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(CEvent::kChannelAftertouch, static_cast<int>(pressure & 0x7F));
      event.SetChannel(channel);
      break;
    }
    case 0xE0: {
      const std::uint32_t value = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(CEvent::kWheel);
      event.SetDataByte(0, static_cast<BYTE>(value & 0x7F));
      event.SetDataByte(1, static_cast<BYTE>((value >> 7) & 0x7F));
      event.SetChannel(channel);
      break;
    }
    case 0x60:
    case 0x70: {
      const std::uint32_t rpnChannel = record.U32();
      const std::uint32_t number = record.U32();
      const std::uint32_t value = record.U32();
      if (*status != kWorkStatusOk) return false;
      event = CEvent(kind, static_cast<int>(number), static_cast<int>(value));
      event.SetChannel(static_cast<int>(rpnChannel));
      break;
    }
    default:
      switch (kind) {
        case CEvent::kText:
        case CEvent::kLyric:
        case CEvent::kMci:
        case CEvent::kExpression: {
          WorkString value;
          ReadWorkString(record, &value, status);
          if (*status != kWorkStatusOk) return false;
          event = CEvent(kind, WorkTextToUtf8(value.text).c_str());
          break;
        }
        case CEvent::kAudio: {
          if (!ReadWorkAudioEvent(record, &event)) return false;
          NoteWorkEngineResult(stream->GetSeq(), status);
          if (*status != kWorkStatusOk) return false;
          break;
        }
        case CEvent::kHairpin: {
          const std::uint32_t direction = record.U32();
          const std::uint32_t duration = record.U32();
          if (*status != kWorkStatusOk) return false;
          event = CEvent(CEvent::kHairpin);
          event.SetHairpinDirection(static_cast<int>(direction));
          event.SetDuration(static_cast<int>(duration));
          break;
        }
        case CEvent::kChord: {
          WorkString name;
          ReadWorkString(record, &name, status);
          const std::uint32_t strings = record.U32();
          if (*status != kWorkStatusOk) return false;
          // Checked against the record before anything is made for them.
          if (static_cast<std::uint64_t>(strings) * 8 > record.Remaining()) {
            FailWork(status, kWorkStatusCannotRead);
            return false;
          }
          event = CEvent(CEvent::kChord, WorkTextToUtf8(name.text).c_str());
          if (strings > 0 && event.SetChordStringCount(static_cast<int>(strings)) == 0) {
            FailWork(status, kWorkStatusNoMemory);
            return false;
          }
          for (std::uint32_t s = 0; s < strings; ++s) {
            const std::uint32_t fret = record.U32();
            const std::uint32_t finger = record.U32();
            event.SetChordFret(static_cast<int>(s), static_cast<int>(fret));
            event.SetChordFinger(static_cast<int>(s), static_cast<int>(finger));
          }
          if (*status != kWorkStatusOk) return false;
          break;
        }
        case CEvent::kSysxData: {
          if (!ReadWorkChars(record, record.U32(), &text)) return false;
          event = CEvent(CEvent::kSysxData, reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
          break;
        }
        case 9: {
          const std::uint32_t bank = record.U32();
          if (*status != kWorkStatusOk) return false;
          event = CEvent(CEvent::kSysxBank, static_cast<int>(bank & 0xFFFF));
          break;
        }
        case CEvent::kShape: {
          CShapeEvent* shape = CShapeEvent::Create(converter);
          if (shape == nullptr) {
            FailWork(status, kWorkStatusNoMemory);
            return false;
          }
          const bool ok = ReadWithCodec(record, kMaxShapeHeader, [&](CFile* f) { return ReadShapeHeader(shape, f); });
          if (ok) {
            shape->SetConverter(converter);
            event = CEvent(*shape);
          }
          CShapeEvent::Destroy(shape);
          if (!ok) return false;
          break;
        }
        default:
          return true;
      }
  }
  event.SetTimeUTicks(relative);
  out->push_back(std::move(event));
  return true;
}

// An envelope target as the clip records store it: the connection type, the container, category
// and parameter, the parameter name (a wide text of a stored byte count) and an unused GUID.
struct WorkTarget {
  GUID type = GUID_NULL;
  CStream::StoredTarget target;
  std::string name;  // the wide characters as stored
};

bool ReadWorkTarget(CWorkRecord& record, WorkTarget* out) {
  out->type = ReadGuid(record);
  out->target.containerKind = out->type;
  out->target.containerNumber = record.I32();
  out->target.containerGuid = ReadGuid(record);
  out->target.categoryId = ReadGuid(record);
  out->target.categoryClsid = ReadGuid(record);
  out->target.parameterType = ReadGuid(record);
  out->target.parameterNumber = record.U32();
  const std::uint32_t bytes = record.U32();
  if (*record.Status() != kWorkStatusOk || !ReadWorkChars(record, bytes, &out->name)) return false;
  record.Skip(sizeof(GUID));
  return *record.Status() == kWorkStatusOk;
}

void QueuePending(CSeq* seq, CStream* stream) {
  int at = 0;
  if (!seq->m_pendingNotify.Find(stream, at)) seq->m_pendingNotify.InsertAt(seq->m_pendingNotify.GetCount(), stream);
}

// Hands the stored wide name to the stream's parameter connection.
void HandOverName(CStream* stream, const std::string& bytes) {
  IParamConnection* connection = nullptr;
  stream->GetParamConnection(&connection);
  if (connection == nullptr) return;
  std::wstring name(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < name.size(); ++i) {
    name[i] = static_cast<wchar_t>(static_cast<BYTE>(bytes[2 * i]) | (static_cast<BYTE>(bytes[2 * i + 1]) << 8));
  }
  std::vector<WCHAR> wide(name.begin(), name.end());
  wide.push_back(0);
  connection->SetParameterName(wide.data());
  connection->Release();
}

}  // namespace

void ReadWorkClipStream(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::uint32_t index = record.U32();
  if (*status != kWorkStatusOk) return;
  CTrack* track = nullptr;
  if (index > static_cast<std::uint32_t>(CTrack::kHiddenIndex)) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  if (!GetWorkTrack(seq, static_cast<int>(index), &track, true)) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  CStream* stream = CStream::Create(track, 0, CStream::kClipStream);
  if (stream == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  std::int32_t headerId = -1;
  if (!ReadWithCodec(record, kMaxStreamHeader, [&](CFile* f) { return LoadSeqContBlock(stream, f, &headerId); })) {
    QueuePending(seq, stream);
    return;
  }
  stream->SetId(headerId);
  // The window as the header gave it; events inserted below must not move it.
  const CXTime offset(stream->GetStartOffset());
  const CXTime length(stream->GetLength());
  const std::uint32_t streamId = record.U32();
  const std::uint32_t streamValue = record.U32();
  const GUID kind = ReadGuid(record);
  WorkTarget target;
  const bool envelope = kind != CONNTYPE_DISABLED;
  if (*status == kWorkStatusOk && envelope && ReadWorkTarget(record, &target)) {
    HandOverName(stream, target.name);
    if (target.type == CONTAINER_MAIN && target.target.categoryId == CATEGORY_MIXER &&
        target.target.parameterType == kMainBusGain && target.target.parameterNumber != 0xFFFFFFFFu) {
      target.target.parameterType = kMainBusParam;
    }
  }
  const GUID clipId = ReadGuid(record);
  if (*status != kWorkStatusOk) {
    QueuePending(seq, stream);
    return;
  }
  if (!stream->ApplyStoredLinks(envelope && target.type != GUID_NULL ? &target.target : nullptr, clipId, streamValue)) {
    QueuePending(seq, stream);
  }

  const std::uint32_t link = record.U32();
  if (*status != kWorkStatusOk) {
    QueuePending(seq, stream);
    return;
  }
  if (link == 0) {
    CStream* source = CStream::FindStoreLink(streamId);
    if (source == nullptr) {
      QueuePending(seq, stream);
      return;
    }
    if (source->GetImp() != stream->GetImp() && stream->LinkToStoreOf(source) == 0) FailWork(status, kWorkStatusNoMemory);
  } else {
    stream->SetColor(static_cast<int>(record.U32()));
    record.Skip(16);
    const std::uint32_t count = record.U32();
    // Every event takes at least its time and kind.
    if (*status == kWorkStatusOk && static_cast<std::uint64_t>(count) * 9 > record.Remaining()) {
      FailWork(status, kWorkStatusCannotRead);
    }
    if (*status == kWorkStatusOk) {
      CStream::AddStoreLink(streamId, stream);
      std::vector<CEvent> events;
      events.reserve(count);
      for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
        if (!ReadNewFormEvent(record, stream, &events)) FailWork(status, kWorkStatusCannotRead);
      }
      CBulkLoadScope bulk;
      // The times are relative to the header's start already: they go in as they stand, so the
      // first event does not move the stream to its own time.
      CStreamNotifySuspend asStored;
      for (CEvent& event : events) {
        const int at = stream->GetEventCount();
        if (stream->InsertEvent(at, &event) == 0 || stream->GetEventCount() != at + 1) {
          FailWork(status, kWorkStatusNoMemory);
          break;
        }
      }
    }
  }
  stream->SetStartOffset(offset);
  stream->SetLength(length);
  if (stream->GetEventCount() == 0) QueuePending(seq, stream);
}

void ReadWorkEventAttributes(CFile* file, CSeq*, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok() || IsGated()) return;
  const std::uint32_t id = record.U32();
  const std::uint32_t count = record.U32();
  if (*status != kWorkStatusOk) return;
  CStream* stream = CStream::FindStoreLink(id);
  if (stream == nullptr) return;
  if (static_cast<std::uint64_t>(count) * 6 > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  for (std::uint32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
    const std::uint32_t index = record.U32();
    const std::uint32_t packed = record.U16();
    if (*status != kWorkStatusOk) return;
    if (index >= static_cast<std::uint32_t>(stream->GetEventCount())) continue;
    CEvent event = stream->GetEventCopy(static_cast<int>(index));
    if (event.GetKind() != CEvent::kNote) continue;
    SetNoteAttributes(&event, (packed & 0x10) == 0 ? 1 : 0, packed & 0x0F, (packed >> 5) & 0x3F);
    stream->ReplaceEvent(static_cast<int>(index), &event);
  }
}

void ReadWorkClipSettings(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  // Entries of 16 + 4 * 9 bytes until the record's end.
  while (*status == kWorkStatusOk && record.Remaining() > 0) {
    const GUID clipId = ReadGuid(record);
    const LONG fadeIn = record.I32();
    const LONG fadeOut = record.I32();
    const LONG extentStart = record.I32();
    const LONG extentEnd = record.I32();
    const LONG length = record.I32();
    record.Skip(12);
    if (*status != kWorkStatusOk) return;
    IClip* clip = nullptr;
    if (!kv::core::CLoadClipIndex::Lookup(seq, clipId, &clip) || clip == nullptr) {
      FailWork(status, kWorkStatusCannotRead);
      return;
    }
    clip->SetFades(fadeIn, fadeOut);
    clip->SetExtent(extentStart, extentEnd);
    // The length of the clip's first stream, in samples.
    CStream* first = nullptr;
    int count = 0;
    if (SUCCEEDED(clip->GetStreamCount(&count)) && count > 0 && SUCCEEDED(clip->GetStream(0, &first)) &&
        first != nullptr) {
      CXTime samples(first->GetTimeConverter());
      samples.SetSamples(length, 0);
      first->SetLength(samples);
    }
  }
}

std::vector<std::pair<CStream*, int>> WorkAudioEvents(CSeq* seq) {
  std::vector<std::pair<CStream*, int>> audio;
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      for (int e = 0; e < stream->GetEventCount(); ++e) {
        const CEvent* event = stream->GetChildAt(e);
        if (event != nullptr && event->GetKind() == CEvent::kAudio) audio.emplace_back(stream, e);
      }
    }
  }
  return audio;
}

void ReadWorkAnchorPoints(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  for (const auto& [stream, index] : WorkAudioEvents(seq)) {
    const LONG anchor = record.I32();
    if (*status != kWorkStatusOk) return;
    if (CAudEvent* clip = stream->GetChildAt(index)->GetAudEvent()) clip->SetAnchorPoint(anchor);
  }
}

void ReadWorkLoopRemixProps(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  CWorkRecordBody body(record);
  if (!body.Ok()) return;
  if (!CAudEvent::BeginDeferLoadToMem()) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  for (const auto& [stream, index] : WorkAudioEvents(seq)) {
    CAudEvent* clip = stream->GetChildAt(index)->GetAudEvent();
    if (clip != nullptr && !clip->LoadLoopRemixProps(*body.File())) {
      // Nothing of a damaged record is brought into memory later.
      CAudEvent::AbortDeferLoadToMem();
      FailWork(status, kWorkStatusCannotRead);
      return;
    }
  }
  if (!CAudEvent::EndDeferLoadToMem()) FailWork(status, kWorkStatusNoMemory);
}

namespace {

double ReadDouble(CWorkRecord& record) {
  const std::int64_t bits = record.I64();
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The groove-clip data of one stream; false when the record is damaged.
bool ReadGrooveClip(CWorkRecord& record, CStream* stream) {
  int* status = record.Status();
  stream->CreateLoopRemix();
  CStreamLoopRemix* loop = stream->GetLoopRemix();
  if (loop == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return false;
  }
  const std::uint32_t looping = record.U32();
  const std::uint32_t groove = record.U32();
  std::uint32_t words[5] = {};
  for (std::uint32_t& w : words) w = record.U32();
  const double origBpm = ReadDouble(record);
  const double finePitch = ReadDouble(record);
  const std::int32_t division = record.I32();
  const std::int32_t sensitivity = record.I32();
  const std::uint32_t pitchCount = record.U32();
  if (*status != kWorkStatusOk) return false;
  // Values the project stream refuses too: playback divides by the pitch and the tempo.
  if (!std::isfinite(origBpm) || origBpm < 0.0 || !std::isfinite(finePitch) || finePitch <= 0.0 ||
      static_cast<std::uint64_t>(pitchCount) * 8 > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return false;
  }
  CArray<CStreamLoopRemix::TransStruct>& transients = loop->GetTransients();
  transients.RemoveAll();
  for (std::uint32_t i = 0; i < pitchCount; ++i) {
    CStreamLoopRemix::TransStruct t{};
    t.position = record.I32();
    const std::uint32_t bits = record.U32();
    std::memcpy(&t.strength, &bits, sizeof bits);
    transients.Add(t);
  }
  const std::uint32_t markerCount = record.U32();
  if (*status != kWorkStatusOk) return false;
  if (static_cast<std::uint64_t>(markerCount) * 32 > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return false;
  }
  for (std::uint32_t i = 0; i < markerCount; ++i) {
    const int kind = record.I32();
    const int deleted = record.I32();
    const int moved = record.I32();
    record.U32();
    const std::int64_t time = record.I64();
    const std::int64_t origin = record.I64();
    if (*status != kWorkStatusOk) return false;
    loop->GetMarkers().AddMarker(kind, time, deleted, moved, origin);
  }
  loop->SetStoredValues(static_cast<int>(words[0]), static_cast<int>(words[1]), static_cast<int>(words[2]), words[3],
                        words[4], origBpm, finePitch, division, sensitivity);
  loop->SetLoopEnabled(looping != 0 ? 1 : 0);
  loop->SetGrooveClip(groove != 0 ? 1 : 0);
  if (stream->IsLoopEnabled() && loop->GetBeats() == 0) {
    int beats = 0;
    double tempo = 0.0;
    stream->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    loop->SetBeats(static_cast<std::uint32_t>(beats));
  }
  stream->RefreshLoopRepeatCount();
  const CXTime offset(stream->GetStartOffset());
  stream->SetStartOffset(offset);
  return true;
}

}  // namespace

void ReadWorkGrooveClips(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  bool made = false;
  for (int t = 0; t < seq->m_tracks.GetCount() && *status == kWorkStatusOk; ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount() && *status == kWorkStatusOk; ++s) {
      const std::uint32_t present = record.U32();
      if (*status != kWorkStatusOk || present == 0) continue;
      made = true;
      if (!ReadGrooveClip(record, streams->GetItem(s))) break;
    }
  }
  if (made && seq->m_pAudBridge != nullptr) seq->m_pAudBridge->ResyncAudTracks(0);
}

}  // namespace kv::projfile
