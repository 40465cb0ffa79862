// Work files for tests, written byte by byte: the header, records of id, length and body with the
// readers' field layouts, and deliberate damage (wrong lengths, cut bodies, no end record).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/types.h"

namespace kvtest {

// A record body (or any run of little-endian fields).
class WorkBody {
 public:
  WorkBody& U8(unsigned v) {
    bytes.push_back(static_cast<BYTE>(v));
    return *this;
  }
  WorkBody& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  WorkBody& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  WorkBody& I64(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    return U32(static_cast<std::uint32_t>(u)).U32(static_cast<std::uint32_t>(u >> 32));
  }
  WorkBody& Zeros(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
  WorkBody& Raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // One length byte and the characters.
  WorkBody& Str(const std::string& text) { return U8(static_cast<unsigned>(text.size())).Raw(text); }
  // A name field of a size, zero-padded.
  WorkBody& Field(const std::string& text, size_t size) {
    Raw(text.substr(0, size));
    return Zeros(size > text.size() ? size - text.size() : 0);
  }
  // A GUID as its 16 stored bytes: Data1, Data2, Data3 little-endian, then Data4.
  WorkBody& Guid(std::uint32_t d1, unsigned d2, unsigned d3, std::initializer_list<unsigned> d4) {
    U32(d1).U16(d2).U16(d3);
    for (unsigned b : d4) U8(b);
    return *this;
  }
  WorkBody& Guid(const GUID& g) {
    U32(g.Data1).U16(g.Data2).U16(g.Data3);
    for (unsigned char b : g.Data4) U8(b);
    return *this;
  }
  // A stored time value: version 1 and the 8 bytes; a UTicks count is tagged 0xFFFF on top.
  WorkBody& TimeValue(std::int64_t uticks) {
    return U32(1).I64(static_cast<std::int64_t>((static_cast<std::uint64_t>(uticks) & 0x0000FFFFFFFFFFFFull) |
                                                 0xFFFF000000000000ull));
  }
  // A stored stream header of version 1: start, start offset, length (UTicks), GUID, id, name.
  WorkBody& StreamHeader(std::int64_t start, std::int64_t offset, std::int64_t length, std::uint32_t id,
                         const std::string& name) {
    U32(1).TimeValue(start).TimeValue(offset).TimeValue(length);
    Guid(0x11111111 + id, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, static_cast<unsigned>(id & 0xFF)});
    return U32(id).Str(name.substr(0, 255));
  }
  WorkBody& Cut(size_t n) {
    bytes.resize(bytes.size() > n ? bytes.size() - n : 0);
    return *this;
  }
  // Writes over the bytes at an offset (for layouts given by offset).
  WorkBody& At(size_t offset, std::initializer_list<unsigned> values) {
    if (bytes.size() < offset + values.size()) bytes.resize(offset + values.size());
    for (unsigned v : values) bytes[offset++] = static_cast<BYTE>(v);
    return *this;
  }

  std::vector<BYTE> bytes;
};

class WorkFileBuilder {
 public:
  explicit WorkFileBuilder(unsigned version = 0x0300) {
    m_bytes.assign({'K', 'O', 'R', 'V', 'A', 'N', 'T', 'A', 0x1A, static_cast<BYTE>(version), static_cast<BYTE>(version >> 8)});
  }
  // A header of other bytes.
  static WorkFileBuilder WithHeader(const std::vector<BYTE>& header) {
    WorkFileBuilder b;
    b.m_bytes = header;
    return b;
  }

  WorkFileBuilder& Record(unsigned id, const WorkBody& body) {
    return RecordWithLength(id, static_cast<std::uint32_t>(body.bytes.size()), body);
  }
  // A length that need not match the body.
  WorkFileBuilder& RecordWithLength(unsigned id, std::uint32_t length, const WorkBody& body) {
    m_bytes.push_back(static_cast<BYTE>(id));
    m_lengthFields.push_back(m_bytes.size());
    WorkBody head;
    head.U32(length);
    m_bytes.insert(m_bytes.end(), head.bytes.begin(), head.bytes.end());
    m_bytes.insert(m_bytes.end(), body.bytes.begin(), body.bytes.end());
    return *this;
  }

  // ---- records in the readers' layouts ----
  // 0x59 up to the link field: track, header, stream id and value, kind GUID (the audio and MIDI
  // clip kind unless an envelope target body follows), clip GUID.
  static WorkBody ClipStreamHead(std::uint32_t track, std::uint32_t streamId, std::int64_t start,
                                 const std::string& name, unsigned clipTag = 0, std::uint32_t value = 0,
                                 const WorkBody* envelope = nullptr) {
    WorkBody body;
    body.U32(track).StreamHeader(start, 0, 4 * 62914560LL, streamId, name).U32(streamId).U32(value);
    if (envelope == nullptr) {
      body.Guid(0xF35A36A3, 0x276D, 0x11D4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A});
    } else {
      body.Guid(0xB7BDD965, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A});
      body.bytes.insert(body.bytes.end(), envelope->bytes.begin(), envelope->bytes.end());
    }
    if (clipTag == 0) return body.Zeros(16);
    return body.Guid(0xC11C0000 + clipTag, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});
  }
  // The rest of a 0x59 record with events: link 1, colour, four unused words, count, events.
  static WorkBody ClipEvents(WorkBody head, std::uint32_t colour, const std::vector<WorkBody>& events) {
    ClipEventsHead(head, colour, static_cast<std::uint32_t>(events.size()));
    for (const WorkBody& e : events) head.bytes.insert(head.bytes.end(), e.bytes.begin(), e.bytes.end());
    return head;
  }
  // The same up to the count; that many events are then appended to the body.
  static WorkBody& ClipEventsHead(WorkBody& head, std::uint32_t colour, std::uint32_t count) {
    return head.U32(1).U32(colour).Zeros(16).U32(count);
  }
  // A new-form event: the 8-byte time (UTicks), the kind byte, the body.
  static WorkBody NewFormEvent(std::int64_t uticks, unsigned kind, const WorkBody& body = WorkBody()) {
    WorkBody e;
    EventHead(e, uticks, kind);
    e.bytes.insert(e.bytes.end(), body.bytes.begin(), body.bytes.end());
    return e;
  }
  // The time and kind of a new-form event, appended; its body follows.
  static WorkBody& EventHead(WorkBody& body, std::int64_t uticks, unsigned kind) {
    return body
        .I64(static_cast<std::int64_t>((static_cast<std::uint64_t>(uticks) & 0x0000FFFFFFFFFFFFull) |
                                       0xFFFF000000000000ull))
        .U8(kind);
  }
  // The envelope target of a clip's gain: the clip container, the mixer category and the gain
  // parameter, named "Gain".
  static WorkBody ClipGainTarget() {
    WorkBody t;
    t.Guid(0x6FA5C1CC, 0x1C8D, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).U32(0).Zeros(16);
    t.Guid(0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).Zeros(16);
    t.Guid(0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).U32(0xFFFFFFFFu);
    t.U32(8).U16('G').U16('a').U16('i').U16('n');
    return t.Zeros(16);
  }
  // A shape event's body (kind 10): version 1, start and duration (UTicks), the start and end
  // values, tag and curve.
  static WorkBody Shape(std::int64_t start, std::int64_t duration, double from, double to, int curve) {
    std::uint64_t a = 0, b = 0;
    static_assert(sizeof(double) == sizeof(a));
    std::memcpy(&a, &from, sizeof a);
    std::memcpy(&b, &to, sizeof b);
    return WorkBody().U32(1).TimeValue(start).TimeValue(duration).I64(static_cast<std::int64_t>(a))
        .I64(static_cast<std::int64_t>(b)).U32(0xFFFFFFFFu).U32(static_cast<std::uint32_t>(curve));
  }
  WorkFileBuilder& Revision(std::uint32_t value) { return Record(0x58, WorkBody().U32(value)); }
  WorkFileBuilder& Version(const std::string& text) { return Record(0x4A, WorkBody().Str(text)); }
  WorkFileBuilder& Timebase(unsigned ticks) { return Record(0x0A, WorkBody().U16(ticks)); }
  // 0x5A: (tick, tempo in hundredths) pairs.
  WorkFileBuilder& Tempo32(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    WorkBody body;
    body.U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& [tick, tempo] : entries) body.U32(tick).U32(tempo);
    return Record(0x5A, body);
  }
  // 0x04 and 0x0F: 18-byte entries.
  static WorkBody Tempo16(const std::vector<std::pair<std::uint32_t, unsigned>>& entries) {
    WorkBody body;
    body.U16(static_cast<unsigned>(entries.size()));
    for (const auto& [tick, tempo] : entries) body.U32(tick).Zeros(4).U16(tempo).Zeros(8);
    return body;
  }
  struct Meter {
    unsigned measure, numerator, exponent;
    int key;
  };
  // 0x17: 5-byte entries; 0x05: 12-byte entries without keys.
  static WorkBody MeterKeys(const std::vector<Meter>& meters) {
    WorkBody body;
    body.U16(static_cast<unsigned>(meters.size()));
    for (const Meter& m : meters) body.U16(m.measure).U8(m.numerator).U8(m.exponent).U8(static_cast<unsigned>(m.key));
    return body;
  }
  static WorkBody Meters(const std::vector<Meter>& meters) {
    WorkBody body;
    body.U16(static_cast<unsigned>(meters.size()));
    for (const Meter& m : meters) body.Zeros(4).U16(m.measure).U8(m.numerator).U8(m.exponent).Zeros(4);
    return body;
  }
  struct MarkerEntry {
    unsigned smpte;
    std::int64_t time;  // file ticks (first form) or UTicks (second form)
    std::string name;
    std::int32_t value = -1;
  };
  static WorkBody Markers1(const std::vector<MarkerEntry>& markers) {
    WorkBody body;
    body.U32(static_cast<std::uint32_t>(markers.size()));
    for (const MarkerEntry& m : markers) body.U16(m.smpte).U32(static_cast<std::uint32_t>(m.time)).U32(0).Str(m.name);
    return body;
  }
  static WorkBody Markers2(const std::vector<MarkerEntry>& markers) {
    WorkBody body;
    body.U32(static_cast<std::uint32_t>(markers.size()));
    for (const MarkerEntry& m : markers) body.U16(m.smpte).I64(m.time).U32(static_cast<std::uint32_t>(m.value)).Str(m.name);
    return body;
  }
  // 0x24, the old track header as the pre-scan reads it: index, name, four words, two bytes, a
  // dword, two bytes, a second name, the port byte and three bytes.
  static WorkBody OldTrackHeader(unsigned index, int port) {
    WorkBody body;
    body.U16(index).Str("Spur").Zeros(8 + 2 + 4 + 2).Str("").U8(static_cast<unsigned>(port)).Zeros(3);
    return body;
  }
  // 0x24 and 0x5C with every field.
  struct TrackHeader {
    unsigned index = 0;
    std::string name = "Spur";
    int patch = 0, bank = -1, volume = 100, pan = 64;
    int keyOffset = 0, velocityOffset = 0;
    std::uint32_t timeOffset = 0;
    unsigned splitKey = 0;
    int clef = 0;
    int port = 0, channel = 0;
    unsigned mute = 0, archive = 0;
  };
  static WorkBody Header(const TrackHeader& h) {
    WorkBody body;
    body.U16(h.index).Str(h.name).U16(static_cast<unsigned>(h.patch)).U16(static_cast<unsigned>(h.bank));
    body.U16(static_cast<unsigned>(h.volume)).U16(static_cast<unsigned>(h.pan));
    body.U8(static_cast<unsigned>(h.keyOffset)).U8(static_cast<unsigned>(h.velocityOffset)).U32(h.timeOffset);
    body.U8(h.splitKey).U8(static_cast<unsigned>(h.clef)).Str("zweiter");
    return body.U8(static_cast<unsigned>(h.port)).U8(static_cast<unsigned>(h.channel)).U8(h.mute).U8(h.archive);
  }
  // 0x6F: the strip value of a track as a double (an audio track's trim), and an empty text.
  static WorkBody StripValue(unsigned index, double value) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WorkBody().U32(1).U16(index).I64(bits).Str("");
  }
  // 0x01: two names, channel, key and velocity offsets, port and flags.
  static WorkBody Header1(unsigned index, const std::string& name1, const std::string& name2, int channel, int port,
                          unsigned flags) {
    WorkBody body;
    body.U16(index).Str(name1).Str(name2).U8(static_cast<unsigned>(channel)).U8(0).U8(0);
    return body.U8(static_cast<unsigned>(port)).U8(flags);
  }
  // 0x06, 0x14 and 0x2C/0x4F: a bank with its name and data; length -1 gives the data's.
  static WorkBody Bank1(unsigned number, unsigned autoSend, const std::string& name, const std::vector<BYTE>& data) {
    WorkBody body;
    body.U8(number).U16(static_cast<unsigned>(data.size())).U8(autoSend).Str(name);
    body.bytes.insert(body.bytes.end(), data.begin(), data.end());
    return body;
  }
  static WorkBody Bank2(int number, unsigned flags, const std::string& name, const std::vector<BYTE>& data) {
    WorkBody body;
    body.U16(static_cast<unsigned>(number) & 0xFFFF).U32(static_cast<std::uint32_t>(data.size())).U8(flags).Str(name);
    body.bytes.insert(body.bytes.end(), data.begin(), data.end());
    return body;
  }
  static WorkBody Bank3(int number, int port, unsigned autoSend, const std::string& name, const std::vector<BYTE>& data,
                        std::int64_t length = -1) {
    WorkBody body;
    body.U16(static_cast<unsigned>(number) & 0xFFFF);
    body.U32(static_cast<std::uint32_t>(length < 0 ? static_cast<std::int64_t>(data.size()) : length));
    body.U16(static_cast<unsigned>(port) & 0xFFFF).U8(autoSend).Str(name);
    body.bytes.insert(body.bytes.end(), data.begin(), data.end());
    return body;
  }
  // An event head: the tick in the low 24 bits, the status byte above.
  static std::uint32_t Head(std::uint32_t tick, unsigned statusByte) { return (tick & 0xFFFFFF) | (statusByte << 24); }
  // A third-form or segment event list of channel events given as head and stored bytes.
  struct StoredEvent {
    std::uint32_t tick;
    unsigned statusByte;
    std::vector<unsigned> bytes;
  };
  static WorkBody& Events(WorkBody& body, const std::vector<StoredEvent>& events) {
    for (const StoredEvent& e : events) {
      body.U32(Head(e.tick, e.statusByte));
      for (unsigned b : e.bytes) body.U8(b);
    }
    return body;
  }
  // 0x23: track, name, count and the events.
  static WorkBody Events3(unsigned track, const std::string& name, const std::vector<StoredEvent>& events) {
    WorkBody body;
    body.U16(track).Str(name).U32(static_cast<std::uint32_t>(events.size()));
    return Events(body, events);
  }
  // A per-track list of 32-bit values.
  static WorkBody Dwords(const std::vector<std::uint32_t>& values) {
    WorkBody body;
    for (std::uint32_t v : values) body.U32(v);
    return body;
  }
  // 0x6E and 0x6D: a word, required and configured counts.
  static WorkBody BusCounts(std::uint32_t required, std::uint32_t configured) {
    return WorkBody().U16(0).U32(required).U32(configured);
  }
  // 0x03: the 89-byte body, zeros unless set with At.
  static WorkBody SongSettings1() { return WorkBody().Zeros(89); }
  // 0x1A: the 32-byte name and the rest.
  static WorkBody SongString(const std::string& name, const std::string& rest) {
    return WorkBody().Field(name, 32).Raw(rest);
  }

  WorkFileBuilder& End() {
    m_bytes.push_back(0xFF);
    return *this;
  }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }
  std::vector<BYTE> TakeBytes() { return std::move(m_bytes); }
  // Where each record's length field stands; its body follows 4 bytes on.
  const std::vector<size_t>& LengthFields() const { return m_lengthFields; }

 private:
  std::vector<BYTE> m_bytes;
  std::vector<size_t> m_lengthFields;
};

// A bundle of a short wave (8 kHz, mono, two samples) and the work file as its project chunk.
inline std::vector<BYTE> BundleOf(const std::vector<BYTE>& work) {
  WorkBody wave;
  wave.Raw("RIFF").U32(36 + 4).Raw("WAVE").Raw("fmt ").U32(16).U16(1).U16(1).U32(8000).U32(16000).U16(2).U16(16);
  wave.Raw("data").U32(4).U32(0);
  wave.Raw("kvw4").U32(static_cast<std::uint32_t>(work.size()));
  wave.bytes.insert(wave.bytes.end(), work.begin(), work.end());
  if (work.size() % 2 == 1) wave.U8(0);
  return wave.bytes;
}

// Files with every record the reader knows so far, for damage tests and the fuzzer's seeds.
inline std::vector<WorkFileBuilder> WorkFileSeeds() {
  std::vector<WorkFileBuilder> seeds;
  WorkBody second;
  for (int i = 0; i < 33; ++i) second.U32(static_cast<std::uint32_t>(i == 1 ? 480 : i % 3));
  seeds.push_back(WorkFileBuilder()
                      .Version("9.0.12")
                      .Record(0x03, WorkFileBuilder::SongSettings1().At(12, {3, 1}).At(40, {1, 2, 0, 1}).At(77, {0xFE}))
                      .Timebase(480)
                      .Record(0x0B, WorkBody().U16(25).U32(30))
                      .Record(0x10, WorkBody().U16(1).U8(1).U8(2).U8(3).U8(4).U16(0).U32(0))
                      .Record(0x11, WorkBody().U16(1).U16(9).U16(40).U16(100).U16(6).U32(0))
                      .Record(0x2B, WorkBody().Zeros(28))
                      .Record(0x2F, WorkBody().Zeros(26))
                      .Record(0x40, WorkBody().U16(2).U16(0))
                      .Record(0x48, WorkBody().U16(1).U16(0))
                      .Record(0x50, WorkBody().U32(0).U32(480).U32(960))
                      .Record(0x6A, WorkBody().U32(240))
                      .Record(0x1C, WorkBody().U16(6).U16(0).U16(1))
                      .Record(0x1F, WorkBody().U16(1).U16(127))
                      .Record(0x2E, WorkBody().U16(1))
                      .Record(0x6C, WorkBody().U32(3))
                      .Record(0x4B, WorkBody().U16(1))
                      .Record(0x34, WorkBody().U32(0))
                      .Record(0x08, WorkBody().U16(8).Raw("@Zeile\nB"))
                      .Record(0x1A, WorkFileBuilder::SongString("Title", "Lied"))
                      .Record(0x1A, WorkFileBuilder::SongString("VIEW", "data"))
                      .Record(0x19, WorkBody().Raw("faders"))
                      .Record(0x37, WorkBody().U32(1).Str("a.sf2"))
                      .Record(0x04, WorkFileBuilder::Tempo16({{0, 120}, {960, 90}}))
                      .Record(0x0F, WorkFileBuilder::Tempo16({{0, 12000}, {480, 9000}}))
                      .Tempo32({{0, 12000}, {1920, 9000}})
                      .Record(0x05, WorkFileBuilder::Meters({{1, 4, 2, 0}, {2, 3, 2, 0}}))
                      .Record(0x17, WorkFileBuilder::MeterKeys({{1, 4, 2, 1}, {3, 6, 3, -2}}))
                      .Record(0x15, WorkFileBuilder::Markers1({{0, 0, "Intro"}, {1, 1920, "Zeit"}}))
                      .Record(0x5E, WorkFileBuilder::Markers2({{0, 65536, "Refrain", 2}}))
                      .Record(0x24, WorkFileBuilder::OldTrackHeader(0, -2))
                      .Record(0x3E, WorkBody().Zeros(64))
                      .Record(0x07, WorkBody().Raw("unknown"))
                      .End());
  WorkBody chains;
  chains.U32(0).U32(0).U32(1).U32(1).U32(1).Zeros(156).U32(2).Raw("st").U32(0x7FFFFFFF);
  chains.U32(0).U32(0).U32(0).U32(0x7FFFFFFF);  // an insert of track 0 with an empty chain
  WorkBody busList = WorkBody().U32(2).U32(0).U32(1).Str("Main").U32(1).U32(0).Str("Side");
  seeds.push_back(WorkFileBuilder(0x0200)
                      .Version("10.1.140")
                      .Revision(10)
                      .Record(0x5B, second)
                      .Record(0x69, WorkBody().I64(0).I64(65536).I64(2).I64(3))
                      .Record(0x51, chains)
                      .Record(0x68, busList)
                      // No names: the seeds' engine has no loops to name.
                      .Record(0x6D, WorkFileBuilder::BusCounts(1, 0))
                      .Record(0x6B, WorkBody().U32(4).Raw("Hall").U32(5).Raw("Delay"))
                      .Record(0x6E, [&] {
                        WorkBody body = WorkBody().U16(0).U32(1);
                        body.bytes.insert(body.bytes.end(), busList.bytes.begin(), busList.bytes.end());
                        return body;
                      }())
                      .Record(0x3B, WorkBody().U32(1).U32((7u << 16) | 1u).U32(64).U32(1).U32((91u << 16) | 1u).U32(90))
                      // MIDI effects in each form for audio track 0 (which takes none: the seeds'
                      // engine has no MIDI effect chains), the automation state, no remote
                      // control, track 0's connections.
                      .Record(0x5C, WorkFileBuilder::Header(WorkFileBuilder::TrackHeader{.port = -1}))
                      .Record(0x3F, WorkBody().U32(0).U32(1).Guid(0x0BAD0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10})
                                        .Field("Arp", 128).U32(1).U32(2).U32(3).Raw("abc"))
                      .Record(0x65, WorkBody().U32(0).U32(1).U32(1).Guid(0x0BAD0002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10})
                                        .Field("Arp", 128).U32(1).U32(2).U32(3).U32(0))
                      .Record(0x60, WorkBody().U32(4).U32(0xA070D0C0))
                      .Record(0x5F, WorkBody().U32(0))
                      .Record(0x67, WorkBody().U32(0).U32(0))
                      .End());
  WorkFileBuilder::TrackHeader header;
  header.port = -1;
  header.splitKey = 60;
  seeds.push_back(WorkFileBuilder()
                      .Version("9.0.12")
                      .Revision(9)
                      .Record(0x01, WorkFileBuilder::Header1(0, "Bass", "Left", 1, 0, 0x12))
                      .Record(0x24, WorkFileBuilder::Header(header))
                      .Record(0x5C, WorkFileBuilder::Header(WorkFileBuilder::TrackHeader{.index = 2047}))
                      .Record(0x18, WorkBody().U16(3).Str("Name"))
                      .Record(0x09, WorkBody().U16(0).U16(96))
                      .Record(0x1B, WorkBody().U16(3).U32(960))
                      .Record(0x1D, WorkBody().U16(3).U8(0).U8(5).U16(0))
                      .Record(0x0C, WorkBody().U16(3).U16(2))
                      .Record(0x0E, WorkBody().U16(3).U16(5))
                      .Record(0x1E, WorkBody().U16(3).U16(1))
                      .Record(0x13, WorkBody().U16(3).U16(100).U16(30))
                      .Record(0x36, WorkBody().U32(3).U32(1))
                      .Record(0x46, WorkBody().U32(3).Zeros(32).U32(2).U32(40).U32(45))
                      .Record(0x32, WorkBody().U16(3).U8(42).U32(0x0260).U16(1).U8(36).U32(0x0140))
                      .Record(0x6F, WorkBody().U32(1).U16(3).I64(0).Str("Text"))
                      .Record(0x3C, WorkFileBuilder::Dwords({0, 0, 0, 1}))
                      .Record(0x39, WorkFileBuilder::Dwords({0, 1, 2, 3}))
                      .Record(0x3A, WorkFileBuilder::Dwords({1, 2, 4, 8}))
                      .Record(0x56, WorkFileBuilder::Dwords({0x100, 0x200, 0, 0}))
                      .Record(0x3E, WorkBody().Zeros(4 * 64))
                      .Record(0x66, WorkBody().Zeros(4 * 64))
                      .Record(0x64, WorkBody().Str("a").Str("b").Str("c").Str("d"))
                      .Record(0x70, WorkBody().U32(2).Zeros(32))
                      .Record(0x06, WorkFileBuilder::Bank1(1, 1, "Reset", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}))
                      .Record(0x14, WorkFileBuilder::Bank2(2, 0x31, "Zwei", {0xF0, 0x01, 0xF7}))
                      .Record(0x2C, WorkFileBuilder::Bank3(3, 2, 1, "Drei", {0xF0, 0x02, 0xF7}))
                      .Record(0x4F, WorkFileBuilder::Bank3(4, -1, 0, "Vier", {0xF0, 0x03, 0xF7, 0xF0, 0xF7}))
                      .Record(0x16, WorkBody().U16(3).Str("Lyric").U8(5).Str("Text").U8(6).Str("MCICmd").U8(7))
                      .Record(0x02, WorkBody().U16(0).U16(2).U32(WorkFileBuilder::Head(0, 0x90)).U8(60).U8(100).U16(240)
                                        .U32(WorkFileBuilder::Head(480, 0xC1)).U8(5).U8(0).U16(0))
                      .Record(0x12, WorkBody().U16(1).U32(3).U32(WorkFileBuilder::Head(0, 0xB0)).U8(7).U8(100)
                                        .U32(WorkFileBuilder::Head(10, 5)).U32(2).Raw("la").U32(WorkFileBuilder::Head(20, 9)).U32(1).U8(0))
                      .Record(0x23, WorkFileBuilder::Events3(3, "Drei", {{0, 0xB0, {101, 0}}, {0, 0xB0, {100, 0}}, {0, 0xB0, {6, 2}},
                                                        {5, 0xE0, {0, 0x40}}}))
                      .Record(0x31, WorkFileBuilder::Events(WorkBody().U16(3).U32(0).U32(7).U32(1).Str("Teil").U32(0xFF).Zeros(16).U32(2),
                                           {{0, 0x90, {60, 90, 10, 0}}, {4, 9, {1, 0, 0, 0}}}))
                      .Record(0x31, WorkBody().U16(0).U32(960).U32(7).U32(0))
                      .Record(0x30, WorkBody().U16(4).Str("Audio").U32(2).U32(WorkFileBuilder::Head(0, 4)).U32(100)
                                        .U32(WorkFileBuilder::Head(9, 7)).U32(1).Raw("C").U8(1).U8(3).U8(1))
                      .End());
  // Clip streams: every new-form kind, a linked copy, an envelope stream, then event attributes.
  const std::int64_t quarter = 62914560;
  WorkBody linked = WorkFileBuilder::ClipStreamHead(2, 7, 8 * quarter, "Kopie", 2);
  linked.U32(0);
  WorkBody target;
  target.Guid(0xB7BDD965, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).U32(0).Zeros(16);
  target.Guid(0xB7BDD966, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).Zeros(16);
  target.Guid(0xB7BDD94F, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}).U32(3).U32(4).U16(0x56).U16(0x6F).Zeros(16);
  WorkBody shape = WorkBody().U32(1).TimeValue(0).TimeValue(quarter).I64(0).I64(0x3FF0000000000000).U32(0xFFFFFFFF).U32(2);
  seeds.push_back(
      WorkFileBuilder()
          .Revision(9)
          .Record(0x59, WorkFileBuilder::ClipEvents(
                            WorkFileBuilder::ClipStreamHead(1, 7, 4 * quarter, "Bass", 1), 0x123456,
                            {WorkFileBuilder::NewFormEvent(5 * quarter, 0x92, WorkBody().U32(0).U32(60).U32(100).U32(480).U32(0).U32(5).U32(9)),
                             WorkFileBuilder::NewFormEvent(5 * quarter, 0xA1, WorkBody().U32(1).U32(61).U32(20)),
                             WorkFileBuilder::NewFormEvent(5 * quarter, 0xB1, WorkBody().U32(7).U32(99)),
                             WorkFileBuilder::NewFormEvent(6 * quarter, 0xC3, WorkBody().U32(0x12345).U32(0x1FE).U32(2)),
                             WorkFileBuilder::NewFormEvent(6 * quarter, 0xD0, WorkBody().U32(30)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 0xE0, WorkBody().U32(0x2000)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 2, WorkBody().Str("la")),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 6, WorkBody().U32(1).U32(960)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 7, WorkBody().Str("Am").U32(1).U32(2).U32(3)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 8, WorkBody().U32(3).U8(0xF0).U8(1).U8(0xF7)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 9, WorkBody().U32(5)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 10, shape),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 0x70, WorkBody().U32(1).U32(0x0202).U32(8)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 4, WorkBody().U32(44100)),
                             WorkFileBuilder::NewFormEvent(7 * quarter, 0x80)}))
          .Record(0x59, linked)
          .Record(0x59, WorkFileBuilder::ClipEvents(WorkFileBuilder::ClipStreamHead(3, 9, 0, "Vol", 0, 0, &target), 0, {}))
          .Record(0x47, WorkBody().U32(7).U32(2).U32(0).U16(0x0010).U32(5).U16(0x07E5))
          .Record(0x63, WorkBody().Guid(0xC11C0001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}).U32(10).U32(5).U32(0).U32(1000).U32(1000).Zeros(12))
          .Record(0x43, WorkBody().U32(0).U32(0))
          .Record(0x61, WorkBody().U32(4).U32(4))  // the clip and its linked copy
          .Record(0x62, WorkBody().U32(1).U32(1).U32(0).U32(1).U32(0).U32(0).U32(0).U32(60).I64(0x405E000000000000)
                            .I64(0x3FF0000000000000).U32(4).U32(50).U32(1).U32(100).U32(0x3F800000).U32(1)
                            .U32(0).U32(0).U32(0).U32(0).I64(quarter).I64(0).U32(0).U32(0))
          .Record(0x41, WorkBody().U32(2).U32(7).Zeros(24).U32(3).U32(0).U32(0x3F000000).U32(5).U32(22050)
                            .U32(0x3F800000).U32(0xFFFFFFFE).U32(44100).U32(0x3F000000).U32(2)
                            .U32(3).Zeros(24).U32(2).U32(0).U32(0x3F000000).U32(1).U32(44100).U32(0x3F800000).U32(0)
                            .U32(0))
          .Record(0x21, WorkBody().Raw("CHNK").U32(2))
          .Record(0x42, WorkBody().U16(0).U32(0))
          .End());
  // For the conversion: an audio track's two clips in one stream with its volume and pan
  // controllers, and bus controllers on the hidden track.
  WorkFileBuilder::TrackHeader audio;
  audio.port = -1;
  audio.volume = 127;
  const std::vector<unsigned> clip = {0x44, 0xAC, 0, 0};
  seeds.push_back(WorkFileBuilder()
                      .Revision(9)
                      .Record(0x5C, WorkFileBuilder::Header(audio))
                      .Record(0x5C, WorkFileBuilder::Header(WorkFileBuilder::TrackHeader{.index = 2047}))
                      .Record(0x23, WorkFileBuilder::Events3(0, "Audio", {{0, 4, clip}, {960, 4, clip}, {0, 0xB0, {7, 100}},
                                                                         {480, 0xB0, {10, 20}}}))
                      .Record(0x23, WorkFileBuilder::Events3(2047, "Mains", {{0, 0xB0, {40, 127}}, {10, 0xB5, {41, 90}},
                                                                            {20, 0xB2, {93, 64}}, {30, 0xB1, {95, 50}}}))
                      .End());
  return seeds;
}

}  // namespace kvtest
