// The work file reader through CSeq::LoadFile on files the builder writes: recognition, framing
// and the record loop's status rules, the pre-scan, the song settings, tempo, meter and marker
// records, and a whole file saved again as a Standard MIDI file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seqbag.h"
#include "core/tempomap.h"
#include "core/xtime.h"
#include "platform/mfc/memfile.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "projfile/formats.h"
#include "projfile/loadflags.h"
#include "projfile/projstream.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workfile.h"
#include "testing/tempdir.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

class WorkFileTest : public ::testing::Test {
 protected:
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  std::vector<std::pair<int, int>> Tempos() const {
    std::vector<std::pair<int, int>> out;
    CTempoMap* map = seq->GetTempoMap();
    for (int i = 0; i < map->GetCount(); ++i) out.emplace_back(map->GetEntry(i).tick, map->GetEntry(i).tempo);
    return out;
  }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkFileTest, OnlyTheMagicAndAKnownVersionWordAreAWorkFile) {
  const std::vector<BYTE> good = WorkFileBuilder().End().Bytes();
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    int version;
    int status;
  };
  std::vector<Case> cases = {
      {"0x0300", good, 0x0300, 21},
      {"0x0200", WorkFileBuilder(0x0200).End().Bytes(), 0x0200, 21},
      {"0x0100", WorkFileBuilder(0x0100).End().Bytes(), 0, 2},
      {"other magic", good, 0, 2},
      {"9th byte", good, 0, 2},
  };
  cases[3].bytes[7] = 'B';
  cases[4].bytes[8] = 0x1B;
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = c.bytes;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    int status = 21;
    EXPECT_EQ(TestWorkFileMagic(&file, &status), c.version) << c.what;
    EXPECT_EQ(Load(WorkFileBuilder::WithHeader(c.bytes)), c.status) << c.what;
  }
  // Both version words read the same records the same way.
  for (unsigned version : {0x0200u, 0x0300u}) {
    ASSERT_EQ(Load(WorkFileBuilder(version).Tempo32({{0, 12000}}).End()), 21);
    EXPECT_EQ(Tempos(), (std::vector<std::pair<int, int>>{{0, 12000}})) << version;
  }
}

TEST_F(WorkFileTest, RecordsAreFramedByTheirLengths) {
  // Unknown ids of any length between known records are passed over.
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x07, WorkBody().Raw("anything"))
                     .Record(0x6A, WorkBody().U32(480))
                     .Record(0x90, WorkBody())
                     .Record(0xFE, WorkBody().Zeros(300))
                     .Record(0x48, WorkBody().U16(1).U16(1))
                     .End()),
            21);
  EXPECT_EQ(seq->GetNow(), 480);
  EXPECT_EQ(seq->m_bRecordReplace, 1);

  // A reader that reads less than its length leaves the next record intact.
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x6A, WorkBody().U32(96).U32(0xFFFFFFFF)).Record(0x48, WorkBody().U16(1).U16(0)).End()), 21);
  EXPECT_EQ(seq->GetNow(), 96);
  EXPECT_EQ(seq->m_bRecordReplace, 1);

  struct Damage {
    const char* what;
    WorkFileBuilder file;
  };
  const std::vector<Damage> damaged = {
      {"no end record", WorkFileBuilder().Record(0x6A, WorkBody().U32(96))},
      {"length past the end", WorkFileBuilder().RecordWithLength(0x6A, 400, WorkBody().U32(96)).End()},
      {"unknown id past the end", WorkFileBuilder().RecordWithLength(0x07, 0xFFFFFFF0u, WorkBody()).End()},
      {"length cut", WorkFileBuilder::WithHeader([] {
         std::vector<BYTE> bytes = WorkFileBuilder().Record(0x6A, WorkBody().U32(96)).Bytes();
         bytes.insert(bytes.end(), {0x48, 4, 0});
         return bytes;
       }())},
  };
  for (const Damage& d : damaged) EXPECT_EQ(Load(d.file), 4) << d.what;
}

// Readers that raise what the table of a test asks.
int g_warningA = 13;
int g_warningB = 15;
void WarnA(CFile* file, CSeq*, int* status) {
  kv::projfile::CWorkRecord record(file, status);
  *status = g_warningA;
}
void WarnB(CFile* file, CSeq*, int* status) {
  kv::projfile::CWorkRecord record(file, status);
  *status = g_warningB;
}
void Fail(CFile* file, CSeq*, int* status) {
  kv::projfile::CWorkRecord record(file, status);
  *status = 0;
}
kv::projfile::WorkRecordReader TestReaders(BYTE id) {
  switch (id) {
    case 0xA0:
      return WarnA;
    case 0xA1:
      return WarnB;
    case 0xA2:
      return Fail;
    default:
      return kv::projfile::FindWorkRecordReader(id);
  }
}

TEST_F(WorkFileTest, TheLastWarningIsTheResultAndAnErrorEndsTheLoop) {
  struct Case {
    std::vector<unsigned> ids;
    int status;
    int now;  // the now record after them is read only while no error ended the loop
  };
  const Case cases[] = {
      {{0xA0, 0xA1}, 15, 96},
      {{0xA1, 0xA0}, 13, 96},
      {{0xA0, 0xA2}, 0, 0},
      {{0xA2, 0xA0}, 0, 0},
  };
  for (const Case& c : cases) {
    WorkFileBuilder builder;
    for (unsigned id : c.ids) builder.Record(id, WorkBody().U16(7));
    std::vector<BYTE> bytes = builder.Record(0x6A, WorkBody().U32(96)).End().Bytes();
    CSeq* target = engine.NewSeq();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    int status = 21;
    kv::projfile::ReadWorkRecords(&file, target, &status, TestReaders);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(target->GetNow(), c.now);
  }
}

TEST_F(WorkFileTest, TheVersionTextRefusesPreReleaseFiles) {
  struct Case {
    const char* version;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"10.0", 6, ""},
      {"10.1.100", 6, "Version: 10.1.100"},
      {"10.1.101", 21, ""},
      {"9.0", 21, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(WorkFileBuilder().Version(c.version).End()), c.status) << c.version;
    const std::string message = seq->GetLoadMessage().GetString();
    if (*c.message == '\0') {
      EXPECT_EQ(message, "") << c.version;
    } else {
      EXPECT_NE(message.find("Vorab-Software"), std::string::npos);
      EXPECT_EQ(message.substr(message.size() - std::string(c.message).size()), c.message);
    }
  }
  // A file read after a refused one starts again from no version at all.
  EXPECT_EQ(Load(WorkFileBuilder().Version("10.1.101").End()), 21);
  EXPECT_EQ(kv::projfile::CurrentLoad().work.versionBuild, 101);
  EXPECT_EQ(Load(WorkFileBuilder().End()), 21);
  EXPECT_EQ(kv::projfile::CurrentLoad().work.versionMajor, 0);
  EXPECT_EQ(kv::projfile::CurrentLoad().work.versionBuild, 0);
}

TEST_F(WorkFileTest, ThePreScanGathersTheBusNeeds) {
  using kv::projfile::PreScanWorkFile;
  auto scan = [&](const WorkFileBuilder& builder, int* status) {
    std::vector<BYTE> bytes = builder.Bytes();
    seq = engine.NewSeq();
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    g_ProjMetrics.Reset();
    kv::projfile::CurrentLoad().workFileRevision = 0;
    PreScanWorkFile(&file, seq, status);
    EXPECT_EQ(file.GetPosition(), 0u);
  };
  // Room for what the files below ask, so that the bus check keeps the status.
  engine.config.mainsConfigured = 8;
  engine.config.auxConfigured = 8;
  int status = 21;
  scan(WorkFileBuilder()
           .Record(0x24, WorkFileBuilder::OldTrackHeader(0, -1))
           .Record(0x24, WorkFileBuilder::OldTrackHeader(1, -3))
           .Record(0x24, WorkFileBuilder::OldTrackHeader(2, 5))
           .Record(0x24, WorkFileBuilder::OldTrackHeader(2047, -7))
           .Record(0x3E, WorkBody().U32(0).U32(0).U32(1).Zeros(13 * 4).Zeros(16 * 4).Zeros(16 * 4))
           .End(),
       &status);
  EXPECT_EQ(status, 21);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kHighestMain), 3);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kLowestMain), 1);
  EXPECT_GE(g_ProjMetrics.Get(CProjMetrics::kMainsRequired), 3);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kTrackCount), 3);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kAuxRequired), 3);

  // From 10.x.137 on the old track headers are not counted.
  scan(WorkFileBuilder().Version("10.5.137").Record(0x24, WorkFileBuilder::OldTrackHeader(0, -4)).End(), &status);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kTrackCount), 0);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kMainsRequired), 0);

  // Effect chains without their end key stop at the record's end; the status stays.
  WorkBody chains;
  chains.U32(1).U32(0).U32(4).U32(1).U32(2).Zeros(176).U32(3).Raw("abc");
  scan(WorkFileBuilder().Record(0x51, chains).End(), &status);
  EXPECT_EQ(status, 21);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kMainsRequired), 5);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kAuxRequired), 2);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kAuxConfigured), 1);
  // The largest main index asks for as many mains as can be counted.
  scan(WorkFileBuilder().Record(0x51, WorkBody().U32(0).U32(0).U32(0x7FFFFFFF).U32(0).U32(0x7FFFFFFF)).End(), &status);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kMainsRequired), 0x7FFFFFFF);
  EXPECT_EQ(status, 9);

  engine.config.mainsConfigured = 2;
  // Three mains on an engine configured for two: refused before any record is applied.
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x6A, WorkBody().U32(960)).Record(0x6E, WorkFileBuilder::BusCounts(3, 3)).End()),
            7);
  EXPECT_EQ(seq->GetNow(), 0);
  const std::string message = seq->GetLoadMessage().GetString();
  EXPECT_NE(message.find("virtuelle Summen (3)"), std::string::npos) << message;
  EXPECT_NE(message.find("konfiguriert sind (2)"), std::string::npos) << message;
}

TEST_F(WorkFileTest, TheFirstSongSettingsRecord) {
  // Output value 4 from byte 77: 0xFE and 0xFF set it to bit 0, other values leave it (1).
  for (auto [byte, expected] : std::vector<std::pair<unsigned, int>>{{0xFE, 0}, {0xFF, 1}, {0x7F, 1}}) {
    ASSERT_EQ(Load(WorkFileBuilder().Record(0x03, WorkFileBuilder::SongSettings1().At(77, {byte})).End()), 21);
    EXPECT_EQ(seq->GetOutputProps().m_bResetAfterStop, expected) << byte;
  }
  for (auto [code, clock] : std::vector<std::pair<unsigned, int>>{{2, CSeq::kClockInternal}, {4, CSeq::kClockAudio}, {1, CSeq::kClockMidiSync}, {3, CSeq::kClockSmpte}}) {
    ASSERT_EQ(Load(WorkFileBuilder().Record(0x03, WorkFileBuilder::SongSettings1().At(13, {code})).End()), 21);
    EXPECT_EQ(seq->m_nClock, clock) << code;
  }
  // Key from byte 12 for every later meter of the first form.
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x03, WorkFileBuilder::SongSettings1().At(12, {1}).At(0, {0x60}).At(31, {1, 0, 0, 3}))
                     .Record(0x05, WorkFileBuilder::Meters({{1, 3, 2, 0}, {5, 4, 2, 0}}))
                     .End()),
            21);
  EXPECT_EQ(seq->GetMeterMap()->GetEntry(0).keySignature, -5);
  EXPECT_EQ(seq->GetMeterMap()->GetEntry(1).keySignature, -5);
  EXPECT_EQ(seq->GetNow(), 0x60);
  EXPECT_EQ(seq->m_metronome.m_nCountIn, 3);
  // The next file has no key: the meter gets 0.
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x05, WorkFileBuilder::Meters({{1, 3, 2, 0}})).End()), 21);
  EXPECT_EQ(seq->GetMeterMap()->GetEntry(0).keySignature, 0);

  // An 88-byte body applies nothing.
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x03, WorkFileBuilder::SongSettings1().At(0, {0x60}).At(13, {4}).Cut(1)).End()), 4);
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockInternal);

}

TEST_F(WorkFileTest, InputRoutingGivesEachRoutedTrackItsChannelsAfterTheLastRecord) {
  seq = engine.NewSeq();
  CTrack* zero = CTrack::Create(seq, 0, 0);
  CTrack* three = CTrack::Create(seq, 3, 0);
  zero->GetStrip().ChangeInputFlags(0x8000, 0);
  // Channels 0 and 2 to track 3, 1 to track 0, 4 to a track that does not exist, the rest to 0.
  std::vector<BYTE> bytes = WorkFileBuilder()
                                .Record(0x03, WorkFileBuilder::SongSettings1().At(40, {1, 3, 0, 3, 0, 9}))
                                .End()
                                .Bytes();
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  int status = 21;
  kv::projfile::ReadWorkFile(&file, seq, &status);
  ASSERT_EQ(status, 21);
  EXPECT_EQ(three->GetStrip().GetInputFlags(), 0x0005u);
  EXPECT_EQ(zero->GetStrip().GetInputFlags(), 0xFFEAu);
  EXPECT_EQ(seq->GetTrack(9), nullptr);

  // Without the flag nothing is routed.
  CSeq* other = engine.NewSeq();
  CTrack* track = CTrack::Create(other, 0, 0);
  bytes = WorkFileBuilder().Record(0x03, WorkFileBuilder::SongSettings1().At(41, {0, 0})).End().Bytes();
  CMemFile again(bytes.data(), static_cast<UINT>(bytes.size()));
  kv::projfile::ReadWorkFile(&again, other, &status);
  EXPECT_EQ(track->GetStrip().GetInputFlags(), 0u);
}

TEST_F(WorkFileTest, FromRevisionTenTheNewerRecordsReplaceTheOlder) {
  WorkBody second;
  const std::int32_t values[33] = {2, 480, 0, 1, 1, 0, 1, 7, 1, 0, 1, 960, 1920, 1, 0, 2, 1, 1, 0, 1, 3, 9,
                                   60, 100, 61, 90, 12, 0x55, 0x0F, 10, 20, 30, 2};
  for (std::int32_t v : values) second.U32(static_cast<std::uint32_t>(v));
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Revision(10)
                     .Record(0x03, WorkFileBuilder::SongSettings1().At(13, {4}).At(0, {0x60}))
                     .Timebase(96)
                     .Record(0x11, WorkBody().U16(5).U16(5).U16(5).U16(5).U16(5).U32(0))
                     .Record(0x2B, WorkBody().Zeros(28))
                     .Record(0x2F, WorkBody().Zeros(26))
                     .Record(0x40, WorkBody().U16(8).U16(1))
                     .Record(0x5B, second)
                     .End()),
            21);
  EXPECT_EQ(seq->GetNow(), 0);
  EXPECT_EQ(seq->m_nClock, CSeq::kClockSmpte);
  EXPECT_EQ(seq->GetTimeServer()->GetTimebase(), 480);
  EXPECT_EQ(seq->m_nTimebase, 960);  // the gated timebase record converted nothing
  EXPECT_EQ(seq->GetOutputProps().m_bResetAfterStop, 0);
  EXPECT_EQ(seq->GetOutputProps().m_dwSyncDelay, 7u);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 960 * kUTicksPerTick);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 1920 * kUTicksPerTick);
  const CMetronome& m = seq->m_metronome;
  EXPECT_EQ(m.m_nCountIn, 2);
  EXPECT_EQ(m.m_nCountInUnit, 1);
  EXPECT_EQ(m.m_nPort, 3);
  EXPECT_EQ(m.m_nChannel, 9);
  EXPECT_EQ(m.m_nFirstBeatKey, 60);
  EXPECT_EQ(m.m_nOtherBeatsVelocity, 90);
  EXPECT_EQ(m.m_nDuration, 12);
  EXPECT_EQ(seq->GetInputProps().m_dwChannelMask, 0x55u);
  EXPECT_EQ(seq->GetInputProps().m_dwReceiveMask, 0x0Fu);
  EXPECT_EQ(seq->GetTempoMap()->GetTempoFactor(1), 20);
  EXPECT_EQ(seq->GetTempoMap()->GetSelectedTempoFactor(), 2);
}

TEST_F(WorkFileTest, MetronomeRecords) {
  struct Case {
    const char* what;
    unsigned id;
    WorkBody body;
    int status;
    // port, channel, first key, other velocity, duration, count-in, PC speaker
    std::vector<int> fields;
  };
  const Case cases[] = {
      {"first form", 0x11, WorkBody().U16(2).U16(9).U16(37).U16(80).U16(12).U32(0), 21, {2, 9, 37, 80, 12, 0, 0}},
      {"second form", 0x2B,
       WorkBody().U16(1).U16(1).U16(2).U16(1).U16(99).U16(99).U16(1).U16(1).U16(40).U16(100).U16(41).U16(70)
           .U16(0xFFFF).U16(3),
       21, {-1, 3, 40, 70, 6, 2, 1}},
      {"third form", 0x2F,
       WorkBody().U16(1).U16(1).U16(4).U16(1).U16(0).U16(1).U16(50).U16(110).U16(51).U16(60).U16(24).U16(5)
           .U16(0xFFFE),
       21, {5, -2, 50, 60, 24, 4, 0}},
      {"third form cut", 0x2F, WorkBody().Zeros(24), 4, {0, 9, 42, 100, 6, 0, 0}},
      {"count-in", 0x40, WorkBody().U16(3).U16(1), 21, {0, 9, 42, 100, 6, 3, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Load(WorkFileBuilder().Record(c.id, c.body).End()), c.status) << c.what;
    const CMetronome& m = seq->m_metronome;
    EXPECT_EQ((std::vector<int>{m.m_nPort, m.m_nChannel, m.m_nFirstBeatKey, m.m_nOtherBeatsVelocity, m.m_nDuration,
                                m.m_nCountIn, m.m_bPcSpeaker}),
              c.fields)
        << c.what;
  }
  EXPECT_EQ(seq->m_metronome.m_nCountInUnit, 1);
}

TEST_F(WorkFileTest, CommentsSongStringsAndBags) {
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x08, WorkBody().U16(4).Raw("@a\nb")).End()), 21);
  EXPECT_STREQ(seq->m_description.GetString(), "a\r\nb");
  EXPECT_EQ(seq->m_bOptionFlag, 1);
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x08, WorkBody().U16(3).Raw("x\x81y")).End()), 21);
  EXPECT_STREQ(seq->m_description.GetString(), "x\xC3\xBCy");
  EXPECT_EQ(seq->m_bOptionFlag, 0);
  // A comment longer than its record is refused before anything is taken.
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x08, WorkBody().U16(60000).Raw("ab")).End()), 4);

  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x1A, WorkFileBuilder::SongString("Title", ""))
                     .Record(0x1A, WorkFileBuilder::SongString("Author", "M\xFCller"))
                     .Record(0x1A, WorkFileBuilder::SongString("X", ""))
                     .Record(0x1A, WorkFileBuilder::SongString("Y", "abc"))
                     .Record(0x1A, WorkFileBuilder::SongString(std::string(32, 'N'), "z"))
                     .Record(0x19, WorkBody().Raw("layout"))
                     .Record(0x37, WorkBody().U32(3).Str("bank.sf2"))
                     .End()),
            21);
  EXPECT_STREQ(seq->m_title.GetString(), "");
  EXPECT_STREQ(seq->m_author.GetString(), "M\xC3\xBCller");
  EXPECT_EQ(seq->m_bags.Find("X"), 0);
  CSeqBag* bag = nullptr;
  ASSERT_EQ(seq->m_bags.Find("Y", &bag), 1);
  EXPECT_EQ(bag->GetSize(), 3u);
  EXPECT_EQ(seq->m_bags.Find(std::string(31, 'N').c_str()), 1);
  ASSERT_EQ(seq->m_bags.Find("FADERS", &bag), 1);
  EXPECT_EQ(bag->GetSize(), 6u);
  char* font = nullptr;
  ASSERT_EQ(seq->m_soundFonts.GetBank(3, &font), 1);
  EXPECT_STREQ(font, "bank.sf2");

  EXPECT_EQ(Load(WorkFileBuilder().Record(0x19, WorkBody().Raw("a")).Record(0x19, WorkBody().Raw("b")).End()), 0);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x1A, WorkBody().Raw("short")).End()), 4);
}

TEST_F(WorkFileTest, TransportAndDeviceSettings) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Timebase(480)
                     .Record(0x50, WorkBody().U32(0).U32(480).U32(0xFFFFFE20u))
                     .Record(0x0B, WorkBody().U16(30).U32(100))
                     .Record(0x10, WorkBody().U16(7).U8(2).U8(3).U8(0xFE).U8(4).U16(0).U32(0))
                     .Record(0x1F, WorkBody().U16(1).U16(127))
                     .Record(0x2E, WorkBody().U16(0xFFFF))
                     .Record(0x6C, WorkBody().U32(5))
                     .Record(0x34, WorkBody().U32(1))
                     .End()),
            21);
  EXPECT_EQ(seq->m_punchIn, 960LL * kUTicksPerTick);
  EXPECT_EQ(seq->m_punchOut, -960LL * kUTicksPerTick);
  EXPECT_EQ(seq->GetTempoMap()->GetSmpteFormat(), 3);
  EXPECT_EQ(seq->GetTempoMap()->GetSmpteOffset(), 100);
  EXPECT_EQ(seq->m_midiEcho.GetMode(), 0);
  EXPECT_EQ(seq->m_midiEcho.GetKeyOffset(), -2);
  EXPECT_EQ(seq->GetOutputProps().m_bSendMmc, 1);
  EXPECT_EQ(seq->GetOutputProps().m_dwMmcDeviceId, 127u);
  EXPECT_EQ(seq->GetOutputProps().m_nSyncPort, -1);
  EXPECT_EQ(seq->GetMarkerMap()->GetDefaultPitch(), 5);

  for (auto [fps, format] : std::vector<std::pair<unsigned, int>>{{24, 0}, {25, 1}, {29, 2}, {30, 3}, {48, 3}}) {
    ASSERT_EQ(Load(WorkFileBuilder().Record(0x0B, WorkBody().U16(fps).U32(0)).End()), 21);
    EXPECT_EQ(seq->GetTempoMap()->GetSmpteFormat(), format) << fps;
  }
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x1C, WorkBody().U16(6).U16(0).U16(1)).End()), 21);
  EXPECT_EQ(seq->GetMediaPlayerMark(), 1);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x1C, WorkBody().U16(5).U16(0).U16(1)).End()), 4);
  EXPECT_EQ(seq->GetMediaPlayerMark(), 0);
  // 64-bit loop and punch times are taken as they stand.
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x69, WorkBody().I64(1).I64(2).I64(3).I64(-4)).End()), 21);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopStart, 1);
  EXPECT_EQ(seq->GetShuttleProps().m_llLoopEnd, 2);
  EXPECT_EQ(seq->m_punchOut, -4);
  EXPECT_EQ(Load(WorkFileBuilder().Timebase(0).End()), 4);
}

TEST_F(WorkFileTest, TempoRecords) {
  using Map = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    WorkFileBuilder file;
    int status;
    Map tempos;
  };
  WorkBody cutSecond;
  cutSecond.U32(2).U32(0).U32(9000).U32(960).U16(1);
  const std::vector<Case> cases = {
      {"beats", WorkFileBuilder().Record(0x04, WorkFileBuilder::Tempo16({{0, 120}})).End(), 21, {{0, 12000}}},
      {"hundredths", WorkFileBuilder().Record(0x0F, WorkFileBuilder::Tempo16({{0, 12000}})).End(), 21, {{0, 12000}}},
      {"count 0", WorkFileBuilder().Tempo32({{0, 9000}}).Tempo32({}).End(), 21, {{0, 10000}}},
      {"same tick", WorkFileBuilder().Tempo32({{0, 9000}, {480, 6000}, {480, 7000}}).End(), 21, {{0, 9000}, {480, 7000}}},
      {"cut second", WorkFileBuilder().Record(0x5A, cutSecond).End(), 4, {{0, 9000}}},
      {"count beyond", WorkFileBuilder().Record(0x5A, WorkBody().U32(0xFFFFFFFF).U32(0).U32(9000)).End(), 4, {{0, 9000}}},
      {"tempo 0", WorkFileBuilder().Tempo32({{0, 9000}, {960, 0}}).End(), 4, {{0, 9000}}},
      {"tick beyond the range", WorkFileBuilder().Tempo32({{0, 9000}, {0x80000000u, 6000}}).End(), 4, {{0, 9000}}},
      {"gated", WorkFileBuilder().Revision(10).Record(0x04, WorkFileBuilder::Tempo16({{0, 120}})).End(), 21, {{0, 10000}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.file), c.status) << c.what;
    EXPECT_EQ(Tempos(), c.tempos) << c.what;
  }
}

TEST_F(WorkFileTest, MeterRecords) {
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x17, WorkFileBuilder::MeterKeys({{1, 4, 2, 2}, {3, 6, 3, -3}})).End()), 21);
  CMeterMap* meters = seq->GetMeterMap();
  ASSERT_EQ(meters->GetCount(), 2);
  EXPECT_EQ(meters->GetEntry(0).keySignature, 2);
  EXPECT_EQ(meters->GetEntry(1).keySignature, -3);
  EXPECT_EQ(meters->GetEntry(1).ticksPerBeat, 480);
  EXPECT_EQ(meters->GetEntry(1).ticksPerMeasure, 2880);
  EXPECT_EQ(meters->GetEntry(1).tick, 2 * 3840);

  WorkBody cut = WorkFileBuilder::MeterKeys({{1, 4, 2, 0}, {2, 3, 2, 0}});
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x17, cut.Cut(1)).End()), 4);
  EXPECT_EQ(seq->GetMeterMap()->GetCount(), 1);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x17, WorkFileBuilder::MeterKeys({{1, 0, 2, 0}})).End()), 4);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x05, WorkBody().U16(0xFFFF).Zeros(12)).End()), 4);
}

TEST_F(WorkFileTest, MarkerRecords) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x15, WorkFileBuilder::Markers1({{0, 960, "B"}, {0, 0, "A"}, {0, 960, "C"}, {1, 1920, "S"}}))
                     .Record(0x5E, WorkFileBuilder::Markers2({{0, 480 * kUTicksPerTick, "M\xE4rz", 7}}))
                     .End()),
            21);
  CMarkerMap* markers = seq->GetMarkerMap();
  ASSERT_EQ(markers->GetCount(), 5);
  std::vector<std::string> names;
  for (int i = 0; i < markers->GetCount(); ++i) names.push_back(markers->GetAt(i).GetName());
  const std::vector<std::string> expected = {"A", "M\xC3\xA4rz", "B", "C", "S"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(markers->GetAt(1).pitch, 7);
  const Marker& smpte = markers->GetAt(4);
  EXPECT_EQ(smpte.format, kMarkerSmpte);
  // Two seconds at 100 beats a minute... 1920 ticks at 960 a quarter and 100 BPM: 1.2 s, 36 frames
  // at 30 per second.
  EXPECT_EQ(smpte.time, seq->GetTempoMap()->TicksToFrames(1920));
  EXPECT_EQ(smpte.time, 36);

  WorkBody cutName = WorkFileBuilder::Markers1({{0, 0, "Intro"}});
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x15, cutName.Cut(2)).End()), 0);
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x5E, WorkBody().U32(0x7FFFFFFF).U16(0)).End()), 0);
  EXPECT_EQ(seq->GetMarkerMap()->GetCount(), 0);
}

// A whole file written by the Standard MIDI file writer, as python3-mido reads it.
TEST_F(WorkFileTest, AWholeFileSavesAsAStandardMidiFile) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Timebase(480)
                     .Tempo32({{0, 12000}, {1920, 9000}})
                     .Record(0x17, WorkFileBuilder::MeterKeys({{1, 4, 2, 0}, {3, 6, 3, 0}}))
                     .Record(0x15, WorkFileBuilder::Markers1({{0, 0, "Intro"}, {0, 1920, "Refrain"}}))
                     .End()),
            21);
  seq->SetLoadFormat(CSeq::kFormatMidi1);
  int status = 0;
  const std::vector<BYTE> bytes = kvtest::SaveBytes(seq, &status);
  ASSERT_EQ(status, 21);
  kvtest::TempDir dir;
  kvtest::WriteFileBytes(dir.File("whole.mid"), bytes);
  const std::string lines = kvtest::RunPython(R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
for t in f.tracks:
    tick = 0
    for m in t:
        tick += m.time
        if m.type == 'set_tempo':
            print(tick, 'tempo', m.tempo)
        elif m.type == 'time_signature':
            print(tick, 'meter', m.numerator, m.denominator)
        elif m.type == 'marker':
            print(tick, 'marker', m.text)
)PY",
                                              {dir.File("whole.mid")});
  EXPECT_NE(lines.find("0 tempo 500000\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("3840 tempo 666667\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("7680 meter 6 8\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("0 marker Intro\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("3840 marker Refrain\n"), std::string::npos) << lines;
}

}  // namespace
