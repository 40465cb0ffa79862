// kv10aud: the audio engine as one shared library. Its code is that of kv10audImpl and of the
// engine's dialogs (kvaudui), taken in whole; the library initialises itself through the static
// objects of that code (the engine's strings, the settings object, the model's clip services) and
// installs its dialogs into the engine as it loads.
#include "audio/base/audapi.h"
#include "audio/ui/audwindows.h"

namespace {
const bool g_windowsInstalled = (kv::audio::InstallAudWindows(), true);
}  // namespace
