// The work file's track records through CSeq::LoadFile: the three header forms, single settings
// and the per-track lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/base/audchannels.h"
#include "core/layouts.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;
using Header = WorkFileBuilder::TrackHeader;

class WorkTrackTest : public ::testing::Test {
 protected:
  int Load(const WorkFileBuilder& builder) {
    seq = engine.NewSeq();
    return kvtest::LoadBytes(seq, builder.Bytes());
  }
  CTrack* Track(int index) const { return seq->GetTrack(index); }

  kvtest::FakeProjectEngine engine;
  CSeq* seq = nullptr;
};

TEST_F(WorkTrackTest, FromRevisionTenOnlyTheThirdHeaderFormIsRead) {
  Header h;
  h.name = "Neu";
  ASSERT_EQ(Load(WorkFileBuilder().Revision(9).Record(0x24, WorkFileBuilder::Header(h)).End()), 21);
  ASSERT_NE(Track(0), nullptr);
  EXPECT_STREQ(Track(0)->GetName(), "Neu");
  ASSERT_EQ(Load(WorkFileBuilder().Revision(10).Record(0x24, WorkFileBuilder::Header(h)).End()), 21);
  EXPECT_EQ(Track(0), nullptr);
  ASSERT_EQ(Load(WorkFileBuilder().Revision(10).Record(0x5C, WorkFileBuilder::Header(h)).End()), 21);
  ASSERT_NE(Track(0), nullptr);
  EXPECT_STREQ(Track(0)->GetName(), "Neu");
}

TEST_F(WorkTrackTest, NegativePortsAreMirroredOverTheBusesFound) {
  engine.config.mainsConfigured = 8;
  WorkFileBuilder file;
  for (int i = 0; i < 3; ++i) {
    Header h;
    h.index = static_cast<unsigned>(i);
    h.port = -1 - i;
    file.Record(0x24, WorkFileBuilder::Header(h));
  }
  Header hidden;
  hidden.index = 2047;
  hidden.port = -1;
  file.Record(0x24, WorkFileBuilder::Header(hidden));
  ASSERT_EQ(Load(file.End()), 21);
  EXPECT_EQ(Track(0)->GetPort(), -3);
  EXPECT_EQ(Track(1)->GetPort(), -2);
  EXPECT_EQ(Track(2)->GetPort(), -1);
  ASSERT_NE(Track(2047), nullptr);
  EXPECT_NE(Track(2047)->IsHidden(), 0);
}

TEST_F(WorkTrackTest, HeaderFieldsReachTheTrack) {
  struct Case {
    unsigned splitKey;
    int clef;
    int wantClef, wantSplit;
  };
  for (const Case& c : {Case{60, 5, -127, 60}, Case{0, -9, -9, 0}}) {
    Header h;
    h.splitKey = c.splitKey;
    h.clef = c.clef;
    h.channel = 9;
    h.patch = 33;
    h.bank = 2;
    h.keyOffset = -12;
    h.timeOffset = 480;
    h.mute = 0x01;
    h.archive = 1;
    ASSERT_EQ(Load(WorkFileBuilder().Record(0x24, WorkFileBuilder::Header(h)).End()), 21);
    CTrack* track = Track(0);
    EXPECT_EQ(track->m_nStaffClef, c.wantClef);
    EXPECT_EQ(track->m_nStaffSplitKey, c.wantSplit);
    const CXStrip& strip = track->GetStrip();
    EXPECT_EQ(strip.GetChannel(), 9);
    EXPECT_EQ(strip.GetPatch(), 33);
    EXPECT_EQ(strip.GetBank(), 2);
    EXPECT_EQ(strip.GetKeyOffset(), -12);
    EXPECT_EQ(strip.GetTimeOffset(), 480);
    EXPECT_EQ(strip.GetMuteFlags() & 0x01, 0x01);
    EXPECT_EQ(strip.GetArchive(), 1);
  }
}

TEST_F(WorkTrackTest, FirstFormNamesAreJoinedAndHeldTo127Characters) {
  struct Case {
    std::string first, second, want;
  };
  const std::string longA(255, 'a');
  const std::string longB(255, 'b');
  const std::vector<Case> cases = {
      {"Bass", "Left", "Bass | Left"},
      {"Bass", "", "Bass"},
      {"", "Left", "Left"},
      {longA, longB, std::string(127, 'a')},
      // Windows-1252 becomes UTF-8 and the cut keeps whole characters.
      {std::string(126, 'x'), "\xE9t\xE9", std::string(126, 'x') + " "},
      {std::string(125, 'x') + "\xE9\xE9", "", std::string(125, 'x') + "\xC3\xA9\xC3\xA9"},
      {std::string(126, 'x') + "\xE9\xE9", "", std::string(126, 'x') + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Load(WorkFileBuilder()
                       .Record(0x01, WorkFileBuilder::Header1(0, c.first, c.second, 3, 1, 0x12))
                       .Record(0x0E, WorkBody().U16(0).U16(17))
                       .End()),
              21)
        << c.want;
    CTrack* track = Track(0);
    EXPECT_EQ(std::string(track->GetName()), c.want);
    // The next record is read intact.
    EXPECT_EQ(track->GetStrip().GetPatch(), 17);
    EXPECT_EQ(track->GetStrip().GetChannel(), 3);
    EXPECT_EQ(track->GetPort(), 1);
    EXPECT_EQ(track->GetStrip().GetArchive(), 1);
    EXPECT_NE(track->GetStrip().GetMuteFlags() & CXStrip::kMuteUser, 0);
  }
  // Both names empty leave a name given before alone.
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x18, WorkBody().U16(0).Str("Vorher"))
                     .Record(0x01, WorkFileBuilder::Header1(0, "", "", 0, 0, 0))
                     .End()),
            21);
  EXPECT_STREQ(Track(0)->GetName(), "Vorher");
}

TEST_F(WorkTrackTest, SingleSettingRecords) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x09, WorkBody().U16(0).U16(static_cast<unsigned>(-96 & 0xFFFF)))
                     .Record(0x1B, WorkBody().U16(1).U32(100000))
                     .Record(0x1D, WorkBody().U16(2).U8(0).U8(static_cast<unsigned>(-3)).U16(0))
                     .Record(0x1E, WorkBody().U16(2).U16(5))
                     .Record(0x13, WorkBody().U16(1).U16(127).U16(static_cast<unsigned>(-1 & 0xFFFF)))
                     .Record(0x36, WorkBody().U32(1).U32(2))
                     .End()),
            21);
  EXPECT_EQ(Track(0)->GetStrip().GetTimeOffset(), -96);
  EXPECT_EQ(Track(1)->GetStrip().GetTimeOffset(), 100000);
  EXPECT_EQ(Track(2)->m_nStaffClef, -3);
  EXPECT_EQ(Track(2)->GetStrip().GetBank(), 5);
  EXPECT_EQ(Track(1)->GetStrip().GetBankSelMethod(), 2);

  // 0x6F: only version 1, the value a velocity offset of a MIDI track.
  auto strip = [](std::uint32_t version, double value) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WorkBody().U32(version).U16(0).I64(bits).Str("Notiz");
  };
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x18, WorkBody().U16(0).Str("A")).Record(0x6F, strip(2, 9.7)).End()), 21);
  EXPECT_EQ(Track(0)->GetStrip().GetVelocityOffset(), 0);
  EXPECT_STREQ(Track(0)->m_description.GetString(), "");
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x6F, strip(1, 9.7)).End()), 21);
  EXPECT_EQ(Track(0)->GetStrip().GetVelocityOffset(), 9);
  EXPECT_STREQ(Track(0)->m_description.GetString(), "Notiz");
}

TEST_F(WorkTrackTest, RepeatsKeepTheFirstCountPerTrack) {
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x0C, WorkBody().U16(0).U16(3))
                     .Record(0x0C, WorkBody().U16(0).U16(5))
                     .Record(0x0C, WorkBody().U16(1).U16(1))
                     .End()),
            21);
  // No clips to repeat: the expansion ran with the first count and had nothing to do.
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 0);
  EXPECT_NE(Track(1), nullptr);

  // With a clip, the expansion repeats it as often as the first entry asks.
  ASSERT_EQ(Load(WorkFileBuilder()
                     .Record(0x23, WorkFileBuilder::Events3(0, "Loop", {{0, 0x90, {60, 90, 100, 0}}}))
                     .Record(0x0C, WorkBody().U16(0).U16(3))
                     .Record(0x0C, WorkBody().U16(0).U16(5))
                     .End()),
            21);
  EXPECT_EQ(seq->GetTrack(0)->GetStreams()->GetCount(), 3);
}

class FourInputs final : public kv::audio::IAudChannelServices {
 public:
  int GetInputCount() override { return 4; }
};

TEST_F(WorkTrackTest, PerTrackListsFollowTheTrackOrder) {
  FourInputs inputs;
  kv::audio::SetAudChannelServices(&inputs);
  WorkFileBuilder file;
  for (unsigned i : {4u, 0u, 9u}) file.Record(0x18, WorkBody().U16(i).Str("T"));
  file.Record(0x39, WorkFileBuilder::Dwords({2, 5, 0xFFFFFFFFu}))
      .Record(0x3A, WorkFileBuilder::Dwords({0x10, 0x20, 0x40}))
      .Record(0x56, WorkFileBuilder::Dwords({0x0100, 0x0200, 0x00FF}))
      .Record(0x64, WorkBody().Str("eins").Str("zwei").Str("drei"))
      .Record(0x70, WorkBody().U32(1).Zeros(16));
  const int status = Load(file.End());
  kv::audio::SetAudChannelServices(nullptr);
  ASSERT_EQ(status, 21);
  // Tracks 0, 4 and 9 in that order.
  EXPECT_EQ(Track(0)->GetStrip().GetInput(), 2);
  EXPECT_EQ(Track(4)->GetStrip().GetInput(), -1) << "5 of 4 inputs is dropped";
  EXPECT_EQ(Track(9)->GetStrip().GetInput(), -1);
  EXPECT_NE(Track(4)->GetStrip().GetInputFlags() & 0x20, 0u);
  EXPECT_EQ(Track(0)->GetStrip().GetInterleave(), 1);
  EXPECT_EQ(Track(4)->GetStrip().GetInterleave(), 2);
  EXPECT_EQ(Track(9)->GetStrip().GetInterleave(), 0);
  EXPECT_STREQ(Track(9)->m_description.GetString(), "drei");
  // The null GUID leaves the first track's port alone.
  EXPECT_EQ(Track(0)->GetPort(), 0);
}

TEST_F(WorkTrackTest, APercussionLayoutReplacesTheTracksLayout) {
  // Default note 42, default mapping, then two entries: 36 on staff pitch 64 and 38 on 65.
  WorkBody block;
  block.U16(0).U8(42).U32(PackPercMapping(60, 2, 0, 0)).U16(2);
  block.U8(36).U32(PackPercMapping(64, 1, 0, 0)).U8(38).U32(PackPercMapping(65, 3, 1, 1));
  ASSERT_EQ(Load(WorkFileBuilder().Record(0x32, block).End()), 21);
  CPercLayout* layout = Track(0)->GetPercLayout();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetDefaultMidiNote(), 42);
  EXPECT_EQ(layout->GetMappingCount(), 2);
  int notehead = 0;
  EXPECT_EQ(layout->GetMapping(38, &notehead, nullptr, nullptr), 65);
  EXPECT_EQ(notehead, 3);

  // A mapping the layout refuses (staff pitch 200) is status 4; the track keeps what it had.
  WorkBody refused;
  refused.U16(0).U8(42).U32(PackPercMapping(60, 2, 0, 0)).U16(1).U8(36).U32(PackPercMapping(200, 1, 0, 0));
  EXPECT_EQ(Load(WorkFileBuilder().Record(0x32, block).Record(0x32, refused).End()), 4);
  ASSERT_NE(Track(0)->GetPercLayout(), nullptr);
  EXPECT_EQ(Track(0)->GetPercLayout()->GetMappingCount(), 2);
}

TEST_F(WorkTrackTest, ShortRecordsFailWithoutHarm) {
  const std::vector<std::pair<const char*, WorkFileBuilder>> cases = {
      {"header cut", WorkFileBuilder().Record(0x24, WorkFileBuilder::Header(Header()).Cut(3)).End()},
      {"name cut", WorkFileBuilder().Record(0x18, WorkBody().U16(0).U8(9).Raw("ab")).End()},
      {"tablature cut", WorkFileBuilder().Record(0x46, WorkBody().U32(0).Zeros(32).U32(6).Zeros(8)).End()},
      {"soft synths cut", WorkFileBuilder().Record(0x70, WorkBody().U32(1000)).End()},
      {"index past the hidden track", WorkFileBuilder().Record(0x0E, WorkBody().U16(2048).U16(1)).End()},
  };
  for (const auto& [what, file] : cases) EXPECT_EQ(Load(file), 4) << what;
}

}  // namespace

namespace {

// The limit counts the tracks the file made audio tracks so far, less one a later record moved
// to a MIDI port.
TEST_F(WorkTrackTest, TheAudioTrackLimitFollowsThePortsTheFileGaveSoFar) {
  engine.config.mainsConfigured = 8;
  const GUID synth = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  seq = engine.NewSeq();
  seq->GetSoftSynthOutputs().InsertAt(0, new CMidiOutSoftware("A", nullptr, synth));
  WorkFileBuilder file;
  // The first header form sets any port; the third counts it.
  file.Record(0x01, WorkFileBuilder::Header1(0, "Audio", "", 0, -1, 0));
  for (unsigned i = 1; i <= 8; ++i) {
    Header h;
    h.index = i;
    h.port = -1;
    file.Record(0x5C, WorkFileBuilder::Header(h));
  }
  WorkBody guids;
  guids.U32(1);
  guids.bytes.insert(guids.bytes.end(), reinterpret_cast<const BYTE*>(&synth), reinterpret_cast<const BYTE*>(&synth) + 16);
  file.Record(0x70, guids);
  for (unsigned i : {9u, 10u}) {
    Header h;
    h.index = i;
    h.port = -1;
    file.Record(0x5C, WorkFileBuilder::Header(h));
  }
  ASSERT_EQ(kvtest::LoadBytes(seq, file.End().Bytes()), 21);
  EXPECT_EQ(Track(0)->GetPort(), kv::midi::TransportControl().GetMidiOutDeviceCount());
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(Track(i)->IsAudio(), 1) << i;
  EXPECT_EQ(Track(8)->GetPort(), 0) << "the ninth audio track";
  EXPECT_EQ(Track(9)->IsAudio(), 1) << "the place track 0 gave up";
  EXPECT_EQ(Track(10)->GetPort(), 0);
}

TEST_F(WorkTrackTest, SoftSynthOutputsAreMatchedByTheirGuid) {
  const GUID synthA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID synthB = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
  const GUID unknown = {0x99999999, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  seq = engine.NewSeq();
  seq->GetSoftSynthOutputs().InsertAt(0, new CMidiOutSoftware("A", nullptr, synthA));
  seq->GetSoftSynthOutputs().InsertAt(1, new CMidiOutSoftware("B", nullptr, synthB));
  WorkBody guids;
  guids.U32(4);
  for (const GUID* g : {&synthB, &unknown, &GUID_NULL, &synthA}) {
    guids.bytes.insert(guids.bytes.end(), reinterpret_cast<const BYTE*>(g), reinterpret_cast<const BYTE*>(g) + 16);
  }
  WorkFileBuilder file;
  for (unsigned i : {0u, 1u, 2u}) file.Record(0x18, WorkBody().U16(i).Str("T"));
  file.Record(0x0E, WorkBody().U16(1).U16(3)).Record(0x70, guids);
  ASSERT_EQ(kvtest::LoadBytes(seq, file.End().Bytes()), 21);
  const int hardware = kv::midi::TransportControl().GetMidiOutDeviceCount();
  EXPECT_EQ(Track(0)->GetPort(), hardware + 1);
  EXPECT_EQ(Track(1)->GetPort(), 0) << "an unknown GUID changes nothing";
  EXPECT_EQ(Track(2)->GetPort(), 0);
}

}  // namespace
