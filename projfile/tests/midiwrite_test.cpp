// Writing Standard MIDI files: the encoder's bytes (running status, note-offs before notes of the
// same tick, meters, controller runs of RPNs, system-exclusive messages, port events), the
// track settings applied while flattening, the start shift after a reset message, the texts, and
// RIFF MIDI files around them.
#include <gtest/gtest.h>

#include "core/markermap.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/seqhost.h"
#include "core/transport_services.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

using kvtest::Bytes;
using kvtest::Contains;
using kvtest::MidiOptions;
using kvtest::ParseSmf;
using kvtest::SmfEvent;
using kvtest::SmfFile;
using kvtest::WriteBytes;

class MidiWriteTest : public ::testing::Test {
 protected:
  // A MIDI track with one clip stream.
  CStream* Track(CSeq* seq, int id, int channel = -1) {
    CTrack* track = CTrack::Create(seq, id, 0);
    if (channel >= 0) track->GetStrip().SetChannel(channel);
    return CStream::Create(track, 0, CStream::kClipStream);
  }
  static void Add(CStream* stream, CEvent event, TIME tick) {
    event.SetXTime(tick);
    stream->InsertEventAt(stream->GetEventCount(), &event);
    CXTime length(stream->GetTimeConverter());
    length.SetUTicks(static_cast<LONGLONG>(std::max<TIME>(tick + 960, 3840 * 4)) * kUTicksPerTick);
    stream->SetLength(length);
  }
  static CEvent Note(int channel, int key, int velocity, int duration) {
    CEvent note(CEvent::kNote);
    note.SetChannel(channel);
    note.SetDataByte(0, static_cast<BYTE>(key));
    note.SetVelocity(velocity);
    note.SetDuration(duration);
    return note;
  }
  static CEvent Channel(int kind, int channel, int a, int b) {
    CEvent e(kind, a, b);
    e.SetChannel(channel);
    return e;
  }
  // The channel messages and metas (without the end of track) of a chunk, with absolute ticks.
  static std::vector<std::pair<long long, Bytes>> Items(const SmfFile& file, size_t chunk) {
    std::vector<std::pair<long long, Bytes>> items;
    if (chunk >= file.chunks.size()) return items;
    for (const SmfEvent& e : file.chunks[chunk]) {
      if (e.bytes.size() >= 2 && e.bytes[0] == 0xFF && e.bytes[1] == 0x2F) continue;
      items.emplace_back(e.tick, e.bytes);
    }
    return items;
  }

  kvtest::FakeProjectEngine engine;
};

TEST_F(MidiWriteTest, NoteOffsComeBeforeNotesOfTheSameTickUnderRunningStatus) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CStream* stream = Track(seq, 0);
  Add(stream, Note(0, 64, 100, 960), 0);
  Add(stream, Note(0, 64, 100, 960), 960);
  int status = 0;
  const Bytes bytes = WriteBytes(seq, 1, &status);
  ASSERT_EQ(status, 21);
  EXPECT_TRUE(Contains(bytes, {0x00, 0x90, 64, 100, 0x87, 0x40, 64, 0x00, 0x00, 64, 100}));
  const SmfFile file = ParseSmf(bytes);
  EXPECT_TRUE(file.complete);
  EXPECT_EQ(file.division, 960);
}

// A track's clips are merged by tick; at equal ticks the earlier clip's events come first, and a
// clip's own events stay in their order, also when one clip has a long run before the others.
TEST_F(MidiWriteTest, OverlappingClipsMergeByTickAndAtEqualTicksInClipOrder) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CTrack* track = CTrack::Create(seq, 0, 0);
  std::vector<CStream*> clips;
  for (int c = 0; c < 3; ++c) clips.push_back(CStream::Create(track, 0, CStream::kClipStream));
  // Controller numbers tell the clips apart, values the events of a clip.
  const std::vector<std::vector<TIME>> ticks = {{0, 10, 20, 30, 40, 50, 60, 60, 100}, {10, 10, 55, 60, 200}, {0, 60, 60}};
  for (int c = 0; c < 3; ++c) {
    for (size_t i = 0; i < ticks[c].size(); ++i) Add(clips[c], Channel(CEvent::kController, 0, 20 + c, static_cast<int>(i)), ticks[c][i]);
  }
  int status = 0;
  const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
  ASSERT_EQ(status, 21);
  std::vector<std::pair<long long, std::pair<int, int>>> got;
  for (const auto& [tick, bytes] : Items(file, 1)) {
    if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0xB0) got.push_back({tick * 960 / file.division, {bytes[1] - 20, bytes[2]}});
  }
  const std::vector<std::pair<long long, std::pair<int, int>>> want = {
      {0, {0, 0}},   {0, {2, 0}},  {10, {0, 1}}, {10, {1, 0}}, {10, {1, 1}},  {20, {0, 2}},  {30, {0, 3}},
      {40, {0, 4}},  {50, {0, 5}}, {55, {1, 2}}, {60, {0, 6}}, {60, {0, 7}},  {60, {1, 3}},  {60, {2, 1}},
      {60, {2, 2}},  {100, {0, 8}}, {200, {1, 4}}};
  EXPECT_EQ(got, want);
}

TEST_F(MidiWriteTest, MetersTemposAndMarkersGoToTheConductorChunk) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CMeterMap* meters = seq->GetMeterMap();
  MeterKeyEntry sixEight = meters->GetEntry(0);
  sixEight.beatsPerMeasure = 6;
  sixEight.beatValueExponent = 3;
  sixEight.keySignature = 3;
  meters->SetEntry(0, sixEight, 1);
  MeterKeyEntry later = sixEight;
  later.measure = 3;
  later.keySignature = -1;  // only the key changes
  meters->AddMeter(later);
  TempoEntry tempo;
  tempo.tempo = 12000;
  tempo.tick = 1920;
  seq->GetTempoMap()->AddTempo(seq, tempo, nullptr);
  Marker marker;
  marker.SetName("Refrain");
  seq->GetMarkerMap()->SetMarkerTime(marker, 960 * kUTicksPerTick);
  seq->GetMarkerMap()->Add(marker);
  Track(seq, 0);

  int status = 0;
  const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
  ASSERT_EQ(status, 21);
  ASSERT_EQ(file.chunks.size(), 2u);
  const auto items = Items(file, 0);
  const std::vector<std::pair<long long, Bytes>> expected = {
      {0, {0xFF, 0x03, 'u', 'n', 't', 'i', 't', 'l', 'e', 'd'}},
      {0, {0xFF, 0x58, 6, 3, 0x0C, 8}},
      {0, {0xFF, 0x59, 3, 0}},
      {0, {0xFF, 0x51, 0x09, 0x27, 0xC0}},  // 100 BPM
      {960, {0xFF, 0x06, 'R', 'e', 'f', 'r', 'a', 'i', 'n'}},
      {1920, {0xFF, 0x51, 0x07, 0xA1, 0x20}},
      {5760, {0xFF, 0x59, 0xFF, 0}},
  };
  EXPECT_EQ(items, expected);
}

TEST_F(MidiWriteTest, ChannelMessagesOfEveryKind) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CStream* stream = Track(seq, 0);
  // Without room before its tick a parameter's controllers share it: what follows keeps its tick.
  Add(stream, Channel(CEvent::kNrpn, 1, 0x0201, 0x0403), 0);
  Add(stream, Channel(CEvent::kController, 1, 10, 64), 0);
  Add(stream, Note(1, 60, 100, 10), 1);
  Add(stream, Channel(CEvent::kController, 1, 7, 99), 99);
  Add(stream, Channel(CEvent::kRpn, 1, 0x0102, 0x0304), 100);
  Add(stream, Channel(CEvent::kNrpn, 2, 5, 6), 2000);
  Add(stream, Channel(CEvent::kKeyAftertouch, 3, 60, 40), 2100);
  Add(stream, CEvent(CEvent::kChannelAftertouch | 3, 0), 2200);
  CEvent pressure(CEvent::kChannelAftertouch, 77);
  pressure.SetChannel(3);
  Add(stream, pressure, 2300);
  CEvent wheel(CEvent::kWheel, 0x2001);
  wheel.SetChannel(4);
  Add(stream, wheel, 2400);
  int status = 0;
  const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
  ASSERT_EQ(status, 21);
  const std::vector<std::pair<long long, Bytes>> expected = {
      {0, {0xB1, 99, 4}},
      {0, {0xB1, 98, 1}},
      {0, {0xB1, 6, 8}},
      {0, {0xB1, 38, 3}},
      {0, {0xB1, 10, 64}},
      {1, {0x91, 60, 100}},
      {11, {0x91, 60, 0}},
      {99, {0xB1, 7, 99}},
      // The RPN's four controllers from max(t - 3, last time), one tick apart up to its tick.
      {99, {0xB1, 101, 2}},
      {100, {0xB1, 100, 2}},
      {100, {0xB1, 6, 6}},
      {100, {0xB1, 38, 4}},
      {1997, {0xB2, 99, 0}},
      {1998, {0xB2, 98, 5}},
      {1999, {0xB2, 6, 0}},
      {2000, {0xB2, 38, 6}},
      {2100, {0xA3, 60, 40}},
      {2200, {0xD3, 0}},
      {2300, {0xD3, 77}},
      {2400, {0xE4, 0x01, 0x40}},
  };
  EXPECT_EQ(Items(file, 1), expected);
}

TEST_F(MidiWriteTest, SystemExclusiveMessagesAndPortEvents) {
  const Bytes two = {0xF0, 0x41, 0x01, 0xF7, 0xF0, 0x43, 0x02, 0xF7};
  for (const char* cable : {"0", "1"}) {
    MidiOptions options({{"UseCableMetaEvents", cable}});
    CSeq* seq = engine.NewSeq();
    CStream* stream = Track(seq, 0);
    stream->GetTrack()->SetPort(2);
    CEvent data(CEvent::kSysxData);
    data.SetSysxData(two.data(), static_cast<int>(two.size()));
    Add(stream, data, 10);
    // A bank sent automatically on port 1, and one named by an event.
    CSysxBank* automatic = CSysxBank::Create(seq, 0);
    const Bytes gm = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    automatic->AppendData(gm.data(), static_cast<DWORD>(gm.size()));
    automatic->SetAutoSend(1);
    automatic->SetPort(1);
    CSysxBank* named = CSysxBank::Create(seq, 1);
    const Bytes message = {0xF0, 0x11, 0xF7, 0xF0, 0x22};  // the second message has no end
    named->AppendData(message.data(), static_cast<DWORD>(message.size()));
    Add(stream, CEvent(CEvent::kSysxBank, 1), 20);

    int status = 0;
    const Bytes bytes = WriteBytes(seq, 1, &status);
    ASSERT_EQ(status, 21);
    const SmfFile file = ParseSmf(bytes);
    ASSERT_TRUE(file.complete);
    std::vector<std::pair<long long, Bytes>> track = Items(file, 1);
    if (cable[0] == '0') {
      EXPECT_FALSE(Contains(bytes, {0xFF, 0x21}));
      const std::vector<std::pair<long long, Bytes>> expected = {
          {10, {0xF0, 0x41, 0x01, 0xF7}}, {10, {0xF0, 0x43, 0x02, 0xF7}}, {20, {0xF0, 0x11, 0xF7}}};
      EXPECT_EQ(track, expected);
      const auto conductor = Items(file, 0);
      const std::vector<std::pair<long long, Bytes>> bank = {{0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}};
      EXPECT_NE(std::search(conductor.begin(), conductor.end(), bank.begin(), bank.end()), conductor.end());
    } else {
      const std::vector<std::pair<long long, Bytes>> expected = {{0, {0xFF, 0x21, 2}},
                                                                 {10, {0xF0, 0x41, 0x01, 0xF7}},
                                                                 {10, {0xF0, 0x43, 0x02, 0xF7}},
                                                                 {20, {0xFF, 0x21, 0}},
                                                                 {20, {0xF0, 0x11, 0xF7}}};
      EXPECT_EQ(track, expected);
      // The automatic bank on its port, and back to port 0 one tick later.
      const auto conductor = Items(file, 0);
      const std::vector<std::pair<long long, Bytes>> bank = {
          {0, {0xFF, 0x21, 1}}, {0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, {1, {0xFF, 0x21, 0}}};
      EXPECT_NE(std::search(conductor.begin(), conductor.end(), bank.begin(), bank.end()), conductor.end());
    }
  }
}

// An item that writes no bytes leaves the running time alone: the note after it keeps its tick.
TEST_F(MidiWriteTest, AnItemThatWritesNothingKeepsTheLaterEventsInTime) {
  const Bytes open = {0xF0, 0x43, 0x10};  // a message without its end
  const Bytes split = {0x43, 0x10, 0xF7};  // the rest of a split packet, no F0
  struct Case {
    const char* name;
    int bank;             // >= 0: a bank event naming this number
    const Bytes* data;    // the bank's or the data event's bytes
  } cases[] = {{"missing bank", 5, nullptr}, {"bank outside the numbers", 9000, &open},
               {"bank without a whole message", 3, &open}, {"data of a split packet", -1, &split},
               {"data without an end", -1, &open}};
  for (const Case& c : cases) {
    for (bool riff : {false, true}) {
      MidiOptions options;
      CSeq* seq = engine.NewSeq();
      CStream* stream = Track(seq, 0, 0);
      if (c.bank >= 0) {
        if (c.data != nullptr) {
          CSysxBank* bank = CSysxBank::Create(seq, c.bank);
          if (bank != nullptr) bank->AppendData(c.data->data(), static_cast<DWORD>(c.data->size()));
        }
        Add(stream, CEvent(CEvent::kSysxBank, c.bank), 600);
      } else {
        CEvent data(CEvent::kSysxData);
        data.SetSysxData(c.data->data(), static_cast<int>(c.data->size()));
        Add(stream, data, 600);
      }
      Add(stream, Note(0, 60, 100, 10), 960);
      int status = 0;
      Bytes bytes = WriteBytes(seq, 1, &status, riff);
      ASSERT_EQ(status, 21) << c.name;
      if (riff) bytes.erase(bytes.begin(), bytes.begin() + 20);
      const SmfFile file = ParseSmf(bytes);
      ASSERT_TRUE(file.complete) << c.name;
      ASSERT_EQ(file.division, 960);
      const std::vector<std::pair<long long, Bytes>> expected = {{960, {0x90, 60, 100}}, {970, {0x90, 60, 0}}};
      auto track = Items(file, 1);
      std::erase_if(track, [](const auto& item) { return item.second[0] == 0xFF; });  // names
      EXPECT_EQ(track, expected) << c.name << (riff ? " (RIFF)" : "");
    }
  }
}

// The file's division is the project's timebase, unless a time lies between its ticks: then the
// next multiple of it that holds every time.
TEST_F(MidiWriteTest, TheDivisionIsTheTimebaseOrAFinerOneThatHoldsEveryTime) {
  struct Case {
    int timebase;
    TIME tick;      // of a note
    int duration;
    TIME tempoTick;
    int division;
  } cases[] = {{120, 968, 480, 0, 120},  {120, 964, 480, 0, 240},  {120, 962, 480, 0, 480},
               {120, 961, 480, 0, 960},  {120, 960, 482, 0, 480},  {120, 960, 480, 1921, 960},
               {480, 962, 480, 0, 480},  {480, 963, 480, 0, 960},  {96, 965, 480, 0, 192},
               {960, 961, 1, 0, 960}};
  for (const Case& c : cases) {
    MidiOptions options;
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(seq->SetTimebase(c.timebase), S_OK);
    CStream* stream = Track(seq, 0, 0);
    Add(stream, Note(0, 60, 100, c.duration), c.tick);
    if (c.tempoTick != 0) {
      TempoEntry entry;
      entry.tick = c.tempoTick;
      entry.tempo = 9000;
      seq->GetTempoMap()->AddTempo(seq, entry, nullptr);
    }
    int status = 0;
    const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
    ASSERT_EQ(status, 21);
    EXPECT_EQ(file.division, c.division) << c.timebase << " " << c.tick << " " << c.duration << " " << c.tempoTick;
    const auto track = Items(file, 1);
    ASSERT_FALSE(track.empty());
    EXPECT_EQ(track.front().first, c.tick * c.division / 960);
  }
}

TEST_F(MidiWriteTest, TrackSettingsApplyWhileFlattening) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CStream* stream = Track(seq, 0, 3);
  CXStrip& strip = stream->GetTrack()->GetStrip();
  strip.SetVelocityOffset(-127);
  strip.SetTimeOffset(10);
  Add(stream, Note(7, 60, 50, 100), 0);
  Add(stream, Channel(CEvent::kController, 7, 1, 2), 200);
  CStream* keys = Track(seq, 1, 0);
  keys->GetTrack()->GetStrip().SetKeyOffset(12);
  Add(keys, Note(0, 120, 100, 10), 0);
  CStream* low = Track(seq, 2, 0);
  low->GetTrack()->GetStrip().SetKeyOffset(-24);
  Add(low, Note(0, 10, 100, 10), 0);
  // An event beyond the clip's end is not written.
  CStream* clipped = Track(seq, 3, 0);
  Add(clipped, Note(0, 50, 100, 10), 0);
  Add(clipped, Note(0, 51, 100, 10), 100);
  CXTime length(clipped->GetTimeConverter());
  length.SetUTicks(50 * kUTicksPerTick);
  clipped->SetLength(length);

  int status = 0;
  const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
  ASSERT_EQ(status, 21);
  ASSERT_EQ(file.chunks.size(), 5u);
  const std::vector<std::pair<long long, Bytes>> first = {{10, {0x93, 60, 1}}, {110, {0x93, 60, 0}}, {210, {0xB3, 1, 2}}};
  EXPECT_EQ(Items(file, 1), first);
  EXPECT_EQ(Items(file, 2).front().second, (Bytes{0x90, 108, 100}));
  EXPECT_EQ(Items(file, 3).front().second, (Bytes{0x90, 10, 100}));
  const std::vector<std::pair<long long, Bytes>> clippedItems = {{0, {0x90, 50, 100}}, {10, {0x90, 50, 0}}};
  EXPECT_EQ(Items(file, 4), clippedItems);
}

TEST_F(MidiWriteTest, FormatsAndTrackCounts) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  for (int id = 0; id < 5; ++id) {
    CStream* stream = Track(seq, id, id);
    stream->GetTrack()->SetName(("T" + std::to_string(id)).c_str());
    Add(stream, Note(0, 60 + id, 100, 10), id * 100);
  }
  int status = 0;
  const SmfFile one = ParseSmf(WriteBytes(seq, 1, &status));
  ASSERT_EQ(status, 21);
  EXPECT_EQ(one.format, 1);
  EXPECT_EQ(one.announced, 6);
  ASSERT_EQ(one.chunks.size(), 6u);
  for (int id = 0; id < 5; ++id) {
    EXPECT_EQ(Items(one, id + 1).front().second, (Bytes{0xFF, 0x03, 'T', static_cast<BYTE>('0' + id)}));
  }
  const SmfFile zero = ParseSmf(WriteBytes(seq, 0, &status));
  ASSERT_EQ(status, 21);
  EXPECT_EQ(zero.format, 0);
  EXPECT_EQ(zero.announced, 1);
  ASSERT_EQ(zero.chunks.size(), 1u);
  int notes = 0;
  for (const auto& item : Items(zero, 0)) notes += (item.second[0] & 0xF0) == 0x90 && item.second[2] != 0;
  EXPECT_EQ(notes, 5);
}

TEST_F(MidiWriteTest, AResetAtTheStartMovesTheSongByWholeMeasures) {
  struct Case {
    const char* gm;
    TIME firstNote;
    long long noteAt;
    long long patchAt;  // -1: at the start
  } cases[] = {{"1", 0, 3840, 960}, {"1", 3840, 3840, 960}, {"0", 0, 0, -1}};
  for (const Case& c : cases) {
    MidiOptions options({{"GeneralMidiSMFs", c.gm}});
    CSeq* seq = engine.NewSeq();
    CSysxBank* gm = CSysxBank::Create(seq, 0);
    const Bytes on = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    gm->AppendData(on.data(), static_cast<DWORD>(on.size()));
    gm->SetAutoSend(1);
    CStream* piano = Track(seq, 0, 0);
    piano->GetTrack()->GetStrip().SetPatch(5);
    Add(piano, Note(0, 60, 100, 10), c.firstNote);
    CStream* drums = Track(seq, 1, 9);
    drums->GetTrack()->GetStrip().SetBankSelMethod(0);
    drums->GetTrack()->GetStrip().SetBank(130);
    drums->GetTrack()->GetStrip().SetPatch(1);
    Add(drums, Note(9, 36, 100, 10), 7680);

    const ResetStartShift shift = GetResetStartShift(seq);
    EXPECT_EQ(shift.shifted, c.gm[0] == '1') << c.gm << c.firstNote;
    int status = 0;
    const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
    ASSERT_EQ(status, 21);
    const auto piano1 = Items(file, 1);
    ASSERT_EQ(piano1.size(), 3u);
    EXPECT_EQ(piano1[0], (std::pair<long long, Bytes>{c.patchAt < 0 ? 0 : c.patchAt + 2, {0xC0, 5}}));
    EXPECT_EQ(piano1[1].first, c.noteAt) << c.gm << " " << c.firstNote;
    if (c.patchAt >= 0) {
      const std::vector<std::pair<long long, Bytes>> drumSetup = {
          {c.patchAt + 45, {0xB9, 0, 1}}, {c.patchAt + 46, {0xB9, 32, 2}}, {c.patchAt + 47, {0xC9, 1}}};
      const auto drums1 = Items(file, 2);
      ASSERT_GE(drums1.size(), 4u);
      const std::vector<std::pair<long long, Bytes>> firstThree(drums1.begin(), drums1.begin() + 3);
      EXPECT_EQ(firstThree, drumSetup);
      EXPECT_EQ(drums1[3].first, 7680 + c.noteAt - c.firstNote);
    }
  }
}

TEST_F(MidiWriteTest, TextsAreWrittenInTheFilesCodePage) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  seq->m_title = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\xBC\xA2";  // ü ß € and a character 1252 lacks
  seq->m_description = "@erste\r\n\r\nzweite";
  CStream* stream = Track(seq, 0);
  Add(stream, CEvent(CEvent::kLyric, "Hal-lo"), 0);
  Add(stream, CEvent(CEvent::kLyric, "Welt\n"), 10);
  int status = 0;
  const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
  ASSERT_EQ(status, 21);
  const auto conductor = Items(file, 0);
  ASSERT_GE(conductor.size(), 3u);
  EXPECT_EQ(conductor[0].second, (Bytes{0xFF, 3, 'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, ' ', '?'}));
  EXPECT_EQ(conductor[1].second, (Bytes{0xFF, 1, 'e', 'r', 's', 't', 'e', '\n'}));
  EXPECT_EQ(conductor[2].second, (Bytes{0xFF, 1, 'z', 'w', 'e', 'i', 't', 'e', '\n'}));
  const std::vector<std::pair<long long, Bytes>> lyrics = {
      {0, {0xFF, 5, 'H', 'a', 'l'}}, {10, {0xFF, 5, 'W', 'e', 'l', 't', ' '}}, {10, {0xFF, 5, '\r'}}};
  EXPECT_EQ(Items(file, 1), lyrics);
}

TEST_F(MidiWriteTest, RiffMidiWrapsTheFileAndReadsBack) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CStream* stream = Track(seq, 0, 0);
  Add(stream, Note(0, 60, 100, 10), 0);
  for (int format : {0, 1}) {
    int status = 0;
    const Bytes riff = WriteBytes(seq, format, &status, true);
    ASSERT_EQ(status, 21);
    ASSERT_EQ(Bytes(riff.begin(), riff.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
    const DWORD riffLength = riff[4] | (riff[5] << 8) | (riff[6] << 16) | (riff[7] << 24);
    const DWORD dataLength = riff[16] | (riff[17] << 8) | (riff[18] << 16) | (riff[19] << 24);
    EXPECT_EQ(riffLength + 8, riff.size());
    EXPECT_EQ(riff.size(), 20 + dataLength + (dataLength & 1));
    CSeq* back = engine.NewSeq();
    EXPECT_EQ(kvtest::ReadBytes(back, riff, true), 21);
    EXPECT_EQ(back->GetLoadFormat(), format == 0 ? CSeq::kFormatRiffMidi0 : CSeq::kFormatRiffMidi1);
    ASSERT_NE(kvtest::FirstStream(back, 0), nullptr);
  }
  int status = 0;
  WriteBytes(seq, 2, &status, true);
  EXPECT_EQ(status, 0);
}

TEST_F(MidiWriteTest, RiffMidiChunksArePaddedAndSkipped) {
  MidiOptions options;
  kvtest::TrackBytes track;
  track.Event(0, {0x90, 60, 100}).Event(10, {0x80, 60, 0}).End();
  Bytes smf = kvtest::SmfBytes(0, 960, {track});
  smf.push_back(0);  // an odd length
  auto riff = [&](const Bytes& form, bool listAfter) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    out.insert(out.end(), form.begin(), form.end());
    Bytes list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    if (!listAfter) out.insert(out.end(), list.begin(), list.end());
    kvtest::Append(out, {'d', 'a', 't', 'a', static_cast<int>(smf.size()), 0, 0, 0});
    out.insert(out.end(), smf.begin(), smf.end());
    if (smf.size() & 1) out.push_back(0);
    if (listAfter) out.insert(out.end(), list.begin(), list.end());
    const DWORD length = static_cast<DWORD>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<BYTE>(length >> (8 * i));
    return out;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
  } cases[] = {{"list after", riff({'R', 'M', 'I', 'D'}, true), 21},
               {"list before", riff({'R', 'M', 'I', 'D'}, false), 21},
               {"wave form", riff({'W', 'A', 'V', 'E'}, true), 2}};
  for (const Case& c : cases) {
    CSeq* seq = engine.NewSeq();
    EXPECT_EQ(kvtest::ReadBytes(seq, c.bytes, true), c.status) << c.name;
    if (c.status == 21) {
      EXPECT_EQ(seq->GetLoadFormat(), CSeq::kFormatRiffMidi0) << c.name;
      ASSERT_NE(kvtest::FirstStream(seq, 0), nullptr) << c.name;
      EXPECT_EQ(kvtest::FirstStream(seq, 0)->GetEventCount(), 1) << c.name;
    }
  }
  // Through the dispatcher a RIFF MIDI file loads with its load format.
  CSeq* seq = engine.NewSeq();
  EXPECT_EQ(kvtest::LoadBytes(seq, riff({'R', 'M', 'I', 'D'}, true)), 21);
  EXPECT_EQ(seq->GetLoadFormat(), CSeq::kFormatRiffMidi0);
}

TEST_F(MidiWriteTest, SaveWithoutAnAudioEngineWritesEveryTrack) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  seq->DestroyAudioBridge();
  delete seq->m_pAudDoc;
  seq->m_pAudDoc = nullptr;
  CStream* stream = Track(seq, 0, 0);
  Add(stream, Note(0, 60, 100, 10), 0);
  seq->SetLoadFormat(CSeq::kFormatMidi1);
  int status = 0;
  const Bytes bytes = kvtest::SaveBytes(seq, &status);
  EXPECT_EQ(status, 21);
  EXPECT_EQ(ParseSmf(bytes).chunks.size(), 2u);
}

}  // namespace

namespace {

// A file that cannot grow beyond the given number of bytes, as on a full disk.
class FullFile final : public CMemFile {
 public:
  explicit FullFile(size_t room) : m_room(room) {}
  void Write(const void* buffer, UINT count) override {
    if (GetPosition() + count > m_room) AfxThrowFileException(CFileException::diskFull);
    CMemFile::Write(buffer, count);
  }

 private:
  size_t m_room;
};

TEST_F(MidiWriteTest, AFullDiskEndsTheWriteWithStatusFive) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  CStream* stream = Track(seq, 0, 0);
  for (int i = 0; i < 50; ++i) Add(stream, Note(0, 60, 100, 10), i * 20);
  for (int riff : {0, 1}) {
    int status = 0;
    const size_t size = WriteBytes(seq, 1, &status, riff != 0).size();
    ASSERT_EQ(status, 21);
    // Every write that runs out of room ends with 5; given the room, the write succeeds.
    for (size_t room = 0; room <= size; room += (room < 40 ? 1 : 17)) {
      FullFile file(room);
      if (riff != 0) {
        WriteRiffMidiFile(&file, seq, 1, &status);
      } else {
        WriteMidiFile1(&file, seq, &status);
      }
      EXPECT_EQ(status, room >= size ? 21 : 5) << room << " of " << size << " riff " << riff;
    }
    FullFile file(size);
    if (riff != 0) {
      WriteRiffMidiFile(&file, seq, 1, &status);
    } else {
      WriteMidiFile1(&file, seq, &status);
    }
    EXPECT_EQ(status, 21);
  }
}

}  // namespace

namespace {

class RecordingRenderer final : public kvtest::AutomationRendererStub {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Begin(LONGLONG at) override {
    begins.push_back(at);
    return beginResult;
  }
  HRESULT Send(LONGLONG from, LONGLONG to, SEND_TYPE) override {
    sends.emplace_back(from, to);
    return S_OK;
  }
  HRESULT End() override {
    ++ends;
    return S_OK;
  }

  HRESULT beginResult = S_OK;
  std::vector<LONGLONG> begins;
  std::vector<std::pair<LONGLONG, LONGLONG>> sends;
  int ends = 0;
};

// The transport as far as a save switches its active sequence.
class RecordingTransport final : public kv::midi::ITransportControl, public kv::midi::ITransportServices {
 public:
  RecordingTransport() {
    kv::midi::SetTransportControl(this);
    kv::midi::SetTransportServices(this);
  }
  ~RecordingTransport() override {
    kv::midi::SetTransportControl(nullptr);
    kv::midi::SetTransportServices(nullptr);
  }
  void SetActiveSeq(CSeq* seq, int) override {
    active = seq;
    calls.push_back(seq);
  }
  int GetMidiOutDeviceCount() override { return 0; }
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}

  CSeq* active = nullptr;
  std::vector<CSeq*> calls;
};

TEST_F(MidiWriteTest, AutomationIsRenderedInBlocksWithTheSequenceActive) {
  MidiOptions options;
  CSeq* other = engine.NewSeq();
  CSeq* seq = engine.NewSeq();
  RecordingRenderer renderer;
  kvtest::FakeProjectEngine::Doc(seq)->automation.renderer = &renderer;
  CStream* stream = Track(seq, 0, 0);
  Add(stream, Note(0, 60, 100, 19200), 0);  // 12 s at 100 BPM
  Track(seq, 1, 1);
  RecordingTransport transport;
  transport.active = other;

  int status = 0;
  const SmfFile file = ParseSmf(WriteBytes(seq, 1, &status));
  EXPECT_EQ(status, 21);
  EXPECT_EQ(file.chunks.size(), 3u);
  EXPECT_EQ(renderer.begins, (std::vector<LONGLONG>{0, 0}));
  EXPECT_EQ(renderer.ends, 2);
  ASSERT_EQ(renderer.sends.size(), 3u);
  EXPECT_EQ(renderer.sends[0], (std::pair<LONGLONG, LONGLONG>{0, 40000000}));
  EXPECT_EQ(renderer.sends[1].first, 40000000);
  EXPECT_NEAR(static_cast<double>(renderer.sends[2].second), 120000000.0, 1e4);
  // Detached, then this sequence, for each track rendered; the one active before comes back.
  EXPECT_EQ(transport.calls, (std::vector<CSeq*>{nullptr, seq, nullptr, seq, other}));
  EXPECT_EQ(transport.active, other);

  // A renderer that cannot begin fails the track: format 1 stops before its chunk.
  renderer.beginResult = E_FAIL;
  const SmfFile failed = ParseSmf(WriteBytes(seq, 1, &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(failed.chunks.size(), 1u);
  kvtest::FakeProjectEngine::Doc(seq)->automation.renderer = nullptr;
}

}  // namespace

namespace {

TEST_F(MidiWriteTest, WhatWeWriteReadsBackInBothFormats) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  seq->m_title = "Titel";
  seq->m_subtitle = "Untertitel";
  seq->m_copyright = "(c) 2026";
  seq->SetMediaPlayerMark(TRUE);
  CTempoMap* tempo = seq->GetTempoMap();
  tempo->SetSmpteFormat(1);
  tempo->SetSmpteOffset(tempo->HMSFToFrames(1, 2, 3, 4, 1));
  TempoEntry fast;
  fast.tick = 3840;
  fast.tempo = 14400;
  tempo->AddTempo(seq, fast, nullptr);
  MeterKeyEntry meter = seq->GetMeterMap()->GetEntry(0);
  meter.measure = 2;
  meter.beatsPerMeasure = 5;
  seq->GetMeterMap()->AddMeter(meter);
  Marker marker;
  marker.SetName("Mitte");
  seq->GetMarkerMap()->SetMarkerTime(marker, 1920 * kUTicksPerTick);
  seq->GetMarkerMap()->Add(marker);
  CStream* a = Track(seq, 0, 0);
  Add(a, Note(0, 60, 100, 300), 0);
  Add(a, Note(0, 62, 90, 300), 480);
  CStream* b = Track(seq, 1, 5);
  Add(b, Note(5, 40, 80, 1000), 960);

  for (int format : {0, 1}) {
    int status = 0;
    const Bytes bytes = WriteBytes(seq, format, &status);
    ASSERT_EQ(status, 21);
    CSeq* back = engine.NewSeq();
    ASSERT_EQ(kvtest::ReadBytes(back, bytes), 21) << format;
    EXPECT_STREQ(back->m_title.GetString(), "Titel");
    EXPECT_STREQ(back->m_subtitle.GetString(), "Untertitel");
    EXPECT_STREQ(back->m_copyright.GetString(), "(c) 2026");
    EXPECT_EQ(back->GetMediaPlayerMark(), 1);
    EXPECT_EQ(back->GetTempoMap()->GetSmpteFormat(), 1);
    EXPECT_EQ(back->GetTempoMap()->GetSmpteOffset(), tempo->GetSmpteOffset());
    ASSERT_EQ(back->GetTempoMap()->GetCount(), 2);
    EXPECT_EQ(back->GetTempoMap()->GetEntry(1).tick, 3840);
    EXPECT_EQ(back->GetTempoMap()->GetEntry(1).tempo, 14400);
    ASSERT_EQ(back->GetMeterMap()->GetCount(), 2);
    EXPECT_EQ(back->GetMeterMap()->GetEntry(1).measure, 2);
    EXPECT_EQ(back->GetMeterMap()->GetEntry(1).beatsPerMeasure, 5);
    ASSERT_EQ(back->GetMarkerMap()->GetCount(), 1);
    EXPECT_STREQ(back->GetMarkerMap()->GetAt(0).GetName(), "Mitte");
    // Format 0 keeps channels as tracks; format 1 keeps the tracks.
    const int second = format == 0 ? 5 : 1;
    CStream* first = kvtest::FirstStream(back, 0);
    CStream* other = kvtest::FirstStream(back, second);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(first->GetEventCount(), 2);
    EXPECT_EQ(kvtest::TickOf(first, 1), 480);
    EXPECT_EQ(first->GetEventCopy(1).GetDataByte(0), 62);
    EXPECT_EQ(first->GetEventCopy(1).GetDuration(), 300);
    ASSERT_EQ(other->GetEventCount(), 1);
    EXPECT_EQ(kvtest::TickOf(other, 0), 960);
    EXPECT_EQ(other->GetEventCopy(0).GetDuration(), 1000);
    EXPECT_EQ(back->GetTrack(second)->GetStrip().GetChannel(), 5);
  }
}

}  // namespace
