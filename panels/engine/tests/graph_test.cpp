// The dependency graph: links on both sides, the change queue and its flush in passes.
#include <functional>

#include "core/seq.h"
#include "core/timeserver.h"
#include "engine_fixture.h"

namespace {

class GraphTest : public EngineTest {
 protected:
  std::vector<std::string> log;
};

TEST_F(GraphTest, LinkRecordsBothSidesByTypeAndUnlinkRemovesOneEntryEach) {
  TestNode a(&panel, kDepKindAction, "a", nullptr);
  TestNode b(&panel, kDepKindAction, "b", nullptr);
  EXPECT_EQ(a.Link(&b, depUses), 1);
  EXPECT_EQ(a.Link(&b, depUses), 2);
  EDependencyType type = depNone;
  ASSERT_EQ(a.GetLinkCount(), 2);
  ASSERT_EQ(b.GetLinkCount(), 2);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(a.GetLink(n, &type), &b);
    EXPECT_EQ(type, depUses);
    EXPECT_EQ(b.GetLink(n, &type), &a);
    EXPECT_EQ(type, depNotifies);
  }
  EXPECT_EQ(a.GetUsedLink(1), &b);
  EXPECT_EQ(a.GetNotifyLink(1), nullptr);
  EXPECT_EQ(b.GetNotifyLink(1), &a);

  a.Unlink(&b);
  EXPECT_EQ(a.GetLink(1, &type), nullptr);
  EXPECT_EQ(type, depNone);
  EXPECT_EQ(a.GetLink(2), &b);
  EXPECT_EQ(b.GetLink(1), nullptr);
  EXPECT_EQ(b.GetLink(2), &a);
  // Slots are never compacted; numbers outside them give null.
  EXPECT_EQ(a.GetLinkCount(), 2);
  EXPECT_EQ(a.GetLink(0), nullptr);
  EXPECT_EQ(a.GetLink(3), nullptr);
  EXPECT_EQ(a.GetLink(-1), nullptr);
  // A null node finds the first empty slot.
  EXPECT_EQ(a.RemoveLink(nullptr), 1);
  EXPECT_EQ(a.RemoveLink(&a), 0);

  // Notifies records one side only; mutual records mutual on both.
  TestNode c(&panel, kDepKindAction, "c", nullptr);
  a.Link(&c, depNotifies);
  EXPECT_EQ(c.GetLinkCount(), 0);
  c.Link(&b, depMutual);
  EXPECT_EQ(c.GetLink(1, &type), &b);
  EXPECT_EQ(type, depMutual);
  EXPECT_EQ(b.GetLink(3, &type), &c);
  EXPECT_EQ(type, depMutual);
  // c knows nothing of a's one-sided link, so a lets go of it before c goes.
  a.Unlink(&c);
}

TEST_F(GraphTest, LinksHoldReferencesOnVariables) {
  CVariable* v = Hold("v");
  TestNode a(&panel, kDepKindAction, "a", nullptr);
  a.Link(v, depUses);
  a.Link(v, depUses);
  EXPECT_EQ(v->GetRefCount(), 3);
  a.Unlink(v);
  EXPECT_EQ(v->GetRefCount(), 2);
  v->Release();
  EXPECT_EQ(panel.GetVariableCount(), 1);
}

TEST_F(GraphTest, SetValueToCurrentValueQueuesNothing) {
  TestNode a(&panel, kDepKindAction, "a", &log);
  TestNode b(&panel, kDepKindAction, "b", &log);
  b.Link(&a, depUses);
  EXPECT_EQ(a.SetValue(0, 1, nullptr, 1), 0);
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(a.SetValue(4, 0, nullptr, 0), 1);
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 2);
  EXPECT_TRUE(a.IsPending() && b.IsPending());
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin a", "begin b", "update a", "update b"}));
  EXPECT_FALSE(a.IsPending() || a.IsUpdating() || b.IsPending() || b.IsUpdating());
}

TEST_F(GraphTest, FlushRunsInPassesOnceEachAndSkipsTheSourceUpdate) {
  TestNode src(&panel, kDepKindAction, "src", &log);
  TestNode a(&panel, kDepKindAction, "a", &log);
  TestNode b(&panel, kDepKindAction, "b", &log);
  a.Link(&src, depUses);
  b.Link(&a, depUses);
  // a cycle back to a: a is queued once per flush all the same
  a.Link(&b, depUses);
  a.onBegin = [&] { a.MarkDependentsDirty(); };
  b.onBegin = [&] { b.MarkDependentsDirty(); };
  EXPECT_EQ(src.SetValue(1, 1, &src, 0), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin src", "begin a", "update a", "begin b", "update b"}));
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
}

TEST_F(GraphTest, FlushDuringAFlushLeavesItsNodesToTheRunningOne) {
  TestNode a(&panel, kDepKindAction, "a", &log);
  TestNode b(&panel, kDepKindAction, "b", &log);
  int inner = -1;
  a.onBegin = [&] {
    b.MarkDirty();
    inner = CDependent::Flush(&panel, nullptr);
  };
  a.MarkDirty();
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 1);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin a", "update a", "begin b", "update b"}));
}

TEST_F(GraphTest, AFailingNodeStopsTheFlushAndEmptiesTheQueue) {
  TestNode a(&panel, kDepKindAction, "a", &log);
  TestNode b(&panel, kDepKindAction, "b", &log);
  TestNode c(&panel, kDepKindAction, "c", &log);
  b.failBegin = true;
  a.MarkDirty();
  b.MarkDirty();
  c.MarkDirty();
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"begin a", "begin b"}));
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
  // Dropped nodes keep their marks, so they are not queued again until updated.
  EXPECT_TRUE(c.IsPending());
  c.MarkDirty();
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
}

TEST_F(GraphTest, DestroyingANodeUnlinksBothSidesAndLeavesTheQueue) {
  TestNode a(&panel, kDepKindAction, "a", &log);
  CVariable* v = Hold("v");
  {
    TestNode doomed(&panel, kDepKindAction, "doomed", &log);
    doomed.Link(&a, depMutual);
    doomed.Link(v, depUses);
    EXPECT_EQ(v->GetRefCount(), 2);
    doomed.MarkDirty();
    a.MarkDirty();
  }
  EXPECT_EQ(v->GetRefCount(), 1);
  EXPECT_EQ(a.GetLink(1), nullptr);
  EXPECT_EQ(kv::panels::ChangeQueueLength(), 1);
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin a", "update a"}));

  // During a flush the node leaves a hole that the flush passes over.
  log.clear();
  auto* late = new TestNode(&panel, kDepKindAction, "late", &log);
  a.onBegin = [&] {
    delete late;
    late = nullptr;
  };
  a.MarkDirty();
  late->MarkDirty();
  EXPECT_EQ(CDependent::Flush(&panel, nullptr), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"begin a", "update a"}));
  v->Release();
}

TEST_F(GraphTest, UpdatesGetTheNowOfThePanelsSequence) {
  CTimeServer* server = CreateTimeServer();
  ASSERT_NE(server, nullptr);
  {
    CSeq* seq = new CSeq(server);
    seq->SetNow(480);
    CPanel withSeq(seq);
    TestNode a(&withSeq, kDepKindAction, "a", &log);
    a.MarkDirty();
    EXPECT_EQ(CDependent::Flush(&withSeq, nullptr), 1);
    EXPECT_EQ(a.lastNow, seq->GetNow());
    EXPECT_EQ(a.lastNow, 480);
    // Without a sequence the time is 0.
    a.MarkDirty();
    EXPECT_EQ(CDependent::Flush(nullptr, nullptr), 1);
    EXPECT_EQ(a.lastNow, 0);
    EXPECT_EQ(CSeq::Destroy(seq), 1);  // with the server's reference
  }
}

}  // namespace
