// Effect chain records: the stored forms, states that round-trip, replaced and withdrawn older
// effects, effects this computer does not have or the engine refuses, and records that claim more
// than the file holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/mfc/memfile.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/fxchain.h"
#include "projfile/tests/fxchain_fakes.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/tempdir.h"

namespace {

using kvtest::FakeChain;
using kvtest::FakeEffect;
using kvtest::HookedChain;

const GUID kEcho = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kGate = {0x1A2B3C4D, 0x0003, 0x0004, {8, 7, 6, 5, 4, 3, 2, 1}};
const GUID kNotHere = {0x0BADF00D, 0x0005, 0x0006, {0, 0, 0, 0, 0, 0, 0, 9}};

class KnownEffects final : public kv::projfile::IAudioEffectRegistry {
 public:
  bool IsRegisteredAudioEffect(const GUID& clsid) override {
    for (const GUID& known : registered) {
      if (known == clsid) return true;
    }
    return false;
  }
  std::vector<GUID> registered{kEcho, kGate, kMonoFxReplacements[0].successor,
                               kRenamedFxReplacements[0].successor, kExtraFxReplacement.successor};
};

std::vector<BYTE> Bytes(CMemFile& file) {
  std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

class EffectChainTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::projfile::SetAudioEffectRegistry(&known); }
  void TearDown() override { kv::projfile::SetAudioEffectRegistry(nullptr); }

  // Writes the chain, reads it into a fresh chain; the status of the read.
  int RoundTrip(FakeChain& from, FakeChain& to, int shortForm, int mode, int kindWords) {
    CMemFile file;
    EXPECT_EQ(WriteEffectChain(&file, &from, shortForm), 1);
    file.SeekToBegin();
    const int status = ReadEffectChain(&file, &to, mode, kindWords);
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    return status;
  }

  KnownEffects known;
  kvtest::FakeClips clips;
};

TEST_F(EffectChainTest, AnEmptyChainIsItsCountAlone) {
  for (bool null : {false, true}) {
    FakeChain chain;
    CMemFile file;
    ASSERT_EQ(WriteEffectChain(&file, null ? nullptr : &chain, kFxFullForm), 1);
    EXPECT_EQ(Bytes(file), (std::vector<BYTE>{0, 0, 0, 0}));
  }
}

TEST_F(EffectChainTest, DescriptionsAndStatesRoundTripInEveryForm) {
  struct Case {
    int shortForm;
    int kindWords;
    size_t entrySize;
  } const cases[] = {{kFxFullForm, 1, 176}, {kFxShortForm, 0, 152}};
  for (const Case& c : cases) {
    FakeChain source;
    source.Add(kEcho, "Echo", "delay=250");
    source.Add(kGate, "Gate", "", false);
    CMemFile file;
    ASSERT_EQ(WriteEffectChain(&file, &source, c.shortForm), 1);
    EXPECT_EQ(file.GetLength(), 4 + 2 * (c.entrySize + 4) + 9);
    file.SeekToBegin();
    FakeChain target;
    EXPECT_EQ(ReadEffectChain(&file, &target, kFxReplaceOther, c.kindWords), 21);
    ASSERT_EQ(target.effects.size(), 2u);
    EXPECT_EQ(target.inserts, (std::vector<GUID>{kEcho, kGate}));
    EXPECT_STREQ(target.infos[0].name, "Echo");
    EXPECT_EQ(target.infos[0].flagB, 22);
    EXPECT_EQ(target.infos[0].bypass, c.shortForm ? 0 : 33);
    EXPECT_EQ(target.infos[0].instance, c.shortForm ? GUID_NULL : kGate);
    EXPECT_EQ(target.effects[0]->state, "delay=250");
    EXPECT_EQ(target.effects[1]->loads, 0);  // stored without state, loaded without one
  }
}

TEST_F(EffectChainTest, TheStateSizeIsWhatThePlugInWroteAndAnEmptyStateIsZero) {
  FakeChain source;
  source.Add(kEcho, "Echo", "abc");
  source.Add(kGate, "Gate", "");
  CMemFile file;
  ASSERT_EQ(WriteEffectChain(&file, &source, kFxShortForm), 1);
  const std::vector<BYTE> bytes = Bytes(file);
  ASSERT_EQ(bytes.size(), 4u + 156 + 3 + 156);
  EXPECT_EQ(bytes[4 + 152], 3);
  EXPECT_EQ(bytes[4 + 156 + 3 + 152], 0);

  source.effects[0]->failSave = true;
  CMemFile failing;
  EXPECT_EQ(WriteEffectChain(&failing, &source, kFxShortForm), 0);
}

TEST_F(EffectChainTest, OlderEffectsAreReplacedOrDroppedByMode) {
  const GUID mono = kMonoFxReplacements[0].oldClass;
  const GUID monoSuccessor = kMonoFxReplacements[0].successor;
  const GUID renamed = kRenamedFxReplacements[0].oldClass;
  const GUID renamedSuccessor = kRenamedFxReplacements[0].successor;
  const GUID withdrawnMono = kMonoFxReplacements[kMonoFxReplacementCount - 1].oldClass;
  const GUID withdrawn = kRenamedFxReplacements[1].oldClass;
  struct Case {
    GUID stored;
    int mode;
    int status;
    std::vector<GUID> inserted;
    std::string state;  // what the inserted effect holds afterwards
  } const cases[] = {
      {mono, kFxReplaceLoop, 16, {monoSuccessor}, ""},         // the successor keeps its defaults
      {withdrawnMono, kFxReplaceLoop, 16, {}, ""},              // withdrawn: left out
      {renamed, kFxReplaceLoop, 21, {renamedSuccessor}, "s"},  // a successor takes the state
      {renamed, kFxReplaceOther, 21, {renamedSuccessor}, "s"},
      {kExtraFxReplacement.oldClass, kFxReplaceOther, 21, {kExtraFxReplacement.successor}, "s"},
      {withdrawn, kFxReplaceOther, 21, {}, ""},
      {mono, kFxReplaceOther, 14, {}, ""},  // not replaced outside loops, and not on this computer
      {renamed, kFxReplaceNone, 14, {}, ""},
  };
  for (const Case& c : cases) {
    known.registered.push_back(c.stored == mono || c.stored == renamed ? GUID_NULL : c.stored);
    FakeChain source;
    source.Add(c.stored, "Old", "s");
    source.Add(kEcho, "Echo", "after");
    FakeChain target;
    EXPECT_EQ(RoundTrip(source, target, kFxFullForm, c.mode, 1), c.status) << kv::GuidToString(c.stored);
    std::vector<GUID> expected = c.inserted;
    expected.push_back(kEcho);
    EXPECT_EQ(target.inserts, expected) << kv::GuidToString(c.stored);
    if (!c.inserted.empty()) {
      EXPECT_EQ(target.effects[0]->state, c.state);
    }
    EXPECT_EQ(target.effects.back()->state, "after");
    known.registered.pop_back();
  }
}

TEST_F(EffectChainTest, RefusedAndUnknownEffectsAreSkippedAndTheRestIsRead) {
  struct Case {
    GUID clsid;
    HRESULT refusal;
    LONG detail;
    int status;
  } const cases[] = {
      {kEcho, E_FAIL, E_ACCESSDENIED, 19},
      {kEcho, E_ACCESSDENIED, S_OK, 19},
      {kEcho, E_FAIL, E_OUTOFMEMORY, 14},
      {kNotHere, S_OK, S_OK, 14},
  };
  kv::audio::SetAudClipServices(&clips);
  for (const Case& c : cases) {
    FakeChain source;
    source.Add(c.clsid, "First", "one");
    source.Add(kGate, "Second", "two");
    CMemFile file;
    ASSERT_EQ(WriteEffectChain(&file, &source, kFxFullForm), 1);
    file.SeekToBegin();

    // The chain refuses the first insert only, leaving the engine's reason behind.
    HookedChain chain;
    int inserted = 0;
    chain.onInsert = [&](int index, FxInsertInfo* info) {
      if (inserted++ == 0 && c.refusal != S_OK) {
        clips.lastError = kAudFailed;
        clips.lastDetail = c.detail;
        return c.refusal;
      }
      return chain.inner.Insert(index, info);
    };
    FakeChain& target = chain.inner;
    EXPECT_EQ(ReadEffectChain(&file, &chain, kFxReplaceOther, 1), c.status) << c.status;
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    ASSERT_EQ(target.effects.size(), 1u);
    EXPECT_EQ(target.effects[0]->state, "two");
  }
  kv::audio::SetAudClipServices(nullptr);
}

TEST_F(EffectChainTest, AStateThatCannotBeRestoredIsWarning18) {
  FakeChain source;
  source.Add(kEcho, "Echo", "x");
  CMemFile file;
  ASSERT_EQ(WriteEffectChain(&file, &source, kFxFullForm), 1);
  file.SeekToBegin();
  HookedChain chain;
  chain.onInsert = [&chain](int index, FxInsertInfo* info) {
    const HRESULT hr = chain.inner.Insert(index, info);
    chain.inner.effects[static_cast<size_t>(index)]->failLoad = true;
    return hr;
  };
  EXPECT_EQ(ReadEffectChain(&file, &chain, kFxReplaceOther, 1), 18);
  EXPECT_EQ(chain.inner.effects.size(), 1u);
}

TEST_F(EffectChainTest, RecordsClaimingMoreThanTheFileHoldsInsertNothingOfTheDamage) {
  FakeChain source;
  source.Add(kEcho, "Echo", "state");
  source.Add(kGate, "Gate", "gate");
  CMemFile file;
  ASSERT_EQ(WriteEffectChain(&file, &source, kFxShortForm), 1);
  const std::vector<BYTE> good = Bytes(file);
  struct Case {
    const char* what;
    size_t at;      // 4-byte field to overwrite (or the length to cut to, with cut)
    std::uint32_t value;
    bool cut;
    size_t inserted;
  } const cases[] = {
      {"huge count", 0, 0x40000000u, false, 0},
      {"state beyond the end", 4 + 152, 0x7FFFFFF0u, false, 0},
      {"second state beyond the end", 4 + 156 + 5 + 152, 1000, false, 1},
      {"cut in a description", 4 + 100, 0, true, 0},
      {"cut in the last state", good.size() - 2, 0, true, 1},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> bytes = good;
    if (c.cut) {
      bytes.resize(c.at);
    } else {
      for (int i = 0; i < 4; ++i) bytes[c.at + static_cast<size_t>(i)] = static_cast<BYTE>(c.value >> (8 * i));
    }
    CMemFile damaged(bytes.data(), static_cast<UINT>(bytes.size()));
    FakeChain target;
    EXPECT_EQ(ReadEffectChain(&damaged, &target, kFxReplaceOther, 0), 4) << c.what;
    EXPECT_EQ(target.effects.size(), c.inserted) << c.what;
  }
}

TEST(EffectRegistryTest, AnEffectIsRegisteredByItsKeyUnderThePlugInKey) {
  kvtest::TempDir root;
  kv::SetConfigRootForTesting(root.Path());
  kv::registry::ReloadForTesting();
  const std::string key = "KorvantaPlugIns\\" + kv::GuidToString(kEcho);
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, key.c_str(), &handle), ERROR_SUCCESS);
  RegCloseKey(handle);
  EXPECT_TRUE(kv::projfile::IsRegisteredAudioEffect(kEcho));
  EXPECT_FALSE(kv::projfile::IsRegisteredAudioEffect(kGate));
  kv::registry::ReloadForTesting();
  kv::SetConfigRootForTesting("");
}

}  // namespace
