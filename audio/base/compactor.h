// CAudDataCompactor: copies the parts of audio files that a project's clips use into new files
// and points the clips' regions at the copies. One pass serves three ends: compaction into a mono
// and a stereo file, conversion to another bit depth on the way, and a bundle, whose data file
// the regions point at only while the project is written (EndBundle gives them back their
// files). CListWaveFile writes a bundle's stereo audio as a take appended to its data file.
//
// One pass at a time across the engine, on the thread that owns the project.
#pragma once

#include <string>

#include "audio/base/audevent.h"
#include "audio/base/wavefile.h"

class CAudEventImp;

class CAudDataCompactor {
 public:
  // Each FALSE while a pass is prepared, or when a destination names a file the project uses.
  static BOOL CreateFiles(const char* monoPath, int includeExternal, const char* stereoPath);
  static BOOL CreateForBitDepth(const char* monoPath, int bits, int dither, const char* stereoPath);
  // The bundle is built under a new name beside the path (GetBundleWorkPath) until it is complete.
  static BOOL CreateBundle(const char* path);
  // Registers the clip and the parts of files its regions use.
  static BOOL Write(const CAudEvent* clip);
  // Copies and re-points; FALSE (the reason in the last error) leaves every region as it was and
  // ends the pass, except that a bundle pass that copied stays open for EndBundle.
  static BOOL Close();
  static BOOL Abort();
  // Gives the clips of a bundle pass their files back and ends it; FALSE outside bundle mode.
  static BOOL EndBundle();

  // The file the bundle is written to while it is made; empty outside a bundle pass.
  static const std::string& GetBundleWorkPath();
  static BOOL IsPrepared();
};

// The appended take of a bundle's data file: the inner file's take opened when the format is set.
class CListWaveFile final : public IFile {
 public:
  // The inner file stays the caller's; one reference is taken on it.
  CListWaveFile(IFile* inner, const char* path, LONG framesToReserve);
  ~CListWaveFile();
  CListWaveFile(const CListWaveFile&) = delete;
  CListWaveFile& operator=(const CListWaveFile&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pInner->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return m_pInner->AddRef(); }
  ULONG Release() override { return m_pInner->Release(); }
  HRESULT Open(const char*, int, int, LONG) override;
  HRESULT Close() override { return m_pInner->Close(); }
  BOOL IsOpen() override { return m_pInner->IsOpen(); }
  int GetHandle() override { return m_pInner->GetHandle(); }
  const tWAVEFORMATEX* GetWaveFormat() override { return &m_format; }
  HRESULT GetWaveFormat(void* buffer, int size) override;
  HRESULT SetWaveFormat(const tWAVEFORMATEX* format) override;
  LONG GetDuration() override { return 0; }
  LONG Seek(LONG, int) override { return 0; }
  LONG Read(LONG frames, int origin, void* buffer, LONG count) override { return m_pInner->Read(frames, origin, buffer, count); }
  LONG Write(const void* buffer, LONG frames) override { return m_pInner->Write(buffer, frames); }
  BOOL GetAcidized() override { return m_pInner->GetAcidized(); }
  HRESULT GetAcidInfo(void* buffer, int size) override { return m_pInner->GetAcidInfo(buffer, size); }
  LONG GetAcidSize() override { return m_pInner->GetAcidSize(); }
  HRESULT GetStrcInfo(void* buffer, int size) override { return m_pInner->GetStrcInfo(buffer, size); }
  LONG GetStrcSize() override { return m_pInner->GetStrcSize(); }

 private:
  IFile* m_pInner;
  tWAVEFORMATEX m_format{};
  bool m_bStarted = false;
  LONG m_lReserve;
  std::string m_path;
};

namespace kv::audio {
// Engine close: a pass still open is dropped.
void CompactorReset();
}  // namespace kv::audio
