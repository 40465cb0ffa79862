#include "core/seqsettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/kvcomptr.h"
#include "core/striplinks.h"
#include "core/settings_services.h"
#include "core/transport_services.h"
#include "platform/com/stream.h"
#include "core/model_records.h"

namespace {

using Bytes = std::vector<BYTE>;

KVComPtr<IStream> NewStream(const Bytes& bytes = {}) {
  IStream* raw = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
  KVComPtr<IStream> stream;
  stream.Attach(raw);
  if (!bytes.empty()) raw->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  raw->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

Bytes Save(IPersistStreamInit* object) {
  KVComPtr<IStream> stream = NewStream();
  EXPECT_EQ(object->Save(stream, TRUE), S_OK);
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  Bytes bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

HRESULT Load(IPersistStreamInit* object, const Bytes& bytes) { return object->Load(NewStream(bytes)); }

// The body of a chunk (after its 12-byte header).
Bytes Body(const Bytes& chunk) { return Bytes(chunk.begin() + 12, chunk.end()); }

Bytes Chunk(WORD classId, const Bytes& body) {
  Bytes bytes(12);
  const std::uint64_t length = 12 + body.size();
  const std::uint32_t id = MakePersistId(classId, 0);
  std::memcpy(bytes.data(), &length, 8);
  std::memcpy(bytes.data() + 8, &id, 4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

class FakeCore final : public kv::midi::ISettingsMidiServices {
 public:
  std::vector<std::string> calls;
  void SetCoreLoop(BOOL on, std::int32_t start, std::int32_t end) override {
    calls.push_back("Loop " + std::to_string(on) + " " + std::to_string(start) + " " + std::to_string(end));
  }
  void SetCoreInputMasks(DWORD receive, DWORD channels) override {
    calls.push_back("Input " + std::to_string(receive) + " " + std::to_string(channels));
  }
  void SendMmcReset(CSeq*) override { calls.push_back("MmcReset"); }
  void SendMmcSetup(CSeq*) override { calls.push_back("MmcSetup"); }
  void ApplyOutputProps(CSeqOutputProps* props, CSeq*) override {
    calls.push_back("Apply " + std::to_string(props->m_nSyncPort));
  }
};

class FakeTransport final : public kv::midi::ITransportServices {
 public:
  CSeq* active = nullptr;
  bool IsRunning() const override { return false; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return active; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
};

class FakeBridge final : public ISeqAudBridge {
 public:
  std::vector<std::pair<std::int64_t, std::int64_t>> loops;
  void UpdatePort(CTrack*) override {}
  void UpdateArchive(CTrack*) override {}
  void UpdateSolo(CTrack*) override {}
  void UpdateMute(CTrack*) override {}
  void UpdateArm(CTrack*) override {}
  void UpdateInput(CTrack*) override {}
  void UpdateTrim(CTrack*) override {}
  void SetUseAuxBus(CTrack*, int, int) override {}
  int GetUseAuxBus(CTrack*, int) override { return 0; }
  int GetFxInsert(int, IFxInsert**, IFxChain**, int) override { return 0; }
  void SetLoopFromShuttleProps(const CSeqShuttleProps& props) override {
    loops.emplace_back(props.m_llLoopStart, props.m_llLoopEnd);
  }
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::midi::SetSettingsMidiServices(&core);
    kv::midi::SetTransportServices(&transport);
  }
  void TearDown() override {
    kv::midi::SetSettingsMidiServices(nullptr);
    kv::midi::SetTransportServices(nullptr);
  }

  CSeq* const seq = reinterpret_cast<CSeq*>(0x1000);  // an identity only
  FakeCore core;
  FakeTransport transport;
};

// ---- defaults and stored forms ------------------------------------------------------------------

TEST_F(SettingsTest, DefaultsAndClassIds) {
  CSeqShuttleProps shuttle;
  CSeqInputProps input;
  CSeqOutputProps output;
  CSeqChan2Track chan2track;
  CSoundFontBanks banks;
  EXPECT_EQ(shuttle.GetPersistId(), 0x10040000u);
  EXPECT_EQ(output.GetPersistId(), 0x10050000u);
  EXPECT_EQ(input.GetPersistId(), 0x10060000u);
  EXPECT_EQ(chan2track.GetPersistId(), 0x10070000u);
  EXPECT_EQ(banks.GetPersistId(), 0x10080000u);
  EXPECT_EQ(CMainBusConfig(2, seq).GetPersistId(), 0x20000000u);
  EXPECT_EQ(CAuxBusConfig(2, seq).GetPersistId(), 0x20010000u);

  EXPECT_EQ(input.m_dwReceiveMask, 91u);
  EXPECT_EQ(input.m_dwChannelMask, 0xFFFFFFFFu);
  EXPECT_EQ(output.m_bChaseBeforePlay, 1);
  EXPECT_EQ(output.m_bResetAfterStop, 1);
  EXPECT_EQ(output.m_nSyncPort, 0);
  EXPECT_EQ(shuttle.IsLoopOn(), FALSE);
}

TEST_F(SettingsTest, StoredFormsHaveTheirFieldsInOrder) {
  CSeqShuttleProps shuttle;
  shuttle.m_bStopAtEnd = 1;
  shuttle.m_bRewindOnStop = 0;
  shuttle.m_bEndlessLoop = 7;  // a flag is one byte 0 or 1
  shuttle.m_llLoopStart = 0x0102030405060708;
  shuttle.m_llLoopEnd = -2;
  Bytes expected = {1, 0, 1, 8, 7, 6, 5, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Body(Save(&shuttle)), expected);

  CSeqInputProps input;
  input.m_dwReceiveMask = 0x7F;
  input.m_dwChannelMask = 0x0000FFFF;
  EXPECT_EQ(Body(Save(&input)), (Bytes{0x7F, 0, 0, 0, 0xFF, 0xFF, 0, 0}));

  CSeqOutputProps output;
  output.m_bChaseBeforePlay = 0;
  output.m_bResetAfterStop = 1;
  output.m_bSongPosition = 1;
  output.m_bSyncSwitchA = 0;
  output.m_bSyncSwitchB = 1;
  output.m_nSyncPort = 5;
  output.m_dwSyncDelay = 3;
  output.m_bSendMmc = 1;
  output.m_dwMmcDeviceId = 127;
  EXPECT_EQ(Body(Save(&output)), (Bytes{0, 1, 1, 0, 1, 5, 1, 3, 0, 0, 0, 127, 0, 0, 0}));

  CSeqChan2Track chan2track;
  chan2track.m_bEnabled = 1;
  for (int i = 0; i < 16; ++i) chan2track.m_abChannelTable[i] = static_cast<BYTE>(i * 3);
  const Bytes body = Body(Save(&chan2track));
  ASSERT_EQ(body.size(), 17u);
  EXPECT_EQ(body[0], 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(body[1 + i], i * 3);
}

TEST_F(SettingsTest, EverySettingsObjectRoundTrips) {
  CSeqShuttleProps shuttle;
  shuttle.m_bRewindOnStop = 1;
  shuttle.m_bEndlessLoop = 1;
  shuttle.m_llLoopStart = 62914560;
  shuttle.m_llLoopEnd = 4 * 62914560LL;
  CSeqShuttleProps shuttleBack;
  ASSERT_EQ(Load(&shuttleBack, Save(&shuttle)), S_OK);
  EXPECT_EQ(shuttleBack.m_bStopAtEnd, 0);
  EXPECT_EQ(shuttleBack.m_bRewindOnStop, 1);
  EXPECT_EQ(shuttleBack.m_bEndlessLoop, 1);
  EXPECT_EQ(shuttleBack.m_llLoopStart, 62914560);
  EXPECT_EQ(shuttleBack.m_llLoopEnd, 4 * 62914560LL);

  CSeqInputProps input;
  input.m_dwReceiveMask = 0x24;
  input.m_dwChannelMask = 0x8001;
  CSeqInputProps inputBack;
  ASSERT_EQ(Load(&inputBack, Save(&input)), S_OK);
  EXPECT_EQ(inputBack.m_dwReceiveMask, 0x24u);
  EXPECT_EQ(inputBack.m_dwChannelMask, 0x8001u);

  CSeqChan2Track chan2track;
  chan2track.m_bEnabled = 1;
  chan2track.m_abChannelTable[15] = 9;
  CSeqChan2Track chan2trackBack;
  ASSERT_EQ(Load(&chan2trackBack, Save(&chan2track)), S_OK);
  EXPECT_EQ(chan2trackBack.m_bEnabled, 1);
  EXPECT_EQ(chan2trackBack.m_abChannelTable[15], 9);
}

// The sync port is a port number: ports above 1 and "none" must survive a save.
TEST_F(SettingsTest, SyncPortSurvivesARoundTripAndOldFilesStillRead) {
  struct Row {
    int port;
    int loaded;
  };
  for (const Row& row : {Row{0, 0}, Row{1, 1}, Row{2, 2}, Row{7, 7}, Row{254, 254}, Row{-1, -1}, Row{-5, -1},
                         Row{255, -1}, Row{100000, -1}}) {
    CSeqOutputProps output;
    output.m_nSyncPort = row.port;
    output.m_dwMmcDeviceId = 0x7F;
    CSeqOutputProps back;
    ASSERT_EQ(Load(&back, Save(&output)), S_OK) << row.port;
    EXPECT_EQ(back.m_nSyncPort, row.loaded) << row.port;
    EXPECT_EQ(back.m_dwMmcDeviceId, 0x7Fu) << row.port;
  }

  // Files written with the yes/no byte hold 0 or 1 there.
  for (BYTE old : {BYTE{0}, BYTE{1}}) {
    CSeqOutputProps back;
    ASSERT_EQ(Load(&back, Chunk(CSeqOutputProps::kClassId, {1, 1, 0, 0, 0, old, 0, 0, 0, 0, 0, 0, 0, 0, 0})), S_OK);
    EXPECT_EQ(back.m_nSyncPort, old);
  }
}

TEST_F(SettingsTest, UnknownVersionsAreRefusedByEveryObject) {
  CSeqShuttleProps shuttle;
  CSeqInputProps input;
  CSeqOutputProps output;
  CSeqChan2Track chan2track;
  CSoundFontBanks banks;
  CMainBusConfig mainBuses(1, seq);
  CAuxBusConfig auxBuses(1, seq);
  CQVSPersistStream* objects[] = {&shuttle, &input, &output, &chan2track, &banks, &mainBuses, &auxBuses};
  for (CQVSPersistStream* object : objects) {
    KVComPtr<IStream> stream = NewStream({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    CPersistArchive archive(stream, FALSE, TRUE);
    EXPECT_EQ(object->Persist(MakePersistId(object->GetPersistClassId(), 1), &archive), PERSIST_E_UNKNOWNVERSION);
  }
  // Without the project-file code the bus configurations have no body to give.
  KVComPtr<IStream> stream = NewStream();
  CPersistArchive archive(stream, TRUE, TRUE);
  EXPECT_EQ(mainBuses.Persist(mainBuses.GetPersistId(), &archive), E_NOTIMPL);
  EXPECT_EQ(auxBuses.Persist(auxBuses.GetPersistId(), &archive), E_NOTIMPL);
}

TEST_F(SettingsTest, ShortBodiesFailWithoutReadingPastTheChunk) {
  CSeqOutputProps output;
  const Bytes whole = Body(Save(&output));
  for (std::size_t length = 0; length < whole.size(); ++length) {
    CSeqOutputProps back;
    EXPECT_TRUE(FAILED(Load(&back, Chunk(CSeqOutputProps::kClassId, Bytes(whole.begin(), whole.begin() +
                                                                                          static_cast<std::ptrdiff_t>(length))))))
        << length;
  }
}

// ---- copies: the sequence copies settings into a working sequence and exchanges them back ------

TEST_F(SettingsTest, ExchangingThroughATemporaryTwiceRestoresEveryField) {
  CSeqShuttleProps shuttleA, shuttleB;
  shuttleA.m_bStopAtEnd = 1;
  shuttleA.m_bEndlessLoop = 1;
  shuttleA.m_llLoopStart = 11;
  shuttleA.m_llLoopEnd = 22;
  shuttleB.m_bRewindOnStop = 1;
  shuttleB.m_llLoopEnd = 33;
  CSeqInputProps inputA, inputB;
  inputA.m_dwReceiveMask = 1;
  inputB.m_dwChannelMask = 2;
  CSeqOutputProps outputA, outputB;
  outputA.m_nSyncPort = 9;
  outputA.m_dwSyncDelay = 4;
  outputA.m_bSyncSwitchB = 1;
  outputB.m_nSyncPort = -1;
  outputB.m_bSendMmc = 1;
  outputB.m_dwMmcDeviceId = 3;
  outputB.m_bChaseBeforePlay = 0;

  auto exchange = [&] {
    CSeqShuttleProps shuttleT;
    CSeqInputProps inputT;
    CSeqOutputProps outputT;
    shuttleT.SetProps(shuttleA);
    inputT = inputA;
    outputT = outputA;
    shuttleA.SetProps(shuttleB);
    inputA = inputB;
    outputA = outputB;
    shuttleB.SetProps(shuttleT);
    inputB = inputT;
    outputB = outputT;
  };
  const Bytes before[] = {Save(&shuttleA), Save(&shuttleB), Save(&inputA),
                          Save(&inputB),   Save(&outputA),  Save(&outputB)};
  exchange();
  EXPECT_EQ(Save(&shuttleA), before[1]);
  EXPECT_EQ(Save(&outputB), before[4]);
  EXPECT_EQ(outputB.m_nSyncPort, 9);
  exchange();
  const Bytes after[] = {Save(&shuttleA), Save(&shuttleB), Save(&inputA),
                         Save(&inputB),   Save(&outputA),  Save(&outputB)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], before[i]) << i;

  CSeqShuttleProps copy(shuttleA);
  EXPECT_EQ(copy.GetPersistId(), shuttleA.GetPersistId());
  EXPECT_EQ(Save(&copy), Save(&shuttleA));
}

// ---- sound-font banks ---------------------------------------------------------------------------

TEST_F(SettingsTest, SoundFontBanksKeepOneNamePerBank) {
  CSoundFontBanks banks;
  char* name = nullptr;
  EXPECT_FALSE(banks.GetBank(5, &name));
  banks.SetBank(5, "first.sf2");
  banks.SetBank(5, "second.sf2");
  ASSERT_TRUE(banks.GetBank(5, &name));
  EXPECT_STREQ(name, "second.sf2");
  EXPECT_EQ(banks.GetCount(), 1);

  EXPECT_FALSE(banks.RemoveBank(4));
  EXPECT_TRUE(banks.RemoveBank(5));
  EXPECT_FALSE(banks.GetBank(5, &name));
  EXPECT_FALSE(banks.RemoveBank(5));

  banks.SetBank(1, "x.sf2");
  banks.SetBank(1, nullptr);  // no name: the bank is gone
  EXPECT_EQ(banks.GetCount(), 0);
}

TEST_F(SettingsTest, SoundFontBanksRoundTripInBankOrder) {
  CSoundFontBanks banks;
  banks.SetBank(5, "five.sf2");
  banks.SetBank(2, "two.sf2");
  banks.SetBank(-3, "");
  const Bytes body = Body(Save(&banks));
  // Count, then bank -3, 2 and 5 with their names (length + 1, text, NUL).
  ASSERT_GE(body.size(), 12u);
  EXPECT_EQ(body[0], 3);
  EXPECT_EQ(body[4], 0xFD);
  EXPECT_EQ(body[8], 1);

  CSoundFontBanks back;
  back.SetBank(9, "kept.sf2");  // loading adds to what is there
  ASSERT_EQ(Load(&back, Chunk(CSoundFontBanks::kClassId, body)), S_OK);
  EXPECT_EQ(back.GetCount(), 4);
  char* name = nullptr;
  ASSERT_TRUE(back.GetBank(5, &name));
  EXPECT_STREQ(name, "five.sf2");
  ASSERT_TRUE(back.GetBank(2, &name));
  EXPECT_STREQ(name, "two.sf2");
  ASSERT_TRUE(back.GetBank(-3, &name));
  EXPECT_STREQ(name, "");
  ASSERT_TRUE(back.GetBank(9, &name));
  EXPECT_STREQ(name, "kept.sf2");
}

TEST_F(SettingsTest, SoundFontBankCountsBeyondTheChunkAreRefused) {
  // A count of a million entries in a body of eight bytes.
  CSoundFontBanks banks;
  EXPECT_EQ(Load(&banks, Chunk(CSoundFontBanks::kClassId, {0x40, 0x42, 0x0F, 0x00, 1, 0, 0, 0})), STG_E_READFAULT);
  EXPECT_EQ(Load(&banks, Chunk(CSoundFontBanks::kClassId, {0xFF, 0xFF, 0xFF, 0xFF})), STG_E_READFAULT);
  EXPECT_EQ(banks.GetCount(), 0);

  // A name longer than what remains fails; the entries read before it stay.
  Bytes body = {2, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 8, 0, 0, 0, 200, 0, 0, 0, 'b'};
  EXPECT_TRUE(FAILED(Load(&banks, Chunk(CSoundFontBanks::kClassId, body))));
  char* name = nullptr;
  ASSERT_TRUE(banks.GetBank(7, &name));
  EXPECT_STREQ(name, "a");
  EXPECT_FALSE(banks.GetBank(8, &name));
}

// ---- the sequence's setters ---------------------------------------------------------------------

TEST_F(SettingsTest, ShuttleSetterLoopsOnlyWithStopAtEndAndEndlessLoop) {
  FakeBridge bridge;
  CSeqShuttleProps stored;
  CSeqShuttleProps props;
  props.m_bStopAtEnd = 1;
  props.m_llLoopStart = 960LL * 65536 + 32768;  // rounds up to tick 961
  props.m_llLoopEnd = 1920LL * 65536 + 32767;   // rounds down to tick 1920

  SetSeqShuttleProps(seq, &bridge, stored, props);  // not active: only the bridge
  EXPECT_TRUE(core.calls.empty());
  ASSERT_EQ(bridge.loops.size(), 1u);
  EXPECT_EQ(stored.m_llLoopEnd, props.m_llLoopEnd);

  transport.active = seq;
  SetSeqShuttleProps(seq, &bridge, stored, props);
  props.m_bEndlessLoop = 1;
  SetSeqShuttleProps(seq, nullptr, stored, props);
  EXPECT_EQ(core.calls, (std::vector<std::string>{"Loop 0 961 1920", "Loop 1 961 1920"}));
  EXPECT_EQ(stored.IsLoopOn(), TRUE);
  EXPECT_EQ(bridge.loops.size(), 2u);
}

TEST_F(SettingsTest, InputAndOutputSettersReachTheCoreOnlyForTheActiveSequence) {
  CSeqInputProps input, storedInput;
  input.m_dwReceiveMask = 3;
  input.m_dwChannelMask = 1;
  CSeqOutputProps output, storedOutput;
  output.m_nSyncPort = 4;

  SetSeqInputProps(seq, storedInput, input);
  SetSeqOutputProps(seq, storedOutput, output);
  EXPECT_TRUE(core.calls.empty());
  EXPECT_EQ(storedInput.m_dwReceiveMask, 3u);
  EXPECT_EQ(storedOutput.m_nSyncPort, 4);

  transport.active = seq;
  SetSeqInputProps(seq, storedInput, input);
  SetSeqOutputProps(seq, storedOutput, output);
  EXPECT_EQ(core.calls, (std::vector<std::string>{"Input 3 1", "MmcReset", "MmcSetup", "Apply 4"}));
}

}  // namespace
