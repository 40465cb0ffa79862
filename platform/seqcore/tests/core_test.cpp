// The sequencer-core object over its loopback back end: handles, the input ring when it is full,
// received system-exclusive messages, the clock, and the library's entry point.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/seqcore/loopback/loopback.h"
#include "platform/seqcore/seqcore.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "testing/tempdir.h"

namespace {

namespace seq = kv::seqcore;

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::SetConfigRootForTesting(dir.Path());
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", "QVSSEQ.INI");
    library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<SeqCoreGetObjectProc>(dlsym(library, "SeqCoreGetObject"));
    auto get = reinterpret_cast<SeqLoopbackGetProc>(dlsym(library, "SeqLoopbackGet"));
    ASSERT_NE(entry, nullptr);
    inputEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    core = entry();
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(core->Initialize(nullptr, nullptr, inputEvent));
    loopback = get();
    ASSERT_NE(loopback, nullptr);
    block = static_cast<seq::InputBlock*>(core->MapBlock(core->GetInputInstance(), seq::kInputBlockSize, 1));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(core->OpenInput(&input, 0), 0);
    ASSERT_EQ(core->StartInput(input), 0);
  }
  void TearDown() override {
    if (core != nullptr) core->Terminate();
    CloseHandle(inputEvent);
    kv::SetConfigRootForTesting("");
  }
  // The play block with buffer A (after it) filled with an empty window and playing; null when
  // the core maps none.
  BYTE* PlayEmptyWindow(std::int32_t from, std::int32_t to) {
    auto* play = static_cast<BYTE*>(core->MapBlock(core->GetPlayInstance(), seq::kPlayBlockSize, 1));
    if (play == nullptr) return nullptr;
    BYTE* bufferA = play + seq::kPlayBlockSize;
    const WORD filled = 1, playing = 1, entries = 0;
    std::memcpy(bufferA, &from, 4);
    std::memcpy(bufferA + 4, &to, 4);
    std::memcpy(bufferA + 14, &filled, 2);
    std::memcpy(bufferA + 18, &entries, 2);
    std::memcpy(play + 16, &playing, 2);
    return play;
  }
  int Pending() const { return (block->writeIndex - block->readIndex + seq::kInputRingEntries) % seq::kInputRingEntries; }

  kvtest::TempDir dir;
  void* library = nullptr;
  HANDLE inputEvent = nullptr;
  ISeqCore* core = nullptr;
  seq::ILoopback* loopback = nullptr;
  seq::InputBlock* block = nullptr;
  DWORD input = 0;
};

TEST_F(CoreTest, HandlesNameOpenPortsOnly) {
  DWORD out = 0;
  EXPECT_EQ(core->OpenOutput(&out, 1), 0);
  EXPECT_NE(out, 0u);
  EXPECT_EQ(core->SendShort(out, 0x7F3C90), 0);
  EXPECT_NE(core->SendShort(out + 7, 0x7F3C90), 0);
  EXPECT_NE(core->SendShort(0, 0x7F3C90), 0);
  EXPECT_NE(core->SendShort(out, 0x00003C), 0);  // no status byte
  const BYTE sysx[] = {0xF0, 0x01, 0xF7};
  EXPECT_TRUE(core->SendLong(out, sysx, 3));
  EXPECT_EQ(core->ResetOutput(out), 0);
  const std::vector<seq::LoopbackMessage> sent = loopback->TakeSent();
  ASSERT_EQ(sent.size(), 18u);  // the note, the message, all notes off on 16 channels
  EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0xF0, 0x01, 0xF7}));
  EXPECT_EQ(sent[17].bytes, (std::vector<BYTE>{0xBF, 123, 0}));
  EXPECT_EQ(core->CloseOutput(out), 0);
  EXPECT_NE(core->SendShort(out, 0x7F3C90), 0);
  EXPECT_NE(core->OpenOutput(&out, 9), 0);
  EXPECT_EQ(out, 0u);
  DWORD again = 0;
  EXPECT_NE(core->OpenInput(&again, 0), 0);  // one opening a device
}

TEST_F(CoreTest, AFullRingDropsNewMessagesAndKeepsTheOld) {
  for (int i = 0; i < seq::kInputRingEntries + 10; ++i) loopback->Inject(0, {0x90, static_cast<BYTE>(i & 0x7F), 1});
  EXPECT_EQ(Pending(), seq::kInputRingEntries - 1);
  EXPECT_EQ(block->ring[0].data, 0x010090u);  // the first message stays
  // The core's helper thread sets the event after the ring was written.
  EXPECT_EQ(WaitForSingleObject(inputEvent, 5000), WAIT_OBJECT_0);
  // Stopped input arrives nowhere.
  block->readIndex = block->writeIndex;
  core->StopInput(input);
  loopback->Inject(0, {0x90, 1, 1});
  EXPECT_EQ(Pending(), 0);
}

TEST_F(CoreTest, ReceivedSystemExclusiveMessagesWaitInTheirBuffers) {
  WORD length = 99;
  BYTE buffer[8] = {};
  // Without prepared buffers a message is not kept.
  loopback->Inject(0, {0xF0, 0x11, 0xF7});
  EXPECT_FALSE(core->TakeSysxInput(buffer, sizeof buffer, &length, 1));
  EXPECT_EQ(length, 0);
  ASSERT_TRUE(core->PrepareSysxInput(2));
  for (BYTE b : {0x21, 0x22, 0x23}) loopback->Inject(0, {0xF0, b, 0xF7});
  EXPECT_EQ(Pending(), 2);  // the third found no free buffer
  EXPECT_EQ(block->ring[block->readIndex].data, seq::kEntrySysx);
  ASSERT_TRUE(core->TakeSysxInput(buffer, 2, &length, 1));
  EXPECT_EQ(length, 2);  // cut to the room given
  EXPECT_EQ(buffer[1], 0x21);
  ASSERT_TRUE(core->TakeSysxInput(buffer, sizeof buffer, &length, 1));
  EXPECT_EQ(buffer[1], 0x22);
  EXPECT_FALSE(core->TakeSysxInput(buffer, sizeof buffer, &length, 1));
  core->ReleaseSysxInput();
  loopback->Inject(0, {0xF0, 0x24, 0xF7});
  EXPECT_FALSE(core->TakeSysxInput(buffer, sizeof buffer, &length, 1));
}

TEST_F(CoreTest, InputTimesAreMillisecondsStoppedAndTicksStarted) {
  const std::int64_t origin = loopback->GetTimeMicros();
  loopback->SetTimeMicros(origin + 2'500'000);
  loopback->Inject(0, {0x90, 60, 1});
  EXPECT_EQ(block->ring[0].time, 2500);
  // The clock counts microseconds, a million of them a second.
  EXPECT_EQ(core->GetClockCount(), 2'500'000u);
  EXPECT_EQ(core->GetClocksPerSecond(), 1u);
  core->SetTempo(12000);  // 120 beats a minute: 1920 ticks a second
  EXPECT_FALSE(loopback->IsPlaying()) << "the back end's clock rests until a run starts";
  core->Start(960);
  EXPECT_TRUE(loopback->IsPlaying());
  loopback->AdvanceMicros(500'000);
  loopback->Inject(0, {0x90, 61, 1});
  EXPECT_EQ(block->ring[1].time, 960 + 960);
  core->SetTempo(6000);  // half as fast from here on
  loopback->AdvanceMicros(1'000'000);
  loopback->Inject(0, {0x90, 62, 1});
  EXPECT_EQ(block->ring[2].time, 1920 + 960);
  core->Stop();
  EXPECT_TRUE(core->IsFinished());
  EXPECT_FALSE(loopback->IsPlaying());
}

// Under the audio clock the play position follows the audio's count: the count given inside the
// set-up is where the started tick plays (the rate stays), later counts move the position on, also
// across the wrap of the 32-bit count, and a count that stops coming holds it.
TEST_F(CoreTest, TheAudioCountMovesThePlayPositionAcrossItsWrap) {
  // Buffer A holds one empty window over the whole test: the core writes how far the play reached
  // into the block.
  BYTE* play = PlayEmptyWindow(0, 100'000);
  ASSERT_NE(play, nullptr);
  auto reached = [&] {
    std::int32_t tick = 0;
    std::memcpy(&tick, play + 22, 4);
    return tick;
  };
  core->SetTimingMode(3, nullptr);
  core->SetTempo(12000);  // 1920 ticks a second
  const DWORD startCount = 0xFFFFFFFFu - 99'999;  // 100 ms before the count wraps
  core->BeginAudioClock();
  core->SetClockPeriod(startCount);
  core->SetClocksPerSecond(startCount);
  core->EndAudioClockSetup();
  EXPECT_EQ(core->GetClocksPerSecond(), 1u) << "the start count leaves the rate alone";
  core->Start(0);
  DWORD count = startCount;
  for (int i = 0; i < 30; ++i) {
    loopback->AdvanceMicros(10'000);
    count += 10'000;
    core->SetClockCount(count);
  }
  EXPECT_EQ(core->GetClockCount(), count);
  EXPECT_NEAR(reached(), 576, 2) << "300 ms of audio";
  // The count stops: the position goes on no further than two of its intervals.
  loopback->AdvanceMicros(500'000);
  EXPECT_GE(reached(), 576);
  EXPECT_LE(reached(), 615);
  core->Stop();
}

// The play thread's wait returns once for each freed buffer or wake, whenever it came: a buffer
// the clock played to its end, a wake from another thread while it waits, nothing (the timeout).
TEST_F(CoreTest, TheWaitForAPlayBufferReturnsOnceForEachFreedBufferOrWake) {
  BYTE* play = PlayEmptyWindow(0, 96);  // 50 ms at 120 beats a minute
  ASSERT_NE(play, nullptr);
  BYTE* bufferA = play + seq::kPlayBlockSize;
  EXPECT_FALSE(core->WaitPlayBuffer(0)) << "nothing freed yet";
  core->SetTempo(12000);
  core->Start(0);
  loopback->AdvanceMicros(20'000);
  EXPECT_FALSE(core->WaitPlayBuffer(0)) << "buffer A still plays";
  loopback->AdvanceMicros(40'000);
  WORD nowFilled = 1;
  std::memcpy(&nowFilled, bufferA + 14, 2);
  EXPECT_EQ(nowFilled, 0) << "A was played out";
  EXPECT_TRUE(core->WaitPlayBuffer(0)) << "the freed buffer, though it came before the wait";
  EXPECT_FALSE(core->WaitPlayBuffer(10)) << "and only once";
  core->Stop();

  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    core->WakePlayWaiter();
  });
  EXPECT_TRUE(core->WaitPlayBuffer(INFINITE));
  waker.join();
  EXPECT_FALSE(core->WaitPlayBuffer(0));
}

TEST_F(CoreTest, ActivityAndCapture) {
  EXPECT_EQ(core->GetActivity(0), 0u);
  loopback->Inject(0, {0x90, 60, 1});
  DWORD out = 0;
  core->OpenOutput(&out, 0);
  core->SendShort(out, 0x403C90);
  EXPECT_EQ(core->GetActivity(0), 3u);
  EXPECT_EQ(core->GetActivity(0), 0u);  // cleared by the query
}

}  // namespace
