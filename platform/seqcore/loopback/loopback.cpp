#include "platform/seqcore/loopback/loopback.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/seqcore/backend.h"

namespace kv::seqcore {

namespace {

LoopbackConfig DefaultConfig() {
  LoopbackConfig config;
  config.outputs = {{"Loopback Out 1"}, {"Loopback Out 2"}};
  config.inputs = {{"Loopback In 1"}, {"Loopback In 2"}};
  return config;
}

std::mutex g_configLock;
LoopbackConfig g_config = DefaultConfig();

class LoopbackBackend;
std::atomic<LoopbackBackend*> g_running{nullptr};

void CopyName(char (&to)[32], const std::string& from) {
  std::strncpy(to, from.c_str(), sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

class LoopbackBackend final : public Backend, public ILoopback {
 public:
  LoopbackBackend() {
    std::lock_guard lock(g_configLock);
    m_config = g_config;
    m_outputOpen.assign(m_config.outputs.size(), false);
    m_inputOpen.assign(m_config.inputs.size(), false);
  }
  ~LoopbackBackend() override { Stop(); }

  bool Start(InputSink* sink) override {
    if (m_config.startFails) return false;
    m_sink = sink;
    g_running.store(this);
    return true;
  }
  void Stop() override {
    LoopbackBackend* self = this;
    g_running.compare_exchange_strong(self, nullptr);
    std::lock_guard lock(m_injectLock);
    m_sink = nullptr;
  }

  int OutputCount() override { return static_cast<int>(m_config.outputs.size()); }
  bool GetOutputCaps(int device, OutputCaps* caps) override {
    if (device == -1) {
      if (!m_config.mapper) return false;
      CopyName(caps->name, "Loopback Mapper");
      caps->technology = kTechMapper;
      caps->support = kSupportsCaching;
      return true;
    }
    if (device < 0 || device >= OutputCount() || !m_config.outputs[device].answers) return false;
    const LoopbackDevice& d = m_config.outputs[device];
    CopyName(caps->name, d.name);
    caps->technology = d.technology;
    caps->support = d.support;
    caps->voices = d.voices;
    caps->notes = d.notes;
    caps->origin = d.origin;
    return true;
  }
  int InputCount() override { return static_cast<int>(m_config.inputs.size()); }
  bool GetInputCaps(int device, InputCaps* caps) override {
    if (device < 0 || device >= InputCount() || !m_config.inputs[device].answers) return false;
    CopyName(caps->name, m_config.inputs[device].name);
    caps->origin = m_config.inputs[device].origin;
    return true;
  }

  bool OpenOutput(int device) override {
    if (device == -1) return m_config.mapper;
    if (device < 0 || device >= OutputCount() || !m_config.outputs[device].opens) return false;
    std::lock_guard lock(m_sentLock);
    m_outputOpen[device] = true;
    return true;
  }
  void CloseOutput(int device) override {
    std::lock_guard lock(m_sentLock);
    if (device >= 0 && device < OutputCount()) m_outputOpen[device] = false;
  }
  bool Write(int device, const BYTE* bytes, std::size_t length) override {
    std::lock_guard lock(m_sentLock);
    if (device >= 0 && (device >= OutputCount() || !m_outputOpen[device])) return false;
    m_sent.push_back({device, m_clock.load(), std::vector<BYTE>(bytes, bytes + length)});
    return true;
  }
  bool WriteAt(int device, std::int64_t micros, const BYTE* bytes, std::size_t length) override {
    std::lock_guard lock(m_sentLock);
    if (device >= 0 && (device >= OutputCount() || !m_outputOpen[device])) return false;
    // Never stamped later than the clock: a message due earlier is late, not early.
    m_sent.push_back({device, std::min(micros, m_clock.load()), std::vector<BYTE>(bytes, bytes + length)});
    return true;
  }
  bool OpenInput(int device) override {
    if (device < 0 || device >= InputCount() || !m_config.inputs[device].opens) return false;
    std::lock_guard lock(m_injectLock);
    m_inputOpen[device] = true;
    return true;
  }
  void CloseInput(int device) override {
    std::lock_guard lock(m_injectLock);
    if (device >= 0 && device < InputCount()) m_inputOpen[device] = false;
  }
  // Injected input and the periods of AdvanceMicros take turns under the inject lock.
  bool InputBetweenPeriods() const override { return true; }
  std::int64_t NowMicros() override { return m_clock.load(); }
  WORD CachePatches(int device, bool drum, UINT number, WORD* table, UINT flags) override {
    std::function<WORD(int, bool, UINT, WORD*, UINT)> handler;
    {
      std::lock_guard lock(m_sentLock);
      handler = m_cacheHandler;
    }
    return handler ? handler(device, drum, number, table, flags) : WORD{8};
  }

  // ---- ILoopback ----
  void SetTimeMicros(std::int64_t micros) override { m_clock.store(micros); }
  // The core plays in periods of at most a millisecond, as a sound card's clock would call it.
  void AdvanceMicros(std::int64_t micros) override {
    std::lock_guard lock(m_injectLock);
    while (micros > 0) {
      const std::int64_t step = std::min<std::int64_t>(micros, kPeriodMicros);
      const std::int64_t from = m_clock.load();
      m_clock.store(from + step);
      micros -= step;
      if (m_sink != nullptr) m_sink->OnPeriod(from, from + step);
    }
  }
  std::int64_t GetTimeMicros() override { return m_clock.load(); }
  void SetPlaying(bool playing) override { m_playing.store(playing); }
  bool IsPlaying() override { return m_playing.load(); }
  bool Inject(int device, const std::vector<BYTE>& bytes) override {
    std::lock_guard lock(m_injectLock);
    if (m_sink == nullptr) return false;
    if (device < 0 || device >= InputCount() || !m_inputOpen[device]) return true;  // nobody listens
    m_sink->OnInput(device, m_clock.load(), bytes.data(), bytes.size());
    return true;
  }
  std::vector<LoopbackMessage> TakeSent() override {
    std::lock_guard lock(m_sentLock);
    std::vector<LoopbackMessage> out;
    out.swap(m_sent);
    return out;
  }
  void OnCoreCall(const char* name, const std::int64_t* args, int count, const BYTE* data,
                  std::size_t length) override {
    std::lock_guard lock(m_sentLock);
    LoopbackCoreCall call;
    call.name = name != nullptr ? name : "";
    if (args != nullptr && count > 0) call.args.assign(args, args + count);
    if (data != nullptr) call.data.assign(data, data + length);
    m_calls.push_back(std::move(call));
  }
  std::vector<LoopbackCoreCall> TakeCoreCalls() override {
    std::lock_guard lock(m_sentLock);
    std::vector<LoopbackCoreCall> out;
    out.swap(m_calls);
    return out;
  }
  void SetCacheHandler(std::function<WORD(int, bool, UINT, WORD*, UINT)> handler) override {
    std::lock_guard lock(m_sentLock);
    m_cacheHandler = std::move(handler);
  }

 private:
  LoopbackConfig m_config;
  static constexpr std::int64_t kPeriodMicros = 1000;
  InputSink* m_sink = nullptr;
  std::atomic<std::int64_t> m_clock{0};
  std::mutex m_sentLock;
  std::atomic<bool> m_playing{false};
  std::mutex m_injectLock;  // one injecting thread at a time: the sink has a single producer
  std::vector<bool> m_outputOpen;
  std::vector<bool> m_inputOpen;
  std::vector<LoopbackMessage> m_sent;
  std::vector<LoopbackCoreCall> m_calls;
  std::function<WORD(int, bool, UINT, WORD*, UINT)> m_cacheHandler;
};

}  // namespace

std::unique_ptr<Backend> MakeLoopbackBackend() { return std::make_unique<LoopbackBackend>(); }

}  // namespace kv::seqcore

extern "C" __attribute__((visibility("default"))) void SeqLoopbackConfigure(const kv::seqcore::LoopbackConfig* config) {
  std::lock_guard lock(kv::seqcore::g_configLock);
  kv::seqcore::g_config = config != nullptr ? *config : kv::seqcore::DefaultConfig();
}

extern "C" __attribute__((visibility("default"))) kv::seqcore::ILoopback* SeqLoopbackGet() {
  return kv::seqcore::g_running.load();
}
