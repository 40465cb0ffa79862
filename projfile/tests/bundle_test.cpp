// Bundles through CSeq::LoadFile on files made of a sox-made WAVE and a project chunk, and the
// audio reference scan over project streams, work files and other files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mfc/memfile.h"
#include "projfile/bundle.h"
#include "projfile/loadflags.h"
#include "projfile/projstream.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"
#include "projfile/tests/workfile_builder.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

using kvtest::WorkBody;
using kvtest::WorkFileBuilder;

std::vector<BYTE> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A top-level chunk: id, size, the data and a pad byte for an odd size.
std::vector<BYTE> Chunk(const char* id, const std::vector<BYTE>& data, std::uint32_t size) {
  WorkBody body;
  body.Raw(std::string(id, 4)).U32(size);
  body.bytes.insert(body.bytes.end(), data.begin(), data.end());
  if (data.size() % 2 == 1) body.U8(0);
  return body.bytes;
}
std::vector<BYTE> Chunk(const char* id, const std::vector<BYTE>& data) {
  return Chunk(id, data, static_cast<std::uint32_t>(data.size()));
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wave = dir / "ton.wav";
    const std::string command = "sox -q -n -r 44100 -c 1 -b 16 '" + wave + "' synth 1 sine 440";
    ASSERT_EQ(kvtest::System(command), 0);
    waveBytes = ReadAll(wave);
    ASSERT_GT(waveBytes.size(), 44u);
  }
  // LoadFile of the bytes written to a bundle file, opened by its path.
  int LoadBundleFile(const std::vector<BYTE>& bytes) {
    path = dir / "projekt.kvb";
    WriteAll(path, bytes);
    seq = engine.NewSeq();
    CFile file;
    EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    return seq->LoadFile(&file, path.c_str());
  }

  kvtest::TempDir dir;
  kvtest::FakeProjectEngine engine;
  std::string wave;
  std::string path;
  std::vector<BYTE> waveBytes;
  CSeq* seq = nullptr;
};

TEST_F(BundleTest, AProjectChunkAfterTheWaveLoadsAsThatProject) {
  const std::vector<BYTE> project = kvtest::SaveBytes(engine.OneMidiTrack());
  ASSERT_FALSE(project.empty());
  ASSERT_EQ(LoadBundleFile(Join({waveBytes, Chunk("kvp1", project)})), 21);
  EXPECT_EQ(kvtest::SaveBytes(seq), project);
  EXPECT_EQ(engine.clips.bundlesPrepared, (std::vector<std::string>{path}));
  // The bundle is still a wave file to others.
  const std::string out = dir / "aus.wav";
  ASSERT_EQ(kvtest::System("sox -q -t wav '" + path + "' '" + out + "'"), 0);
  EXPECT_EQ(ReadAll(out), waveBytes);
}

TEST_F(BundleTest, AWorkFileChunkIsPreScannedOnce) {
  engine.config.mainsConfigured = 8;
  const std::vector<BYTE> work =
      WorkFileBuilder()
          .Record(0x24, WorkFileBuilder::OldTrackHeader(0, 3))
          .Record(0x24, WorkFileBuilder::OldTrackHeader(1, 4))
          .End()
          .Bytes();
  // Another chunk before the project's is passed over; "kvw4" wins over "kvp1".
  const std::vector<BYTE> project = kvtest::SaveBytes(engine.OneMidiTrack());
  ASSERT_EQ(LoadBundleFile(Join({waveBytes, Chunk("LIST", {1, 2, 3}), Chunk("kvp1", project), Chunk("kvw4", work)})),
            21);
  EXPECT_EQ(g_ProjMetrics.Get(CProjMetrics::kTrackCount), 2);
  ASSERT_NE(seq->GetTrack(1), nullptr);
  EXPECT_EQ(seq->GetTrack(1)->GetPort(), 4);
  EXPECT_FALSE(kv::projfile::CurrentLoad().inBundle);
}

TEST_F(BundleTest, WhatIsNoBundleIsNotReadable) {
  const std::vector<BYTE> project = kvtest::SaveBytes(engine.OneMidiTrack());
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  const std::vector<Case> cases = {
      {"a plain wave", waveBytes},
      {"the project before the wave", Join({Chunk("kvp1", project), waveBytes})},
      {"a chunk size past the end", Join({waveBytes, Chunk("kvp1", project, 0x7FFFFFF0u)})},
      {"no riff at all", project.empty() ? std::vector<BYTE>{} : std::vector<BYTE>(project.begin() + 1, project.end())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadBundleFile(c.bytes), 2) << c.what;
    EXPECT_TRUE(engine.clips.bundlesPrepared.empty()) << c.what;
  }
  BYTE* buffer = reinterpret_cast<BYTE*>(1);
  DWORD size = 7;
  EXPECT_EQ(kv::projfile::FindBundleChunk(path.c_str(), &buffer, &size, "kvp1"), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(BundleTest, MissingBusesFailBeforeTheAudioIsPrepared) {
  engine.config.mainsConfigured = 1;
  const std::vector<BYTE> work = WorkFileBuilder().Record(0x6E, WorkFileBuilder::BusCounts(6, 6)).End().Bytes();
  const int status = LoadBundleFile(Join({waveBytes, Chunk("kvw4", work)}));
  EXPECT_GE(status, 7);
  EXPECT_LE(status, 10);
  EXPECT_TRUE(engine.clips.bundlesPrepared.empty());

  // A failed preparation is status 4.
  engine.config.mainsConfigured = 8;
  engine.clips.prepareResult = 0;
  EXPECT_EQ(LoadBundleFile(Join({waveBytes, Chunk("kvw4", WorkFileBuilder().End().Bytes())})), 4);
}

// ---- the reference scan ----

class ScanTest : public ::testing::Test {
 protected:
  ~ScanTest() override {
    for (int i = 0; i < names.GetCount(); ++i) delete names.GetItem(i);
  }
  int Scan(std::vector<BYTE> bytes, int includeSecond = 0) {
    for (int i = 0; i < names.GetCount(); ++i) delete names.GetItem(i);
    names.RemoveAll();
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    return kv::projfile::ScanAudioReferences(&file, &names, includeSecond);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 0; i < names.GetCount(); ++i) out.emplace_back(names.GetItem(i)->GetString());
    return out;
  }

  kvtest::FakeProjectEngine engine;
  KVArray<CString*> names;
};

TEST_F(ScanTest, ProjectsListTheirAudioFilesInLowerCase) {
  EXPECT_EQ(Scan(kvtest::SaveBytes(engine.OneMidiTrack())), 21);
  EXPECT_TRUE(Names().empty());

  // Version 0x0200 refers to no audio: the walk stops before the record.
  const WorkBody refs = WorkBody().U8(2).Str("A.WAV").Str("Zweit.WAV").Str("b.wav").Str("C2.Wav");
  EXPECT_EQ(Scan(WorkFileBuilder(0x0200).Record(0x21, refs).End().Bytes()), 21);
  EXPECT_TRUE(Names().empty());

  const std::vector<BYTE> work =
      WorkFileBuilder().Record(0x0A, WorkBody().U16(480)).Record(0x21, refs).End().Bytes();
  EXPECT_EQ(Scan(work), 21);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(Scan(work, 1), 21);
  EXPECT_EQ(Names(), (std::vector<std::string>{"zweit.wav", "a.wav", "c2.wav", "b.wav"}));

  EXPECT_EQ(Scan(WorkFileBuilder().Record(0x0A, WorkBody().U16(480)).End().Bytes()), 21);
  EXPECT_EQ(Scan(WorkFileBuilder().RecordWithLength(0x0A, 90, WorkBody().U16(480)).End().Bytes()), 4);
}

TEST_F(ScanTest, OtherFilesAreNotProjects) {
  kvtest::TrackBytes track;
  track.Event(0, {0x90, 60, 100}).End(480);
  EXPECT_EQ(Scan(kvtest::SmfBytes(1, 480, {track})), 2);
  EXPECT_EQ(Scan({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0}), 2);
}

}  // namespace
