// SeqCoreGetObject: the library's entry point. The option "SeqCoreDriver" chooses the back end.
#include <cstring>
#include <strings.h>

#include "platform/seqcore/core.h"
#include "platform/win/profile.h"

namespace {

std::unique_ptr<kv::seqcore::Backend> MakeBackend(const char* name) {
  if (strcasecmp(name, "jack") == 0) return kv::seqcore::MakeJackBackend();
  if (strcasecmp(name, "alsa") == 0) return kv::seqcore::MakeAlsaBackend();
  if (strcasecmp(name, "loopback") == 0) return kv::seqcore::MakeLoopbackBackend();
  return nullptr;
}

// Starts one back end to see that it runs here; stopped again, the core starts it for real.
class ProbeSink final : public kv::seqcore::InputSink {
 public:
  void OnInput(int, std::int64_t, const BYTE*, std::size_t) override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ISeqCore* SeqCoreGetObject() {
  char driver[32] = {};
  GetPrivateProfileStringA("Options", "SeqCoreDriver", "", driver, sizeof driver, "QVSSEQ.INI");
  std::unique_ptr<kv::seqcore::Backend> backend = MakeBackend(driver);
  if (backend == nullptr) {
    // Automatic: the first that runs here; the loopback always does.
    for (const char* name : {"jack", "alsa"}) {
      std::unique_ptr<kv::seqcore::Backend> candidate = MakeBackend(name);
      ProbeSink probe;
      if (candidate != nullptr && candidate->Start(&probe)) {
        candidate->Stop();
        backend = std::move(candidate);
        break;
      }
    }
    if (backend == nullptr) backend = kv::seqcore::MakeLoopbackBackend();
  }
  return new (std::nothrow) kv::seqcore::CSeqCore(std::move(backend));
}

extern "C" __attribute__((visibility("default"))) void SeqCoreSetWindowPoster(SeqCoreWindowPoster poster) {
  kv::seqcore::SetWindowPoster(poster);
}

extern "C" __attribute__((visibility("default"))) std::int64_t SeqCoreProcessNanos() {
  return kv::seqcore::ProcessCallbackNanos().load(std::memory_order_relaxed);
}
