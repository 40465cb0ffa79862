// The one place that picks the display back end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/ui/internal/backend.h"

namespace kv::ui {

std::unique_ptr<DisplayBackend> MakeHeadlessBackend();
#if defined(KV_UI_WITH_X11)
// Null when the display cannot be opened.
std::unique_ptr<DisplayBackend> MakeX11Backend(const char* display);
#endif

namespace {
std::mutex g_mu;
DisplayBackend* g_backend = nullptr;
int g_generation = 1;

std::unique_ptr<DisplayBackend> Choose() {
  const char* forced = std::getenv("KV_UI_BACKEND");
  const char* display = std::getenv("DISPLAY");
  bool wantX11 = forced ? std::strcmp(forced, "x11") == 0 : (display && *display);
  if (forced && std::strcmp(forced, "x11") != 0 && std::strcmp(forced, "headless") != 0)
    std::fprintf(stderr, "KV_UI_BACKEND=%s is unknown; using the headless display\n", forced);
#if defined(KV_UI_WITH_X11)
  if (wantX11) {
    if (auto b = MakeX11Backend(display)) return b;
    std::fprintf(stderr, "cannot open the X display; using the headless display\n");
  }
#else
  if (wantX11 && forced) std::fprintf(stderr, "built without X11; using the headless display\n");
#endif
  return MakeHeadlessBackend();
}
}  // namespace

DisplayBackend& Backend() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_backend) {
    g_backend = Choose().release();  // lives to the end of the process
    SetScreenInfo(g_backend->Screen());
  }
  return *g_backend;
}

const char* BackendName() { return Backend().Name(); }

int BackendGeneration() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_generation;
}

bool SelectBackendForTesting(const char* name) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (name) setenv("KV_UI_BACKEND", name, 1);
  else unsetenv("KV_UI_BACKEND");
  delete g_backend;
  g_backend = Choose().release();
  SetScreenInfo(g_backend->Screen());
  ++g_generation;
  return !name || std::strcmp(g_backend->Name(), name) == 0;
}

}  // namespace kv::ui
