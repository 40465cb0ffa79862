// SoundFont banks: each project names a bank file per MIDI bank number (1 to 127); the banks of
// the project that owns the hardware are loaded into the synthesizer device whose name equals an
// open MIDI output port, and the loaded presets' names become the patch names of the generated
// instrument "SoundFont Device". The device is driven through the SoundFont manager module
// ("SFMAN32"), loaded by name at start-up. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/types.h"
#include "settings/soundfonts/sfmanager.h"

class CSeq;
class CDocument;

// The module's name in the program's folder.
inline constexpr const char* kSoundFontManagerFile = "SFMAN32.so";
inline constexpr const char* kSoundFontInstrumentName = "SoundFont Device";
inline constexpr WORD kNoSoundFontDevice = 0xFFFF;

struct SoundFontState {
  HMODULE library = nullptr;
  kv::sfman::EntryFunction* entry = nullptr;  // the export's address
  const kv::sfman::Table* table = nullptr;
  WORD deviceCount = 0;
  WORD device = kNoSoundFontDevice;
  int port = -1;
  CSeq* loadedSeq = nullptr;
};
const SoundFontState& GetSoundFontState();

// Loads the module (null: the one in the program's folder) and selects a device.
void InitSoundFonts(const char* libraryPath = nullptr);
void ShutdownSoundFonts();
bool SelectSoundFontDevice();
void CloseSoundFontDevice();
// After the MIDI output ports changed.
void ReselectSoundFontDevice();
// Whether a device is selected (the SoundFonts command's condition besides the transport).
bool IsSoundFontDeviceSelected();

bool LoadSoundFontBank(const char* path, int bank);
void ClearSoundFontBank(int bank);
void ClearAllSoundFontBanks();
// The project folder, the working folder and the "SearchFolders" value, each followed by ";".
std::string BuildSoundFontSearchPath(const char* projectPath);
bool FindSoundFontFile(const char* name, const std::string& searchPath, std::string* found);
bool LoadSequenceSoundFonts(const char* projectPath, CSeq* seq);
bool UnloadSequenceSoundFonts(CSeq* seq);
void RefreshSoundFontNames();
void RemoveSoundFontInstrument();

bool BrowseSoundFontBank(CSeq* seq, int bank);
void RemoveSoundFontBank(int bank);
void EditSoundFontSearchFolders();
const char* GetSoundFontErrorText(int code);
