// kv10aud: the audio engine as one shared library. Its code is that of kv10audImpl, taken in
// whole; the library initialises itself through the static objects of that code (the engine's
// strings, the settings object, the model's clip services).
#include "audio/base/audapi.h"
