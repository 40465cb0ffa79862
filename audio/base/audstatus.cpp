// The engine's last failure, its mapping to AudStatus, the engine's strings and module, and the
// clip services that kv10aud installs for the sequencer model when it is loaded.
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/base/audapi.h"
#include "audio/base/audarchive.h"
#include "audio/base/audclip.h"
#include "audio/base/compactor.h"
#include "audio/base/audenginedoc.h"
#include "audio/base/fileref.h"
#include "audio/base/audstrings.h"
#include "base/strres.h"
#include "platform/win/path.h"

HRESULT _theAudHR = 0;

namespace kv::audio {

namespace {

const StringTableEntry kStrings[] = {
    {IDS_AUD_EXCEPTION_CODE, "Exception Code:  %08lX (%s)\n\nModul:  "},
    {IDS_AUD_EXCEPTION_ADDRESS, "\nAddresse:  %08lX (%04lX:%08lX)\n\n"},
    {IDS_AUD_EXCEPTION_UNSTABLE,
     "Aufgrund dieses Fehlers ist Korvanta m\xC3\xB6glicherweise instabil. Speichern Sie Ihre Arbeit in einer neuen "
     "Datei, und starten Sie Korvanta neu, um weiteren Schaden zu verhindern."},
    {27030, "Access Violation"},
    {27031, "Invalid Page Fault"},
    {27032, "No Memory Fault"},
    {27033, "Illegal Instruction Fault"},
    {27034, "Noncontinuable Fault"},
    {27035, "Invalid Disposition"},
    {27036, "Array Bounds Exceeded"},
    {27037, "Floating Point Denormal Operand"},
    {27038, "Floating Point Divide By Zero"},
    {27039, "Floating Point Inexact Result"},
    {27040, "Invalid Floating Point Operation"},
    {27041, "Floating Point Overflow"},
    {27042, "Floating Point Stack Check"},
    {27043, "Floating Point Underflow"},
    {27044, "Integer Divide By zero"},
    {27045, "Integer Overflow"},
    {27046, "Priveledged Instruction Fault"},
    {27047, "Stack Overflow"},
    {27048, "Ende mit Strg+C"},
    {IDS_AUD_EXCEPTION_UNKNOWN, "Unbekannt"},
    {IDS_AUD_EXCEPTION_CHOICE,
     "W\xC3\xA4hlen Sie OK, um die Verarbeitung zu beenden und die Datei zu speichern.\nW\xC3\xA4hlen sie Abbrechen, "
     "um trotz des Fehlers weiterzumachen.\n"},
    {IDS_AUD_MIXDOWN, "Mische Audio ab"},
    {IDS_AUD_AUX_NAME, "Aux %d"},
    {IDS_AUD_PROCESSING, "Verarbeite Audio-Daten"},
    {IDS_AUD_LOADING, "Lade Audiodaten"},
    {IDS_AUD_IMPORTING, "Importiere Audiodaten"},
    {IDS_AUD_EXPORT_AVI, "Exportiere als AVI"},
    {IDS_AUD_LOADING_STEREO, "Lade Stereo-Audiodaten"},
    {IDS_AUD_COMPACT_MONO, "Schreibe zusammengefa\xC3\x9Fte Audio-Daten (mono)"},
    {IDS_AUD_COMPACT_STEREO, "Schreibe zusammengefa\xC3\x9Fte Audio-Daten (stereo)"},
    {IDS_AUD_FIND_MISSING_TITLE, "Fehlende Audiodatei finden"},
    {IDS_AUD_FIND_MISSING_FILTER, "Wave-Dateien (*.wav;*.wa~)|*.wav; *.wa~|Alle Dateien (*.*)|*.*||"},
    {IDS_AUD_MISSING_BEFORE_BUNDLE,
     "Bitte l\xC3\xB6schen Sie Events mit fehlenden Audiodaten, bevor Sie als Bundle speichern."},
    {IDS_AUD_WRONG_FILE,
     "Die von Ihnen gew\xC3\xA4hlte Datei hat einen anderen Namen als das Original. Bitte suchen Sie die richtige "
     "Datei."},
    {IDS_AUD_UPDATING_EVENTS, "Aktualisiere Audio-Events"},
    {IDS_AUD_TRANSFER_FAILED, "%s nach '%s' ist fehlgeschlagen! Die Datei wird am Ort verwendet."},
    {IDS_AUD_COPY_FILE, "Kopieren der Datei"},
    {IDS_AUD_WRONG_FILE_CAPTION, "Eventuell falsche Datei"},
    {IDS_AUD_FIND_DATADIR, "Wave-Datenverzeichnis suchen"},
    {IDS_AUD_FIND_PICTUREDIR, "Bildverzeichnis suchen"},
    {IDS_AUD_DIR_SET_TO, "Verzeichnis setzen auf: %s"},
    {IDS_AUD_NONE, "-Keiner-"},
    {IDS_AUD_BITDEPTHS, "|16|24"},
    {IDS_AUD_UNITS, "|MSek|Samples|Bytes"},
};

HMODULE ThisModule() {
  static const HMODULE module = kv::path::ModuleFromAddress(reinterpret_cast<const void*>(&ThisModule));
  return module;
}

// The engine's answers to the model's clip requests.
class EngineClipServices final : public IAudClipServices {
 public:
  CAudEvent* CreateAudEvent() override {
    CAudEvent* clip = CAudClip::CreateClip();
    if (clip == nullptr) _theAudHR = E_OUTOFMEMORY;
    return clip;
  }
  int BeginDeferLoadToMem() override { return CFileRef::BeginDeferLoadToMem(); }
  int EndDeferLoadToMem() override { return CFileRef::EndDeferLoadToMem(); }
  int AbortDeferLoadToMem() override { return CFileRef::AbortDeferLoadToMem(); }
  int WriteClip(CFile& file, const CAudEvent* clip) override { return ArchiveWriteClip(file, clip); }
  int ReadClip(CFile& file, CAudEvent** clip, int* volume) override { return ArchiveReadClip(file, clip, volume); }
  int CreateChunk(CFile& file) override { return ArchiveCreateChunk(file); }
  int AddToChunk(const CAudEvent* clip) override { return ArchiveAddToChunk(clip); }
  int SaveChunk() override { return ArchiveSaveChunk(); }
  int ReadChunk(CAudDocument* document, CFile& file) override { return ArchiveReadChunk(document, file); }
  void CloseArchive() override { ArchiveClose(); }
  int PreLoadBundle(CAudDocument* document, const char* path) override { return ArchivePreLoadBundle(document, path); }
  int GetFileRefs(CFile& file, std::vector<std::string>* first, std::vector<std::string>* second) override {
    return ArchiveGetFileRefs(file, first, second);
  }
  int CompactorCreateFiles(const char* mono, int includeExternal, const char* stereo) override {
    return CAudDataCompactor::CreateFiles(mono, includeExternal, stereo);
  }
  int CompactorCreateForBitDepth(const char* mono, int bits, int dither, const char* stereo) override {
    return CAudDataCompactor::CreateForBitDepth(mono, bits, dither, stereo);
  }
  int CompactorCreateBundle(const char* path) override { return CAudDataCompactor::CreateBundle(path); }
  int CompactorWrite(const CAudEvent* clip) override { return CAudDataCompactor::Write(clip); }
  int CompactorClose() override { return CAudDataCompactor::Close(); }
  int CompactorAbort() override { return CAudDataCompactor::Abort(); }
  int CompactorEndBundle() override { return CAudDataCompactor::EndBundle(); }
  std::string CompactorBundleWorkPath() override { return CAudDataCompactor::GetBundleWorkPath(); }
  // Documents of the engine make their own names; any other gets one in the given folder or the
  // engine's wave folder.
  HRESULT MakeTempName(CAudDocument* document, CString& out, const char* extension, const char* folder,
                       const char* prefix) override {
    if (CAudEngineDocument* doc = CAudEngineDocument::From(document)) return doc->MakeTempName(out, extension, folder, prefix);
    char name[260] = {0};
    HRESULT hr = S_OK;
    if (folder == nullptr) {
      hr = AudGetTempName(AudFileSys(), name, sizeof(name), prefix, extension);
    } else {
      std::string made;
      hr = MakeUniqueFileName(folder, prefix, extension, &made);
      CopyText(name, sizeof(name), made.c_str());
      if (FAILED(hr)) _theAudHR = hr;
    }
    if (SUCCEEDED(hr)) out = name;
    return hr;
  }
  AudStatus GetLastError(unsigned* code, LONG* hr) override {
    const HRESULT stored = _theAudHR;
    if (hr != nullptr) *hr = stored;
    if (code != nullptr) *code = static_cast<unsigned>(stored) & 0xFFFFu;
    _theAudHR = 0;
    return AudStatusOf(stored);
  }
};

struct LibraryInit {
  LibraryInit() {
    kv::RegisterStringTable(ThisModule(), kStrings);
    SetAudClipServices(&services);
  }
  ~LibraryInit() {
    if (&AudClipServices() == &services) SetAudClipServices(nullptr);
  }
  EngineClipServices services;
};
LibraryInit g_libraryInit;

}  // namespace

HMODULE AudModule() { return ThisModule(); }

void CopyText(char* target, int capacity, const char* text) {
  if (target == nullptr || capacity <= 0) return;
  std::size_t n = std::strlen(text != nullptr ? text : "");
  if (n > static_cast<std::size_t>(capacity - 1)) n = static_cast<std::size_t>(capacity - 1);
  if (n > 0) std::memmove(target, text, n);
  target[n] = 0;
}

const char* AudString(UINT id) {
  // The texts live as long as the process; a table built once keeps the pointers stable.
  for (const StringTableEntry& entry : kStrings) {
    if (entry.id == id) return entry.text;
  }
  return "";
}

AudStatus AudStatusOf(HRESULT hr) {
  if (!FAILED(hr)) return kAudOk;
  const unsigned facility = HRESULT_FACILITY(static_cast<unsigned>(hr));
  const unsigned code = static_cast<unsigned>(hr) & 0xFFFFu;
  switch (facility) {
    case 0:
      if (hr == E_NOTIMPL) return kAudNotImplemented;
      if (hr == E_NOINTERFACE) return kAudNoInterface;
      if (hr == E_POINTER) return kAudBadArgument;
      if (hr == E_ABORT) return kAudAborted;
      return kAudFailed;
    case 7:
      if (hr == E_HANDLE || hr == E_INVALIDARG) return kAudBadArgument;
      if (hr == E_OUTOFMEMORY) return kAudOutOfMemory;
      return kAudFailed;
    case 0xCA0:
      if (code == 32) return kAudFormatUnsupported;
      if (code == 257) return kAudFileNotFound;
      if (code == 259 || code == 261 || code == 263) return kAudFileUnreadable;
      return kAudEngineFailure;
    case 0xCA1:
      return kAudEngineFailure2;
    default:
      return kAudFailed;
  }
}

std::string AudUserDataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::string(data) + "/korvanta";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::string(home) + "/.local/share/korvanta";
  }
  return std::string();
}

}  // namespace kv::audio
