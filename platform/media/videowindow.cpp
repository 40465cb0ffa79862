#include "platform/media/videowindow.h"

#include <atomic>

namespace kv::media {
namespace {
std::atomic<const WindowServices*> g_services{nullptr};
}  // namespace

void SetWindowServices(const WindowServices* services) { g_services.store(services, std::memory_order_release); }
const WindowServices* GetWindowServices() { return g_services.load(std::memory_order_acquire); }

}  // namespace kv::media
