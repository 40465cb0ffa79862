// The Windows Media audio export: the writer module fed from a RIFF WAVE file, and the export
// command's step that asks for the encoding settings first.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/win/types.h"
#include "settings/export/mmiowavereader.h"
#include "settings/export/wmaudsdk.h"

class CMSAudioOptionsDlg;
class CSeq;

inline constexpr const char* kWmaWriterFile = "WMAudSDK.so";

struct WmaAttribute {
  const char* name;
  DWORD type;  // 1 text, 0 32-bit number, else raw bytes
  const char* value;
};

class CWmaWriter {
 public:
  // The progress of Encode: FALSE stops it (the user cancelled).
  using Progress = std::function<BOOL(int done, int total, const char* text)>;
  // Loads the module (null: the one in the program's folder).
  explicit CWmaWriter(const char* libraryPath = nullptr, Progress progress = {});
  ~CWmaWriter();
  CWmaWriter(const CWmaWriter&) = delete;
  CWmaWriter& operator=(const CWmaWriter&) = delete;

  bool HasEntryPoint() const { return m_create != nullptr; }
  HRESULT Open(const char* source, const char* target, DWORD bitRate, DWORD sampleRate, DWORD channels);
  HRESULT SetAttribute(const WmaAttribute& attribute);
  // E_ABORT when the progress window was cancelled.
  HRESULT Encode();
  HRESULT Close();

  static constexpr DWORD kPieceSize = 16384;

 private:
  kv::wma::IWMAudioWriter* m_writer = nullptr;
  std::unique_ptr<CMmioWaveReader> m_reader;
  kv::wma::CreateWriter m_create = nullptr;
  HMODULE m_module = nullptr;
  Progress m_progress;
};

// S_OK or the failing step's HRESULT (also left as the audio engine's last failure). A cancelled
// encoding removes the target and gives E_ABORT.
HRESULT ExportWmaFile(const CMSAudioOptionsDlg& options, const char* source, const char* target,
                      const char* libraryPath = nullptr, CWmaWriter::Progress progress = {});

// The export command's step: the options dialog, filled from the sequence, then the export; the
// warnings of a failure other than E_ABORT. 1 after a successful export, else 0.
int ExportMixdownToWindowsMedia(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq);
