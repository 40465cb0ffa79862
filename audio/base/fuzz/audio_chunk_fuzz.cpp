// libFuzzer target: the audio chunk of a project with the clip records behind it, and the
// listing of its file references. The engine is opened once on a data folder of its own; missing
// files are never searched for.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/fuzz/readers.h"
#include "audio/base/inifile.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace {

class AnyFormat final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
};

bool OpenEngine() {
  static const bool open = [] {
    const std::string root = "/tmp/kv-chunk-fuzz-" + std::to_string(::getpid());
    ::mkdir(root.c_str(), 0755);
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    theAudCfg = CAudConfig();
    kv::audio::CopyText(theAudCfg.m_szDataDir, sizeof(theAudCfg.m_szDataDir), root.c_str());
    kv::ui::testing::SetModalDriver([](HWND modal) {
      PostMessageA(modal, WM_COMMAND, 1002, 0);  // "Nein für alle"
      return true;
    });
    AudOpen(AUD_CORE_WAVEAPI, 1, 0x7FFFFFFF, 16, 64);
    return true;
  }();
  return open;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OpenEngine();
  static AnyFormat document;
  kv::audio::fuzz::ExerciseChunk(std::vector<unsigned char>(data, data + size), &document);
  return 0;
}
