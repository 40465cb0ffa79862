// The wave interface that the engine's hardware core calls: wave-out and wave-in devices opened by
// index with a wave format, buffers handed over as WAVEHDR records that come back with their done
// bit set, a done message to a callback function or an event, positions in samples, MMRESULT codes
// and device caps.
//
// The devices come from one back end, chosen in one place (SelectWaveBackend): a null device
// (stepped by the caller or running in real time at its rate, with silent, sine, ramp or loopback
// input), a WAV-file device that writes what it plays to a RIFF file and records from one (stepped
// or in real time alike), JACK port pairs, or ALSA PCMs. Completions arrive on the stepping thread,
// the device's own thread (null, WAV-file and ALSA devices, the last paced by its PCM) or a JACK
// device's notifier. The functions may be called from any thread.
#pragma once

#include <string>

#include "platform/media/mediaapi.h"

struct HWAVEOUT__;
struct HWAVEIN__;
using HWAVEOUT = HWAVEOUT__*;
using HWAVEIN = HWAVEIN__*;
using MMRESULT = UINT;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

// Header flags.
constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

// Open flags.
constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;
constexpr DWORD CALLBACK_EVENT = 0x50000;
constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;

// Messages.
constexpr UINT WOM_OPEN = 0x3BB;
constexpr UINT WOM_CLOSE = 0x3BC;
constexpr UINT WOM_DONE = 0x3BD;
constexpr UINT WIM_OPEN = 0x3BE;
constexpr UINT WIM_CLOSE = 0x3BF;
constexpr UINT WIM_DATA = 0x3C0;

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

constexpr UINT TIME_MS = 0x0001;
constexpr UINT TIME_SAMPLES = 0x0002;
constexpr UINT TIME_BYTES = 0x0004;
struct MMTIME {
  UINT wType;
  DWORD sample;  // samples, or bytes or milliseconds as wType says
};

struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  DWORD vDriverVersion;
  char szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
struct WAVEINCAPSA {
  WORD wMid;
  WORD wPid;
  DWORD vDriverVersion;
  char szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
constexpr DWORD WAVECAPS_POSITION = 0x0020;  // sample-accurate positions
constexpr DWORD WAVECAPS_SYNC = 0x0010;  // a device that blocks while it plays a buffer

// (handle, message, instance, first parameter, second parameter)
using WAVECALLBACK = void (*)(void* handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsA(UINT device, WAVEOUTCAPSA* caps, UINT size);
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
MMRESULT waveOutClose(HWAVEOUT out);
MMRESULT waveOutPrepareHeader(HWAVEOUT out, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT out, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT out, WAVEHDR* header, UINT size);
MMRESULT waveOutPause(HWAVEOUT out);
MMRESULT waveOutRestart(HWAVEOUT out);
MMRESULT waveOutReset(HWAVEOUT out);
MMRESULT waveOutGetPosition(HWAVEOUT out, MMTIME* time, UINT size);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCapsA(UINT device, WAVEINCAPSA* caps, UINT size);
MMRESULT waveInOpen(HWAVEIN* in, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags);
MMRESULT waveInClose(HWAVEIN in);
MMRESULT waveInPrepareHeader(HWAVEIN in, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN in, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN in, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN in);
MMRESULT waveInStop(HWAVEIN in);
MMRESULT waveInReset(HWAVEIN in);
MMRESULT waveInGetPosition(HWAVEIN in, MMTIME* time, UINT size);

namespace kv::media {

// What the null device's inputs record: silence, a 1 kHz sine at half full scale, a ramp that
// counts one step of the format per sample (wrapping), or what the output of the same index played.
enum class NullInput { kSilence, kSine, kRamp, kLoopback };

struct WaveBackendSetup {
  enum class Kind {
    kNone,     // no devices
    kNull,     // null devices
    kWavFile,  // WAV-file devices
    kJack,     // port pairs of one JACK client ("JACK Out 1" ...) on the server `server` names
    kAlsa,     // one ALSA PCM per device ("ALSA Out 1" ...), the PCM `alsaDevice` names
  };
  Kind kind = Kind::kNone;
  // Stereo devices of each direction ("<name> Out 1", "<name> In 1" ...).
  int outputs = 1;
  int inputs = 1;
  std::string name = "Null";
  NullInput input = NullInput::kSilence;
  // Stepped: frames move only in StepWaveDevices; else each started device moves a period at a
  // time on its own thread whenever it has a buffer, one period per period of its rate.
  bool stepped = false;
  DWORD periodFrames = 256;
  // Formats the devices accept: one rate only (0: any), samples up to maxBits, inputs mono only.
  DWORD onlyRate = 0;
  WORD maxBits = 32;
  bool monoInputs = false;
  // WAV-file devices: output device i writes outputFile (i > 0: "<stem>-<i+1>.wav"), begun by its
  // first open after the devices were chosen and continued by later opens of the same format; the
  // input devices read inputFile from its start (silence after its end). Empty: no input device.
  std::string outputFile;
  std::string inputFile;
  // JACK: the server's name (empty: the default server) and the client's name.
  std::string server;
  std::string client = "kvwave";
  // ALSA: the PCM every device opens ("default", "hw:0", "null" ...).
  std::string alsaDevice = "default";
};

// Replaces the device list. Devices still open keep working until closed (JACK devices must be
// closed first: the client goes). FALSE when a JACK server does not answer (no devices then).
BOOL SelectWaveBackend(const WaveBackendSetup& setup);
const WaveBackendSetup& CurrentWaveBackend();
// When no back end was chosen: JACK when the server `base` names answers, else the ALSA PCM it
// names where a card exists, else none; `base` also gives the device counts. TRUE when devices
// were found.
BOOL SelectDefaultWaveBackend(const WaveBackendSetup& base = {});
// The one rate the current devices run at (a JACK server's, or a setup's only rate); 0 for any.
DWORD PreferredWaveRate();
// The frames the current devices move at a time when their back end fixes it (a JACK server's
// period); 0 otherwise.
DWORD WaveDevicePeriod();
// Moves up to `frames` frames on every started device of a stepped back end, on this thread, which
// is also the thread that closes them.
void StepWaveDevices(DWORD frames);

}  // namespace kv::media
