// The engine's entry functions: opening and closing kv10aud, its limits and status, the driver
// registrations, temporary wave-file names, meter and progress registrations, the fatal-exception
// message, and the counted strings of the archive records.
//
// Everything here runs on the sequencer's main thread and takes no lock; AudOpen and AudClose
// must not race with other engine calls. A failing call leaves its HRESULT in _theAudHR
// (audevent.h), which AudGetLastError maps to an AudStatus and clears.
#pragma once

#include <string>

#include "audio/base/audevent.h"
#include "audio/base/audprogress.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class IAudConfig;
class IFileSys;
class IWaveDev;
class IMidiController;
class IScrub;
class IVUMeterManager;
class ISmpte;
class IOfflineMixdown;
class CAudCoreAdvise;
class CFile;

// The application's processor and disk meters; the engine only keeps the pointers.
class IAudProcessorMeter;
class IAudDiskMeter;

KV_GUID(IID_IAudConfig, 0xF7FDEB60, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IWaveDev, 0xF7FDEB61, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IFileSys, 0xF7FDEB62, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IFile, 0xF7FDEB63, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IMidiController, 0xF7FDEB64, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IVUMeterManager, 0xF7FDEB65, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IRecordMixer, 0xF7FDEB66, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IPlaybackMixer, 0xF7FDEB67, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IPlaybackRate, 0xF7FDEB68, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IScrub, 0xF7FDEB69, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_ISmpte, 0xF7FDEB73, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(IID_IOfflineMixdown, 0xED82BD21, 0xE707, 0x11D0, 0x9A, 0x6E, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(IID_IStreamingFile, 0x4367A5C0, 0x14E8, 0x11D2, 0x9A, 0x71, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
KV_GUID(CLSID_FileRiffWave, 0xF7FDEB6B, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(CLSID_WaveWindowsMM, 0xF7FDEB6C, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(CLSID_WaveDX, 0x6EA60C80, 0x2930, 0x11D1, 0x9A, 0x6F, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
KV_GUID(CLSID_AudPlugInSource, 0x6F6FCB80, 0xB891, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
KV_GUID(CLSID_AudPlugInRender, 0x6F6FCB81, 0xB891, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);

// The engine's own failure codes (facility 0xCA0).
constexpr HRESULT AUDERR_NOHARDWARE = MakeHresult(0x8CA00006);
constexpr HRESULT AUDERR_BADWAVEFILE = MakeHresult(0x8CA00020);
constexpr HRESULT AUDERR_FILENOTFOUND = MakeHresult(0x8CA00101);
constexpr HRESULT AUDERR_FILEOPEN = MakeHresult(0x8CA00103);
constexpr HRESULT AUDERR_FILEREAD = MakeHresult(0x8CA00105);
constexpr HRESULT AUDERR_FILEWRITE = MakeHresult(0x8CA00106);
constexpr HRESULT AUDERR_RIFF = MakeHresult(0x8CA00107);
// An audio chunk or record that is damaged or reaches past its chunk.
constexpr HRESULT AUDERR_BADARCHIVE = MakeHresult(0x8CA00109);

// The core selectors of AudOpen.
constexpr DWORD AUD_CORE_KS = 2000;
constexpr DWORD AUD_CORE_WAVE16 = 16;
constexpr DWORD AUD_CORE_WAVEAPI = 32;

// Opens the engine: 0 success, 3 without audio hardware (a success for the caller), else the
// failure's status. The engine counts as open afterwards whatever the result, so AudClose follows
// every AudOpen. While open, a further AudOpen changes nothing and reports the first one again:
// 0 after a success or an opening without hardware, the same failure after a failed one.
AudStatus AudOpen(DWORD coreSelector, int multiDriver, int maxTracks, int maxAuxBusses, int maxVMains);
// Tears down everything AudOpen made; nothing when the engine is not open.
void AudClose();
// TRUE when WDM kernel streaming can be used (never on this system).
BOOL AudInitializeKS();

// The limits given to the last AudOpen (before any: no track limit, 64 virtual mains, 16 aux).
int AudGetMaxTracks();
int AudGetMaxVMains();
int AudGetMaxAuxBusses();
// 0x7FFFFFFF with the multi-driver flag above 0, else 1.
int AudGetMaxDrivers();
BOOL AudIsHardwareInstalled();
// The device configuration with a reference for the caller; null while the engine is closed.
IAudConfig* AudGetAudioConfig();
BOOL AudGetCoreAdvise(CAudCoreAdvise** advise);
HRESULT AudUserConfigure(HWND parent);
// TRUE when a file reference is not archived yet.
BOOL AudIsChanged();

// A new file name in the file system's wave-file folder: folder, the first two characters of the
// prefix (null: "~"), a base-36 id, "." and the extension (null: "WAV"). The file is created
// empty before the name is handed out, so no other caller gets it (the audio document's
// MakeTempName). AUDERR_FILEOPEN after five names in use.
HRESULT AudGetTempName(IFileSys* fileSys, char* buffer, int size, const char* prefix, const char* extension);

void AudSetProcessorMeter(IAudProcessorMeter* meter);
IAudProcessorMeter* AudGetProcessorMeter();
void AudSetDiskMeter(IAudDiskMeter* meter);
IAudDiskMeter* AudGetDiskMeter();

// Driver classes under "Audio Drivers" and the user's chosen driver per slot.
HRESULT AudRegisterDriver(REFCLSID clsid, const char* name, const char* libraryPath);
HRESULT AudUnregisterDriver(REFCLSID clsid);
HRESULT AudGetDriverCLSID(int slot, CLSID* clsid);
HRESULT AudSetDriverCLSID(int slot, REFCLSID clsid);

// What AudExceptionFilter reads of an exception.
struct AUD_EXCEPTION_RECORD {
  DWORD ExceptionCode;
  const void* ExceptionAddress;
};
struct AUD_EXCEPTION_POINTERS {
  AUD_EXCEPTION_RECORD* ExceptionRecord;
};
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;
// Shows the fatal-exception message (OK saves and ends, Cancel goes on) and returns the verdict.
// An access violation never goes on: Cancel gives EXCEPTION_EXECUTE_HANDLER for it as well.
LONG AudExceptionFilter(AUD_EXCEPTION_POINTERS* pointers);

// Counted strings of archive records: a 32-bit length and that many bytes, no terminator.
// Writing: 0 on a write failure. Reading: a new[] text for the caller (null for length 0 or
// less); 0 when the file ends early or the length exceeds what remains.
BOOL AudWriteString(CFile& file, const char* text);
BOOL AudReadString(CFile& file, char** text);
// The same string into text, all its bytes (a length below 1 reads as empty).
BOOL AudReadText(CFile& file, std::string* text);

namespace kv::audio {

// Copies at most capacity - 1 characters of text (null: "") and a terminator.
void CopyText(char* target, int capacity, const char* text);

// The text of the engine's string `id` ("" when missing).
const char* AudString(UINT id);

// The engine's module handle (strings, dialogs).
HMODULE AudModule();

// The AudStatus of a failure code (0 for success codes).
AudStatus AudStatusOf(HRESULT hr);

// The device parts AudOpen obtained (null when absent), for the engine's facades.
IWaveDev* AudDevice();
IVUMeterManager* AudVUMeterManager();
IOfflineMixdown* AudOfflineMixdown();
IFileSys* AudFileSys();

// The user's data folder ($XDG_DATA_HOME/korvanta, else ~/.local/share/korvanta), without a
// trailing separator; empty when neither is known.
std::string AudUserDataFolder();

}  // namespace kv::audio
