#include <atomic>

#include "core/event.h"
#include "midi/midiports.h"
#include "panels/actions/action.h"
#include "platform/media/mci.h"
#include "platform/ui/wndapi.h"

namespace kv::panels {
namespace {

class EngineOutput final : public IActionOutput {
 public:
  void SendToTrack(CTrack* track, const CEvent& event) override { PreviewMidiEvent(track, &event, 0, 0); }
  void SendToPort(int port, const CEvent& event) override { SendEventToPort(port, -1, &event, 0, 0); }
  void RunMciCommand(const char* command) override {
    if (command != nullptr) mciSendString(command, nullptr, 0, nullptr);
  }
  void SendKey(BYTE key, bool up) override { keybd_event(key, 0, up ? KEYEVENTF_KEYUP : 0, 0); }
};

EngineOutput g_engineOutput;
std::atomic<IActionOutput*> g_output{nullptr};

}  // namespace

IActionOutput& ActionOutput() {
  IActionOutput* output = g_output.load(std::memory_order_acquire);
  return output != nullptr ? *output : g_engineOutput;
}

void SetActionOutput(IActionOutput* output) { g_output.store(output, std::memory_order_release); }

}  // namespace kv::panels
