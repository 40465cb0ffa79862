// The split of an audio event into two clips under failing allocations: the Nth allocation that
// may fail (new with nothrow) on the test's thread fails, for N from the first on until a split
// gets through. Every run ends with both halves or with the event as it was.
//
// This file replaces operator new and delete for the whole test program: every form goes through
// malloc and free, so they always pair.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <utility>

#include "app/selection/tests/selection_fixture.h"
#include "edit/clipboard/clipcmds.h"

namespace {

// Armed: how many allocations that may fail pass before one fails, on the arming thread only.
std::atomic<long> g_passBeforeFailure{-1};
std::atomic<std::thread::id> g_armedThread{};

void* Allocate(std::size_t n) { return std::malloc(n == 0 ? 1 : n); }

void* AllocateOrFail(std::size_t n) {
  if (g_passBeforeFailure.load() >= 0 && std::this_thread::get_id() == g_armedThread.load()) {
    if (g_passBeforeFailure.fetch_sub(1) == 0) return nullptr;
  }
  return Allocate(n);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrFail(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrFail(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// While it lives, the allocation after `pass` others fails.
class FailingAllocation {
 public:
  explicit FailingAllocation(long pass) {
    g_armedThread.store(std::this_thread::get_id());
    g_passBeforeFailure.store(pass);
  }
  ~FailingAllocation() { g_passBeforeFailure.store(-1); }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the failure came (the run asked for more than `pass` allocations).
  static bool Came() { return g_passBeforeFailure.load() < 0; }
};

class SplitAllocationTest : public kvtest::SelectionTest {};

std::pair<int, int> SampleRange(CStream* stream) {
  int start = 0;
  int end = 0;
  stream->GetEventSampleRange(0, &start, &end);
  return {start, end};
}

TEST_F(SplitAllocationTest, AnAudioSplitThatCannotMakeItsSecondClipKeepsTheEventWhole) {
  CTrack* audioTrack = CTrack::Create(seq, 1, 0);
  audioTrack->SetPort(-1);
  int failed = 0;
  for (long pass = 0; pass < 10000; ++pass) {
    CStream* audio = AudioClipAt(audioTrack, 0, 4.0, 0.0, 4.0);
    const int clips = audioTrack->GetStreams()->GetCount();
    CStream* rest = nullptr;
    bool split = false;
    bool came = false;
    {
      FailingAllocation failing(pass);
      split = CCmdSlideOrWipe::SplitEventAt(audio, 0, Seconds(1.0), &rest) != 0;
      came = FailingAllocation::Came();
    }
    if (split) {
      ASSERT_NE(rest, nullptr) << pass;
      EXPECT_EQ(SampleRange(audio), std::make_pair(0, 44100)) << pass;
      EXPECT_EQ(SampleRange(rest), std::make_pair(44100, 4 * 44100)) << pass;
    } else {
      ++failed;
      ASSERT_TRUE(came) << "a split that failed without a failing allocation, at " << pass;
      EXPECT_EQ(rest, nullptr) << pass;
      EXPECT_EQ(SampleRange(audio), std::make_pair(0, 4 * 44100)) << pass;
      EXPECT_NEAR(audio->GetLength().GetSeconds(&audio->GetStart()), 4.0, 1e-6) << pass;
      EXPECT_EQ(audioTrack->GetStreams()->GetCount(), clips) << "a clip left behind, at " << pass;
    }
    // A run that needed no more allocations than were let through is the last.
    if (!came) break;
  }
  // The split needs allocations that can fail, or the runs prove nothing.
  EXPECT_GT(failed, 0);
}

}  // namespace
