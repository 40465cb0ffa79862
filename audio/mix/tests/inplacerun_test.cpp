// Runs of in-place effects behind merge switches: every block and every result as the nested
// delivery through the same chain gives them, built once of in-place effects on the plug-in base
// and once of effects that deliver for themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/mix/floattype.h"
#include "audio/mix/mergeswitch.h"
#include "graphfixtures.h"
#include "platform/media/plugin/plugin_base.h"

extern HRESULT _theAudHR;

namespace {

using kv::test::EngineTestGraph;
using kv::test::TestSinkFilter;
using kv::test::TestSourceFilter;

constexpr int kFloats = 64;
constexpr LONG kBytes = kFloats * 4;

// What the effects of one chain did with a block.
struct Trace {
  std::vector<int> order;
  std::vector<std::uintptr_t> frames;  // stack depth of each transform
};

// The arithmetic and the answers of both kinds of effect.
struct GainWork {
  int id = 0;
  float gain = 1.0f;
  HRESULT answer = S_OK;  // what the transform returns
  Trace* trace = nullptr;

  HRESULT Apply(IMediaSample* sample) {
    trace->order.push_back(id);
    trace->frames.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    if (answer != S_OK) return answer;
    BYTE* p = nullptr;
    HRESULT hr = sample->GetPointer(&p);
    if (FAILED(hr)) return hr;
    auto* f = reinterpret_cast<float*>(p);
    for (LONG i = 0; i < sample->GetActualDataLength() / 4; ++i) f[i] *= gain;
    return S_OK;
  }
};

HRESULT FloatInput(const CMediaType* type) { return kv::plugin::IsFloatAudio(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

// In place on the plug-in base: a stage of a run.
class InPlaceGain final : public kv::plugin::CInPlaceTransformFilter {
 public:
  explicit InPlaceGain(const GainWork& work) : CInPlaceTransformFilter("in-place gain", nullptr, GUID_NULL, nullptr), work(work) {}
  HRESULT CheckInputType(const CMediaType* type) override { return FloatInput(type); }
  HRESULT Transform(IMediaSample* sample) override { return work.Apply(sample); }
  GainWork work;
};

// The same work delivered by the filter itself, as a filter of another kind would.
class DeliveringGain final : public kv::plugin::CTransformBase {
 public:
  explicit DeliveringGain(const GainWork& work) : CTransformBase("delivering gain", nullptr, GUID_NULL, nullptr), work(work) {}
  HRESULT CheckInputType(const CMediaType* type) override { return FloatInput(type); }
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = work.Apply(sample);
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    return Output()->Deliver(sample);
  }
  GainWork work;
};

// Source -> [switch -> effect] x n -> switch -> sink. Each switch's output 0 bypasses its effect
// into the next switch's second input; output 1 (active) feeds the effect.
class Chain {
 public:
  Chain(const std::vector<float>& gains, const std::vector<bool>& delivering) {
    FillFloatMediaType(&type_, 2, 48000);
    source_ = new TestSourceFilter(&graph_, type_, kBytes);
    sink_ = new TestSinkFilter(&graph_);
    sink_->m_pin.onSample = [this](IMediaSample* s) {
      BYTE* p = nullptr;
      s->GetPointer(&p);
      received.emplace_back(reinterpret_cast<const float*>(p), reinterpret_cast<const float*>(p) + kFloats);
      return S_OK;
    };
    Check(graph_.Add(source_, u"source"));
    IPin* into = &source_->m_pin;
    IPin* bypass = nullptr;
    for (size_t i = 0; i <= gains.size(); ++i) {
      const bool last = i == gains.size();
      HRESULT made = S_OK;
      auto* sw = new CMergeSwitch(&made, 2, last ? 1 : 2);
      Check(made);
      sw->SetGraph(&graph_);
      Check(graph_.Add(sw, u"switch"));
      Check(graph_.Connect(into, sw->GetInputPin(0)));
      if (bypass != nullptr) Check(graph_.Connect(bypass, sw->GetInputPin(1)));
      switches.push_back(sw);
      if (last) break;
      GainWork work{static_cast<int>(i), gains[i], S_OK, &trace};
      kv::plugin::CTransformBase* fx = delivering[i] ? static_cast<kv::plugin::CTransformBase*>(new DeliveringGain(work))
                                                     : new InPlaceGain(work);
      effects.push_back(fx);
      Check(graph_.Add(fx, u"effect"));
      Check(sw->SetActiveOutput(1));
      Check(graph_.Connect(sw->GetOutputPin(1), fx->Input()));
      into = fx->Output();
      bypass = sw->GetOutputPin(0);
    }
    Check(graph_.Add(sink_, u"sink"));
    Check(graph_.Connect(switches.back()->GetOutputPin(0), &sink_->m_pin));
    Check(graph_.allocator->AllocSamples());
    Check(graph_.Control(&IMediaControl::Run));
  }
  ~Chain() { graph_.Control(&IMediaControl::Stop); }
  HRESULT Stop() { return graph_.Control(&IMediaControl::Stop); }

  HRESULT Status() const { return hr_; }
  GainWork& Work(size_t i) {
    if (auto* g = dynamic_cast<InPlaceGain*>(effects[i])) return g->work;
    return dynamic_cast<DeliveringGain*>(effects[i])->work;
  }
  // One block of distinct values (block-th).
  HRESULT Push(int block) {
    return source_->Push(
        [block](BYTE* p, LONG) {
          auto* f = reinterpret_cast<float*>(p);
          for (int i = 0; i < kFloats; ++i) f[i] = 0.1f * float(i + 1) + float(block);
        },
        kBytes);
  }

  std::vector<CMergeSwitch*> switches;
  std::vector<kv::plugin::CTransformBase*> effects;
  std::vector<std::vector<float>> received;
  Trace trace;

 private:
  void Check(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(hr_)) hr_ = hr;
  }

  CMediaType type_;
  EngineTestGraph graph_;
  TestSourceFilter* source_;
  TestSinkFilter* sink_;
  HRESULT hr_ = S_OK;
};

const std::vector<float> kGains = {0.9f, 1.1f, 0.7f, 1.3f};

bool SameBits(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].size() != b[i].size() || std::memcmp(a[i].data(), b[i].data(), a[i].size() * 4) != 0) return false;
  return true;
}

TEST(InPlaceRun, GivesTheNestedDeliveryBitForBitAndRunsTheEffectsOneAfterAnother) {
  const std::vector<bool> nested(kGains.size(), true);
  struct Case {
    const char* what;
    std::vector<bool> delivering;
  } cases[] = {
      {"all in place", {false, false, false, false}},
      {"one effect delivers for itself", {false, true, false, false}},
      {"the last delivers for itself", {false, false, false, true}},
  };
  Chain reference(kGains, nested);
  ASSERT_EQ(reference.Status(), S_OK);
  for (int b = 0; b < 3; ++b) ASSERT_EQ(reference.Push(b), S_OK);
  ASSERT_EQ(reference.received.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain(kGains, c.delivering);
    ASSERT_EQ(chain.Status(), S_OK);
    for (int b = 0; b < 3; ++b) ASSERT_EQ(chain.Push(b), S_OK);
    EXPECT_TRUE(SameBits(chain.received, reference.received));
    EXPECT_EQ(chain.trace.order, reference.trace.order);
  }
  // In place throughout, the effects' transforms run at one depth: one loop calls them in turn.
  // Each delivering effect's own delivery goes a level deeper.
  Chain flat(kGains, {false, false, false, false});
  ASSERT_EQ(flat.Push(0), S_OK);
  ASSERT_EQ(flat.trace.frames.size(), kGains.size());
  for (size_t i = 1; i < kGains.size(); ++i) EXPECT_EQ(flat.trace.frames[i], flat.trace.frames[0]) << i;
  Chain deep(kGains, nested);
  ASSERT_EQ(deep.Push(0), S_OK);
  for (size_t i = 1; i < kGains.size(); ++i) EXPECT_LT(deep.trace.frames[i], deep.trace.frames[i - 1]) << i;
}

TEST(InPlaceRun, AnEffectThatStopsTheBlockStopsTheRunAsTheNestedDeliveryDoes) {
  // Effect 1 of four answers, is flushing or is stopped; the run's result, the stored error, the
  // effects that ran and what reached the sink are the nested delivery's.
  struct Case {
    const char* what;
    HRESULT answer;
    bool flushing;
    bool stopped;
    HRESULT result;
  } cases[] = {
      {"transform fails", E_UNEXPECTED, false, false, E_UNEXPECTED},
      {"transform keeps the block", S_FALSE, false, false, S_OK},
      {"input flushing", S_OK, true, false, S_OK},
      {"effect stopped", S_OK, false, true, VFW_E_WRONG_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool delivering : {true, false}) {
      SCOPED_TRACE(delivering ? "nested" : "in place");
      Chain chain(kGains, std::vector<bool>(kGains.size(), delivering));
      ASSERT_EQ(chain.Status(), S_OK);
      chain.Work(1).answer = c.answer;
      if (c.flushing) {
        ASSERT_EQ(chain.effects[1]->Input()->BeginFlush(), S_OK);
      }
      if (c.stopped) {
        ASSERT_EQ(chain.effects[1]->Stop(), S_OK);
      }
      _theAudHR = S_OK;
      EXPECT_EQ(chain.Push(0), c.result);
      EXPECT_EQ(_theAudHR, FAILED(c.result) ? c.result : S_OK);
      const std::vector<int> ran = c.flushing || c.stopped ? std::vector<int>{0} : std::vector<int>{0, 1};
      EXPECT_EQ(chain.trace.order, ran);
      EXPECT_TRUE(chain.received.empty());
      // Once the effect takes blocks again, the run goes through to the sink.
      chain.Work(1).answer = S_OK;
      if (c.flushing) {
        ASSERT_EQ(chain.effects[1]->Input()->EndFlush(), S_OK);
      }
      if (c.stopped) continue;
      EXPECT_EQ(chain.Push(1), S_OK);
      EXPECT_EQ(chain.received.size(), 1u);
    }
  }
}

TEST(InPlaceRun, FollowsTheActiveOutputFromBlockToBlock) {
  Chain chain(kGains, std::vector<bool>(kGains.size(), false));
  ASSERT_EQ(chain.Status(), S_OK);
  Chain without(std::vector<float>{kGains[0], kGains[2], kGains[3]}, std::vector<bool>(3, true));
  ASSERT_EQ(without.Status(), S_OK);
  Chain all(kGains, std::vector<bool>(kGains.size(), true));
  ASSERT_EQ(all.Status(), S_OK);
  for (int b = 0; b < 3; ++b) {
    ASSERT_EQ(all.Push(b), S_OK);
    ASSERT_EQ(without.Push(b), S_OK);
  }
  // Bypassing effect 1, then taking it back: the run goes on behind the bypass and the sink gets
  // the blocks of the chains built that way.
  ASSERT_EQ(chain.Push(0), S_OK);
  ASSERT_EQ(chain.switches[1]->SetActiveOutput(0), S_OK);
  ASSERT_EQ(chain.Push(1), S_OK);
  ASSERT_EQ(chain.switches[1]->SetActiveOutput(1), S_OK);
  ASSERT_EQ(chain.Push(2), S_OK);
  ASSERT_EQ(chain.received.size(), 3u);
  EXPECT_TRUE(SameBits({chain.received[0], chain.received[2]}, {all.received[0], all.received[2]}));
  EXPECT_TRUE(SameBits({chain.received[1]}, {without.received[1]}));
  EXPECT_EQ(chain.trace.order, (std::vector<int>{0, 1, 2, 3, 0, 2, 3, 0, 1, 2, 3}));
}

TEST(InPlaceRun, ARouteChangedWhileBlocksRunGivesEachBlockOneOfItsRoutes) {
  Chain chain(kGains, std::vector<bool>(kGains.size(), false));
  ASSERT_EQ(chain.Status(), S_OK);
  Chain all(kGains, std::vector<bool>(kGains.size(), true));
  Chain without(std::vector<float>{kGains[0], kGains[2], kGains[3]}, std::vector<bool>(3, true));
  ASSERT_EQ(all.Push(0), S_OK);
  ASSERT_EQ(without.Push(0), S_OK);
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (int i = 0; !done.load(); ++i) chain.switches[1]->SetActiveOutput(i % 2);
  });
  int blocks = 0;
  for (; blocks < 2000; ++blocks) {
    if (chain.Push(0) != S_OK) break;
  }
  done = true;
  control.join();
  EXPECT_EQ(blocks, 2000);
  ASSERT_EQ(chain.received.size(), 2000u);
  for (const auto& block : chain.received)
    ASSERT_TRUE(SameBits({block}, {all.received[0]}) || SameBits({block}, {without.received[0]}));
}

TEST(InPlaceRun, AStopWhileBlocksRunWaitsForTheBlockOnItsWay) {
  Chain chain(kGains, std::vector<bool>(kGains.size(), false));
  ASSERT_EQ(chain.Status(), S_OK);
  Chain all(kGains, std::vector<bool>(kGains.size(), true));
  ASSERT_EQ(all.Push(0), S_OK);
  std::atomic<int> pushed{0};
  std::atomic<bool> stopped{false};
  std::thread streaming([&] {
    while (!stopped.load() && chain.Push(0) == S_OK) ++pushed;
  });
  while (pushed.load() < 200) std::this_thread::yield();
  EXPECT_EQ(chain.Stop(), S_OK);
  stopped = true;
  streaming.join();
  // Every block that got through is whole: none reached the sink half transformed.
  ASSERT_GE(chain.received.size(), 200u);
  for (const auto& block : chain.received) ASSERT_TRUE(SameBits({block}, {all.received[0]}));
  EXPECT_NE(chain.Push(0), S_OK);
}

}  // namespace
