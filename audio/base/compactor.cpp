#include "audio/base/compactor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audprogress.h"
#include "audio/base/audstrings.h"
#include "audio/base/clipimp.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/mix/dither.h"
#include "audio/mix/wavemix.h"
#include "audio/base/auduser.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr LONG kPieceFrames = 32768;
constexpr std::size_t kTransferBytes = 256 * 1024;
constexpr std::size_t kTransferSlack = 64;  // the widening kernels work in groups of four samples

// Where a used range of a source file went: [start, end) of the source from dest on.
struct Placed {
  LONG start;
  LONG end;
  LONG dest;
};

struct State {
  std::string dest[2];
  std::string bundleWork;
  std::map<CAudEventImp*, CAudEventImp*> registered;  // with the backup of a bundle pass
  std::map<CFileRef*, CRangeSet> used;                 // one reference held on each file
  bool includeExternal = false;
  bool bundle = false;
  bool bitDepth = false;
  bool replace = false;
  int bits = 0;
  int dither = 0;
};

// Kept until the process ends: the engine may be closed from a static destructor.
State& S() {
  static State* state = new State();
  return *state;
}

BOOL Fail(HRESULT hr) {
  _theAudHR = hr;
  return FALSE;
}

void DropRegistered() {
  for (auto& entry : S().registered) delete entry.second;
  S().registered.clear();
}

void ReleaseUsed() {
  for (auto& entry : S().used) entry.first->Release();
  S().used.clear();
}

void EndPass() {
  DropRegistered();
  ReleaseUsed();
  S().dest[0].clear();
  S().dest[1].clear();
  S().bundleWork.clear();
  S().bundle = S().bitDepth = S().replace = S().includeExternal = false;
}

bool Canon(const char* path, std::string* out) {
  IFileSys* fs = kv::audio::AudFileSys();
  char canon[260];
  if (fs == nullptr || path == nullptr || *path == 0 || FAILED(fs->GetCanonName(path, canon, sizeof(canon)))) return false;
  *out = canon;
  return true;
}

// The format a destination is written in: plain PCM, no extra bytes.
tWAVEFORMATEX Normalized(const tWAVEFORMATEX& f) {
  tWAVEFORMATEX n = f;
  n.wFormatTag = 1;
  n.cbSize = 0;
  n.nAvgBytesPerSec = static_cast<DWORD>(n.nBlockAlign) * n.nSamplesPerSec;
  return n;
}

bool SameFormat(const tWAVEFORMATEX& a, const tWAVEFORMATEX& b) {
  const tWAVEFORMATEX x = Normalized(a);
  const tWAVEFORMATEX y = Normalized(b);
  return std::memcmp(&x, &y, sizeof(x)) == 0;
}

// A region that names a file the project no longer finds.
bool HasMissingAudio(const CAudEventImp* imp) {
  for (int i = 0; i < imp->GetCount(); ++i) {
    const CFileRef* ref = imp->GetRegion(i)->GetFileRef();
    if (ref != nullptr && ref->GetFile() == nullptr) return true;
  }
  return false;
}

bool Included(CFileRef* ref) {
  return ref != nullptr && dynamic_cast<CRiffWaveFile*>(ref->GetFile()) != nullptr &&
         (!ref->IsExternal() || S().includeExternal);
}

// In place, samples of srcBits to dstBits: 16 to packed 24, 24 to the upper 16 bits of the
// left-justified word (dithered first when asked, kept clear of wrapping at full scale).
void ConvertPiece(char* buffer, LONG samples, int srcBits, int dstBits, int dither) {
  if (srcBits == dstBits || samples <= 0) return;
  if (srcBits == 16) {
    WaveMix_Widen16(24, buffer, samples);
    return;
  }
  WaveMix_Widen24(buffer, samples);
  auto* words = reinterpret_cast<LONG*>(buffer);
  if (dither != 0) {
    const int noise = 32 - dstBits;
    const LONG room = LONG{1} << (noise - 1);
    for (LONG i = 0; i < samples; ++i) words[i] = std::clamp<LONG>(words[i], INT32_MIN + room, INT32_MAX - room);
    AudDither(words, static_cast<int>(samples), noise);
  }
  auto* out = reinterpret_cast<std::int16_t*>(buffer);
  for (LONG i = 0; i < samples; ++i) out[i] = static_cast<std::int16_t>(words[i] >> 16);
}

struct Destination {
  int kind = 0;  // 0 a file of its own, 1 the appended take of the bundle's data file
  CFileRef* ref = nullptr;
  std::unique_ptr<CListWaveFile> list;
  tWAVEFORMATEX format{};
  int sourceBits = 0;
  LONG frames = 0;
  IFile* File() const { return kind == 1 ? static_cast<IFile*>(list.get()) : ref->GetFile(); }
};

bool Prepare(const char* monoPath, const char* stereoPath) {
  State& s = S();
  if (!s.dest[0].empty() || s.bundle) return Fail(E_UNEXPECTED);
  DropRegistered();
  ReleaseUsed();
  std::string mono, stereo;
  if (!Canon(monoPath, &mono)) return Fail(E_INVALIDARG);
  if (stereoPath != nullptr && *stereoPath != 0 && !Canon(stereoPath, &stereo)) return Fail(E_INVALIDARG);
  // A destination that the project plays from would be written over while it is read.
  for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
    const std::string path = ref->GetFileName();
    if (path == mono || (!stereo.empty() && path == stereo)) return Fail(AUDERR_FILEOPEN);
  }
  s.dest[0] = mono;
  s.dest[1] = stereo;
  return true;
}

HRESULT CopyAndRepoint(std::vector<Destination>& dests, std::map<CFileRef*, std::vector<Placed>>& placed) {
  State& s = S();
  IFileSys* fs = kv::audio::AudFileSys();
  if (fs == nullptr) return E_UNEXPECTED;
  // One format per channel count.
  tWAVEFORMATEX formats[2]{};
  bool have[2] = {false, false};
  for (const auto& entry : s.registered) {
    if (HasMissingAudio(entry.first)) {
      kv::audio::AudMessageBox(kv::audio::AudString(IDS_AUD_MISSING_BEFORE_BUNDLE), "", MB_OK | MB_ICONEXCLAMATION);
      return AUDERR_FILENOTFOUND;
    }
    const tWAVEFORMATEX* f = entry.first->GetWaveFormat();
    if (f == nullptr) continue;  // silence only
    if (f->nChannels != 1 && f->nChannels != 2) return AUDERR_BADWAVEFILE;
    const int c = f->nChannels - 1;
    if (!have[c]) {
      formats[c] = Normalized(*f);
      have[c] = true;
    } else if (!SameFormat(formats[c], *f)) {
      return AUDERR_BADWAVEFILE;
    }
  }
  const bool anyAudio = have[0] || have[1];
  if (!anyAudio) {
    Destination d;
    d.format = {1, 1, 44100, 88200, 2, 16, 0};
    d.sourceBits = 16;
    d.frames = 1;
    dests.push_back(std::move(d));
  } else {
    for (int c = 0; c < 2; ++c) {
      if (!have[c]) continue;
      Destination d;
      d.format = formats[c];
      d.sourceBits = formats[c].wBitsPerSample;
      dests.push_back(std::move(d));
    }
  }
  const std::size_t n = dests.size();
  auto destOf = [&](int channels) -> std::size_t { return n == 1 || channels == dests[0].format.nChannels ? 0 : 1; };
  if (anyAudio) {
    for (auto& [ref, ranges] : s.used) {
      Destination& d = dests[destOf(ref->GetFile()->GetWaveFormat()->nChannels)];
      for (int i = 0; i < ranges.GetCount(); ++i) d.frames += ranges.GetRange(i).end - ranges.GetRange(i).start;
    }
  }
  if (s.bitDepth) {
    for (Destination& d : dests) {
      // Only 16 and 24 bits convert; anything else would be cut to garbage.
      if (d.sourceBits != s.bits && d.sourceBits != 16 && d.sourceBits != 24) return AUDERR_BADWAVEFILE;
      d.format.wBitsPerSample = static_cast<WORD>(s.bits);
      d.format.nBlockAlign = static_cast<WORD>((s.bits + 7) / 8 * d.format.nChannels);
      d.format.nAvgBytesPerSec = static_cast<DWORD>(d.format.nBlockAlign) * d.format.nSamplesPerSec;
    }
  }
  CFileRef::CloseAll();
  if (!s.bundle) {
    dests[0].ref = CFileRef::CreateNew(s.dest[0].c_str(), dests[0].format.nBlockAlign, dests[0].frames, TRUE);
    if (dests[0].ref == nullptr) return FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEOPEN;
    if (n == 2) {
      if (s.dest[1].empty()) return E_INVALIDARG;
      dests[1].ref = CFileRef::CreateNew(s.dest[1].c_str(), dests[1].format.nBlockAlign, dests[1].frames, TRUE);
      if (dests[1].ref == nullptr) return FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEOPEN;
    }
  } else {
    dests[0].ref = CFileRef::CreateOnFS(fs, s.bundleWork.c_str(), dests[0].format.nBlockAlign, dests[0].frames, TRUE);
    if (dests[0].ref == nullptr) return FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEOPEN;
    dests[0].ref->SetBundle(TRUE);
    if (n == 2) {
      dests[1].kind = 1;
      dests[1].ref = dests[0].ref;
      dests[1].ref->AddRef();
      dests[1].list = std::make_unique<CListWaveFile>(dests[0].ref->GetFile(), s.bundleWork.c_str(), dests[1].frames);
    }
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kTransferBytes + kTransferSlack]);
  if (buffer == nullptr) return E_OUTOFMEMORY;
  for (Destination& d : dests) {
    IFile* out = d.File();
    HRESULT hr = out->SetWaveFormat(&d.format);
    if (FAILED(hr)) return hr;
    const bool convert = s.bitDepth && d.sourceBits != s.bits;
    // The wave file the destination's samples go to (a bundle's take goes to its data file).
    auto* writer = dynamic_cast<CRiffWaveFile*>(d.kind == 1 ? dests[0].ref->GetFile() : out);
    if (!anyAudio) {
      std::memset(buffer.get(), 0, static_cast<std::size_t>(d.format.nBlockAlign));
      if (out->Write(buffer.get(), 1) != 1) return FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEWRITE;
      d.ref->SetArchived(TRUE);
    } else {
      CAudProgress progress(d.format.nChannels == 1 ? IDS_AUD_COMPACT_MONO : IDS_AUD_COMPACT_STEREO, kAudProgressCancel);
      LONG p = 0;
      for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
        const auto it = s.used.find(ref);
        if (it == s.used.end() || it->second.GetCount() == 0) continue;
        const tWAVEFORMATEX* source = ref->GetFile()->GetWaveFormat();
        if (&dests[destOf(source->nChannels)] != &d) continue;
        tWAVEFORMATEX expected = d.format;
        expected.wBitsPerSample = static_cast<WORD>(d.sourceBits);
        expected.nBlockAlign = static_cast<WORD>((d.sourceBits + 7) / 8 * d.format.nChannels);
        if (!SameFormat(*source, expected)) return AUDERR_BADWAVEFILE;
        const LONG maxFrames = std::min<LONG>(kPieceFrames, static_cast<LONG>(kTransferBytes / (4 * d.format.nChannels)));
        for (int i = 0; i < it->second.GetCount(); ++i) {
          const CRangeSet::Range r = it->second.GetRange(i);
          placed[ref].push_back({r.start, r.end, p});
          hr = ref->Open();
          if (FAILED(hr)) return hr;
          // Samples that stay as they are need not pass through the buffer.
          auto* from = convert ? nullptr : dynamic_cast<CRiffWaveFile*>(ref->GetFile());
          for (LONG pos = r.start; pos < r.end;) {
            const LONG piece = std::min(maxFrames, r.end - pos);
            const LONG copied = from != nullptr && writer != nullptr ? writer->CopyFrames(*from, pos, piece) : 0;
            const LONG rest = piece - copied;
            if (rest > 0) {
              if (ref->Read(pos + copied, 0, buffer.get(), rest) != rest) return FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEREAD;
              if (convert) ConvertPiece(buffer.get(), rest * d.format.nChannels, d.sourceBits, s.bits, s.dither);
              if (out->Write(buffer.get(), rest) != rest) return FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEWRITE;
            }
            pos += piece;
            p += piece;
            if (!progress.Update(p, d.frames)) return E_ABORT;
          }
          ref->Close();
        }
      }
    }
    hr = d.kind == 1 ? d.list->Close() : d.ref->Close();
    if (FAILED(hr)) return hr;
    if (!s.bundle) {
      hr = d.ref->Open();
      if (FAILED(hr)) return hr;
    }
  }
  if (!anyAudio) return S_OK;

  // Every copy is complete: the regions move.
  CAudProgress progress(IDS_AUD_UPDATING_EVENTS, 0);
  const bool defer = s.replace || s.bitDepth;
  if (defer) CFileRef::BeginDeferLoadToMem();
  LONG step = 0;
  for (auto& entry : s.registered) {
    CAudEventImp* imp = entry.first;
    const tWAVEFORMATEX* own = imp->GetWaveFormat();
    const Destination& d = dests[destOf(own != nullptr ? own->nChannels : 1)];
    for (int i = 0; i < imp->GetCount(); ++i) {
      CRegion* region = imp->GetRegion(i);
      const auto found = placed.find(region->GetFileRef());
      if (found == placed.end()) continue;
      const LONG offset = region->GetOffset();
      const bool loaded = region->GetFileRef()->IsLoadedToMem(offset, offset + region->GetLength()) != FALSE;
      for (const Placed& at : found->second) {
        if (at.start <= offset && offset < at.end) {
          region->SetFileRef(d.ref);
          region->SetOffset(at.dest + (offset - at.start));
          region->SetTag(d.kind == 1 ? -1 : 0);
          if (defer && loaded) d.ref->DeferLoadToMem(region->GetOffset(), region->GetOffset() + region->GetLength());
          break;
        }
      }
    }
    progress.Update(++step, static_cast<LONG>(s.registered.size()));
  }
  return S_OK;
}

}  // namespace

BOOL CAudDataCompactor::IsPrepared() { return !S().dest[0].empty() ? TRUE : FALSE; }
const std::string& CAudDataCompactor::GetBundleWorkPath() { return S().bundleWork; }

BOOL CAudDataCompactor::CreateFiles(const char* monoPath, int includeExternal, const char* stereoPath) {
  if (!Prepare(monoPath, stereoPath)) return FALSE;
  S().includeExternal = includeExternal != 0;
  S().replace = true;
  return TRUE;
}

BOOL CAudDataCompactor::CreateForBitDepth(const char* monoPath, int bits, int dither, const char* stereoPath) {
  if (bits != 16 && bits != 24) return Fail(E_INVALIDARG);
  if (!CreateFiles(monoPath, TRUE, stereoPath)) return FALSE;
  S().replace = false;
  S().bitDepth = true;
  S().bits = bits;
  S().dither = dither;
  return TRUE;
}

BOOL CAudDataCompactor::CreateBundle(const char* path) {
  std::string target;
  if (!Canon(path, &target)) return Fail(E_INVALIDARG);
  // The bundle is made beside its path and takes the path only when complete.
  static unsigned counter = 0;
  std::string work;
  struct stat st {};
  do {
    work = target + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
  } while (::lstat(work.c_str(), &st) == 0);
  if (!Prepare(work.c_str(), nullptr)) return FALSE;
  for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
    if (target == ref->GetFileName()) {
      EndPass();
      return Fail(AUDERR_FILEOPEN);
    }
  }
  S().bundleWork = S().dest[0];
  S().bundle = true;
  S().includeExternal = true;
  return TRUE;
}

BOOL CAudDataCompactor::Write(const CAudEvent* clip) {
  State& s = S();
  if (s.dest[0].empty()) return Fail(E_UNEXPECTED);
  const CAudClip* own = CAudClip::From(clip);
  if (own == nullptr || own->GetImp() == nullptr) return Fail(E_INVALIDARG);
  CAudEventImp* imp = own->GetImp();
  if (s.registered.count(imp) != 0) return TRUE;
  for (int i = 0; i < imp->GetCount(); ++i) {
    const CRegion* region = imp->GetRegion(i);
    CFileRef* ref = region->GetFileRef();
    if (!Included(ref) || region->GetLength() <= 0) continue;
    auto [it, added] = s.used.try_emplace(ref);
    if (added) ref->AddRef();
    it->second.AddRange(region->GetOffset(), region->GetOffset() + region->GetLength());
  }
  CAudEventImp* backup = nullptr;
  if (s.bundle) {
    backup = new (std::nothrow) CAudEventImp(*imp);
    if (backup == nullptr) return Fail(E_OUTOFMEMORY);
  }
  s.registered[imp] = backup;
  return TRUE;
}

BOOL CAudDataCompactor::Close() {
  State& s = S();
  if (s.dest[0].empty()) return Fail(E_UNEXPECTED);
  std::vector<Destination> dests;
  std::map<CFileRef*, std::vector<Placed>> placed;
  const HRESULT hr = CopyAndRepoint(dests, placed);
  // The destinations go; one that no region took is deleted with its reference.
  for (Destination& d : dests) {
    d.list.reset();
    if (d.ref != nullptr) d.ref->Release();
  }
  ReleaseUsed();
  BOOL result = SUCCEEDED(hr) ? TRUE : FALSE;
  if (SUCCEEDED(hr) && (s.replace || s.bitDepth) && !CFileRef::EndDeferLoadToMem()) result = FALSE;
  if (FAILED(hr)) {
    if (s.replace || s.bitDepth) CFileRef::AbortDeferLoadToMem();
    EndPass();
    return Fail(hr);
  }
  const bool bundle = s.bundle;
  if (!bundle) DropRegistered();
  s.dest[0].clear();
  s.dest[1].clear();
  return result;
}

BOOL CAudDataCompactor::Abort() {
  EndPass();
  return TRUE;
}

BOOL CAudDataCompactor::EndBundle() {
  State& s = S();
  if (!s.bundle) return Fail(E_UNEXPECTED);
  for (auto& [imp, backup] : s.registered) {
    if (backup != nullptr) imp->copyData(*backup, 1);
  }
  EndPass();
  return TRUE;
}

// ---- the appended take ---------------------------------------------------------------------------

CListWaveFile::CListWaveFile(IFile* inner, const char* path, LONG framesToReserve)
    : m_pInner(inner), m_lReserve(framesToReserve), m_path(path != nullptr ? path : "") {
  m_pInner->AddRef();
}

CListWaveFile::~CListWaveFile() { m_pInner->Release(); }

HRESULT CListWaveFile::Open(const char*, int, int, LONG) { return E_FAIL; }

HRESULT CListWaveFile::GetWaveFormat(void* buffer, int size) {
  if (m_format.wFormatTag == 0) return _theAudHR = E_FAIL;
  if (buffer != nullptr && size > 0) std::memcpy(buffer, &m_format, static_cast<std::size_t>(std::min(size, 18)));
  return S_OK;
}

HRESULT CListWaveFile::SetWaveFormat(const tWAVEFORMATEX* format) {
  if (format == nullptr) return E_POINTER;
  m_format = *format;
  if (m_bStarted) return S_OK;
  m_bStarted = true;
  if (m_pInner->IsOpen()) m_pInner->Close();
  HRESULT hr = m_pInner->Open(m_path.c_str(), AUDFILE_READ | AUDFILE_WRITE | AUDFILE_UNBUFFERED, format->nBlockAlign, m_lReserve);
  if (SUCCEEDED(hr)) hr = m_pInner->SetWaveFormat(format);
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

namespace kv::audio {
void CompactorReset() { EndPass(); }
}  // namespace kv::audio
