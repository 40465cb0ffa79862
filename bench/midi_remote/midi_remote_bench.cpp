// MIDI remote control under load: a sequence's dispatcher holding 1,000 attached controller
// connections, fed 3,000 controller messages a second through the loopback core, of which nine in
// ten match no connection.
//
// BM_UnmatchedMessage: the monitor's delivery of a message that matches nothing to the
// dispatcher, beside its delivery to an observer that does nothing (ratio: at most 1.5).
// BM_MatchedLatency: from the core's write of a matching message to the moment the other member
// of the connection's group hears the new value (p99_us: at most 1,000).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/automation.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "midi/inputmonitor.h"
#include "midi/inputthread.h"
#include "midi/midiinconnection.h"
#include "midi/seqengine.h"
#include "core/seqhost.h"
#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/seqcore/loopback/loopback.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnections = 1000;
constexpr int kMessagesPerSecond = 3000;
constexpr int kMessages = 3000;
// Connections listen on channels 0..14, controllers 0..66; channel 15 is nobody's.
constexpr int kListenedChannels = 15;
constexpr int kControllersPerChannel = 67;

DWORD Controller(int channel, int number, int value) {
  return static_cast<DWORD>(0xB0 | channel) | (static_cast<DWORD>(number) << 8) | (static_cast<DWORD>(value) << 16);
}

// The group's other member: when each new value arrived.
class Member final : public CParamConnection<Member> {
 public:
  HRESULT OnNotify(double) override {
    std::lock_guard<std::mutex> lock(m);
    heard.push_back(Clock::now());
    return S_OK;
  }
  std::mutex m;
  std::vector<Clock::time_point> heard;
};

class Quiet final : public CMidiInputMonitor::CObserver {
 public:
  void OnMessage(DWORD) override {}
  void OnSysx(const BYTE*, int) override {}
};

// The engine on the loopback core, the automation server registered in a configuration folder of
// its own, a sequence with the server's document and 1,000 attached connections; one of them,
// controller 7 on channel 0, is bound to a group with a listening member.
class Setup {
 public:
  bool Open() {
    root = std::filesystem::temp_directory_path() / ("kv_midi_remote_" + std::to_string(getpid()));
    std::filesystem::create_directories(root);
    setenv("KV_CONFIG_ROOT", root.c_str(), 1);
    kv::SetConfigRootForTesting(root.string());
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
    void* server = dlopen(AUTOMATION_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto registerServer = server != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer")) : nullptr;
    if (registerServer == nullptr || FAILED(registerServer())) return false;
    dlclose(server);
    kv::registry::ReloadForTesting();
    WritePrivateProfileStringA("Options", "SeqCoreDriver", "loopback", kSeqIniName);
    WritePrivateProfileStringA("Options", "SendLocalOff", "0", kSeqIniName);
    WritePrivateProfileStringA("MIDI Input Devices", "0", "Loopback In 1", kSeqIniName);
    WritePrivateProfileStringA("MIDI Input Devices", "MaxInPort", "0", kSeqIniName);
    library = dlopen(KV_SEQCORE_PATH, RTLD_NOW | RTLD_LOCAL);
    auto getLoopback = library != nullptr ? reinterpret_cast<SeqLoopbackGetProc>(dlsym(library, "SeqLoopbackGet")) : nullptr;
    if (getLoopback == nullptr || OpenMidiEngine(0, 8, 4, 2, 1, 0, 0, 1, 0) != 0) return false;
    loopback = getLoopback();
    seq = CSeq::Create(nullptr);
    if (seq == nullptr) return false;
    if (FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                                reinterpret_cast<void**>(&doc)))) {
      return false;
    }
    doc->SetTimeServer(seq->GetTimeServer());
    seq->GetMidiAutomationHost()->SetAutomationDocument(doc);
    dispatcher = seq->GetMidiAutomationHost()->GetDispatcher();
    for (int i = 0; i < kConnections; ++i) {
      CMidiInConnection* c = nullptr;
      if (FAILED(CMidiInConnection::Create(&c, doc, dispatcher, 0))) return false;
      c->SetMsgType(MSG_CONTROLLER);
      c->SetChannel(static_cast<WORD>(i / kControllersPerChannel));
      c->SetControllerNumber(static_cast<WORD>(i % kControllersPerChannel));
      c->SetInactive(FALSE);
      if (i == 7 && !Bind(c)) return false;
      if (FAILED(c->Attach())) return false;
      connections.push_back(c);
    }
    member = new Member();
    member->AddRef();
    return SUCCEEDED(member->Register(GUID_NULL, doc)) && Bind(member);
  }
  ~Setup() {
    for (IParamConnection* c : connections) Leave(c);
    if (member != nullptr) Leave(member);
    if (seq != nullptr) CSeq::Destroy(seq);
    for (IParamConnection* c : connections) c->Release();
    if (member != nullptr) member->Release();
    if (doc != nullptr) doc->Release();
    CloseMidiEngine();
    CoUninitialize();
    kv::SetConfigRootForTesting("");
    std::filesystem::remove_all(root);
  }
  static void Leave(IParamConnection* c) {
    IParamConnectionGroup* group = nullptr;
    if (c->GetConnectionGroup(&group) == S_OK && group != nullptr) {
      group->Unadvise(c);
      group->Release();
    }
  }
  bool Bind(IParamConnection* c) {
    GUID type = CONNTYPE_REMOTE_CONTROL, container = CONTAINER_TRACK, none = GUID_NULL, category = CATID_MIXER;
    GUID parameter = PARAMTYPE_GAIN;
    if (FAILED(c->Lock(TRUE))) return false;
    c->SetConnectionType(&type);
    c->SetContainerAttributes(&container, 1, &none);
    c->SetCategoryAttributes(&category, &none);
    c->SetParameterAttributes(&parameter, 0);
    return SUCCEEDED(c->Lock(FALSE)) && SUCCEEDED(c->BindToConnectionGroup());
  }

  std::filesystem::path root;
  void* library = nullptr;
  kv::seqcore::ILoopback* loopback = nullptr;
  CSeq* seq = nullptr;
  IAutomationDoc* doc = nullptr;
  CMidiInConnectionMgr* dispatcher = nullptr;
  std::vector<CMidiInConnection*> connections;
  Member* member = nullptr;
};

Setup* g_setup = nullptr;
// Made once for both benchmarks; false when it could not be set up.
bool Ready() {
  if (g_setup == nullptr) {
    g_setup = new Setup();
    if (!g_setup->Open()) {
      delete g_setup;
      g_setup = nullptr;
    }
  }
  return g_setup != nullptr;
}

// Nanoseconds per delivery of the message to the monitor's observers.
double DeliveryNs(DWORD message, int rounds) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i) CMidiInputMonitor::NotifyMessage(message);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

void BM_UnmatchedMessage(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("the engine, the server or the connections could not be set up");
    return;
  }
  // The input thread stays parked: the deliveries run here, one observer at a time.
  SuspendInputThread();
  CMidiInputMonitor::RemoveAll();
  Quiet quiet;
  constexpr int kRounds = 200000;
  double best = 1e300;
  double dispatcherNs = 0.0, emptyNs = 0.0;
  for (auto _ : state) {
    CMidiInputMonitor::AddObserver(g_setup->dispatcher);
    const double d = DeliveryNs(Controller(15, 7, 100), kRounds);
    CMidiInputMonitor::RemoveAll();
    CMidiInputMonitor::AddObserver(&quiet);
    const double e = DeliveryNs(Controller(15, 7, 100), kRounds);
    CMidiInputMonitor::RemoveAll();
    if (d / e < best) {
      best = d / e;
      dispatcherNs = d;
      emptyNs = e;
    }
  }
  CMidiInputMonitor::AddObserver(g_setup->dispatcher);
  state.counters["dispatcher_ns"] = dispatcherNs;
  state.counters["empty_observer_ns"] = emptyNs;
  state.counters["ratio"] = best;
}
BENCHMARK(BM_UnmatchedMessage)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchedLatency(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("the engine, the server or the connections could not be set up");
    return;
  }
  Setup& s = *g_setup;
  ResumeInputThread();
  std::vector<double> all;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(s.member->m);
      s.member->heard.clear();
    }
    std::vector<Clock::time_point> matched;
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kMessages; ++n) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * n / kMessagesPerSecond));
      DWORD m = 0;
      if (n % 10 == 0) {
        // Alternating values, so each one is a change the group passes on.
        m = Controller(0, 7, (n / 10) % 2 == 0 ? 20 : 90);
        matched.push_back(Clock::now());
      } else {
        // Channel 15 or a controller nobody listens to (the parameter-number controllers left out).
        m = Controller(n % 2 == 0 ? 15 : n % kListenedChannels, 102 + n % 20, n % 128);
      }
      s.loopback->Inject(0, {static_cast<BYTE>(m), static_cast<BYTE>(m >> 8), static_cast<BYTE>(m >> 16)});
    }
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(s.member->m);
        if (s.member->heard.size() >= matched.size()) break;
      }
      if (Clock::now() - start > std::chrono::seconds(5)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> lock(s.member->m);
    const std::size_t n = std::min(matched.size(), s.member->heard.size());
    for (std::size_t i = 0; i < n; ++i) {
      all.push_back(std::chrono::duration<double, std::micro>(s.member->heard[i] - matched[i]).count());
    }
    state.counters["lost"] = static_cast<double>(matched.size() - n);
  }
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(q * (all.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = all.empty() ? 0.0 : all.back();
  state.counters["matched"] = static_cast<double>(all.size());
}
BENCHMARK(BM_MatchedLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_setup;
  return 0;
}
