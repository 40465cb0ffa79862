#include "audio/base/fileref.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audio/base/audapi.h"
#include "audio/base/auddocument.h"
#include "audio/base/filesys.h"
#include "audio/mix/floatmix.h"
#include "platform/mfc/exceptions.h"

CFileRef* CFileRef::m_pInstList = nullptr;
CLockedMemBuf* CFileRef::m_pScratch = nullptr;
std::map<CFileRef*, CRangeSet> CFileRef::m_deferred;

namespace {

constexpr int kMaxPath = 260;
constexpr ULONG kScratchBytes = 65536;

IFileSys* EngineFs() { return kv::audio::AudFileSys(); }

struct BundlePaths {
  bool active = false;
  std::string path[2];
};
// Kept until the process ends: the engine may be closed from a static destructor.
BundlePaths& Bundle() {
  static BundlePaths* paths = new BundlePaths();
  return *paths;
}

constexpr LONG kLoadFrames = 16384;  // frames read at once into the conversion buffer

// Room for frames of memFrame bytes each, sized in 64 bits; false when one buffer cannot hold them.
bool AllocFrames(CLockedMemBuf& buffer, std::int64_t frames, LONG memFrame) {
  const std::int64_t bytes = frames * memFrame;
  if (frames <= 0 || memFrame <= 0 || bytes > std::int64_t{std::numeric_limits<ULONG>::max()}) return false;
  return buffer.Alloc(static_cast<ULONG>(bytes), AUD_MEM_COMMIT, AUD_PAGE_READWRITE) != FALSE;
}

// Every path of the list with its newest reference and how many references carry it: a project
// names hundreds of files, and each is looked up as it is read.
struct PathEntry {
  CFileRef* newest = nullptr;
  int count = 0;
};
// Keyed by views of the references' own paths (one of the references carrying each), so that an
// entry costs no copy of its name, with the path's hash: a reference hashes its path once, for
// the lookup before it is made, its entry and its going.
struct PathKey {
  std::string_view path;
  std::size_t hash;
};
struct PathKeyHash {
  std::size_t operator()(const PathKey& key) const { return key.hash; }
};
struct PathKeyEqual {
  bool operator()(const PathKey& a, const PathKey& b) const { return a.hash == b.hash && a.path == b.path; }
};
using PathMap = std::unordered_map<PathKey, PathEntry, PathKeyHash, PathKeyEqual>;
PathMap& PathIndex() {
  static auto* index = new PathMap();
  return *index;
}

std::size_t PathHash(std::string_view path) { return std::hash<std::string_view>()(path); }

CFileRef* NewestOf(std::string_view path, std::size_t hash) {
  const auto found = PathIndex().find(PathKey{path, hash});
  return found != PathIndex().end() ? found->second.newest : nullptr;
}

}  // namespace

namespace kv::audio {

void SetBundleDataPaths(const char* mono, const char* stereo) {
  Bundle().active = true;
  Bundle().path[0] = mono != nullptr ? mono : "";
  Bundle().path[1] = stereo != nullptr ? stereo : "";
}
void ClearBundleDataPaths() { Bundle() = BundlePaths(); }
bool IsBundleLoad() { return Bundle().active; }
const std::string& BundleDataPath(int index) { return Bundle().path[index == 1 ? 1 : 0]; }

}  // namespace kv::audio

// ---- life ----------------------------------------------------------------------------------------

CFileRef::CFileRef(const char* path, BOOL autoDelete, IFile* file)
    : CFileRef(path, PathHash(path != nullptr ? path : ""), autoDelete, file) {}

CFileRef::CFileRef(const char* path, std::size_t pathHash, BOOL autoDelete, IFile* file)
    : m_path(path != nullptr ? path : ""), m_pathHash(pathHash), m_pFile(file), m_bAutoDelete(autoDelete) {
  if (m_pScratch == nullptr) {
    m_pScratch = new (std::nothrow) CLockedMemBuf();
    if (m_pScratch != nullptr && !m_pScratch->Alloc(kScratchBytes, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) {
      delete m_pScratch;
      m_pScratch = nullptr;
    }
  }
  m_pNext = m_pInstList;
  if (m_pNext != nullptr) m_pNext->m_pPrev = this;
  m_pInstList = this;
  PathEntry& entry = PathIndex()[PathKey{m_path, m_pathHash}];
  entry.newest = this;
  ++entry.count;
}

CFileRef::~CFileRef() {
  if (IsRendering()) {
    EndBkRender(TRUE);
  } else {
    m_renderer.Remove(this);
  }
  m_deferred.erase(this);
  if (m_pPrev != nullptr) {
    m_pPrev->m_pNext = m_pNext;
  } else if (m_pInstList == this) {
    m_pInstList = m_pNext;
  }
  if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
  const auto found = PathIndex().find(PathKey{m_path, m_pathHash});
  if (found != PathIndex().end()) {
    if (--found->second.count <= 0) {
      PathIndex().erase(found);
    } else {
      if (found->second.newest == this) {
        // The next newest of the same path: the list runs from new to old.
        found->second.newest = nullptr;
        for (CFileRef* ref = m_pNext; ref != nullptr && found->second.newest == nullptr; ref = ref->m_pNext) {
          if (ref->m_path == m_path) found->second.newest = ref;
        }
      }
      const CFileRef* newest = found->second.newest;
      if (newest == nullptr) {
        PathIndex().erase(found);
      } else if (found->first.path.data() == m_path.data()) {
        // The key viewed this reference's path: the newest's serves from now on.
        auto node = PathIndex().extract(found);
        node.key().path = newest->m_path;
        PathIndex().insert(std::move(node));
      }
    }
  }
  for (auto& entry : m_buffers) delete entry.second;
  m_buffers.clear();
  if (m_pFile != nullptr) m_pFile->Release();
  m_pFile = nullptr;
  if (m_pRenderFile != nullptr) m_pRenderFile->Release();
  if (m_pOverviewReader != nullptr) m_pOverviewReader->Release();
  if (!m_bExternal && !m_bArchived && m_bAutoDelete && !m_path.empty()) {
    if (IFileSys* fs = EngineFs()) {
      fs->Delete(m_path.c_str());
    } else {
      DeleteFileA(m_path.c_str());
    }
  }
}

char* CFileRef::GetScratchBuffer() { return m_pScratch != nullptr ? static_cast<char*>(m_pScratch->GetData()) : nullptr; }

LONG CFileRef::Release() { return Release(1); }

LONG CFileRef::Release(LONG count) {
  m_cRef -= count;
  if (m_cRef <= 0) {
    delete this;
    return 0;
  }
  return m_cRef;
}

CFileRef* CFileRef::Probe(const char* path, char* canon, int size) {
  if (path == nullptr) return nullptr;
  const char* key = path;
  if (canon != nullptr && size > 0) {
    IFileSys* fs = EngineFs();
    if (fs == nullptr || FAILED(fs->GetCanonName(path, canon, size))) return nullptr;
    key = canon;
  }
  return NewestOf(key, PathHash(key));
}

void CFileRef::ReserveIndex(std::size_t more) { PathIndex().reserve(PathIndex().size() + more); }

CFileRef* CFileRef::CreateExisting(CAudDocument* document, const char* path, int autoDelete) {
  char canon[kMaxPath];
  IFileSys* fs = EngineFs();
  if (fs == nullptr || path == nullptr) {
    _theAudHR = E_FAIL;
    return nullptr;
  }
  if (FAILED(fs->GetCanonName(path, canon, sizeof(canon)))) return nullptr;
  return Attach(document, fs, canon, nullptr, autoDelete);
}

// The reference of a canonical name: the one there is (an opened file goes back), else a new one
// on the opened file or on the file opened here.
CFileRef* CFileRef::Attach(CAudDocument* document, IFileSys* fs, const char* canon, IFile* opened, int autoDelete) {
  const std::size_t hash = PathHash(canon);
  CFileRef* ref = NewestOf(canon, hash);
  if (ref != nullptr && opened != nullptr) opened->Release();
  if (ref == nullptr) {
    IFile* file = opened;
    if (file != nullptr || SUCCEEDED(fs->Open(canon, AUDFILE_READ | AUDFILE_UNBUFFERED, 0, 0, &file))) {
      ref = new (std::nothrow) CFileRef(canon, hash, autoDelete, file);
    } else {
      ref = new (std::nothrow) CFileRef(canon, hash, FALSE, nullptr);
    }
    if (ref == nullptr) {
      if (file != nullptr) file->Release();
      _theAudHR = E_OUTOFMEMORY;
      return nullptr;
    }
  }
  ref->AddRef();
  if (ref->m_pFile == nullptr) {
    _theAudHR = AUDERR_FILENOTFOUND;
    return ref;
  }
  tWAVEFORMATEX format{};
  ref->m_pFile->GetWaveFormat(&format, sizeof(format));
  if (document != nullptr &&
      (!document->SetBitDepth(format.wBitsPerSample, 0) || !document->SetSampleRate(static_cast<int>(format.nSamplesPerSec), 0))) {
    ref->Release();
    return nullptr;
  }
  return ref;
}

CFileRef* CFileRef::MakeNew(IFileSys* fs, const char* path, int blockAlign, LONG frames, int cached) {
  IFile* file = nullptr;
  const int mode = AUDFILE_CREATE | (cached != 0 ? AUDFILE_UNBUFFERED : 0);
  if (FAILED(fs->Open(path, mode, static_cast<DWORD>(blockAlign), frames, &file))) return nullptr;
  auto* ref = new (std::nothrow) CFileRef(path, TRUE, file);
  if (ref == nullptr) {
    file->Release();
    _theAudHR = E_OUTOFMEMORY;
    return nullptr;
  }
  ref->AddRef();
  return ref;
}

CFileRef* CFileRef::CreateNew(const char* path, int blockAlign, LONG frames, int cached) {
  IFileSys* fs = EngineFs();
  char canon[kMaxPath];
  if (fs == nullptr || path == nullptr || FAILED(fs->GetCanonName(path, canon, sizeof(canon)))) return nullptr;
  if (Probe(canon, nullptr, 0) != nullptr) return nullptr;
  return MakeNew(fs, canon, blockAlign, frames, cached);
}

CFileRef* CFileRef::CreateOnFS(IFileSys* fs, const char* path, int blockAlign, LONG frames, int cached) {
  if (fs == nullptr || path == nullptr) return nullptr;
  return MakeNew(fs, path, blockAlign, frames, cached);
}

void CFileRef::CloseAll() {
  for (CFileRef* ref = m_pInstList; ref != nullptr; ref = ref->m_pNext) {
    if (ref->m_pFile != nullptr && ref->m_pFile->IsOpen()) {
      const HRESULT hr = ref->m_pFile->Close();
      if (FAILED(hr)) _theAudHR = hr;
    }
  }
}

void CFileRef::OnExit() {
  m_renderer.Stop();
  while (m_pInstList != nullptr) delete m_pInstList;
  m_deferred.clear();
  // Kept while the engine is open: a project's files come and go together (closing one project,
  // reading the next), and locking the pages anew each time costs more than holding them.
  delete m_pScratch;
  m_pScratch = nullptr;
}

// ---- the file ------------------------------------------------------------------------------------

BOOL CFileRef::IsOpen() { return m_pFile != nullptr && m_pFile->IsOpen() ? TRUE : FALSE; }

HRESULT CFileRef::Open() {
  if (m_pFile == nullptr || m_pFile->IsOpen()) return S_OK;
  const HRESULT hr = m_pFile->Open(m_path.c_str(), AUDFILE_READ | AUDFILE_UNBUFFERED, 0, 0);
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

HRESULT CFileRef::Close() {
  if (m_pFile == nullptr || !m_pFile->IsOpen()) return S_OK;
  const HRESULT hr = m_pFile->Close();
  if (FAILED(hr)) _theAudHR = hr;
  return hr;
}

LONG CFileRef::Seek(LONG frames, int origin) { return m_pFile != nullptr ? m_pFile->Seek(frames, origin) : 0; }
LONG CFileRef::Read(LONG pos, int origin, char* buffer, LONG frames) {
  return m_pFile != nullptr ? m_pFile->Read(pos, origin, buffer, frames) : 0;
}
LONG CFileRef::Write(const char* buffer, LONG frames) { return m_pFile != nullptr ? m_pFile->Write(buffer, frames) : 0; }

// ---- memory copies -------------------------------------------------------------------------------

LONG CFileRef::GetMemFrameSize() const {
  const tWAVEFORMATEX* f = m_pFile != nullptr ? m_pFile->GetWaveFormat() : nullptr;
  if (f == nullptr) return 0;
  return f->wBitsPerSample > 16 && f->wBitsPerSample <= 24 ? 4 * f->nChannels : f->nBlockAlign;
}

BOOL CFileRef::IsLoadedToMem(LONG first, LONG end) const {
  for (int i = 0; i < m_loaded.GetCount(); ++i) {
    const CRangeSet::Range r = m_loaded.GetRange(i);
    if (r.start <= first && end <= r.end) return TRUE;
  }
  return FALSE;
}

char* CFileRef::GetWaveMemPtr(LONG frame, LONG* length, LONG* rangeStart) const {
  if (length == nullptr || rangeStart == nullptr) return nullptr;
  *length = 0;
  *rangeStart = 0;
  for (int i = 0; i < m_loaded.GetCount(); ++i) {
    const CRangeSet::Range r = m_loaded.GetRange(i);
    if (r.start <= frame && frame < r.end) {
      const auto it = m_buffers.find(r.start);
      if (it == m_buffers.end()) return nullptr;
      *length = r.end - r.start;
      *rangeStart = r.start;
      return static_cast<char*>(it->second->GetData());
    }
  }
  return nullptr;
}

void CFileRef::FreeLoadedRange(LONG start) {
  for (int i = 0; i < m_loaded.GetCount(); ++i) {
    const CRangeSet::Range r = m_loaded.GetRange(i);
    if (r.start == start) {
      m_loaded.RemoveRange(r.start, r.end);
      break;
    }
  }
  const auto it = m_buffers.find(start);
  if (it != m_buffers.end()) {
    delete it->second;
    m_buffers.erase(it);
  }
}

BOOL CFileRef::ReadFramesToMem(LONG from, LONG to, char* dst, CLockedMemBuf* tmp, bool guard) {
  const tWAVEFORMATEX* f = m_pFile->GetWaveFormat();
  const LONG memFrame = GetMemFrameSize();
  const LONG count = to - from;
  if (count <= 0) return TRUE;
  if (memFrame != f->nBlockAlign) {
    // Packed samples to floats scaled by 1 / 2^(bits - 1): the float mixer at that gain on each
    // channel's own path. tmp is read into and is the mixer's widening scratch as well.
    const double gain = std::ldexp(1.0, -(f->wBitsPerSample - 1));
    for (LONG done = 0; done < count;) {
      const LONG n = std::min(kLoadFrames, count - done);
      if (m_pFile->Read(from + done, 0, tmp->GetData(), n) != n) return FALSE;
      FloatMixParams mix;
      mix.destination = reinterpret_cast<float*>(dst + static_cast<std::size_t>(done) * memFrame);
      mix.source = tmp->GetData();
      mix.frames = static_cast<DWORD>(n);
      mix.gain[0] = mix.gain[1] = gain;
      MixIntoFloatBuf(mix, 3, f->nChannels, f->nChannels, 0, static_cast<float*>(tmp->GetData()));
      done += n;
    }
  } else if (m_pFile->Read(from, 0, dst, count) != count) {
    return FALSE;
  }
  if (guard) std::memcpy(dst + static_cast<std::size_t>(count) * memFrame, dst, static_cast<std::size_t>(memFrame));
  return TRUE;
}

BOOL CFileRef::LoadToMem(LONG first, LONG end) {
  if (m_pFile == nullptr) return FALSE;
  const LONG duration = m_pFile->GetDuration();
  if (first < 0 || first >= duration || end > duration || end <= first) return FALSE;
  if (IsLoadedToMem(first, end)) return TRUE;
  const LONG memFrame = GetMemFrameSize();
  const tWAVEFORMATEX* f = m_pFile->GetWaveFormat();
  CLockedMemBuf tmp;
  if (memFrame != f->nBlockAlign && !AllocFrames(tmp, kLoadFrames + 4, memFrame)) {
    return FALSE;
  }
  CRangeSet merged;
  for (int i = 0; i < m_loaded.GetCount(); ++i) merged.AddRange(m_loaded.GetRange(i).start, m_loaded.GetRange(i).end);
  merged.AddRange(first, end);
  for (int i = 0; i < m_loaded.GetCount(); ++i) {
    const CRangeSet::Range r = m_loaded.GetRange(i);
    CRangeSet::Range m{0, 0};
    for (int j = 0; j < merged.GetCount(); ++j) {
      const CRangeSet::Range c = merged.GetRange(j);
      if (c.start <= r.start && r.start < c.end) m = c;
    }
    const bool atEnd = m.end > r.end;
    const bool atFront = m.start < r.start;
    if (!atEnd && !atFront) continue;
    auto* grown = new (std::nothrow) CLockedMemBuf();
    if (grown == nullptr || !AllocFrames(*grown, std::int64_t{m.end} - m.start + 1, memFrame)) {
      delete grown;
      return FALSE;
    }
    char* data = static_cast<char*>(grown->GetData());
    CLockedMemBuf* old = m_buffers[r.start];
    std::memcpy(data + static_cast<std::size_t>(r.start - m.start) * memFrame, old->GetData(),
                (static_cast<std::size_t>(r.end) - r.start + 1) * memFrame);
    FreeLoadedRange(r.start);
    bool ok = true;
    if (atEnd) ok = ReadFramesToMem(r.end, m.end, data + static_cast<std::size_t>(r.end - m.start) * memFrame, &tmp, true);
    if (ok && atFront) ok = ReadFramesToMem(m.start, r.start, data, &tmp, false);
    if (!ok) {
      // The old copy is gone already: nothing of this range stays loaded.
      delete grown;
      return FALSE;
    }
    for (int k = m_loaded.GetCount() - 1; k >= 0; --k) {
      const CRangeSet::Range other = m_loaded.GetRange(k);
      if (m.start <= other.start && other.end <= m.end) FreeLoadedRange(other.start);
    }
    m_buffers[m.start] = grown;
    m_loaded.AddRange(m.start, m.end);
    return TRUE;
  }
  auto* buffer = new (std::nothrow) CLockedMemBuf();
  if (buffer == nullptr || !AllocFrames(*buffer, std::int64_t{end} - first + 1, memFrame) ||
      !ReadFramesToMem(first, end, static_cast<char*>(buffer->GetData()), &tmp, true)) {
    delete buffer;
    return FALSE;
  }
  m_buffers[first] = buffer;
  m_loaded.AddRange(first, end);
  return TRUE;
}

BOOL CFileRef::DeferLoadToMem(LONG first, LONG end) {
  m_deferred[this].AddRange(first, end);
  return TRUE;
}

BOOL CFileRef::BeginDeferLoadToMem() {
  m_deferred.clear();
  return TRUE;
}

BOOL CFileRef::AbortDeferLoadToMem() {
  m_deferred.clear();
  return TRUE;
}

BOOL CFileRef::EndDeferLoadToMem() {
  for (auto& [ref, ranges] : m_deferred) {
    if (ref->m_pFile == nullptr) continue;
    if (!ref->m_pFile->IsOpen()) ref->Open();
    for (int i = 0; i < ranges.GetCount(); ++i) {
      const CRangeSet::Range r = ranges.GetRange(i);
      if (!ref->IsLoadedToMem(r.start, r.end) && !ref->LoadToMem(r.start, r.end)) {
        m_deferred.clear();
        return FALSE;
      }
    }
  }
  m_deferred.clear();
  return TRUE;
}

// ---- the record ------------------------------------------------------------------------------------

void CFileRef::WriteTo(CEventArchive* archive) {
  std::string stored;
  if (m_bExternal) {
    stored = "*" + m_path;
  } else if (m_bBundle) {
    stored = "**";
  } else {
    char folder[kMaxPath];
    char name[kMaxPath];
    IFileSys* fs = EngineFs();
    if (fs == nullptr || FAILED(fs->SplitPath(m_path.c_str(), folder, sizeof(folder), name, sizeof(name)))) {
      AfxThrowFileException(CFileException::badPath, -1, m_path.c_str());
    }
    stored = name;
  }
  CFile& file = *archive->GetFile();
  if (!AudWriteString(file, stored.c_str()) || !AudWriteString(file, "")) {
    AfxThrowFileException(CFileException::diskFull, -1, m_path.c_str());
  }
}

HRESULT CFileRef::ResolveStoredName(char* dst, int size, const char* stored) {
  if (dst == nullptr || size <= 0 || stored == nullptr) return E_INVALIDARG;
  if (stored[0] != '*') {
    IFileSys* fs = EngineFs();
    if (fs == nullptr) return _theAudHR = E_FAIL;
    char folder[kMaxPath];
    char name[kMaxPath];
    char ignored[kMaxPath];
    // A bare file name (what the data folder's files are stored as) needs no splitting.
    const bool bare = std::strpbrk(stored, "/\\") == nullptr && (stored[0] == 0 || stored[1] != ':') &&
                      std::strlen(stored) < sizeof(name);
    HRESULT hr = bare ? S_OK : fs->SplitPath(stored, ignored, sizeof(ignored), name, sizeof(name));
    if (SUCCEEDED(hr)) hr = fs->GetWaveFileDir(folder, sizeof(folder));
    if (FAILED(hr)) return _theAudHR = hr;
    // Both parts are shorter than kMaxPath: the joined name fits.
    char joined[2 * kMaxPath + 1];
    std::size_t n = std::strlen(folder);
    std::memcpy(joined, folder, n);
    if (n > 0 && folder[n - 1] != '/' && folder[n - 1] != '\\') joined[n++] = '/';
    const char* leaf = bare ? stored : name;
    std::memcpy(joined + n, leaf, std::strlen(leaf) + 1);
    kv::audio::CopyText(dst, size, joined);
    return S_OK;
  }
  std::string out;
  if (stored[1] != '*') {
    out = stored + 1;
  } else {
    // Bundle data files exist only while their bundle loads.
    if (!kv::audio::IsBundleLoad()) return _theAudHR = AUDERR_FILENOTFOUND;
    out = kv::audio::BundleDataPath(std::strcmp(stored, "**Stereo Data") == 0 ? 1 : 0);
  }
  kv::audio::CopyText(dst, size, out.c_str());
  return S_OK;
}

namespace {

bool ReadRecord(CEventArchive* archive, std::string* stored, std::string* extra) {
  if (archive == nullptr || archive->GetFile() == nullptr) return false;
  const bool ok = AudReadText(*archive->GetFile(), stored) && AudReadText(*archive->GetFile(), extra);
  // Read as C strings: up to the first zero byte.
  stored->resize(std::strlen(stored->c_str()));
  extra->resize(std::strlen(extra->c_str()));
  return ok;
}

}  // namespace

CFileRef* CFileRef::ReadFrom(CEventArchive* archive, int first) {
  if (first != 0) kv::audio::ResetMissingFileSearch();
  std::string stored, extra;
  if (!ReadRecord(archive, &stored, &extra)) {
    _theAudHR = AUDERR_BADARCHIVE;
    return nullptr;
  }
  const bool bundle = stored.rfind("**", 0) == 0;
  char path[kMaxPath];
  if (bundle && !kv::audio::IsBundleLoad()) {
    // A bundle's data file named outside a bundle load: missing, and never deleted.
    CFileRef* ref = Probe(stored.c_str(), nullptr, 0);
    if (ref == nullptr) ref = new (std::nothrow) CFileRef(stored.c_str(), FALSE, nullptr);
    if (ref == nullptr) return nullptr;
    ref->m_bBundle = TRUE;
    ref->m_bArchived = TRUE;
    _theAudHR = AUDERR_FILENOTFOUND;
    return ref;
  }
  if (FAILED(ResolveStoredName(path, sizeof(path), stored.c_str()))) return nullptr;
  CFileRef* ref = nullptr;
  IFileSys* fs = EngineFs();
  char canon[kMaxPath];
  IFile* opened = nullptr;
  if (!bundle && fs != nullptr && fs->OpenPlain(path, AUDFILE_READ | AUDFILE_UNBUFFERED, canon, sizeof(canon), &opened) == S_OK) {
    // A plain file is there: its open stands for the existence and canonical-name checks.
    ref = Attach(archive->GetDocument(), fs, canon, opened, 0);
  } else {
    if (!bundle && fs != nullptr && !fs->Exists(path)) kv::audio::FindMissingFile(archive, path, sizeof(path), stored[0] == '*');
    ref = CreateExisting(archive->GetDocument(), path, 0);
  }
  if (ref == nullptr) return nullptr;
  if (bundle) {
    ref->m_bAutoDelete = TRUE;
    ref->m_bArchived = FALSE;
    ref->m_bBundle = TRUE;
  } else {
    ref->m_bArchived = TRUE;
    if (stored[0] == '*') ref->m_bExternal = TRUE;
  }
  --ref->m_cRef;
  return ref;
}

BOOL CFileRef::GetFileRefs(CEventArchive* archive, CString** fullPath, CString** extra) {
  if (fullPath == nullptr || extra == nullptr) return FALSE;
  std::string stored, second;
  if (!ReadRecord(archive, &stored, &second)) {
    _theAudHR = AUDERR_BADARCHIVE;
    return FALSE;
  }
  char path[kMaxPath];
  if (stored.rfind("**", 0) == 0 && !kv::audio::IsBundleLoad()) {
    // Outside its load a bundle's data file has no path: its stored name stands for it.
    kv::audio::CopyText(path, sizeof(path), stored.c_str());
  } else if (FAILED(ResolveStoredName(path, sizeof(path), stored.c_str()))) {
    return FALSE;
  }
  *fullPath = new CString(path);
  *extra = new CString(second.c_str());
  return TRUE;
}
