// The MIDI engine's binding to the sequencer core: opening and closing the engine, the two device
// lists, the options of QVSSEQ.INI, and the clock-value dispatchers.
//
// OpenMidiEngine loads the core library by name (the program's folder first, then the system's
// search path), starts the audio engine through the audio host (audio/base/audiohost.h), starts
// the input side of the transport, builds the device lists, opens the configured ports and sets up
// the name lists. Open and close run on the main thread; the core sets the play and input events
// from its own threads.
#pragma once

#include "base/collections.h"
#include "platform/seqcore/seqcore.h"
#include "platform/win/types.h"

class CMidiInDev;
class CMidiOutDev;

// OpenMidiEngine results.
enum MidiEngineOpenResult {
  kMidiEngineOpened = 0,
  kMidiEngineAlreadyOpen = 1,
  kMidiEngineNoAudioExtensions = 2,
  kMidiEngineBadAudioExtensions = 3,
  kMidiEngineAudioNoMemory = 4,
  kMidiEngineAudioDeviceFailed = 5,
  kMidiEngineFailed = 6,
};

// 0 asks for the automatic choice; 16, 32 and 2000 name a core. Results above.
int OpenMidiEngine(int coreKind, int value1, int value2, int value3, int value4, int value5, int value6,
                   int value7, int noPlayThread);
void CloseMidiEngine();
BOOL IsMidiEngineOpen();
int GetSeqCoreKind();
// The open value 1..7 kept from the last OpenMidiEngine (0 for another index).
int GetMidiEngineOpenValue(int index);
int GetNoPlayThreadFlag();
// The loaded core object; null while closed.
ISeqCore* GetSeqCore();
// The input wake-up event given to the core (auto-reset); null before the first open. The play
// thread waits in the core itself (ISeqCore::WaitPlayBuffer).
HANDLE GetMidiInputEvent();

KVList<CMidiInDev*>* GetMidiInDevList();
KVList<CMidiOutDev*>* GetMidiOutDevList();
void BuildMidiInDevList();
void FreeMidiInDevList();
void BuildMidiOutDevList();
void FreeMidiOutDevList();
void StopAllMidiInDevs();

int GetMidiActivityState(int x);

// The sequencer INI file, in the configuration folder (read again at every use).
inline constexpr const char* kSeqIniName = "QVSSEQ.INI";
// [Options] of QVSSEQ.INI; non-numeric text reads as 0.
int ReadSeqOptionInt(const char* key, int defaultValue);
void SetSeqOptionInt(const char* key, int value);
// The full path of QVSSEQ.INI as of the last open.
const char* GetSeqIniPath();

// Selectors 0 clock count, 1 clock period, 2 clocks per second, 3 SMPTE position (quarter frames).
DWORD SeqCoreGetValue(int selector);
void SeqCoreSetValue(int selector, DWORD value);
// The core's callback: kind 1 asks for a chase point; 0 always.
LONG seq16CallbackProc(LONG kind, LONG* a, LONG* b);
// Without a transport sequence both become 0.
void SmpteChasePoint(LONG* frames, LONG* ticks);
// Null arms the capture; afterwards non-zero when a message arrived since, in *message.
BOOL PollMidiInputCapture(DWORD* message);
void SetQuarterFrameNotify(HWND window, UINT message);

namespace kv::midi {
// How the engine and the core reach a window of the user-interface layer (which they do not link):
// the application installs its message poster. None installed: nothing is posted.
using WindowPoster = BOOL (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void SetWindowPoster(WindowPoster poster);
BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}  // namespace kv::midi

namespace kv::midi {
// Tests: the core library's file name instead of the one the core kind chooses (null: back).
void SetSeqCoreLibraryForTesting(const char* fileName);
// The handle of the loaded core library, for tests that reach its loopback; null while closed.
void* GetSeqCoreLibraryHandle();
}  // namespace kv::midi
