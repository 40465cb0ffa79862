#include "views/console/quadex/quadexchunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "platform/mfc/memfile.h"
#include "testing/chunkbytes.h"

namespace {

using namespace kv::quadex;
using kvtest::ChunkBytes;
using kvtest::Decode;
using kvtest::PutChunk;

KV_GUID(kSystemA, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);
KV_GUID(kSystemB, 0x99999999, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);

std::vector<BYTE> GuidBytes(const GUID& g) {
  std::vector<BYTE> out(16);
  std::memcpy(out.data(), &g, 16);  // little-endian host: the stored order
  return out;
}

std::string N(const char* base, int n = 1) { return NumberedChunk(base, n); }

// An automation document image: Save writes `image`, Load reads the whole stream.
class ImageDoc final : public IPersistStream {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    loaded.clear();
    ULARGE_INTEGER end{};
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_END, &end);
    streamSize = end.QuadPart;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    BYTE buffer[7];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) loaded.insert(loaded.end(), buffer, buffer + got);
    return loadResult;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    return image.empty() ? S_OK : stream->Write(image.data(), static_cast<ULONG>(image.size()), nullptr);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  std::vector<BYTE> image;
  std::vector<BYTE> loaded;
  ULONGLONG streamSize = 0;
  HRESULT loadResult = S_OK;
};

class QuadexChunksTest : public ::testing::Test {
 protected:
  std::unique_ptr<CKorvantaDoc> doc = std::make_unique<CKorvantaDoc>();
  CSeq* seq = doc->GetSeq();
  CSeqBagSet& bags = seq->m_bags;
};

TEST_F(QuadexChunksTest, NumberedNamesAndVersions) {
  EXPECT_EQ(N(kChunkStrips), "Quadex Console View Strips 1");
  EXPECT_EQ(N(kChunkRemoteCtl, 12), "QuaXConsole RemoteCtlMgr 12");
  ASSERT_TRUE(SaveVersion(&bags, 2));
  EXPECT_EQ(Decode("print(d == uuid.UUID('0A24A7E0-87D3-11D3-AF6E-00104BC9200C').bytes_le)\n",
                   ChunkBytes(bags, N(kChunkVersion, 2).c_str())),
            "True\n");

  struct Case {
    const char* what;
    bool unnumbered;
    std::vector<BYTE> data;
    BOOL result;
    GUID version;
  };
  const std::vector<BYTE> old = GuidBytes(GUID_QuadexStateOld);
  const Case cases[] = {
      {"missing", false, {}, TRUE, GUID_QuadexStateCurrent},
      {"stored", false, old, TRUE, GUID_QuadexStateOld},
      {"no data", false, std::vector<BYTE>{}, FALSE, GUID_QuadexStateCurrent},
      {"too short", false, std::vector<BYTE>(old.begin(), old.begin() + 10), TRUE, GUID_QuadexStateCurrent},
      {"older project", true, old, TRUE, GUID_QuadexStateOld},
      {"older, no data", true, std::vector<BYTE>{}, FALSE, GUID_QuadexStateCurrent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bags.RemoveAll(1);
    const std::string name = c.unnumbered ? kChunkVersion : N(kChunkVersion);
    if (std::string(c.what) != "missing") PutChunk(bags, name.c_str(), c.data);
    GUID version = GUID_NULL;
    EXPECT_EQ(LoadVersion(&bags, 1, &version), c.result);
    EXPECT_EQ(version, c.version);
    // The older project's chunk is read once, then gone; the numbered one stays.
    EXPECT_EQ(FindChunk(&bags, kChunkVersion), nullptr);
    if (!c.unnumbered && std::string(c.what) != "missing") EXPECT_NE(FindChunk(&bags, name.c_str()), nullptr);
  }
}

class OldProjectTest : public QuadexChunksTest {
 protected:
  void SetUp() override {
    PutChunk(bags, kChunkVersion, GuidBytes(GUID_QuadexStateOld));
    PutChunk(bags, kChunkSystemClsid, GuidBytes(kSystemA));
    PutChunk(bags, kChunkStrips, {1, 2, 3, 4});
    PutChunk(bags, kChunkGroups, {5});
    PutChunk(bags, kChunkRemote, {6, 7});
    PutChunk(bags, kChunkConfig, {8, 9, 10});
    // A numbered chunk already there is replaced.
    PutChunk(bags, N(kChunkStrips).c_str(), {0xEE});
  }
  GUID Open(const GUID& system) {
    GUID version = GUID_NULL;
    EXPECT_TRUE(LoadVersion(&bags, 1, &version));
    EXPECT_EQ(version, GUID_QuadexStateOld);
    ConvertOldChunks(&bags, 1, system, &version);
    return version;
  }
};

TEST_F(OldProjectTest, OpenedWithItsSystemTheChunksBecomeConsoleOnes) {
  EXPECT_EQ(Open(kSystemA), GUID_QuadexStateCurrent);
  for (const char* gone : {kChunkVersion, kChunkSystemClsid, kChunkStrips, kChunkGroups, kChunkRemote, kChunkConfig})
    EXPECT_EQ(FindChunk(&bags, gone), nullptr) << gone;
  EXPECT_EQ(ChunkBytes(bags, N(kChunkStrips).c_str()), (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_EQ(ChunkBytes(bags, N(kChunkGroups).c_str()), (std::vector<BYTE>{5}));
  EXPECT_EQ(ChunkBytes(bags, N(kChunkRemote).c_str()), (std::vector<BYTE>{6, 7}));
  EXPECT_EQ(ChunkBytes(bags, N(kChunkConfig).c_str()), (std::vector<BYTE>{8, 9, 10}));
}

TEST_F(OldProjectTest, OpenedWithAnotherSystemNothingMoves) {
  EXPECT_EQ(Open(kSystemB), GUID_QuadexStateCurrent);
  EXPECT_EQ(FindChunk(&bags, kChunkVersion), nullptr);
  EXPECT_EQ(ChunkBytes(bags, kChunkSystemClsid), GuidBytes(kSystemA));
  EXPECT_EQ(ChunkBytes(bags, kChunkStrips), (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_EQ(ChunkBytes(bags, kChunkConfig), (std::vector<BYTE>{8, 9, 10}));
  EXPECT_EQ(ChunkBytes(bags, N(kChunkStrips).c_str()), (std::vector<BYTE>{0xEE}));
  EXPECT_EQ(FindChunk(&bags, N(kChunkRemote).c_str()), nullptr);
}

TEST_F(OldProjectTest, AShortSystemChunkNamesNoSystem) {
  std::vector<BYTE> cut = GuidBytes(kSystemA);
  cut.pop_back();
  PutChunk(bags, kChunkSystemClsid, cut);
  Open(kSystemA);
  EXPECT_NE(FindChunk(&bags, kChunkSystemClsid), nullptr);
  EXPECT_EQ(ChunkBytes(bags, kChunkStrips), (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST_F(QuadexChunksTest, TheAutomationImageRoundTripsThroughAStreamOfItsSize) {
  ImageDoc saved;
  saved.image = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110};
  const std::string name = N(kChunkAutoDoc);
  ASSERT_EQ(SaveAutoDoc(&bags, name.c_str(), &saved), S_OK);
  EXPECT_EQ(ChunkBytes(bags, name.c_str()), saved.image);
  ImageDoc loaded;
  ASSERT_EQ(LoadAutoDoc(&bags, name.c_str(), &loaded), S_OK);
  EXPECT_EQ(loaded.loaded, saved.image);
  EXPECT_EQ(loaded.streamSize, saved.image.size());
  loaded.loadResult = E_FAIL;
  EXPECT_EQ(LoadAutoDoc(&bags, name.c_str(), &loaded), E_FAIL);

  // Without a document nothing is written or read; an empty image writes nothing.
  EXPECT_EQ(SaveAutoDoc(&bags, name.c_str(), nullptr), E_UNEXPECTED);
  EXPECT_EQ(LoadAutoDoc(&bags, name.c_str(), nullptr), E_UNEXPECTED);
  ImageDoc empty;
  EXPECT_EQ(SaveAutoDoc(&bags, name.c_str(), &empty), S_OK);
  EXPECT_EQ(ChunkBytes(bags, name.c_str()), saved.image);
  EXPECT_EQ(SaveAutoDoc(&bags, "other", &empty), S_OK);
  EXPECT_EQ(FindChunk(&bags, "other"), nullptr);
  EXPECT_EQ(LoadAutoDoc(&bags, "other", &loaded), S_FALSE);
}

TEST_F(QuadexChunksTest, RemoteControlAssignmentsKeepTheirCountInBounds) {
  CRemoteControlMgr manager;
  const std::string name = N(kChunkRemoteCtl);
  EXPECT_EQ(SaveRemoteControl(&bags, name.c_str(), nullptr, seq), E_POINTER);
  EXPECT_EQ(SaveRemoteControl(&bags, name.c_str(), &manager, nullptr), E_POINTER);
  ASSERT_EQ(SaveRemoteControl(&bags, name.c_str(), &manager, seq), S_OK);
  EXPECT_EQ(ChunkBytes(bags, name.c_str()), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(LoadRemoteControl(&bags, name.c_str(), &manager, seq), S_OK);
  EXPECT_EQ(manager.GetCount(), 0);
  EXPECT_EQ(LoadRemoteControl(&bags, "missing", &manager, seq), S_FALSE);

  // A count beyond the bytes that follow, or a count cut short: refused, nothing assigned.
  for (const std::vector<BYTE>& bad : {std::vector<BYTE>{0xE8, 0x03, 0, 0, 1, 2, 3}, std::vector<BYTE>{1, 0}}) {
    PutChunk(bags, name.c_str(), bad);
    EXPECT_EQ(LoadRemoteControl(&bags, name.c_str(), &manager, seq), E_FAIL);
    EXPECT_EQ(manager.GetCount(), 0);
  }
}

QuadexViewData SampleViewData() {
  QuadexViewData data;
  data.placement.flags = 2;
  data.placement.showCmd = 1;
  data.placement.rcNormalPosition = {10, 20, 310, 420};
  data.showPlayback = 1;
  data.showRecord = 0;
  data.peakOnly = 1;
  data.refreshMs = 55;
  data.stripOption = 7;
  data.stripCount = 5;
  data.clsid = kSystemA;
  return data;
}

TEST_F(QuadexChunksTest, TheViewDataRecordIs92BytesAnIndependentReaderUnderstands) {
  CMemFile file;
  ASSERT_TRUE(WriteViewData(&file, SampleViewData()));
  ASSERT_EQ(file.GetLength(), kQuadexViewDataSize);
  std::vector<BYTE> bytes(kQuadexViewDataSize);
  file.SeekToBegin();
  ASSERT_EQ(file.Read(bytes.data(), kQuadexViewDataSize), kQuadexViewDataSize);
  EXPECT_EQ(Decode("print(len(d), struct.unpack_from('<3I4i', d, 0)[:3], struct.unpack_from('<4i', d, 28),"
                   " struct.unpack_from('<8I', d, 44), uuid.UUID(bytes_le=d[76:92]))\n",
                   bytes),
            "92 (44, 2, 1) (10, 20, 310, 420) (1, 0, 1, 55, 7, 5, 0, 0) 11111111-2222-3333-4455-66778899aabb\n");

  file.SeekToBegin();
  QuadexViewData back;
  ASSERT_TRUE(ReadViewData(&file, &back));
  EXPECT_EQ(back.placement.length, 44u);
  EXPECT_EQ(back.placement.rcNormalPosition.right, 310);
  EXPECT_EQ(back.refreshMs, 55u);
  EXPECT_EQ(back.stripOption, 7u);
  EXPECT_EQ(back.clsid, kSystemA);

  // A record cut short changes nothing.
  CMemFile shortFile;
  shortFile.Write(bytes.data(), 91);
  shortFile.SeekToBegin();
  QuadexViewData untouched;
  untouched.stripOption = 99;
  EXPECT_FALSE(ReadViewData(&shortFile, &untouched));
  EXPECT_EQ(untouched.stripOption, 99u);
  EXPECT_EQ(untouched.clsid, GUID_NULL);
}

// Every reader over damaged data: cut, grown and flipped bytes from a fixed seed. Each either
// takes the whole stored value or leaves its defaults, and nothing outside a chunk is read.
TEST_F(QuadexChunksTest, SeededMutationsOfEveryReaderLeaveWholeValuesOrDefaults) {
  std::mt19937 random(128);
  auto mutate = [&](std::vector<BYTE> data) {
    switch (random() % 4) {
      case 0: data.resize(random() % (data.size() + 1)); break;
      case 1: data.resize(data.size() + 1 + random() % 8, static_cast<BYTE>(random())); break;
      default:
        if (!data.empty()) data[random() % data.size()] ^= static_cast<BYTE>(1u << (random() % 8));
    }
    return data;
  };
  CMemFile viewFile;
  ASSERT_TRUE(WriteViewData(&viewFile, SampleViewData()));
  std::vector<BYTE> viewBytes(kQuadexViewDataSize);
  viewFile.SeekToBegin();
  viewFile.Read(viewBytes.data(), kQuadexViewDataSize);
  CRemoteControlMgr manager;
  const std::vector<BYTE> remote = {0, 0, 0, 0};

  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    bags.RemoveAll(1);
    // The version chunks.
    const std::vector<BYTE> version = mutate(GuidBytes(GUID_QuadexStateOld));
    PutChunk(bags, round % 2 != 0 ? kChunkVersion : N(kChunkVersion).c_str(), version);
    GUID got = GUID_NULL;
    const BOOL ok = LoadVersion(&bags, 1, &got);
    EXPECT_EQ(ok, version.empty() ? FALSE : TRUE);
    if (version.size() >= 16) EXPECT_EQ(GuidBytes(got), std::vector<BYTE>(version.begin(), version.begin() + 16));
    else EXPECT_EQ(got, GUID_QuadexStateCurrent);

    // The conversion with a damaged system chunk: only an intact one of this system moves.
    const std::vector<BYTE> system = mutate(GuidBytes(kSystemA));
    PutChunk(bags, kChunkSystemClsid, system);
    PutChunk(bags, kChunkStrips, {1, 2});
    GUID old = GUID_QuadexStateOld;
    ConvertOldChunks(&bags, 1, kSystemA, &old);
    const bool same = system.size() >= 16 && std::vector<BYTE>(system.begin(), system.begin() + 16) == GuidBytes(kSystemA);
    EXPECT_EQ(FindChunk(&bags, kChunkStrips) == nullptr, same);
    EXPECT_EQ(ChunkBytes(bags, N(kChunkStrips).c_str()).size(), same ? 2u : 0u);

    // The automation image: the document sees exactly the chunk's bytes.
    const std::vector<BYTE> image = mutate({1, 2, 3, 4, 5, 6, 7, 8});
    PutChunk(bags, N(kChunkAutoDoc).c_str(), image);
    ImageDoc doc;
    EXPECT_EQ(LoadAutoDoc(&bags, N(kChunkAutoDoc).c_str(), &doc), S_OK);
    EXPECT_EQ(doc.loaded, image);

    // The remote-control image: only whole, bounded counts are read (a count of 0 here).
    const std::vector<BYTE> damaged = mutate(remote);
    PutChunk(bags, N(kChunkRemoteCtl).c_str(), damaged);
    const HRESULT hr = LoadRemoteControl(&bags, N(kChunkRemoteCtl).c_str(), &manager, seq);
    std::uint32_t count = 0;
    if (damaged.size() >= 4) std::memcpy(&count, damaged.data(), 4);
    if (damaged.empty()) EXPECT_EQ(hr, S_FALSE);
    else if (damaged.size() < 4 || count > damaged.size() - 4) EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(manager.GetCount(), 0);

    // The view-data record.
    const std::vector<BYTE> record = mutate(viewBytes);
    CMemFile file;
    if (!record.empty()) file.Write(record.data(), static_cast<UINT>(record.size()));
    file.SeekToBegin();
    QuadexViewData read;
    read.stripOption = 1234;
    const BOOL whole = ReadViewData(&file, &read);
    EXPECT_EQ(whole, record.size() >= kQuadexViewDataSize ? TRUE : FALSE);
    if (!whole) EXPECT_EQ(read.stripOption, 1234u);
    else EXPECT_EQ(GuidBytes(read.clsid), std::vector<BYTE>(record.begin() + 76, record.begin() + 92));
  }
}

}  // namespace
