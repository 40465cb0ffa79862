// The project stream: the stored layout of a saved project, its reload and the same bytes on a
// second save, the writer versions that are refused, the bus check before a load, and the light
// readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/modversion.h"
#include "base/strres.h"
#include "projfile/filestream.h"
#include "projfile/projstream.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

using kvtest::FakeProjectEngine;

std::uint64_t U64(const std::vector<BYTE>& b, size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}
std::uint32_t U32(const std::vector<BYTE>& b, size_t at) { return static_cast<std::uint32_t>(U64(b, at) & 0xFFFFFFFFu); }
std::int32_t I32(const std::vector<BYTE>& b, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return static_cast<std::int32_t>(v);
}

class ProjectStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { kv::ResetVersionStringsForTesting(); }
  FakeProjectEngine engine;
};

TEST_F(ProjectStreamTest, AMidiProjectIsStoredInTheFixedLayoutAndReloadsToTheSameBytes) {
  CSeq* seq = engine.OneMidiTrack();
  int status = 0;
  const std::vector<BYTE> bytes = kvtest::SaveBytes(seq, &status);
  ASSERT_EQ(status, 21);
  ASSERT_GT(bytes.size(), 120u);

  EXPECT_EQ(U64(bytes, 0), bytes.size());
  EXPECT_EQ(U32(bytes, 8), 0x10000001u);
  EXPECT_EQ(U64(bytes, 12), bytes.size() - 12);
  EXPECT_EQ(U32(bytes, 20), 0x10000001u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[24]), 15), std::string("Korvanta ZARVO\x1A", 15));
  EXPECT_EQ(U64(bytes, 39), 48u);
  EXPECT_EQ(U32(bytes, 47), 0x10010000u);
  EXPECT_EQ(I32(bytes, 51), 0);           // highest main bus used
  EXPECT_EQ(I32(bytes, 55), 0x7FFFFFFF);  // lowest main bus used
  EXPECT_EQ(I32(bytes, 63), engine.config.mainsConfigured);
  EXPECT_EQ(I32(bytes, 83), 1);  // one ordinary track
  const std::uint64_t audio = U64(bytes, 87);
  ASSERT_LT(audio + 4, bytes.size());
  EXPECT_EQ(U32(bytes, static_cast<size_t>(audio)), 0u);
  const std::uint32_t versionLength = U32(bytes, 95);
  CString version;
  ASSERT_TRUE(GetModuleVersionString(nullptr, "FileVersion", version));
  EXPECT_FALSE(IsPreReleaseVersion(version.GetString()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[99])), version.GetString());
  EXPECT_EQ(versionLength, static_cast<std::uint32_t>(version.GetLength() + 1));

  {
    std::vector<BYTE> copy(bytes);
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    CFileStream stream(&file);
    CZarvoFile reader(nullptr);
    EXPECT_EQ(reader.HasNoAudio(&stream), 1);
  }

  CSeq* reloaded = engine.NewSeq();
  EXPECT_EQ(kvtest::LoadBytes(reloaded, bytes), 21);
  EXPECT_EQ(reloaded->GetLoadFormat(), 0);
  ASSERT_NE(reloaded->GetTrack(0), nullptr);
  EXPECT_EQ(reloaded->GetTrack(0)->GetEventCount(), 3);
  EXPECT_EQ(kvtest::SaveBytes(reloaded), bytes);
}

TEST_F(ProjectStreamTest, MetricsCountOrdinaryTracksAndTheMainBusesTheyUse) {
  CSeq* seq = engine.NewSeq();
  CTrack::Create(seq, 0, -3);
  CTrack::Create(seq, 1, -2);
  CTrack::Create(seq, 4, 1);
  CTrack* hidden = CTrack::Create(seq, CTrack::kHiddenIndex, -6);
  hidden->SetHidden(1);
  kvtest::FakeProjectEngine::Doc(seq)->mainsRequired = 5;
  CProjMetrics metrics;
  ASSERT_EQ(metrics.Measure(seq), S_OK);
  EXPECT_EQ(metrics.Get(CProjMetrics::kHighestMain), 3);
  EXPECT_EQ(metrics.Get(CProjMetrics::kLowestMain), 2);
  EXPECT_EQ(metrics.Get(CProjMetrics::kTrackCount), 3);
  EXPECT_EQ(metrics.Get(CProjMetrics::kMainsRequired), 5);
  EXPECT_EQ(metrics.IsValid(), 1);
  EXPECT_EQ(engine.config.refs, 0);  // the configuration is released

  CSeqAudBridge* bridge = seq->m_pAudBridge;
  seq->m_pAudBridge = nullptr;  // the engine-less sequence cannot be measured
  EXPECT_EQ(metrics.Measure(seq), E_FAIL);
  EXPECT_EQ(metrics.IsValid(), 0);
  EXPECT_EQ(metrics.Get(CProjMetrics::kLowestMain), 0x7FFFFFFF);
  seq->m_pAudBridge = bridge;
}

TEST_F(ProjectStreamTest, WriterVersionsOfPreReleaseBuildsAreRefused) {
  struct Case {
    const char* version;
    int status;
  } const cases[] = {{"10.5.0.268", 6}, {"10.5.0", 6}, {"10.5.0.0", 6},   {"10.5.0.269", 21},
                     {"10.5.1.0", 21},  {"10.4.0.1", 21}, {"11.0.0.1", 21}};
  for (const Case& c : cases) {
    const VersionStringEntry entries[] = {{"FileVersion", c.version}};
    kv::RegisterVersionStrings(nullptr, entries);
    const std::vector<BYTE> bytes = kvtest::SaveBytes(engine.OneMidiTrack());
    CSeq* reloaded = engine.NewSeq();
    EXPECT_EQ(kvtest::LoadBytes(reloaded, bytes), c.status) << c.version;
    EXPECT_EQ(std::string(reloaded->GetFileVersion().GetString()), c.version);
    EXPECT_EQ(reloaded->GetTrack(0) != nullptr, c.status == 21) << c.version;
  }
}

TEST_F(ProjectStreamTest, AVersionTextLongerThanTheFileIsDamage) {
  const std::vector<BYTE> good = kvtest::SaveBytes(engine.OneMidiTrack());
  for (std::uint32_t length : {0x7FFFFFF0u, static_cast<std::uint32_t>(good.size())}) {
    std::vector<BYTE> bytes = good;
    for (int i = 0; i < 4; ++i) bytes[95 + static_cast<size_t>(i)] = static_cast<BYTE>(length >> (8 * i));
    CSeq* seq = engine.NewSeq();
    EXPECT_EQ(kvtest::LoadBytes(seq, bytes), 4) << length;
    EXPECT_EQ(seq->m_tracks.GetCount(), 0);
  }
}

TEST_F(ProjectStreamTest, AVersionZeroSubChunkIsAPreReleaseFile) {
  std::vector<BYTE> bytes = kvtest::SaveBytes(engine.OneMidiTrack());
  // A version-0 sub-chunk, holding the header as builds before the first release wrote it,
  // before the version-1 one.
  const BYTE older[27] = {27, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x10, 'K', 'o', 'r', 'v', 'a', 'n', 't', 'a',
                          ' ', 'Z', 'A', 'R', 'V', 'O', 0x1A};
  bytes.insert(bytes.begin() + 12, older, older + 27);
  const std::uint64_t length = bytes.size();
  for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<BYTE>(length >> (8 * i));

  std::vector<BYTE> copy(bytes);
  CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
  CFileStream stream(&file);
  EXPECT_EQ(CZarvoFile::IsProjectStream(&stream), S_OK);
  CSeq* seq = engine.NewSeq();
  CZarvoFile project(seq);
  EXPECT_EQ(project.Load(&stream), static_cast<HRESULT>(0x8CA20006));
  EXPECT_EQ(std::string(seq->GetFileVersion().GetString()), "10.5.0.255");
  EXPECT_EQ(kvtest::LoadBytes(engine.NewSeq(), bytes), 6);
}

TEST_F(ProjectStreamTest, TheFormatTestKeepsThePositionAndAcceptsNewerOuterVersions) {
  std::vector<BYTE> bytes = kvtest::SaveBytes(engine.OneMidiTrack());
  struct Case {
    size_t at;
    std::uint32_t tag;
    HRESULT result;
  } const cases[] = {{8, 0x10000001, S_OK}, {8, 0x10000002, S_OK}, {8, 0x20000002, 1}, {24, 0x564B524B, 1}};
  for (const Case& c : cases) {
    std::vector<BYTE> copy(bytes);
    for (int i = 0; i < 4; ++i) copy[c.at + static_cast<size_t>(i)] = static_cast<BYTE>(c.tag >> (8 * i));
    CMemFile file(copy.data(), static_cast<UINT>(copy.size()));
    file.Seek(0, CFile::begin);
    CFileStream stream(&file);
    EXPECT_EQ(CZarvoFile::IsProjectStream(&stream), c.result) << std::hex << c.tag;
    EXPECT_EQ(file.GetPosition(), 0u);
  }
}

TEST_F(ProjectStreamTest, BusNeedsBeyondTheConfigurationRefuseTheLoadWithTheirMessage) {
  struct Case {
    int mainsNeeded, mainsConfigured, mainsMax, auxNeeded, auxConfigured, auxMax;
    int status;
    std::vector<UINT> texts;
  } const cases[] = {
      {3, 2, 8, 5, 8, 8, 7, {26801, 26804}},
      {3, 2, 8, 5, 4, 8, 8, {26801, 26802, 26804}},
      {9, 2, 8, 1, 8, 8, 9, {26809, 26811}},
      {1, 2, 8, 9, 8, 8, 10, {26810, 26811}},
      {2, 2, 8, 8, 8, 8, 21, {}},
  };
  for (const Case& c : cases) {
    CSeq* seq = engine.OneMidiTrack();
    FakeProjectEngine::Doc(seq)->mainsRequired = c.mainsNeeded;
    FakeProjectEngine::Doc(seq)->auxRequired = c.auxNeeded;
    const std::vector<BYTE> bytes = kvtest::SaveBytes(seq);
    engine.config.mainsConfigured = c.mainsConfigured;
    engine.config.mainsMaximum = c.mainsMax;
    engine.config.auxConfigured = c.auxConfigured;
    engine.config.auxMaximum = c.auxMax;
    CSeq* reloaded = engine.NewSeq();
    EXPECT_EQ(kvtest::LoadBytes(reloaded, bytes), c.status);
    EXPECT_EQ(reloaded->GetTrack(0) == nullptr, c.status != 21);
    std::string expected;
    for (UINT id : c.texts) {
      CString text;
      if (id == 26801) text.Format(LoadStringRing(nullptr, id).GetString(), c.mainsNeeded, c.mainsConfigured);
      if (id == 26802) text.Format(LoadStringRing(nullptr, id).GetString(), c.auxNeeded, c.auxConfigured);
      if (id == 26809) text.Format(LoadStringRing(nullptr, id).GetString(), c.mainsNeeded, c.mainsMax);
      if (id == 26810) text.Format(LoadStringRing(nullptr, id).GetString(), c.auxNeeded, c.auxMax);
      if (id == 26804 || id == 26811) text = LoadStringRing(nullptr, id);
      ASSERT_FALSE(text.IsEmpty()) << id;
      expected += text.GetString();
    }
    EXPECT_EQ(std::string(reloaded->GetLoadMessage().GetString()), expected) << c.status;
    engine.config = kvtest::FakeConfig();
  }
}

TEST_F(ProjectStreamTest, TheLightReadersStopEarlyAndAnswerAudioPresence) {
  CSeq* seq = engine.OneMidiTrack();
  CStream* stream = seq->GetTrack(0)->GetStreams()->GetItem(0);
  kvtest::SampleClip clip(4410);
  CEvent audio(clip);
  ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &audio));
  FakeProjectEngine::Doc(seq)->auxRequired = 3;
  engine.config.auxConfigured = 4;
  int status = 0;
  std::vector<BYTE> bytes = kvtest::SaveBytes(seq, &status);
  ASSERT_EQ(status, 21);
  EXPECT_EQ(engine.clips.chunkClips, 1);

  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CFileStream fileStream(&file);
  CZarvoFile reader(nullptr);
  ASSERT_EQ(reader.ReadMetrics(&fileStream), S_OK);
  EXPECT_EQ(file.GetPosition(), 0u);
  EXPECT_EQ(reader.GetMetrics().Get(CProjMetrics::kAuxRequired), 3);
  EXPECT_EQ(reader.HasNoAudio(&fileStream), 0);
  EXPECT_EQ(file.GetPosition(), U64(bytes, 87) + 4);

  CSeq* reloaded = engine.NewSeq();
  EXPECT_EQ(kvtest::LoadBytes(reloaded, bytes), 21);
  EXPECT_EQ(engine.clips.chunksRead, std::vector<int>{1});
}

}  // namespace
