// A stand-in for the RealAudio encoder module: it keeps the job record it is handed (in the file
// that RAENCODE_RECORD names) and, while a pump is set, runs it until "DoAbort" is called.
#include <atomic>
#include <cstdio>
#include <cstdlib>

using Pump = int (*)(void* progressBar);

namespace {
std::atomic<int> g_abort{0};
Pump g_pump = nullptr;
int g_calls[3] = {};  // init, encode, end
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int DoInit(void*) {
  ++g_calls[0];
  return 0;
}
__attribute__((visibility("default"))) int DoAbort() {
  g_abort = 1;
  return 0;
}
__attribute__((visibility("default"))) int DoEnd() {
  ++g_calls[2];
  return 0;
}
__attribute__((visibility("default"))) int DoEncode(void* progressBar, const void* job) {
  ++g_calls[1];
  g_abort = 0;
  if (const char* path = std::getenv("RAENCODE_RECORD")) {
    if (FILE* out = std::fopen(path, "wb")) {
      std::fwrite(job, 1, 1332, out);
      std::fclose(out);
    }
  }
  for (int round = 0; g_pump != nullptr && round < 1000 && g_abort == 0; ++round) g_pump(progressBar);
  return g_abort != 0 ? 1 : 0;
}
__attribute__((visibility("default"))) void RaSetPump(Pump pump) { g_pump = pump; }
__attribute__((visibility("default"))) const int* RaCalls() { return g_calls; }
}
