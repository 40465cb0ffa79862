// The sections of a project's body: bus configurations restored within the running engine's
// configuration, the engine's last error as a load status, and one clip table entry per clip.
#include <gtest/gtest.h>

#include <string>

#include "core/seqsettings.h"
#include "projfile/projstream.h"
#include "projfile/sections.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

using kvtest::FakeProjectEngine;

TEST(SectionsTest, MainBusesAreReadWholeAndAppliedUpToTheConfiguredCount) {
  FakeProjectEngine engine;
  CSeq* source = engine.OneMidiTrack();
  engine.config.mainsConfigured = 4;
  for (int bus = 0; bus < 4; ++bus) {
    kvtest::FakeDocument::Bus& b = FakeProjectEngine::Doc(source)->At(bus);
    b.destination = bus == 1 ? 5 : (bus == 0 ? -1 : bus);
    b.interleave = 1;
    b.description = "Bus " + std::to_string(bus);
  }
  int status = 0;
  const std::vector<BYTE> bytes = kvtest::SaveBytes(source, &status);
  ASSERT_EQ(status, 21);

  engine.config.mainsConfigured = 2;
  engine.config.outputs = 4;
  CSeq* seq = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(seq, bytes), 21);
  const auto& buses = FakeProjectEngine::Doc(seq)->buses;
  ASSERT_EQ(buses.size(), 2u);
  EXPECT_EQ(buses[0].destination, -1);
  EXPECT_EQ(buses[1].destination, 1);  // output 5 of 4 outputs
  EXPECT_EQ(buses[1].interleave, 1);
  EXPECT_EQ(buses[1].description, "Bus 1");
  ASSERT_NE(seq->GetTrack(0), nullptr);  // what follows the four records reads in step

  engine.config.outputs = 0;
  CSeq* noOutputs = engine.NewSeq();
  ASSERT_EQ(kvtest::LoadBytes(noOutputs, bytes), 21);
  EXPECT_EQ(FakeProjectEngine::Doc(noOutputs)->buses[1].destination, -1);
}

TEST(SectionsTest, BusTextsLongerThanTheRestOfTheRecordAreDamage) {
  FakeProjectEngine engine;
  CSeq* seq = engine.NewSeq();
  for (int aux : {0, 1}) {
    // One bus whose text claims 1 MB.
    std::vector<BYTE> body = aux ? std::vector<BYTE>{} : std::vector<BYTE>{5, 0, 0, 0, 2, 0, 0, 0};
    const BYTE length[4] = {0, 0, 0x10, 0};
    body.insert(body.end(), length, length + 4);
    body.insert(body.end(), {'a', 'b', 'c'});
    std::vector<BYTE> chunk(12);
    const std::uint64_t total = 12 + body.size();
    for (int i = 0; i < 8; ++i) chunk[static_cast<size_t>(i)] = static_cast<BYTE>(total >> (8 * i));
    const std::uint32_t tag = aux ? 0x20010000u : 0x20000000u;
    for (int i = 0; i < 4; ++i) chunk[8 + static_cast<size_t>(i)] = static_cast<BYTE>(tag >> (8 * i));
    chunk.insert(chunk.end(), body.begin(), body.end());
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    stream->Write(chunk.data(), static_cast<ULONG>(chunk.size()), nullptr);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr;
    if (aux) {
      CAuxBusConfig config(1, seq);
      hr = config.Load(stream);
    } else {
      CMainBusConfig config(1, seq);
      hr = config.Load(stream);
    }
    EXPECT_EQ(hr, static_cast<HRESULT>(0x8CA20004)) << aux;
    stream->Release();
  }
  EXPECT_TRUE(FakeProjectEngine::Doc(seq)->buses.empty());
}

TEST(SectionsTest, TheEnginesLastErrorBecomesALoadStatus) {
  kvtest::FakeClips clips;
  kv::audio::SetAudClipServices(&clips);
  struct Case {
    AudStatus engine;
    int status;
    HRESULT result;
  } const cases[] = {
      {kAudOk, 21, S_OK},
      {kAudNoHardware, 21, S_OK},
      {static_cast<AudStatus>(1), 77, S_OK},
      {kAudAborted, 4, static_cast<HRESULT>(0x8CA20004)},
      {kAudFileUnreadable, 4, static_cast<HRESULT>(0x8CA20004)},
      {kAudFailed, 1, static_cast<HRESULT>(0x8CA20001)},
      {kAudEngineFailure2, 1, static_cast<HRESULT>(0x8CA20001)},
      {kAudOutOfMemory, 0, static_cast<HRESULT>(0x8CA20000)},
      {kAudFileNotFound, 12, static_cast<HRESULT>(0x0CA2000C)},
      {kAudFormatUnsupported, 15, static_cast<HRESULT>(0x0CA2000F)},
      {static_cast<AudStatus>(19), 77, S_OK},
  };
  for (const Case& c : cases) {
    clips.lastError = c.engine;
    int status = 77;
    EXPECT_EQ(StatusFromEngineError(&status), c.result) << c.engine;
    EXPECT_EQ(status, c.status) << c.engine;
    EXPECT_EQ(StatusFromEngineError(nullptr), S_OK);  // taken and cleared
  }
  kv::audio::SetAudClipServices(nullptr);
}

TEST(SectionsTest, StreamsSharingAClipWriteOneTableEntry) {
  FakeProjectEngine engine;
  CSeq* seq = engine.OneMidiTrack();
  CTrack* track = seq->GetTrack(0);
  CStream* first = track->GetStreams()->GetItem(0);
  ASSERT_NE(first->Duplicate(track, 1, 1, first->GetClipPtr()), nullptr);
  CTrack* other = CTrack::Create(seq, 1, 0);
  ASSERT_NE(first->Duplicate(other, 1, 1, first->GetClipPtr()), nullptr);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  {
    CPersistArchive archive(stream, TRUE, FALSE);
    ASSERT_EQ(WriteClipTable(&archive, seq), S_OK);
  }
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  stream->Release();
  GUID id{};
  first->GetClipId(&id);
  int entries = 0;
  for (size_t at = 0; at + 16 <= bytes.size(); ++at) entries += std::memcmp(&bytes[at], &id, 16) == 0 ? 1 : 0;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(std::vector<BYTE>(bytes.end() - 16, bytes.end()), std::vector<BYTE>(16, 0));
}

}  // namespace
