#include "core/sysxbank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/seq.h"
#include "core/tests/record_streams.h"
#include "core/tests/sysx_engine_fake.h"
#include "core/sysx_services.h"
#include "core/transport_services.h"
#include "platform/mfc/memfile.h"
#include "platform/win/clock.h"

namespace {

using kvtest::Bytes;
using kvtest::FakeSysxEngine;

class RecordingTransport final : public kv::midi::ITransportServices {
 public:
  bool IsRunning() const override { return running; }
  bool IsRecording() const override { return recording; }
  CSeq* GetActiveSeq() const override { return nullptr; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
  bool running = false;
  bool recording = false;
};

// Advances the manual clock by a step on each progress call and counts the calls.
class ClockSink final : public ISysxSend {
 public:
  ClockSink(kv::ManualClock* clock, DWORD step, int cancelAtCall = -1)
      : m_clock(clock), m_step(step), m_cancelAt(cancelAtCall) {}
  bool OnCheckContinue(DWORD sent) override {
    progress.push_back(sent);
    if (m_clock != nullptr) m_clock->Advance(m_step);
    return static_cast<int>(progress.size()) != m_cancelAt;
  }
  std::vector<DWORD> progress;

 private:
  kv::ManualClock* m_clock;
  DWORD m_step;
  int m_cancelAt;
};

class SysxBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CSysxBank::ResetProcessStateForTesting();
    kv::midi::SetSysxMidiServices(&engine);
    kv::midi::SetTransportServices(&transport);
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    kv::midi::SetTransportServices(nullptr);
    kv::midi::SetSysxMidiServices(nullptr);
    CSysxBank::ResetProcessStateForTesting();
  }

  CSysxBank* BankWith(int number, const Bytes& data) {
    CSysxBank* bank = CSysxBank::Create(seq, number);
    EXPECT_NE(bank, nullptr);
    EXPECT_EQ(bank->AppendData(data.data(), static_cast<DWORD>(data.size())), 1);
    return bank;
  }
  static Bytes DataOf(const CSysxBank* bank) {
    return bank->GetSize() == 0 ? Bytes{} : Bytes(bank->GetData(), bank->GetData() + bank->GetSize());
  }
  static Bytes Message(std::size_t length, BYTE fill = 0x11) {
    Bytes m(length, fill);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
  }

  FakeSysxEngine engine;
  RecordingTransport transport;
  CSeq* seq = nullptr;
};

// ---- lifetime ----------------------------------------------------------------------------------

TEST_F(SysxBankTest, BanksLiveInTheDictionaryUnderTheirNumber) {
  CSysxBank* bank = CSysxBank::Create(seq, 3);
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->GetNumber(), 3);
  EXPECT_EQ(seq->GetSysxBank(3), bank);
  EXPECT_EQ(CSysxBank::Create(seq, 3), nullptr);
  EXPECT_EQ(seq->m_sysxBanks.GetCount(), 1);
  EXPECT_EQ(CSysxBank::Create(nullptr, 4), nullptr);

  CSysxBank::Destroy(bank);
  EXPECT_EQ(seq->GetSysxBank(3), nullptr);
  EXPECT_EQ(seq->m_sysxBanks.GetCount(), 0);
  CSysxBank::Destroy(nullptr);
  // Banks left in the dictionary go with the sequence (the sanitizer sees a leak otherwise).
  BankWith(7, Message(4));
}

TEST_F(SysxBankTest, CloneCopiesEverythingIntoItsOwnBlock) {
  CSysxBank* bank = BankWith(5, Message(12));
  bank->SetName("Patches");
  bank->SetPort(1);
  bank->SetAutoSend(1);
  CSeq* other = CSeq::Create(nullptr);
  ASSERT_NE(other, nullptr);

  CSysxBank* copy = CSysxBank::Clone(bank, other);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(other->GetSysxBank(5), copy);
  EXPECT_EQ(DataOf(copy), DataOf(bank));
  EXPECT_NE(copy->GetData(), bank->GetData());
  EXPECT_STREQ(copy->GetName(), "Patches");
  EXPECT_EQ(copy->GetPort(), 1);
  EXPECT_EQ(copy->GetAutoSend(), 1);

  // The number is taken in the target now: nothing more is entered.
  EXPECT_EQ(CSysxBank::Clone(bank, other), nullptr);
  EXPECT_EQ(other->m_sysxBanks.GetCount(), 1);
  CSeq::Destroy(other);
}

// ---- data ------------------------------------------------------------------------------------

TEST_F(SysxBankTest, ReadDataTakesOnlyWholeMessages) {
  struct Case {
    const char* what;
    Bytes file;
    DWORD count;
    int result;
    bool appended;
  };
  const Case cases[] = {
      {"a message", {0xF0, 0x41, 0x10, 0x42, 0xF7}, 5, CSysxBank::kReadOk, true},
      {"last byte not F7", {0xF0, 0x41, 0x10, 0x42, 0x00}, 5, CSysxBank::kReadNotMessage, false},
      {"first byte not F0", {0x41, 0x41, 0x10, 0x42, 0xF7}, 5, CSysxBank::kReadNotMessage, false},
      {"count 0", {0xF0, 0xF7}, 0, CSysxBank::kReadNotMessage, false},
      {"file too short", {0xF0, 0x41, 0xF7}, 5, CSysxBank::kReadShort, false},
      {"count far beyond the file", {0xF0, 0xF7}, 0xFFFFFFF0u, CSysxBank::kReadShort, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes before = {0xF0, 0x01, 0xF7};
    CSysxBank* bank = BankWith(number++, before);
    Bytes file = c.file;
    CMemFile memFile(file.data(), static_cast<UINT>(file.size()));
    EXPECT_EQ(bank->ReadData(&memFile, c.count), c.result);
    Bytes expected = before;
    if (c.appended) expected.insert(expected.end(), c.file.begin(), c.file.begin() + c.count);
    EXPECT_EQ(DataOf(bank), expected);
  }
}

TEST_F(SysxBankTest, AppendDataTakesBytesAsGiven) {
  CSysxBank* bank = CSysxBank::Create(seq, 1);
  EXPECT_EQ(bank->AppendData(nullptr, 0), 1);
  EXPECT_EQ(bank->GetData(), nullptr);
  const Bytes part1 = {0xF0, 0x43};
  const Bytes part2 = {0x12, 0xF7};
  EXPECT_EQ(bank->AppendData(part1.data(), 2), 1);
  EXPECT_EQ(bank->AppendData(part2.data(), 2), 1);
  EXPECT_EQ(DataOf(bank), (Bytes{0xF0, 0x43, 0x12, 0xF7}));
}

// ---- sending ---------------------------------------------------------------------------------

TEST_F(SysxBankTest, WithoutDelayAfterF7PacketsFollowAtOnce) {
  engine.options["SysxDelayAfterF7"] = 0;
  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting useClock(clock);
  CSysxBank* bank = BankWith(1, Message(3000));
  bank->SetPort(1);

  EXPECT_EQ(bank->SendBank(nullptr), CSysxBank::kSendOk);
  ASSERT_EQ(engine.packets.size(), 3u);
  EXPECT_EQ(engine.packets[0].size(), 1024u);
  EXPECT_EQ(engine.packets[1].size(), 1024u);
  EXPECT_EQ(engine.packets[2].size(), 952u);
  EXPECT_EQ(engine.sendDevices, (std::vector<int>{101, 101, 101}));
  Bytes joined;
  for (const Bytes& p : engine.packets) joined.insert(joined.end(), p.begin(), p.end());
  EXPECT_EQ(joined, DataOf(bank));
}

TEST_F(SysxBankTest, DelayAfterF7CutsAtEachMessageAndPauses) {
  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting useClock(clock);
  Bytes data = Message(10, 0x22);
  const Bytes second = Message(10, 0x33);
  data.insert(data.end(), second.begin(), second.end());
  CSysxBank* bank = BankWith(1, data);

  ClockSink sink(&clock, 7);
  EXPECT_EQ(bank->SendBank(&sink), CSysxBank::kSendOk);
  ASSERT_EQ(engine.packets.size(), 2u);
  EXPECT_EQ(engine.packets[0], Message(10, 0x22));
  EXPECT_EQ(engine.packets[1], second);
  EXPECT_GE(engine.sendTicks[1] - engine.sendTicks[0], 60u);
  // Told before each packet, on every turn of the wait, and once at the end with the size.
  EXPECT_EQ(sink.progress.front(), 0u);
  EXPECT_EQ(sink.progress.back(), 20u);
  EXPECT_GT(sink.progress.size(), 3u);
}

TEST_F(SysxBankTest, TheWaitWithoutSinkSleepsUntilTheClockHasMoved) {
  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting useClock(clock);
  Bytes data = Message(4);
  const Bytes second = Message(4);
  data.insert(data.end(), second.begin(), second.end());
  CSysxBank* bank = BankWith(1, data);

  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      clock.Advance(5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int result = bank->SendBank(nullptr);
  done = true;
  ticker.join();
  EXPECT_EQ(result, CSysxBank::kSendOk);
  ASSERT_EQ(engine.packets.size(), 2u);
  EXPECT_GE(engine.sendTicks[1] - engine.sendTicks[0], 60u);
}

TEST_F(SysxBankTest, SendFailures) {
  kv::ManualClock clock(5000);
  kv::ScopedClockForTesting useClock(clock);
  CSysxBank* bank = BankWith(1, Message(8));

  ClockSink cancelFirst(&clock, 100, 1);
  EXPECT_EQ(bank->SendBank(&cancelFirst), CSysxBank::kSendCancelled);
  EXPECT_TRUE(engine.packets.empty());

  bank->SetPort(-1);
  EXPECT_EQ(bank->SendBank(nullptr), CSysxBank::kSendNoPort);
  bank->SetPort(0);
  engine.outputs = 0;
  EXPECT_EQ(bank->SendBank(nullptr), CSysxBank::kSendNoPort);
  engine.outputs = 2;
  engine.refuseSends = true;
  EXPECT_EQ(bank->SendBank(nullptr), CSysxBank::kSendRefused);

  // Cancelling at the final report still counts as cancelled.
  engine.refuseSends = false;
  clock.Advance(1000);
  ClockSink cancelLast(&clock, 100, 2);
  EXPECT_EQ(bank->SendBank(&cancelLast), CSysxBank::kSendCancelled);
  EXPECT_EQ(engine.packets.size(), 1u);
}

TEST_F(SysxBankTest, APacketSizeBelowOneStillMakesProgress) {
  engine.options["SysxSendPacketSize"] = 0;
  engine.options["SysxDelayAfterF7"] = 0;
  CSysxBank* bank = BankWith(1, Message(3));
  EXPECT_EQ(bank->SendBank(nullptr), CSysxBank::kSendOk);
  EXPECT_EQ(engine.packets.size(), 3u);
}

// ---- stored form -----------------------------------------------------------------------------

TEST_F(SysxBankTest, StoredFormIsTheTabulatedBytes) {
  CSysxBank* bank = BankWith(9, {0xF0, 0x7E, 0xF7});
  bank->SetName("GS");
  bank->SetPort(-2);
  bank->SetAutoSend(1);
  const Bytes chunk = kvtest::SaveChunk(bank);

  Bytes body;
  kvtest::Put(body, 3, 4);
  kvtest::PutBytes(body, {'G', 'S', 0});
  kvtest::Put(body, 9, 4);
  kvtest::PutBytes(body, {1});
  kvtest::Put(body, 0xFFFFFFFEu, 4);
  kvtest::Put(body, 3, 4);
  kvtest::PutBytes(body, {0xF0, 0x7E, 0xF7});
  EXPECT_EQ(chunk, kvtest::ChunkOf(CSysxBank::kClassId, body));
}

TEST_F(SysxBankTest, LoadingRestoresFieldsAndKeepsTheDictionaryKey) {
  CSysxBank* bank = BankWith(9, {0xF0, 0x7E, 0xF7});
  bank->SetName("GS");
  bank->SetPort(3);
  bank->SetAutoSend(1);
  const Bytes chunk = kvtest::SaveChunk(bank);

  // Entered under another number than the stored one: the key stays right.
  CSysxBank* loaded = CSysxBank::Create(seq, 4);
  ASSERT_EQ(kvtest::LoadChunk(loaded, chunk), S_OK);
  EXPECT_EQ(loaded->GetNumber(), 4);
  EXPECT_EQ(seq->GetSysxBank(4), loaded);
  EXPECT_STREQ(loaded->GetName(), "GS");
  EXPECT_EQ(loaded->GetPort(), 3);
  EXPECT_EQ(loaded->GetAutoSend(), 1);
  EXPECT_EQ(DataOf(loaded), (Bytes{0xF0, 0x7E, 0xF7}));
}

TEST_F(SysxBankTest, ADamagedChunkLeavesTheBankAsItWas) {
  CSysxBank* source = BankWith(1, Message(6));
  source->SetName("dump");
  const Bytes chunk = kvtest::SaveChunk(source);
  const Bytes body = kvtest::BodyOf(chunk);

  CSysxBank* target = BankWith(2, {0xF0, 0x55, 0xF7});
  target->SetName("kept");
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes damaged = kvtest::ChunkOf(CSysxBank::kClassId, Bytes(body.begin(), body.begin() + cut));
    EXPECT_TRUE(FAILED(kvtest::LoadChunk(target, damaged)));
    EXPECT_STREQ(target->GetName(), "kept");
    EXPECT_EQ(DataOf(target), (Bytes{0xF0, 0x55, 0xF7}));
  }

  // A size far beyond the chunk is refused before anything is allocated.
  Bytes huge;
  kvtest::Put(huge, 0, 4);
  kvtest::Put(huge, 2, 4);
  kvtest::PutBytes(huge, {0});
  kvtest::Put(huge, 0, 4);
  kvtest::Put(huge, 0xFFFFFFF0u, 4);
  EXPECT_TRUE(FAILED(kvtest::LoadChunk(target, kvtest::ChunkOf(CSysxBank::kClassId, huge))));
  EXPECT_EQ(DataOf(target), (Bytes{0xF0, 0x55, 0xF7}));

  CPersistArchive archive(kvtest::StreamOf({}), TRUE, TRUE);
  EXPECT_EQ(target->Persist(MakePersistId(CSysxBank::kClassId, 1), &archive), PERSIST_E_UNKNOWNVERSION);
}

// ---- settings, input and echo ------------------------------------------------------------------

TEST_F(SysxBankTest, RecordBuffersAreBounded) {
  engine.options["SysxRecordBuffers"] = 500;
  CSysxBank::OpenSysxIo();
  EXPECT_EQ(CSysxBank::GetSysxRecordBuffers(), 128);
  CSysxBank::SetSysxRecordBuffers(1);
  EXPECT_EQ(CSysxBank::GetSysxRecordBuffers(), 2);
  EXPECT_EQ(engine.options["SysxRecordBuffers"], 2);
  CSysxBank::CloseSysxIo();
}

TEST_F(SysxBankTest, OpenAndCloseSetUpInputAndEchoInTheCore) {
  engine.options["SysxEchoEnabled"] = 1;
  engine.refusedEchoDevice = 100;
  CSysxBank::OpenSysxIo();
  EXPECT_EQ(CSysxBank::IsInputPrepared(), 1);
  CSysxBank::CloseSysxIo();
  EXPECT_EQ(CSysxBank::IsInputPrepared(), 0);
  // The first refused echo device ends the registration.
  EXPECT_EQ(engine.log, (std::vector<std::string>{"prepare-in 128", "add-in 64 200 255", "add-in 64 201 255",
                                                  "prepare-echo 2 64", "add-echo 64 100", "remove-in 200",
                                                  "remove-in 201", "release-in", "end-echo"}));
}

TEST_F(SysxBankTest, SettersRestartOnlyOnAChange) {
  CSysxBank::OpenSysxIo();
  engine.log.clear();
  CSysxBank::SetSysxRecordEnabled(1);
  EXPECT_TRUE(engine.log.empty());
  CSysxBank::SetSysxRecordEnabled(0);
  EXPECT_EQ(engine.log, (std::vector<std::string>{"remove-in 200", "remove-in 201", "release-in",
                                                  "set SysxRecordEnabled=0"}));
  EXPECT_EQ(CSysxBank::IsInputPrepared(), 0);
  engine.log.clear();
  CSysxBank::SetSysxEchoEnabled(5);
  EXPECT_EQ(engine.log, (std::vector<std::string>{"prepare-echo 2 64", "add-echo 64 100", "add-echo 64 101",
                                                  "set SysxEchoEnabled=1"}));
  CSysxBank::SetAlwaysUseSysxBanks(0);
  EXPECT_EQ(CSysxBank::GetAlwaysUseSysxBanks(), 0);
  EXPECT_EQ(engine.options["AlwaysUseSysxBanks"], 0);
}

TEST_F(SysxBankTest, InputIsRecordedOnlyWhileRecordingAndAlwaysObserved) {
  const Bytes message = {0xF0, 0x41, 0xF7};
  CSysxBank::OnSysxInput(10);  // not prepared: nothing is taken
  engine.pendingInput = message;
  CSysxBank::OnSysxInput(10);
  EXPECT_TRUE(engine.observed.empty());

  CSysxBank::OpenSysxIo();
  CSysxBank::OnSysxInput(20);
  EXPECT_TRUE(engine.recorded.empty());
  ASSERT_EQ(engine.observed.size(), 1u);

  transport.running = transport.recording = true;
  engine.pendingInput = message;
  CSysxBank::OnSysxInput(30);
  ASSERT_EQ(engine.recorded.size(), 1u);
  EXPECT_EQ(engine.recorded[0], message);
  EXPECT_EQ(engine.log.back(), "record 30");

  // Not a whole message: observed, not recorded.
  engine.pendingInput = {0xF0, 0x41, 0x00};
  CSysxBank::OnSysxInput(40);
  EXPECT_EQ(engine.recorded.size(), 1u);
  EXPECT_EQ(engine.observed.size(), 3u);

  // A length the core claims beyond the buffer is cut to the buffer.
  engine.pendingInput = Message(264);
  engine.claimedLength = 1000;
  CSysxBank::OnSysxInput(50);
  EXPECT_EQ(engine.observed.back().size(), 264u);
  CSysxBank::CloseSysxIo();
}

}  // namespace
