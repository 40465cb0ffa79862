// The Standard MIDI file writer: each track flattened into one time-ordered list of plain MIDI
// events with its settings applied, and the track chunk encoder that turns such a list, with the
// sequence-wide contents of the conductor chunk, into bytes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "audio/base/auddocument.h"
#include "automation/automation.h"
#include "base/kvcomptr.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/rpn.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "core/transport_services.h"
#include "platform/mfc/exceptions.h"
#include "projfile/midifile.h"

namespace {

constexpr int kStatusOk = 21;
constexpr int kStatusCannotWrite = 5;
constexpr TIME kNoNote = 0x7FFFFFFF;

// ---- bytes ----------------------------------------------------------------------------------

// The bytes of one chunk, written to the file when the chunk is complete.
class ChunkBytes {
 public:
  void Byte(int value) { m_bytes.push_back(static_cast<BYTE>(value)); }
  void Bytes(const void* data, size_t count) {
    const auto* p = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), p, p + count);
  }
  void VarLen(DWORD value) {
    value &= 0x0FFFFFFF;
    BYTE buffer[4];
    int n = 0;
    buffer[n++] = static_cast<BYTE>(value & 0x7F);
    while ((value >>= 7) != 0) buffer[n++] = static_cast<BYTE>((value & 0x7F) | 0x80);
    while (n > 0) Byte(buffer[--n]);
  }
  void Meta(DWORD delta, int type, const void* data, size_t count) {
    VarLen(delta);
    Byte(0xFF);
    Byte(type);
    VarLen(static_cast<DWORD>(count));
    Bytes(data, count);
  }
  const std::vector<BYTE>& Get() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

void WriteBigEndian16(BYTE* out, int value) {
  out[0] = static_cast<BYTE>(value >> 8);
  out[1] = static_cast<BYTE>(value);
}

void WriteBigEndian32(BYTE* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(value >> (24 - 8 * i));
}

bool WriteToFile(CFile* file, const void* data, size_t count, int* status) {
  if (*status != kStatusOk) return false;
  try {
    file->Write(data, static_cast<UINT>(count));
    return true;
  } catch (const CException&) {
    *status = kStatusCannotWrite;
    return false;
  }
}

void WriteMidiFileHeader(CFile* file, int format, int tracks, int division, int* status) {
  BYTE header[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  WriteBigEndian16(header + 8, format);
  WriteBigEndian16(header + 10, format == 0 ? 1 : tracks + 1);
  WriteBigEndian16(header + 12, division);
  WriteToFile(file, header, sizeof header, status);
}

// ---- the flattened events ---------------------------------------------------------------------

struct ExportEvent {
  LONGLONG tick;  // model ticks
  CEvent event;
};

// The events of one track in the order the file gets them: by tick, and at equal ticks in the
// order they were added (set-up, automation, then the clips in the track's order). Each source
// (the set-up, the automation, one clip) is nearly in time order already; the sources are merged
// into one array in that order, which the encoder then reads straight through.
// The arrays of a save are kept for the next one: a long track saved again (by hand or by the
// automatic save) then writes into memory it already has instead of having every page of its
// arrays handed out afresh. Up to kKeptEvents events in all are kept.
class ExportArrays {
 public:
  using Array = std::vector<ExportEvent>;
  // The kept array that fits n events most closely; an empty one when none holds n.
  static Array Take(size_t n) {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<Array>& kept = Kept();
    size_t best = kept.size();
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].capacity() >= n && (best == kept.size() || kept[i].capacity() < kept[best].capacity())) best = i;
    }
    if (best == kept.size()) return {};
    Array array = std::move(kept[best]);
    kept[best] = std::move(kept.back());
    kept.pop_back();
    Held() -= array.capacity();
    return array;
  }
  static void Give(Array&& array) {
    array.clear();
    if (array.capacity() == 0) return;
    std::lock_guard<std::mutex> lock(Mutex());
    if (Held() + array.capacity() > kKeptEvents) return;
    Held() += array.capacity();
    Kept().push_back(std::move(array));
  }

 private:
  static constexpr size_t kKeptEvents = size_t{1} << 21;
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Array>& Kept() {
    static std::vector<Array> kept;
    return kept;
  }
  static size_t& Held() {
    static size_t held = 0;
    return held;
  }
};

class ExportStream {
 public:
  ExportStream() = default;
  ExportStream(const ExportStream&) = delete;
  ExportStream& operator=(const ExportStream&) = delete;
  ~ExportStream() { Clear(); }
  // Events added from here on form a new source.
  void BeginSource() { m_sources.emplace_back(); }
  void Add(LONGLONG tick, const CEvent& event) {
    if (m_sources.empty()) BeginSource();
    m_sources.back().push_back({tick, event});
  }
  // Room for about n more events in the current source.
  void Reserve(size_t n) {
    if (m_sources.empty()) BeginSource();
    std::vector<ExportEvent>& source = m_sources.back();
    if (source.empty() && source.capacity() < n) source = ExportArrays::Take(n);
    source.reserve(source.size() + n);
  }
  void Clear() {
    ExportArrays::Give(std::move(m_order));
    m_order = {};
    for (std::vector<ExportEvent>& source : m_sources) ExportArrays::Give(std::move(source));
    m_sources.clear();
  }
  // A stable k-way merge of the sources after the events ordered so far.
  void Order() {
    constexpr size_t kPrefetchAhead = 64 / sizeof(ExportEvent);
    auto byTick = [](const ExportEvent& a, const ExportEvent& b) { return a.tick < b.tick; };
    std::vector<std::vector<ExportEvent>> added;
    added.swap(m_sources);
    size_t total = m_order.size();
    for (std::vector<ExportEvent>& source : added) {
      if (!std::is_sorted(source.begin(), source.end(), byTick)) std::stable_sort(source.begin(), source.end(), byTick);
      total += source.size();
    }
    // Run 0 is the order so far; then one run per added source.
    std::vector<ExportEvent> ordered = ExportArrays::Take(total);
    ordered.swap(m_order);
    std::vector<std::vector<ExportEvent>*> runs{&ordered};
    for (std::vector<ExportEvent>& source : added) runs.push_back(&source);
    m_order.reserve(total);
    // Heap of (tick, run) of each run's next event; the earlier run wins a tie.
    using Head = std::pair<LONGLONG, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::vector<size_t> next(runs.size(), 0);
    for (size_t r = 0; r < runs.size(); ++r) {
      if (!runs[r]->empty()) heads.push({runs[r]->front().tick, r});
    }
    while (!heads.empty()) {
      const size_t r = heads.top().second;
      heads.pop();
      std::vector<ExportEvent>& run = *runs[r];
      const size_t n = run.size();
      // The run goes on while it stays before every other run's next event.
      const LONGLONG limit = heads.empty() ? LLONG_MAX : heads.top().first;
      const size_t other = heads.empty() ? runs.size() : heads.top().second;
      size_t i = next[r];
      do {
        m_order.push_back(std::move(run[i++]));
      } while (i < n && (run[i].tick < limit || (run[i].tick == limit && r < other)));
      next[r] = i;
      if (i < n) {
        heads.push({run[i].tick, r});
        // Clips that overlap take turns event by event: a run is met again only after the others,
        // too many runs for the processor to see each one's next bytes coming. Its next line is
        // asked for now, while the others are merged.
        __builtin_prefetch(run.data() + std::min(n - 1, i + kPrefetchAhead));
      }
    }
    for (std::vector<ExportEvent>* run : runs) ExportArrays::Give(std::move(*run));
  }
  const std::vector<ExportEvent>& Events() const { return m_order; }

 private:
  std::vector<ExportEvent> m_order;
  std::vector<std::vector<ExportEvent>> m_sources;
};

struct ExportMeter {
  LONGLONG tick;
  int numerator;
  int exponent;
  int key;
};

struct ExportTempo {
  LONGLONG tick;
  int tempo;
};

struct ExportMarker {
  LONGLONG tick;
  std::string name;
  int format;
};

// ---- the working set of one save --------------------------------------------------------------

class CMidiExport {
 public:
  CMidiExport(CSeq* seq, int division) : m_seq(seq), m_division(division) {}

  void CopyMaps(const ResetStartShift& shift);
  bool AddTrack(CTrack* track, bool format1, const ResetStartShift& shift);
  void ResetTrack(CTrack* track) {
    m_stream.Clear();
    if (track != nullptr) m_name = track->GetName();
  }
  void WriteMidiTrack(CFile* file, bool conductor, int* status);
  // Whether rendering made the sequence the transport's active one.
  bool SwitchedActive() const { return m_switchedActive; }

 private:
  bool AddTrackSetup(CTrack* track, bool shifted, TIME firstNote);
  bool AddTrackAutomation(CTrack* track, TIME shiftTicks);
  void AddStreamEvents(CTrack* track, CStream* stream, TIME firstNote, TIME shiftTicks);
  TIME GetFirstNoteTime(CTrack* track);

  // Encoder steps.
  LONGLONG FileTicks(LONGLONG ticks) const { return TicksToFileTicks(ticks, m_division); }
  // The first model tick that lands on the file tick (a division is at most 960).
  LONGLONG ModelTickOf(LONGLONG fileTick) const { return (fileTick * 960 + m_division - 1) / m_division; }
  DWORD Delta(LONGLONG tick);
  void ChannelStatus(int status);
  bool WritePortMeta(DWORD delta, int port);
  void WriteTextMeta(DWORD delta, int type, const std::string& utf8);
  void WriteLyricMeta(DWORD delta, const std::string& utf8);
  void WriteSysxMessages(const BYTE* bytes, size_t length, DWORD delta);
  void WriteSysxBankEvent(int number, DWORD delta);
  void WriteConductorHead();

  CSeq* m_seq;
  int m_division;
  ExportStream m_stream;
  std::string m_name;
  int m_port = -1;
  bool m_switchedActive = false;
  std::vector<ExportMeter> m_meters;
  std::vector<ExportTempo> m_tempos;
  std::vector<ExportMarker> m_markers;

  // A bank the conductor chunk sends at the start, at its tick of the merge (the first at 0, each
  // further one a file tick later), with a port meta event first when its port changes; a null
  // bank is the port meta event for port 0 that ends them.
  struct HeadBank {
    LONGLONG tick;
    CSysxBank* bank;
    bool portFirst;
  };

  // One chunk.
  ChunkBytes m_out;
  LONGLONG m_lastTime = 0;
  int m_lastStatus = 0;
  std::vector<HeadBank> m_headBanks;
};

LONGLONG ClampTick(LONGLONG tick) { return std::clamp<LONGLONG>(tick, 0, 0x7FFFFFFF); }

void CMidiExport::CopyMaps(const ResetStartShift& shift) {
  if (CMeterMap* meters = m_seq->GetMeterMap()) {
    // Ticks follow from the measures: the changes after the first move by the measures shifted.
    LONGLONG tick = 0;
    int measure = 1;
    int perMeasure = 3840;
    for (int i = 0; i < meters->GetCount(); ++i) {
      const MeterKeyEntry& e = meters->GetEntry(i);
      const int at = i == 0 ? e.measure : e.measure + shift.measures;
      if (i > 0) tick += static_cast<LONGLONG>(at - measure) * perMeasure;
      measure = at;
      perMeasure = e.beatsPerMeasure * (3840 >> std::clamp(e.beatValueExponent, 0, 30));
      m_meters.push_back({ClampTick(tick), e.beatsPerMeasure, e.beatValueExponent, e.keySignature});
    }
  }
  if (CTempoMap* tempos = m_seq->GetTempoMap()) {
    for (int i = 0; i < tempos->GetCount(); ++i) {
      const TempoEntry& e = tempos->GetEntry(i);
      m_tempos.push_back({ClampTick(e.tick + (i > 0 ? shift.ticks : 0)), e.tempo});
    }
  }
  if (CMarkerMap* markers = m_seq->GetMarkerMap()) {
    for (int i = 0; i < markers->GetCount(); ++i) {
      const Marker& m = markers->GetAt(i);
      const LONGLONG uticks = markers->GetMarkerTime(m);
      const LONGLONG tick = (uticks + kUTicksPerTick / 2) / kUTicksPerTick;
      m_markers.push_back({ClampTick(tick + shift.ticks), m.GetName(), m.format});
    }
  }
}

// The earliest tick of an event of an accepted kind inside its clip's bounds, over the track's
// streams; kNoNote when there is none.
template <class Accept>
TIME FirstTickInClips(CTrack* track, Accept accept) {
  TIME first = kNoNote;
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    ITimeConvert* converter = stream->GetTimeConverter();
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      LONGLONG uticks = 0;
      const CEvent* e = stream->GetEventAtUTicks(i, &uticks);
      if (!accept(e->GetKind())) continue;
      CXTime at(converter);
      at.SetUTicks(uticks);
      if (!stream->ContainsTime(at)) continue;
      // Events lie in time order: nothing later in this stream comes earlier.
      first = std::min(first, UTicksToTicks(uticks));
      break;
    }
  }
  return first;
}

TIME CMidiExport::GetFirstNoteTime(CTrack* track) {
  return FirstTickInClips(track, [](int kind) { return kind == CEvent::kNote; });
}

bool CMidiExport::AddTrackSetup(CTrack* track, bool shifted, TIME firstNote) {
  CXStrip& strip = track->GetStrip();
  const int ch = strip.GetChannel();
  if (ch < 0 || ch > 15) return true;
  CMeterMap* meters = m_seq->GetMeterMap();
  auto setupTick = [&](int offset) -> TIME {
    if (!shifted || meters == nullptr) return 0;
    TIME tick = 0;
    meters->MBTToTicks(&tick, 1, 2, 5 * ch + offset);
    return tick;
  };
  if (strip.GetPatch() != -1) {
    CEvent events[3];
    if (shifted) {
      CEvent patch(CEvent::kPatch, strip.GetBank(), strip.GetPatch());
      patch.SetDataByte(1, static_cast<BYTE>(strip.GetBankSelMethod()));
      patch.SetChannel(ch);
      const int n = ExpandPatchWithBank(&patch, events);
      for (int i = 0; i < n; ++i) {
        const bool program = events[i].GetKind() == CEvent::kPatch && i == n - 1;
        m_stream.Add(setupTick(program ? 2 : i), events[i]);
      }
    } else {
      const int n = PatchWithBankEvents(strip.GetBankSelMethod(), strip.GetBank(), strip.GetPatch(), ch, 0,
                                        firstNote > 2 ? 1 : 0, events);
      if (n < 0) return false;
      for (int i = 0; i < n; ++i) m_stream.Add(events[i].GetTime(), events[i]);
    }
  }
  const struct {
    int controller;
    double value;
  } levels[] = {{7, strip.GetVolume()}, {10, strip.GetPan()}};
  for (const auto& level : levels) {
    if (track->IsCcGroupEnabled(level.controller) != S_OK) continue;
    const int value = static_cast<int>(level.value * 127 + 0.5);
    if (value < 0) continue;
    CEvent cc(CEvent::kController, level.controller, std::min(value, 127));
    cc.SetChannel(ch);
    m_stream.Add(setupTick(3), cc);
  }
  return true;
}

bool CMidiExport::AddTrackAutomation(CTrack* track, TIME shiftTicks) {
  // Without an automation document (no audio engine) there is no automation to render.
  if (m_seq->m_pAudDoc == nullptr) return true;
  KVComPtr<IAutomationDoc> document = m_seq->m_pAudDoc->GetAutomationDocument();
  if (!document) return true;
  IAutomationRenderer* raw = nullptr;
  if (FAILED(document->QueryInterface(IID_IAutomationRenderer, reinterpret_cast<void**>(&raw))) || raw == nullptr) {
    return true;
  }
  KVComPtr<IAutomationRenderer> renderer;
  renderer.Attach(raw);
  const HRESULT begun = renderer->Begin(0);
  // A document that cannot render yet has nothing to add.
  if (begun == E_NOTIMPL) return true;
  if (FAILED(begun)) return false;

  kv::midi::TransportControl().SetActiveSeq(nullptr, 0);
  kv::midi::TransportControl().SetActiveSeq(m_seq, 0);
  m_switchedActive = true;
  TIME endTick = 0;
  track->GetEndTick(&endTick);
  CTempoMap* tempos = m_seq->GetTempoMap();
  const REFERENCE_TIME end = tempos != nullptr ? tempos->TicksToRefTime(endTick) : 0;
  constexpr REFERENCE_TIME kBlock = 40000000;  // 4.0 s
  // A working copy of the track (not among its streams) takes the rendered controller events.
  CStream* rendered = CStream::Create(track, 1, CStream::kWorkingCopy);
  if (rendered == nullptr) {
    renderer->End();
    return false;
  }
  for (REFERENCE_TIME from = 0; from < end; from += kBlock) {
    const REFERENCE_TIME to = std::min(from + kBlock, end);
    if (FAILED(renderer->Send(from, to, SEND))) continue;
    // The track's connection set turns the block's values into controller events.
    TIME fromTick = 0, toTick = 0;
    tempos->RefTimeToTicks(&fromTick, from);
    tempos->RefTimeToTicks(&toTick, to);
    if (to == end) toTick = endTick + 1;
    track->RenderAll(fromTick, toTick, nullptr, rendered, shiftTicks);
  }
  if (rendered->GetEventCount() > 0) {
    m_stream.BeginSource();
    for (int i = 0; i < rendered->GetEventCount(); ++i) {
      CEvent event = rendered->GetEventCopy(i);
      m_stream.Add(ClampTick(event.GetTime()), event);
    }
  }
  CStream::Destroy(rendered);
  m_stream.Order();
  return SUCCEEDED(renderer->End());
}

void CMidiExport::AddStreamEvents(CTrack* track, CStream* stream, TIME firstNote, TIME shiftTicks) {
  const CXStrip& strip = track->GetStrip();
  const int ch = strip.GetChannel();
  const int keyOffset = strip.GetKeyOffset();
  const TIME timeOffset = strip.GetTimeOffset();
  CStream* velocityEnvelope = stream->FindEnvelopeByParam();
  ITimeConvert* converter = stream->GetTimeConverter();
  bool started = false;
  m_stream.Reserve(static_cast<size_t>(stream->GetEventCount()));
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    LONGLONG uticks = 0;
    const CEvent* source = stream->GetEventAtUTicks(i, &uticks);
    CXTime at(converter);
    at.SetUTicks(uticks);
    if (!stream->ContainsTime(at)) continue;
    const TIME tick = UTicksToTicks(uticks);
    CEvent event(*source);
    const int kind = event.GetKind();
    if (CEvent::IsChannelKind(event.GetKindByte()) && ch >= 0 && ch <= 15) event.SetChannel(ch);
    if (kind == CEvent::kNote) {
      started = true;
      if (keyOffset != 0) {
        int key = event.GetDataByte(0) + keyOffset;
        if (key < 0) key = (key + 132) % 12;
        if (key > 127) key = key % 12 + 108;
        event.SetDataByte(0, static_cast<BYTE>(key));
      }
      int offset = strip.GetVelocityOffset();
      if (velocityEnvelope != nullptr) {
        LONGLONG rt = at.GetRefTime();
        double v = 0.5;
        if (velocityEnvelope->GetValueAt(&rt, &v) == S_OK) {
          offset += static_cast<int>(std::trunc((2 * v - 1) * 126 + 0.5));
        }
      }
      if (offset != 0) event.SetVelocity(std::clamp(event.GetVelocity() + offset, 1, 127));
    } else if (kind == CEvent::kLyric && tick >= firstNote) {
      started = true;
    }
    LONGLONG time = tick;
    if (started || tick > firstNote) time += shiftTicks;
    time = ClampTick(time + timeOffset);
    if (kind == CEvent::kPatch) {
      CEvent events[3];
      const int program = static_cast<signed char>(event.GetDataByte(0));
      const int n = PatchWithBankEvents(PatchMethod(event), PatchBank(event), program, event.GetChannel(),
                                        static_cast<TIME>(time), 1, events);
      for (int k = 0; k < n; ++k) m_stream.Add(events[k].GetTime(), events[k]);
      continue;
    }
    m_stream.Add(time, event);
  }
}

bool CMidiExport::AddTrack(CTrack* track, bool format1, const ResetStartShift& shift) {
  if (track->GetPort() < 0 && track->IsHidden() == 0) return true;
  m_port = track->GetPort();
  m_name = track->GetName();
  const int ch = track->GetStrip().GetChannel();
  const TIME firstNote = GetFirstNoteTime(track);
  if (format1 || (ch >= 0 && ch <= 15)) {
    m_stream.BeginSource();
    if (!AddTrackSetup(track, shift.shifted, firstNote)) return false;
    m_stream.BeginSource();
    if (!AddTrackAutomation(track, shift.ticks)) return false;
  }
  KVArray<CStream*>* streams = track->GetStreams();
  for (int s = 0; s < streams->GetCount(); ++s) {
    CStream* stream = streams->GetItem(s);
    const int content = stream->GetContentType();
    if (content == CStream::kContentAudio || content == CStream::kContentEnvelope) continue;
    m_stream.BeginSource();
    AddStreamEvents(track, stream, firstNote, shift.ticks);
  }
  m_stream.Order();
  return true;
}

// ---- the encoder ------------------------------------------------------------------------------

DWORD CMidiExport::Delta(LONGLONG tick) {
  const LONGLONG t = FileTicks(tick);
  const LONGLONG delta = t - m_lastTime;
  m_lastTime = std::max(m_lastTime, t);
  return delta > 0 ? static_cast<DWORD>(std::min<LONGLONG>(delta, 0x0FFFFFFF)) : 0;
}

void CMidiExport::ChannelStatus(int status) {
  if (status != m_lastStatus) m_out.Byte(status);
  m_lastStatus = status;
}

bool CMidiExport::WritePortMeta(DWORD delta, int port) {
  if (GetUseCableMetaEvents() == 0) return false;
  const BYTE value = static_cast<BYTE>(port);
  m_out.Meta(delta, 0x21, &value, 1);
  m_lastStatus = 0;
  return true;
}

void CMidiExport::WriteTextMeta(DWORD delta, int type, const std::string& utf8) {
  const std::string text = Utf8ToMidiText(utf8);
  m_out.Meta(delta, type, text.data(), text.size());
  m_lastStatus = 0;
}

void CMidiExport::WriteLyricMeta(DWORD delta, const std::string& utf8) {
  if (GetMidiFileOptions().rolandStyleLyrics == 0) {
    WriteTextMeta(delta, 5, utf8);
    return;
  }
  const std::string text = Utf8ToMidiText(utf8);
  size_t stop = text.find_first_of("- \r\n");
  std::string syllable = text.substr(0, std::min(stop, text.size()));
  if (stop == std::string::npos || text[stop] != '-') syllable.push_back(' ');
  if (syllable.size() > 255) syllable.resize(255);
  m_out.Meta(delta, 5, syllable.data(), syllable.size());
  m_lastStatus = 0;
  bool firstBreak = true;
  for (size_t i = stop == std::string::npos ? text.size() : stop; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    const char mark = firstBreak ? '\r' : '\n';
    firstBreak = false;
    m_out.Meta(0, 5, &mark, 1);
  }
}

void CMidiExport::WriteSysxMessages(const BYTE* bytes, size_t length, DWORD delta) {
  size_t at = 0;
  bool first = true;
  while (at < length && bytes[at] == 0xF0) {
    const BYTE* end = static_cast<const BYTE*>(std::memchr(bytes + at, 0xF7, length - at));
    if (end == nullptr) break;
    const size_t count = static_cast<size_t>(end - (bytes + at));  // bytes after F0 up to F7
    m_out.VarLen(first ? delta : 0);
    m_out.Byte(0xF0);
    m_out.VarLen(static_cast<DWORD>(count));
    m_out.Bytes(bytes + at + 1, count);
    m_lastStatus = 0;
    first = false;
    at += count + 1;
  }
}

void CMidiExport::WriteSysxBankEvent(int number, DWORD delta) {
  CSysxBank* bank = FindSysxBank(m_seq->m_sysxBanks, number);
  if (bank == nullptr || number < 0 || number > 8191) return;
  if (WritePortMeta(delta, bank->GetPort())) delta = 0;
  WriteSysxMessages(bank->GetData(), bank->GetSize(), delta);
  if (bank->GetPort() > 0) WritePortMeta(0, 0);
}

void CMidiExport::WriteConductorHead() {
  const struct {
    const CString* text;
    int type;
  } texts[] = {{&m_seq->m_title, 3}, {&m_seq->m_subtitle, 3}, {&m_seq->m_copyright, 2},
               {&m_seq->m_author, 1}, {&m_seq->m_instructions, 1}};
  for (const auto& t : texts) {
    if (!t.text->IsEmpty()) WriteTextMeta(0, t.type, t.text->GetString());
  }
  // The comments, one text event per line, without a leading "@".
  std::string comments = Utf8ToMidiText(m_seq->m_description.GetString());
  if (!comments.empty() && comments[0] == '@') comments.erase(0, 1);
  size_t at = 0;
  while (at < comments.size()) {
    const size_t end = std::min(comments.find_first_of("\r\n", at), comments.size());
    if (end > at) {
      std::string line = comments.substr(at, std::min<size_t>(end - at, 254));
      line.push_back('\n');
      m_out.Meta(0, 1, line.data(), line.size());
      m_lastStatus = 0;
    }
    at = std::min(comments.find_first_not_of("\r\n", end), comments.size());
  }
  if (CTempoMap* tempos = m_seq->GetTempoMap(); tempos != nullptr && tempos->GetSmpteOffset() != 0) {
    int h = 0, m = 0, s = 0, f = 0;
    tempos->FramesToHMSF(tempos->GetSmpteOffset(), &h, &m, &s, &f);
    const BYTE bytes[5] = {static_cast<BYTE>(h | tempos->GetMtcRateBits()), static_cast<BYTE>(m),
                           static_cast<BYTE>(s), static_cast<BYTE>(f), 0};
    m_out.Meta(0, 0x54, bytes, 5);
  }
  if (m_seq->GetMediaPlayerMark() != 0) {
    const BYTE mark[3] = {0, 0, 0x41};
    m_out.Meta(0, 0x7F, mark, 3);
  }
  // The banks sent at the start go into the merge at their ticks, so that the file ticks they
  // take are counted and every event after them keeps its time.
  const bool ports = GetUseCableMetaEvents() != 0;
  int lastPort = -1;
  bool firstBank = true;
  bool portWritten = false;
  LONGLONG fileTick = 0;
  for (int i = 0; i < m_seq->m_sysxBanks.GetCount(); ++i) {
    CSysxBank* bank = m_seq->m_sysxBanks.GetItem(i);
    if (bank == nullptr || bank->GetAutoSend() == 0) continue;
    const bool portFirst = bank->GetPort() != lastPort;
    // One tick after the bank before, which a port meta event takes when it goes first; without
    // port meta events a bank of another port follows at the same tick.
    if (!firstBank && (!portFirst || ports)) ++fileTick;
    firstBank = false;
    if (portFirst) {
      portWritten = portWritten || ports;
      lastPort = bank->GetPort();
    }
    m_headBanks.push_back({ModelTickOf(fileTick), bank, portFirst});
  }
  if (portWritten && lastPort > 0) m_headBanks.push_back({ModelTickOf(fileTick + 1), nullptr, false});
  m_lastStatus = 0;
}

void CMidiExport::WriteMidiTrack(CFile* file, bool conductor, int* status) {
  if (*status != kStatusOk) return;
  m_out = ChunkBytes();
  m_lastTime = 0;
  m_lastStatus = 0;
  m_headBanks.clear();
  if (conductor) {
    WriteConductorHead();
  } else {
    if (m_port != -1) WritePortMeta(0, m_port);
    if (!m_name.empty()) WriteTextMeta(0, 3, m_name);
  }

  struct NoteOff {
    LONGLONG tick;
    LONGLONG order;
    int status;
    int key;
    bool operator>(const NoteOff& other) const {
      return tick != other.tick ? tick > other.tick : order > other.order;
    }
  };
  std::priority_queue<NoteOff, std::vector<NoteOff>, std::greater<NoteOff>> offs;
  LONGLONG offOrder = 0;

  const std::vector<ExportEvent>& events = m_stream.Events();
  size_t meter = 0, tempo = 0, marker = 0, head = 0, event = 0, lyric = 0;
  auto nextOf = [&](size_t from, bool lyrics) {
    while (from < events.size() && (events[from].event.GetKind() == CEvent::kLyric) != lyrics) ++from;
    return from;
  };
  event = nextOf(0, false);
  lyric = nextOf(0, true);
  bool firstMeter = true;
  ExportMeter lastMeter{0, 0, 0, 0};
  if (!conductor) meter = m_meters.size(), tempo = m_tempos.size(), marker = m_markers.size();

  for (;;) {
    // The earliest candidate; at equal ticks meter, tempo, marker, bank sent at the start,
    // note-off, event, lyric.
    int which = -1;
    LONGLONG best = LLONG_MAX;
    auto consider = [&](bool present, LONGLONG tick, int id) {
      if (present && tick < best) {
        best = tick;
        which = id;
      }
    };
    consider(meter < m_meters.size(), meter < m_meters.size() ? m_meters[meter].tick : 0, 0);
    consider(tempo < m_tempos.size(), tempo < m_tempos.size() ? m_tempos[tempo].tick : 0, 1);
    consider(marker < m_markers.size(), marker < m_markers.size() ? m_markers[marker].tick : 0, 2);
    consider(head < m_headBanks.size(), head < m_headBanks.size() ? m_headBanks[head].tick : 0, 6);
    consider(!offs.empty(), offs.empty() ? 0 : offs.top().tick, 3);
    consider(event < events.size(), event < events.size() ? events[event].tick : 0, 4);
    consider(lyric < events.size(), lyric < events.size() ? events[lyric].tick : 0, 5);
    if (which < 0) break;

    switch (which) {
      case 0: {
        const ExportMeter& m = m_meters[meter++];
        const DWORD delta = Delta(m.tick);
        const bool time = firstMeter || m.numerator != lastMeter.numerator || m.exponent != lastMeter.exponent;
        const bool key = firstMeter || m.key != lastMeter.key;
        if (time) {
          const BYTE bytes[4] = {static_cast<BYTE>(m.numerator), static_cast<BYTE>(m.exponent),
                                 static_cast<BYTE>(m.exponent >= 7 ? 0 : 96 >> m.exponent), 8};
          m_out.Meta(delta, 0x58, bytes, 4);
        }
        if (key) {
          const BYTE bytes[2] = {static_cast<BYTE>(static_cast<signed char>(m.key)), 0};
          m_out.Meta(time ? 0 : delta, 0x59, bytes, 2);
        }
        if (time || key) m_lastStatus = 0;
        firstMeter = false;
        lastMeter = m;
        break;
      }
      case 1: {
        const ExportTempo& t = m_tempos[tempo++];
        const LONGLONG usec = std::min<LONGLONG>(TempoUsecConvert(t.tempo), 0xFFFFFF);
        const BYTE bytes[3] = {static_cast<BYTE>(usec >> 16), static_cast<BYTE>(usec >> 8), static_cast<BYTE>(usec)};
        m_out.Meta(Delta(t.tick), 0x51, bytes, 3);
        m_lastStatus = 0;
        break;
      }
      case 2: {
        const ExportMarker& m = m_markers[marker++];
        WriteTextMeta(Delta(m.tick), m.format != 0 ? 7 : 6, m.name);
        break;
      }
      case 6: {
        const HeadBank& h = m_headBanks[head++];
        // A bank that writes nothing leaves its tick to the next item, as an event's bank does.
        const LONGLONG lastTime = m_lastTime;
        const size_t written = m_out.Get().size();
        DWORD delta = Delta(h.tick);
        if (h.bank == nullptr) {
          WritePortMeta(delta, 0);
        } else {
          if (h.portFirst && WritePortMeta(delta, h.bank->GetPort())) delta = 0;
          WriteSysxMessages(h.bank->GetData(), h.bank->GetSize(), delta);
        }
        if (m_out.Get().size() == written) m_lastTime = lastTime;
        break;
      }
      case 3: {
        const NoteOff off = offs.top();
        offs.pop();
        const DWORD delta = Delta(off.tick);
        m_out.VarLen(delta);
        ChannelStatus(off.status);
        m_out.Byte(off.key);
        m_out.Byte(0);
        break;
      }
      case 4: {
        const ExportEvent& item = events[event];
        event = nextOf(event + 1, false);
        const CEvent& e = item.event;
        const int kind = e.GetKind();
        const int channel = e.GetChannel();
        if (kind == CEvent::kRpn || kind == CEvent::kNrpn) {
          const int number = e.GetCtrlNum();
          const int value = e.GetCtrlVal();
          const int params[4][2] = {{kind == CEvent::kRpn ? 101 : 99, number >> 7},
                                    {kind == CEvent::kRpn ? 100 : 98, number & 127},
                                    {6, (value >> 7) & 127},
                                    {38, value & 127}};
          // One tick apart up to the parameter's own tick; where there is no room before it
          // (at the start, after events close before) they share ticks instead of moving the
          // events after them later.
          LONGLONG t = std::max(FileTicks(item.tick) - 3, m_lastTime);
          const LONGLONG last = std::max(FileTicks(item.tick), m_lastTime);
          for (const auto& p : params) {
            const LONGLONG delta = t - m_lastTime;
            m_lastTime = std::max(m_lastTime, t);
            m_out.VarLen(static_cast<DWORD>(std::max<LONGLONG>(delta, 0)));
            ChannelStatus(0xB0 | channel);
            m_out.Byte(p[0] & 127);
            m_out.Byte(p[1] & 127);
            t = std::min(t + 1, last);
          }
          break;
        }
        if (kind == CEvent::kSysxBank || kind == CEvent::kSysxData) {
          // A bank that is missing or holds no whole message writes nothing: its delta stays
          // with the next event.
          const LONGLONG lastTime = m_lastTime;
          const size_t written = m_out.Get().size();
          if (kind == CEvent::kSysxBank) {
            WriteSysxBankEvent(e.GetValue16(), Delta(item.tick));
          } else if (e.GetSysxLength() >= 1) {
            WriteSysxMessages(e.GetSysxBytes(), e.GetSysxLength(), Delta(item.tick));
          }
          if (m_out.Get().size() == written) m_lastTime = lastTime;
          break;
        }
        if (kind == CEvent::kText) {
          WriteTextMeta(Delta(item.tick), 1, e.GetText());
          break;
        }
        if (kind < 0x90 || kind > 0xE0) break;
        m_out.VarLen(Delta(item.tick));
        ChannelStatus(kind | channel);
        switch (kind) {
          case CEvent::kNote:
            m_out.Byte(e.GetDataByte(0) & 127);
            m_out.Byte(e.GetVelocity() & 127);
            offs.push({ClampTick(item.tick + std::max(0, e.GetDuration())), offOrder++, 0x90 | channel,
                       e.GetDataByte(0) & 127});
            break;
          case CEvent::kKeyAftertouch:
            m_out.Byte(e.GetDataByte(0) & 127);
            m_out.Byte(e.GetVelocity() & 127);
            break;
          case CEvent::kController:
            m_out.Byte(e.GetCtrlNum() & 127);
            m_out.Byte(e.GetCtrlVal() & 127);
            break;
          case CEvent::kPatch:
            m_out.Byte(e.GetDataByte(0) & 127);
            break;
          case CEvent::kChannelAftertouch:
            m_out.Byte(e.GetVelocity() & 127);
            break;
          default:  // wheel
            m_out.Byte(e.GetDataByte(0) & 127);
            m_out.Byte(e.GetDataByte(1) & 127);
            break;
        }
        break;
      }
      default: {
        const ExportEvent& item = events[lyric];
        lyric = nextOf(lyric + 1, true);
        WriteLyricMeta(Delta(item.tick), item.event.GetText());
        break;
      }
    }
  }
  const BYTE end[4] = {0, 0xFF, 0x2F, 0};
  m_out.Bytes(end, 4);

  const std::vector<BYTE>& body = m_out.Get();
  BYTE header[8] = {'M', 'T', 'r', 'k'};
  WriteBigEndian32(header + 4, static_cast<DWORD>(body.size()));
  if (WriteToFile(file, header, 8, status)) WriteToFile(file, body.data(), body.size(), status);
}

// Whether every event, note end, tempo change and musical marker falls on a tick of the division.
bool DivisionHoldsTimes(CSeq* seq, int division) {
  auto holds = [division](LONGLONG tick) { return tick * division % 960 == 0; };
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    const TIME offset = track->GetStrip().GetTimeOffset();
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      const int content = stream->GetContentType();
      if (content == CStream::kContentAudio || content == CStream::kContentEnvelope) continue;
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        LONGLONG uticks = 0;
        const CEvent* event = stream->GetEventAtUTicks(i, &uticks);
        if (event == nullptr || !stream->ContainsTime(CXTime(stream->GetTimeConverter(), XTimeUTicks{uticks}))) continue;
        if (!holds(static_cast<LONGLONG>(UTicksToTicks(uticks)) + offset)) return false;
        if (event->GetKind() == CEvent::kNote && !holds(std::max(0, event->GetDuration()))) return false;
      }
    }
  }
  if (CTempoMap* tempos = seq->GetTempoMap()) {
    for (int i = 0; i < tempos->GetCount(); ++i) {
      if (!holds(tempos->GetEntry(i).tick)) return false;
    }
  }
  if (CMarkerMap* markers = seq->GetMarkerMap()) {
    for (int i = 0; i < markers->GetCount(); ++i) {
      const Marker& marker = markers->GetAt(i);
      if (marker.format == kMarkerMusical && !holds(marker.time / kUTicksPerTick)) return false;
    }
  }
  return true;
}

// The project's timebase governs what is shown and entered; the model keeps 960 ticks a quarter.
// Where a time lies between the timebase's ticks (a file of a finer division opened), the file
// takes the next multiple of the timebase that holds every time, at most 960.
int ExportDivision(CSeq* seq) {
  ITimeServer* server = seq->GetTimeServer();
  const int timebase = std::clamp(server != nullptr ? server->GetTimebase() : 960, 48, 960);
  for (int division = timebase; division < 960; division *= 2) {
    if (DivisionHoldsTimes(seq, division)) return division;
  }
  return 960;
}

void WriteMidiFile(CFile* file, CSeq* seq, int format, int* status) {
  if (status == nullptr) return;
  LoadMidiFileOptions();
  *status = kStatusOk;
  if (file == nullptr || seq == nullptr) {
    *status = kStatusCannotWrite;
    return;
  }
  CSeq* active = kv::midi::TransportServices().GetActiveSeq();
  const int division = ExportDivision(seq);
  CMidiExport exportSet(seq, division);
  WriteMidiFileHeader(file, format, seq->m_tracks.GetCount(), division, status);
  const ResetStartShift shift = GetResetStartShift(seq);
  exportSet.CopyMaps(shift);

  if (format == 0) {
    for (int i = 0; i < seq->m_tracks.GetCount() && *status == kStatusOk; ++i) {
      if (!exportSet.AddTrack(seq->m_tracks.GetItem(i), false, shift)) *status = 0;
    }
    int chunk = kStatusOk;
    exportSet.WriteMidiTrack(file, true, &chunk);
    if (chunk != kStatusOk) *status = chunk;
  } else {
    exportSet.WriteMidiTrack(file, true, status);
    for (int i = 0; i < seq->m_tracks.GetCount() && *status == kStatusOk; ++i) {
      CTrack* track = seq->m_tracks.GetItem(i);
      exportSet.ResetTrack(track);
      if (!exportSet.AddTrack(track, true, shift)) {
        *status = 0;
        break;
      }
      exportSet.WriteMidiTrack(file, false, status);
    }
  }
  if (exportSet.SwitchedActive()) kv::midi::TransportControl().SetActiveSeq(active, 0);
}

}  // namespace

LONGLONG TicksToFileTicks(LONGLONG ticks, int division) { return division == 960 ? ticks : ticks * division / 960; }

ResetStartShift GetResetStartShift(CSeq* seq) {
  ResetStartShift shift;
  if (seq == nullptr || GetMidiFileOptions().generalMidiSmfs == 0) return shift;
  bool anyReset = false;
  bool resetAtStart = false;
  for (int i = 0; i < seq->m_sysxBanks.GetCount(); ++i) {
    CSysxBank* bank = seq->m_sysxBanks.GetItem(i);
    if (bank == nullptr || !IsResetSysx(bank, false)) continue;
    anyReset = true;
    if (bank->GetAutoSend() != 0) resetAtStart = true;
  }
  if (!anyReset) return shift;

  TIME firstNote = kNoNote;
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    const TIME offset = track->GetStrip().GetTimeOffset();
    const TIME first = FirstTickInClips(track, [](int kind) {
      return kind == CEvent::kNote || kind == CEvent::kKeyAftertouch || kind == CEvent::kChannelAftertouch ||
             kind == CEvent::kWheel;
    });
    if (first != kNoNote) firstNote = std::min<TIME>(firstNote, first + offset);
    // A bank event naming a reset at the very start counts as a reset sent at the start.
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount() && !resetAtStart; ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME tick = 0;
        const CEvent* e = stream->GetEventAtTicks(i, &tick);
        if (tick + offset > 0) break;
        if (e->GetKind() != CEvent::kSysxBank || tick + offset != 0) continue;
        CSysxBank* bank = FindSysxBank(seq->m_sysxBanks, e->GetValue16());
        if (bank != nullptr && IsResetSysx(bank, false)) resetAtStart = true;
      }
    }
  }
  CMeterMap* meters = seq->GetMeterMap();
  if (!resetAtStart || meters == nullptr || meters->GetCount() == 0) return shift;
  const MeterKeyEntry& first = meters->GetEntry(0);
  const LONGLONG beat = 3840 >> std::clamp(first.beatValueExponent, 0, 30);
  const LONGLONG measure = beat * first.beatsPerMeasure;
  TIME start = 0;
  if (firstNote != kNoNote) meters->MBTToTicks(&start, meters->TicksToMeasure(firstNote), 1, 0);
  else start = kNoNote;
  int k = 0;
  while (measure > 0 && start + k * measure < 4 * beat) ++k;
  shift.shifted = true;
  shift.ticks = static_cast<TIME>(k * measure);
  shift.measures = k;
  return shift;
}

void WriteMidiFile0(CFile* file, CSeq* seq, int* status) { WriteMidiFile(file, seq, 0, status); }
void WriteMidiFile1(CFile* file, CSeq* seq, int* status) { WriteMidiFile(file, seq, 1, status); }
