#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "group_fixture.h"

namespace grouptest {
namespace {

// Aborts the test program when the work has not finished in time: a deadlock shows as a failure
// with a message rather than as a hung run.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: the group threads did not finish (deadlock?)\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST_F(GroupTest, ThreeThreadsAndTimeoutsNeitherDeadlockNorMiscount) {
  FakeGang gang(Id(900));
  constexpr int kGroups = 4;
  std::vector<kv::ComPtr<IParamConnectionGroup>> groups;
  std::vector<Member*> controls, remotes;
  for (int i = 0; i < kGroups; ++i) {
    auto g = NewGroup();
    Member* control = Make(10 * i + 1, CONNTYPE_CONTROL, CONTAINER_TRACK, i);
    Member* remote = Make(10 * i + 2, CONNTYPE_REMOTE, CONTAINER_TRACK, i);
    Member* envelope = Make(10 * i + 3, CONNTYPE_ENVELOPE, CONTAINER_TRACK, i);
    envelope->points = {{100, 0.2}, {5000, 0.8}};
    for (Member* m : {control, remote, envelope}) {
      m->logNotifyOnly = true;
      ASSERT_EQ(g->Advise(m), S_OK);
    }
    ASSERT_EQ(g->SetTimeoutPunch(control, TRUE, 50), S_OK);
    g->SetGang(&gang);
    groups.push_back(g);
    controls.push_back(control);
    remotes.push_back(remote);
  }
  constexpr int kRounds = 1500;
  {
    Watchdog watchdog(std::chrono::seconds(120));
    // The user interface: controls move, time passes, time-outs fire, arming goes on and off.
    std::thread ui([&] {
      for (int r = 0; r < kRounds; ++r) {
        auto& g = groups[r % kGroups];
        g->Notify(controls[r % kGroups], (r % 100) / 100.0);
        if (r % 7 == 0) g->EnableRecord(r % 14 == 0);
        if (r % 11 == 0) g->SetNotifyMode(r % 22 == 0);
        clock.Advance(20);
        doc.time.Fire();
      }
    });
    // The rendering thread: passes over all groups.
    std::thread render([&] {
      for (int r = 0; r < kRounds / 4; ++r) {
        for (auto& g : groups) {
          if (g->InitRender() != S_OK) continue;
          ULONG count = 0;
          _MP_ENVELOPE_SEGMENT* buffer = nullptr;
          g->SendEnvelope(r * 100, r * 100 + 100, &count, &buffer, r == 0 ? PREROLL : SEND);
          CoTaskMemFree(buffer);
          g->GetValueAt(r * 100, nullptr);
          double v;
          g->GetValueAt(r * 100, &v);
          g->EndRender();
        }
      }
    });
    // MIDI input: remote controls, with punches around some values.
    std::thread midi([&] {
      for (int r = 0; r < kRounds; ++r) {
        auto& g = groups[(r + 1) % kGroups];
        Member* remote = remotes[(r + 1) % kGroups];
        if (r % 5 == 0) g->PunchIn(remote, 0, PUNCH_NOW);
        g->Notify(remote, (r % 50) / 50.0);
        if (r % 5 == 0) g->PunchOut(remote, 0, PUNCH_NOW);
      }
    });
    ui.join();
    render.join();
    midi.join();
  }
  // Let every pending time-out expire.
  clock.Advance(1000);
  doc.time.Fire();
  EXPECT_EQ(doc.time.Pending(), 0u);

  ULONG armed = 0, offset = 0, expectedArmed = 0, expectedOffset = 0;
  for (auto& g : groups) {
    expectedArmed += g->IsRecordEnabled() == S_OK;
    LONG mode = 0;
    g->GetNotifyMode(&mode);
    expectedOffset += mode != 0;
  }
  doc.Groups()->GetRecordEnabledCount(&armed);
  doc.Groups()->GetOffsetModeCount(&offset);
  EXPECT_EQ(armed, expectedArmed);
  EXPECT_EQ(offset, expectedOffset);

  // Every punch was closed: a value now goes out in a momentary punch again.
  for (int i = 0; i < kGroups; ++i) {
    groups[i]->EnableRecord(FALSE);
    groups[i]->SetNotifyMode(FALSE);
    groups[i]->SetTimeoutPunch(controls[i], FALSE, 0);
    Member* envelope = members[3 * i + 2].get();
    envelope->logNotifyOnly = false;
    envelope->Clear();
    ASSERT_EQ(groups[i]->Notify(remotes[i], 0.123), S_OK);
    EXPECT_EQ(envelope->Log().front().rfind("OnPunchIn", 0), 0u) << i;
    groups[i]->SetGang(nullptr);
  }
}

}  // namespace
}  // namespace grouptest
