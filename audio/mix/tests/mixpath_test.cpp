// The whole mixing road at unity: a track's float blocks through its send, the aux mixer, the
// main mixer (track input and aux return) and the main bus mixer arrive as the exact sum. Volume
// and pan envelopes with points inside blocks, delivered through the parameters' connections,
// give what a numpy model of the segment rule gives at every block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mix/floattype.h"
#include "audio/mix/mainmixer.h"
#include "audio/mix/stereosourcemixer.h"
#include "audio/mix/submixsend.h"
#include "automation/guids.h"
#include "automationdoc.h"
#include "graphfixtures.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace {

constexpr LONG kFrames = 128;

template <class T>
T* Make(HRESULT (*create)(CMixerGraph*, int, IBaseFilter**), CMixerGraph* graph, int number) {
  IBaseFilter* filter = nullptr;
  EXPECT_EQ(create(graph, number, &filter), S_OK);
  return static_cast<T*>(filter);
}

}  // namespace

TEST(MixPathTest, UnityRoadGivesTheExactSum) {
  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document;
  document.automation.Attach(mixtest::NewAutomationDoc());
  graph.document = &document;
  graph.auxBuses = 1;
  graph.tracks[0] = CMixerGraph::TrackMix{};
  INT handle = 0;
  document.automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), 0, &handle);

  auto* send = Make<CSubmixSend>(&CSubmixSend::Create, &graph, 0);
  auto* aux = Make<CAuxMixer>(&CAuxMixer::Create, &graph, 0);
  auto* main = Make<CMainMixer>(&CMainMixer::Create, &graph, 0);
  auto* bus = Make<CMainBusMixer>(&CMainBusMixer::Create, &graph, 0);
  auto* sink = new kv::test::TestSinkFilter(&graph);
  CMediaType type;
  FillFloatMediaType(&type, 2, 44100);
  auto* source = new kv::test::TestSourceFilter(&graph, type, kFrames * 8);
  ASSERT_EQ(send->AddSendOutput(0), S_OK);
  ASSERT_EQ(aux->AddInputPin(u"AuxMixIn", 0), S_OK);
  ASSERT_EQ(main->AddInputPin(u"MainMixTrkIn", 0), S_OK);
  ASSERT_EQ(main->AddInputPin(u"MainMixAuxIn", -1), S_OK);
  ASSERT_EQ(bus->AddInputPin(u"VirtualBusIn ", 0), S_OK);
  int n = 0;
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{send, aux, main, bus, sink, source}) {
    const char16_t name[] = {u'f', static_cast<char16_t>(u'0' + n++), 0};
    ASSERT_EQ(graph.manager->AddFilter(f, name), S_OK);
  }
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{send, aux, main, bus}) f->Release();
  ASSERT_EQ(graph.manager->ConnectDirect(&source->m_pin, send->InputPin(), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(send->PassThrough(), main->FindInputPin(0), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(send->FindOutputPin(0), aux->FindInputPin(0), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(aux->OutputPin(), main->FindInputPin(-1), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(main->OutputPin(), bus->FindInputPin(0), nullptr), S_OK);
  ASSERT_EQ(graph.manager->ConnectDirect(bus->OutputPin(), &sink->m_pin, nullptr), S_OK);
  ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
  kv::ComPtr<IMediaControl> control;
  graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
  ASSERT_EQ(control->Run(), S_OK);

  for (int block = 0; block < 3; ++block) {
    ASSERT_EQ(source->Push(
                  [block](BYTE* p, LONG bytes) {
                    auto* f = reinterpret_cast<float*>(p);
                    for (LONG i = 0; i < bytes / 4; ++i) f[i] = 0.001f * static_cast<float>(i % 97) - 0.03f * block;
                  },
                  kFrames * 8),
              S_OK);
  }
  ASSERT_EQ(sink->m_pin.samples.size(), 3u);
  for (int block = 0; block < 3; ++block) {
    BYTE* p = nullptr;
    sink->m_pin.samples[static_cast<size_t>(block)]->GetPointer(&p);
    const auto* out = reinterpret_cast<const float*>(p);
    for (int i = 0; i < kFrames * 2; ++i) {
      const float x = 0.001f * static_cast<float>(i % 97) - 0.03f * block;
      ASSERT_EQ(out[i], x + x) << block << " " << i;
    }
  }
  control->Stop();
  send->ReleaseParams();
  aux->ReleaseParams();
  main->ReleaseParams();
  bus->ReleaseParams();
}

namespace {

constexpr LONG kRate = 48000;
constexpr int kTotal = 8192;

// Envelope points (sample, value) of one parameter; linear between them, held after the last.
struct Envelope {
  int index;  // parameter index: track 0 at 0-2, track 1 at 3-5
  std::vector<std::pair<int, float>> points;
};

const std::vector<Envelope>& Envelopes() {
  static const std::vector<Envelope> all = {
      {0, {{0, 0.55f}, {333, 0.9f}, {2500, 0.3f}, {2501, 0.7f}, {6000, 1.0f}}},
      {1, {{0, 0.1f}, {1111, 0.95f}, {5003, 0.5f}, {7777, 0.0f}}},
      {3, {{0, 0.79f}, {4000, 0.6f}}},
      {4, {{0, 1.0f}, {64, 0.0f}, {3000, 0.7f}, {8000, 0.2f}}},
  };
  return all;
}

REFERENCE_TIME RefTime(int sample) { return std::llround(sample * 1e7 / kRate); }

// The check: the engine follows each segment (cut at envelope points and block starts) linearly
// from the laws' gains at its start to those at its end; inside a segment where the pan stands
// this is the envelope itself.
const char* const kModel = R"(import sys
import numpy as np
path, total = sys.argv[1], int(sys.argv[2])
blocks = [int(b) for b in sys.argv[3].split(',')]
env = {}
for item in sys.argv[4].split(';'):
    index, pts = item.split(':')
    pairs = [p.split('/') for p in pts.split(',')]
    env[int(index)] = (np.array([int(a) for a, b in pairs]), np.array([float(b) for a, b in pairs], dtype=np.float32))
vol_offset, pan_offset = float(sys.argv[5]), float(sys.argv[6])

def fader(p):
    p = np.asarray(p, dtype=np.float64)
    x = np.where(p > 0.4566929133858268, p * 4.884615384615385 - 3.8846153846153846,
        np.where(p > 0.2755905511811024, p * 9.338235294117647 - 5.882352941176471,
        np.where(p > 0.11023622047244094, p * 20.158730158730158 - 8.88888888888889, p * 52.91666666666667 - 12.5)))
    g = np.where(p > 0.0, np.exp2(x), 0.0)
    return np.where((p >= 0.7951756) & (p <= 0.7953756), 1.0, g)

def pan_law(p, balance):
    centre = (p >= 0.4999) & (p <= 0.5001)
    if balance:
        l, r = np.where(p < 0.5, 1.0, 2.0 * (1.0 - p)), np.where(p < 0.5, 2.0 * p, 1.0)
    else:
        root2 = float(np.float32(np.sqrt(2.0)))
        l = np.where(p >= 0.9999, 0.0, np.where(p <= 0.0001, root2, np.sqrt(2.0) * np.cos(p * np.pi / 2)))
        r = np.where(p >= 0.9999, root2, np.where(p <= 0.0001, 0.0, np.sqrt(2.0) * np.sin(p * np.pi / 2)))
    return np.where(centre, 1.0, l), np.where(centre, 1.0, r)

def map_pan(p, o):
    lo, hi = (0.0, 2.0 * o) if o < 0.5 else (2.0 * o - 1.0, 1.0)
    return np.clip(lo + (hi - lo) * p, 0.0, 1.0)

def curve(index, t, tapered):
    pos, val = env[index]
    if tapered:
        val = fader(val).astype(np.float32)
    return np.interp(t, pos, val.astype(np.float64))

def gains(t, first, balance, vol_g, pan_o):
    v = vol_g * curve(first, t, True)
    l, r = pan_law(map_pan(curve(first + 1, t, False), pan_o), balance)
    return v * l, v * r

raw = np.fromfile(path, dtype=np.float32)
per = total * 2 + total + total * 2
worst, bend = 0.0, 0.0
points = sorted({int(p) for pos, _ in env.values() for p in pos})
for n, block in enumerate(blocks):
    run = raw[n * per:(n + 1) * per]
    x0 = run[:total * 2].reshape(total, 2).astype(np.float64)
    x1 = run[total * 2:total * 3].astype(np.float64)
    out = run[total * 3:].reshape(total, 2).astype(np.float64)
    cuts = sorted(set(range(0, total, block)) | {p for p in points if 0 < p < total} | {total})
    want = np.zeros((total, 2))
    exact = np.zeros((total, 2))
    for a, b in zip(cuts[:-1], cuts[1:]):
        t = np.arange(a, b, dtype=np.float64)
        f = (t - a) / (b - a)
        for first, balance, vol_g, pan_o, x in ((0, True, fader(vol_offset), 0.5, x0),
                                                (3, False, 1.0, pan_offset, np.stack([x1, x1], 1))):
            sl, sr = gains(np.array([a, b]), first, balance, vol_g, pan_o)
            want[a:b, 0] += x[a:b, 0] * (sl[0] + (sl[1] - sl[0]) * f)
            want[a:b, 1] += x[a:b, 1] * (sr[0] + (sr[1] - sr[0]) * f)
            el, er = gains(t, first, balance, vol_g, pan_o)
            exact[a:b, 0] += x[a:b, 0] * el
            exact[a:b, 1] += x[a:b, 1] * er
    error = np.abs(out - want).max()
    if error > 1e-6:
        i = int(np.abs(out - want).max(1).argmax())
        print('block %d: off by %g at frame %d: %s want %s' % (block, error, i, out[i], want[i]))
        sys.exit(1)
    worst = max(worst, error)
    bend = max(bend, np.abs(out - exact).max())
print('same %.3g %.3g' % (worst, bend))
)";

// One run of the main mixer over kTotal frames in blocks of `block`: inputs and output appended
// to `file` as floats.
void RunEnvelopes(int block, std::ofstream& file) {
  kv::test::EngineTestGraph graph;
  mixtest::TestDocument document{kRate};
  document.automation.Attach(mixtest::NewAutomationDoc());
  graph.document = &document;
  auto* main = Make<CMainMixer>(&CMainMixer::Create, &graph, 0);
  auto* sink = new kv::test::TestSinkFilter(&graph);
  CMediaType stereo, mono;
  FillFloatMediaType(&stereo, 2, kRate);
  FillFloatMediaType(&mono, 1, kRate);
  std::vector<kv::test::TestSourceFilter*> sources = {new kv::test::TestSourceFilter(&graph, stereo, block * 8),
                                                      new kv::test::TestSourceFilter(&graph, mono, block * 4)};
  ASSERT_EQ(graph.manager->AddFilter(main, u"main"), S_OK);
  main->Release();
  ASSERT_EQ(graph.manager->AddFilter(sink, u"sink"), S_OK);
  for (int i = 0; i < 2; ++i) {
    INT handle = 0;
    document.automation->CreateContainerHandle(const_cast<GUID*>(&CONTAINER_TRACK), i, &handle);
    graph.tracks[i] = CMixerGraph::TrackMix{};
    ASSERT_EQ(main->AddInputPin(u"MainMixTrkIn", i), S_OK);
    ASSERT_EQ(graph.manager->AddFilter(sources[static_cast<size_t>(i)], i == 0 ? u"s0" : u"s1"), S_OK);
    ASSERT_EQ(graph.manager->ConnectDirect(&sources[static_cast<size_t>(i)]->m_pin, main->FindInputPin(i), nullptr),
              S_OK);
  }
  ASSERT_EQ(graph.manager->ConnectDirect(main->OutputPin(), &sink->m_pin, nullptr), S_OK);
  ASSERT_EQ(graph.allocator->AllocSamples(), S_OK);
  kv::audio::CAudParamCollection* params = main->Params();
  // Group offsets: track 0's fader group stands at 0.9, track 1's pan group at 0.3.
  auto offset = [&](int index, double value, double offsetValue) {
    IParamConnectionGroup* group = nullptr;
    ASSERT_EQ(params->GetConnection(index)->GetConnectionGroup(&group), S_OK);
    ASSERT_EQ(group->NotifyEx(nullptr, value, offsetValue), S_OK);
    group->Release();
  };
  offset(0, 101.0 / 127.0, 0.9);
  offset(4, 0.5, 0.3);
  for (const Envelope& e : Envelopes()) {
    std::vector<MP_ENVELOPE_SEGMENT> segments;
    for (size_t i = 0; i + 1 < e.points.size(); ++i) {
      segments.push_back(MP_ENVELOPE_SEGMENT{RefTime(e.points[i].first), RefTime(e.points[i + 1].first),
                                             e.points[i].second, e.points[i + 1].second, MP_CURVE_LINEAR, 0});
    }
    ASSERT_EQ(params->GetConnection(e.index)->OnAddEnvelope(static_cast<ULONG>(segments.size()), segments.data(), 0,
                                                           segments.back().rtEnd),
              S_OK);
  }
  kv::ComPtr<IMediaControl> control;
  graph.manager->QueryInterface(IID_IMediaControl, control.AsOut());
  ASSERT_EQ(control->Run(), S_OK);

  std::vector<float> in0(kTotal * 2), in1(kTotal), out(kTotal * 2);
  for (int t = 0; t < kTotal; ++t) {
    in0[static_cast<size_t>(2 * t)] = static_cast<float>(0.5 * std::sin(0.013 * t));
    in0[static_cast<size_t>(2 * t + 1)] = static_cast<float>(0.4 * std::cos(0.007 * t) - 0.1);
    in1[static_cast<size_t>(t)] = static_cast<float>(0.3 * std::sin(0.021 * t + 1.0));
  }
  for (int at = 0; at < kTotal; at += block) {
    const int n = std::min(block, kTotal - at);  // the last block may be short
    ASSERT_EQ(sources[0]->Push([&](BYTE* p, LONG bytes) { std::memcpy(p, in0.data() + 2 * at, static_cast<size_t>(bytes)); },
                               n * 8),
              S_OK);
    ASSERT_EQ(sources[1]->Push([&](BYTE* p, LONG bytes) { std::memcpy(p, in1.data() + at, static_cast<size_t>(bytes)); },
                               n * 4),
              S_OK);
    ASSERT_EQ(sink->m_pin.samples.size(), 1u) << at;
    BYTE* p = nullptr;
    sink->m_pin.samples[0]->GetPointer(&p);
    ASSERT_EQ(sink->m_pin.samples[0]->GetActualDataLength(), n * 8);
    std::memcpy(out.data() + 2 * at, p, static_cast<size_t>(n) * 8);
    sink->m_pin.Clear();
  }
  control->Stop();
  main->ReleaseParams();
  for (const auto* v : {&in0, &in1, &out}) {
    file.write(reinterpret_cast<const char*>(v->data()), static_cast<std::streamsize>(v->size() * sizeof(float)));
  }
}

}  // namespace

TEST(MixPathTest, EnvelopesInsideBlocksFollowTheSegmentRuleAtEveryBlockSize) {
  kvtest::TempDir dir;
  const std::string data = dir / "path.f32";
  const std::vector<int> blocks = {64, 100, 256, 1024, 4096};
  {
    std::ofstream file(data, std::ios::binary);
    for (int block : blocks) {
      RunEnvelopes(block, file);
      if (HasFatalFailure()) return;
    }
  }
  std::ostringstream sizes, envelopes;
  for (size_t i = 0; i < blocks.size(); ++i) sizes << (i ? "," : "") << blocks[i];
  for (size_t i = 0; i < Envelopes().size(); ++i) {
    const Envelope& e = Envelopes()[i];
    envelopes << (i ? ";" : "") << e.index << ":";
    for (size_t k = 0; k < e.points.size(); ++k) {
      char value[32];
      std::snprintf(value, sizeof value, "%.9g", static_cast<double>(e.points[k].second));
      envelopes << (k ? "," : "") << e.points[k].first << "/" << value;
    }
  }
  std::ofstream(dir / "model.py") << kModel;
  const std::string result = dir / "result.txt";
  const std::string command = "/usr/bin/python3 '" + (dir / "model.py") + "' '" + data + "' " +
                              std::to_string(kTotal) + " " + sizes.str() + " '" + envelopes.str() + "' 0.9 0.3 > '" +
                              result + "' 2>&1";
  const int status = kvtest::System(command);
  std::ifstream in(result);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(text.rfind("same ", 0), 0u) << text;
  std::printf("segment rule: %s", text.c_str());
}

// The engine's graph keeps its mixers from one document to the next: parameters registered after
// the switch go to the document the graph plays now, not to the one the mixer was made with.
TEST(MixPathTest, AMixerRegistersWithTheDocumentItsGraphPlaysNow) {
  kv::test::EngineTestGraph graph;
  auto first = std::make_unique<mixtest::TestDocument>();
  first->automation.Attach(mixtest::NewAutomationDoc());
  graph.document = first.get();
  auto* bus = Make<CMainBusMixer>(&CMainBusMixer::Create, &graph, 0);
  auto* send = Make<CSubmixSend>(&CSubmixSend::Create, &graph, 0);
  ASSERT_EQ(bus->AddInputPin(u"VirtualBusIn ", 0), S_OK);

  mixtest::TestDocument second(48000);
  second.automation.Attach(mixtest::NewAutomationDoc());
  graph.document = &second;
  first.reset();
  ASSERT_EQ(bus->AddInputPin(u"VirtualBusIn ", 1), S_OK);
  EXPECT_EQ(bus->Params()->GetSampleRate(), 48000);
  ASSERT_EQ(send->AddSendOutput(0), S_OK);
  bus->ReleaseParams();
  send->ReleaseParams();
  bus->Release();
  send->Release();
}
