#include "audio/base/filesys.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unordered_map>
#include <unistd.h>

#include "audio/base/inifile.h"
#include "audio/base/wavefile.h"
#include "audio/engine/cpudiskmeters.h"
#include "platform/win/path.h"

LONG CDosFileSys::m_cbPage = 0;
LONG CDosFileSys::m_cbReadAlign = 0;
LONG CDosFileSys::m_cbSeekAlign = 0;
CDosFileSys::CachePage* CDosFileSys::m_aCachePage[2] = {nullptr, nullptr};
int CDosFileSys::m_cCachePage = 0;
std::atomic<LONG> CDosFileSys::m_cbCacheBuf{0};
std::atomic<int> CDosFileSys::m_ixCache{0};

namespace {

HRESULT Fail(HRESULT hr) {
  _theAudHR = hr;
  return hr;
}

// The longest existing prefix of an absolute path resolved through its links; the rest appended.
std::string ResolveLinks(const std::string& absolute) {
  std::string head = absolute;
  std::string tail;
  while (!head.empty()) {
    char resolved[PATH_MAX];
    if (::realpath(head.c_str(), resolved) != nullptr) {
      std::string out = resolved;
      if (!tail.empty()) out = kv::path::Join(out, tail);
      return out;
    }
    const std::size_t cut = head.find_last_of('/');
    if (cut == std::string::npos || cut == 0) break;
    const std::string part = head.substr(cut + 1);
    tail = tail.empty() ? part : part + "/" + tail;
    head.resize(cut);
  }
  return absolute;
}

}  // namespace

// ---- the file system ---------------------------------------------------------------------------

void CDosFileSys::InitAlignment() {
  if (m_cbPage != 0) return;
  m_cbPage = static_cast<LONG>(CVirtualPages::CalcPageSize());
  LONG align = 12 * m_cbPage;
  while ((align / 2) % 12 == 0 && (align / 2) % m_cbPage == 0) align /= 2;
  m_cbReadAlign = align;
  m_cbSeekAlign = align;
}

CDosFileSys::CDosFileSys(IUnknown* outer) : m_pOuter(outer) {
  InitAlignment();
  if (GetCurrentDirectoryA(sizeof(m_szCurrentDir), m_szCurrentDir) == 0) m_szCurrentDir[0] = 0;
}

CDosFileSys::~CDosFileSys() { FreeCacheMemory(); }

HRESULT CDosFileSys::GetDiskFree(ULONGLONG* total, ULONGLONG* free) {
  if (total == nullptr || free == nullptr) return Fail(E_INVALIDARG);
  struct statvfs info {};
  if (statvfs(kv::path::ToPosix(theAudCfg.m_szDataDir).c_str(), &info) != 0) return Fail(E_FAIL);
  *total = static_cast<ULONGLONG>(info.f_blocks) * info.f_frsize;
  *free = static_cast<ULONGLONG>(info.f_bavail) * info.f_frsize;
  return S_OK;
}

HRESULT CDosFileSys::GetWaveFileDir(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return Fail(E_INVALIDARG);
  kv::audio::CopyText(buffer, size, theAudCfg.m_szDataDir);
  return S_OK;
}

HRESULT CDosFileSys::SetCurrentDir(const char* path) {
  if (path == nullptr) return Fail(E_FAIL);
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Fail(E_FAIL);
  kv::audio::CopyText(m_szCurrentDir, sizeof(m_szCurrentDir), path);
  return S_OK;
}

HRESULT CDosFileSys::GetCurrentDir(char* buffer, int size) {
  if (buffer == nullptr) return Fail(E_INVALIDARG);
  const std::size_t n = std::strlen(m_szCurrentDir);
  const bool ends = n > 0 && kv::path::IsSeparator(m_szCurrentDir[n - 1]);
  if (size < 0 || static_cast<std::size_t>(size) < n + (ends ? 1 : 2)) return Fail(E_INVALIDARG);
  std::memcpy(buffer, m_szCurrentDir, n);
  std::size_t end = n;
  if (!ends) buffer[end++] = '/';
  buffer[end] = 0;
  return S_OK;
}

HRESULT CDosFileSys::CreateEnumerator(CAudEnumFiles** enumerator) {
  if (enumerator == nullptr) return Fail(E_INVALIDARG);
  *enumerator = new (std::nothrow) CDosEnumFiles(m_szCurrentDir);
  return *enumerator != nullptr ? S_OK : Fail(E_OUTOFMEMORY);
}

HRESULT CDosFileSys::DestroyEnumerator(CAudEnumFiles* enumerator) {
  if (enumerator == nullptr) return Fail(E_INVALIDARG);
  delete enumerator;
  return S_OK;
}

HRESULT CDosFileSys::Delete(const char* name) {
  if (name == nullptr || std::remove(kv::path::ToPosix(name).c_str()) != 0) return Fail(E_FAIL);
  return S_OK;
}

HRESULT CDosFileSys::Rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || !MoveFileA(from, to)) return Fail(E_FAIL);
  return S_OK;
}

namespace {

// The folders resolved under the innermost scope of this thread, looked up by view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
// A folder with its links resolved and, once a name was opened in it, its descriptor: the names
// opened in it under the scope are looked up there and not walked from the root each time.
struct ScopedFolder {
  std::string resolved;
  int handle = -2;  // -2 not opened yet, -1 not openable
};
using FolderMap = std::unordered_map<std::string, ScopedFolder, TextHash, std::equal_to<>>;
thread_local CCanonFolderScope* t_scope = nullptr;
thread_local FolderMap* t_folders = nullptr;

// Where the last part of an absolute path starts; npos for a root, a folder name or "." and "..".
std::size_t LeafStart(std::string_view absolute) {
  const std::size_t cut = absolute.find_last_of('/');
  if (cut == std::string_view::npos || cut == 0 || cut + 1 >= absolute.size()) return std::string_view::npos;
  const std::string_view leaf = absolute.substr(cut + 1);
  return leaf == "." || leaf == ".." ? std::string_view::npos : cut + 1;
}

// The folder's entry under the innermost scope, its links resolved when first asked for; null
// outside a scope.
ScopedFolder* Scoped(std::string_view folder) {
  if (t_folders == nullptr) return nullptr;
  auto found = t_folders->find(folder);
  if (found == t_folders->end()) {
    found = t_folders->emplace(std::string(folder), ScopedFolder{ResolveLinks(std::string(folder))}).first;
  }
  return &found->second;
}

// The folder with its links resolved: once per folder under a scope.
const std::string& ResolvedFolder(std::string_view folder, std::string* own) {
  ScopedFolder* scoped = Scoped(folder);
  return scoped != nullptr ? scoped->resolved : (*own = ResolveLinks(std::string(folder)));
}

// The descriptor of a scoped folder, opened on its resolved name once; -1 when it has none.
int FolderHandle(ScopedFolder& folder) {
  if (folder.handle == -2) folder.handle = ::open(folder.resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return folder.handle < 0 ? -1 : folder.handle;
}

// The canonical name of the absolute path when its last part is no link: its folder resolved and
// the last part appended.
std::string WithFolderResolved(std::string_view absolute, std::size_t leaf) {
  std::string own;
  return kv::path::Join(ResolvedFolder(absolute.substr(0, leaf - 1), &own), absolute.substr(leaf));
}

std::string Canonical(const std::string& absolute) {
  const std::size_t leaf = LeafStart(absolute);
  struct stat st {};
  if (t_folders == nullptr || leaf == std::string::npos || (::lstat(absolute.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
    return ResolveLinks(absolute);
  }
  return WithFolderResolved(absolute, leaf);
}

}  // namespace

CCanonFolderScope::CCanonFolderScope() : m_pOuter(t_scope) {
  t_scope = this;
  if (t_folders == nullptr) t_folders = new FolderMap();
}

CCanonFolderScope::~CCanonFolderScope() {
  t_scope = m_pOuter;
  if (t_scope == nullptr) {
    for (auto& entry : *t_folders) {
      if (entry.second.handle >= 0) ::close(entry.second.handle);
    }
    delete t_folders;
    t_folders = nullptr;
  }
}

HRESULT CDosFileSys::GetCanonName(const char* name, char* buffer, int size) {
  if (name == nullptr || *name == 0 || buffer == nullptr || size <= 0) return Fail(E_FAIL);
  const std::string canon = Canonical(kv::path::Absolute(name));
  if (canon.size() + 1 > static_cast<std::size_t>(size)) return Fail(E_FAIL);
  std::memcpy(buffer, canon.c_str(), canon.size() + 1);
  return S_OK;
}

HRESULT CDosFileSys::SplitPath(const char* path, char* folder, int folderSize, char* file, int fileSize) {
  if (path == nullptr || folder == nullptr || file == nullptr) return Fail(E_INVALIDARG);
  const kv::path::Parts parts = kv::path::Split(path);
  std::string dir = parts.folder;
  if (!dir.empty() && !kv::path::IsSeparator(dir.back())) dir += '/';
  const std::string name = parts.name + parts.extension;
  if (folderSize < 0 || fileSize < 0 || dir.size() + 1 > static_cast<std::size_t>(folderSize) ||
      name.size() + 1 > static_cast<std::size_t>(fileSize)) {
    return Fail(E_INVALIDARG);
  }
  std::memcpy(folder, dir.c_str(), dir.size() + 1);
  std::memcpy(file, name.c_str(), name.size() + 1);
  return S_OK;
}

BOOL CDosFileSys::Exists(const char* name) {
  return name != nullptr && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

HRESULT CDosFileSys::Open(const char* name, int mode, DWORD flags, LONG size, IFile** file) {
  if (file == nullptr) return Fail(E_INVALIDARG);
  *file = nullptr;
  if (mode < 0 || mode > 15) return Fail(E_INVALIDARG);
  _theAudHR = S_OK;
  auto* made = new (std::nothrow) CRiffWaveFile(name, mode, static_cast<int>(flags), size);
  if (made == nullptr) return Fail(E_OUTOFMEMORY);
  if (!made->IsOpen()) {
    const HRESULT hr = FAILED(_theAudHR) ? _theAudHR : AUDERR_FILEOPEN;
    delete made;
    return Fail(hr);
  }
  made->AddRef();
  *file = made;
  return S_OK;
}

HRESULT CDosFileSys::OpenPlain(const char* name, int mode, char* canon, int size, IFile** file) {
  if (file == nullptr) return Fail(E_INVALIDARG);
  *file = nullptr;
  if (name == nullptr || *name == 0 || canon == nullptr || size <= 0) return S_FALSE;
  // Most names are absolute already (the data folder's): no copy of them is made.
  std::string made;
  std::string_view absolute = name;
  if (!kv::path::IsPlainAbsolute(absolute)) absolute = made = kv::path::Absolute(name);
  const std::size_t leaf = LeafStart(absolute);
  if (leaf == std::string_view::npos) return S_FALSE;
  // Opened without following a link as the last part, the name resolves as its folder does.
  std::string own;
  const std::string_view parent = absolute.substr(0, leaf - 1);
  ScopedFolder* scoped = Scoped(parent);
  const std::string& folder = scoped != nullptr ? scoped->resolved : (own = ResolveLinks(std::string(parent)));
  const std::string_view rest = absolute.substr(leaf);
  const bool slash = !folder.empty() && !kv::path::IsSeparator(folder.back());
  const std::size_t length = folder.size() + (slash ? 1 : 0) + rest.size();
  if (length + 1 > static_cast<std::size_t>(size)) return S_FALSE;
  std::memcpy(canon, folder.data(), folder.size());
  if (slash) canon[folder.size()] = '/';
  std::memcpy(canon + length - rest.size(), rest.data(), rest.size());
  canon[length] = 0;
  const HRESULT kept = _theAudHR;
  auto* wave = new (std::nothrow) CRiffWaveFile();
  if (wave == nullptr) return S_FALSE;
  // Under a scope the last part is opened in the folder's descriptor: the same file as the
  // canonical name, found without walking the folders again.
  const int handle = scoped != nullptr ? FolderHandle(*scoped) : -1;
  if (FAILED(wave->OpenPlain(handle >= 0 ? canon + (length - rest.size()) : canon, mode, handle))) {
    delete wave;
    _theAudHR = kept;
    return S_FALSE;
  }
  _theAudHR = S_OK;
  wave->AddRef();
  *file = wave;
  return S_OK;
}

// ---- the read cache ------------------------------------------------------------------------------

BOOL CDosFileSys::SetCacheSize(int count) {
  InitAlignment();
  const int entries = std::max(count, 2) + 1;
  LONG bytes = static_cast<LONG>(std::max(theAudCfg.m_nDiskBufSize, 1)) * 1024;
  bytes = (bytes + m_cbReadAlign - 1) / m_cbReadAlign * m_cbReadAlign;
  if (entries == m_cCachePage && bytes == m_cbCacheBuf) return TRUE;
  std::lock_guard<std::recursive_mutex> lock(CRiffWaveFile::GetReadCritSect());
  FreeCacheMemory();
  m_cCachePage = entries;
  m_cbCacheBuf = bytes;
  // The disk meter weighs read time against what one cache buffer holds.
  CCpuDiskMeters::SetCacheBytesSource(&CDosFileSys::GetCacheBufSize);
  for (auto& table : m_aCachePage) {
    table = new (std::nothrow) CachePage[entries];
    if (table == nullptr) return FALSE;
    for (int i = 0; i < entries; ++i) {
      const ULONG size = static_cast<ULONG>(m_cbSeekAlign + bytes + 32);
      if (!table[i].buffer.Alloc(size, AUD_MEM_COMMIT, AUD_PAGE_READWRITE)) return FALSE;
    }
  }
  m_ixCache = 0;
  return TRUE;
}

void CDosFileSys::FreeCacheMemory() {
  std::lock_guard<std::recursive_mutex> lock(CRiffWaveFile::GetReadCritSect());
  for (auto& table : m_aCachePage) {
    delete[] table;
    table = nullptr;
  }
  m_cCachePage = 0;
  m_cbCacheBuf = 0;
}

void CDosFileSys::ResetCache() {
  for (auto* table : m_aCachePage) {
    if (table == nullptr) continue;
    for (int i = 0; i < m_cCachePage; ++i) {
      table[i].file = -1;
      table[i].offset = -1;
      table[i].size = -1;
    }
  }
  m_ixCache = 0;
}

char* CDosFileSys::GetCacheFillBufPtr(int index) {
  CachePage* fill = m_aCachePage[m_ixCache.load() ^ 1];
  if (fill == nullptr || index < 1 || index >= m_cCachePage) return GetMiscReadBufPtr();
  return static_cast<char*>(fill[index].buffer.GetData());
}

char* CDosFileSys::GetMiscReadBufPtr() {
  return m_aCachePage[0] != nullptr ? static_cast<char*>(m_aCachePage[0][0].buffer.GetData()) : nullptr;
}

char* CDosFileSys::GetScratchBufPtr() {
  return m_aCachePage[1] != nullptr ? static_cast<char*>(m_aCachePage[1][0].buffer.GetData()) : nullptr;
}

BOOL CDosFileSys::SetCacheEntry(int index, int file, LONG offset, LONG size) {
  CachePage* fill = m_aCachePage[m_ixCache.load() ^ 1];
  if (fill == nullptr || index < 0 || index >= m_cCachePage) return FALSE;
  if (offset < 0 || offset % m_cbPage != 0 || size < 0 || size % m_cbReadAlign != 0) return FALSE;
  if (size > m_cbSeekAlign + m_cbCacheBuf) return FALSE;
  fill[index].file = file;
  fill[index].offset = offset;
  fill[index].size = size;
  return TRUE;
}

BOOL CDosFileSys::CacheLookup(int file, LONG position, char** data, LONG* offset, LONG* size) {
  CachePage* table = m_aCachePage[m_ixCache.load()];
  if (table == nullptr || m_cCachePage < 2) return FALSE;
  for (int i = 1; i < m_cCachePage; ++i) {
    const CachePage& page = table[i];
    if (page.file != file || page.offset < 0) continue;
    if (page.offset <= position && position < page.offset + page.size) {
      if (data != nullptr) *data = static_cast<char*>(page.buffer.GetData());
      if (offset != nullptr) *offset = page.offset;
      if (size != nullptr) *size = page.size;
      return TRUE;
    }
  }
  return FALSE;
}

// ---- folder enumeration --------------------------------------------------------------------------

CDosEnumFiles::CDosEnumFiles(const char* folder) {
  if (folder == nullptr || *folder == 0) return;
  std::string pattern = folder;
  if (!kv::path::IsSeparator(pattern.back())) pattern += '/';
  pattern += "*.*";
  kv::audio::CopyText(m_szPattern, sizeof(m_szPattern), pattern.c_str());
  m_cchPattern = static_cast<int>(std::strlen(m_szPattern));
}

CDosEnumFiles::~CDosEnumFiles() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
}

BOOL CDosEnumFiles::First() {
  if (m_hFind != INVALID_HANDLE_VALUE) FindClose(m_hFind);
  m_hFind = m_cchPattern > 0 ? FindFirstFileA(m_szPattern, &m_findData) : INVALID_HANDLE_VALUE;
  if (m_hFind == INVALID_HANDLE_VALUE) return FALSE;
  Fill();
  return TRUE;
}

BOOL CDosEnumFiles::Next() {
  if (m_hFind == INVALID_HANDLE_VALUE) return FALSE;
  if (!FindNextFileA(m_hFind, &m_findData)) {
    FindClose(m_hFind);
    m_hFind = INVALID_HANDLE_VALUE;
    return FALSE;
  }
  Fill();
  return TRUE;
}

void CDosEnumFiles::Fill() {
  kv::audio::CopyText(m_szName, sizeof(m_szName), m_findData.cFileName);
  m_dwAttributes = m_findData.dwFileAttributes;
  const char* dot = std::strrchr(m_szName, '.');
  m_bInternal = FALSE;
  if (dot != nullptr) {
    std::string ext = dot + 1;
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    m_bInternal = ext == "WAV" || ext == "WA~" || ext == "TMP" ? TRUE : FALSE;
  }
}

// ---- the facade ------------------------------------------------------------------------------------

namespace {
IFileSys* EngineFs() { return kv::audio::AudFileSys(); }
}  // namespace

BOOL CAudFileSys::GetDiskFree(ULONGLONG* total, ULONGLONG* free) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->GetDiskFree(total, free));
}
BOOL CAudFileSys::GetWaveFileDir(char* buffer, int size) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->GetWaveFileDir(buffer, size));
}
BOOL CAudFileSys::SetCurrentDir(const char* path) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->SetCurrentDir(path));
}
BOOL CAudFileSys::GetCurrentDir(char* buffer, int size) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->GetCurrentDir(buffer, size));
}
BOOL CAudFileSys::Delete(const char* name) { return EngineFs() != nullptr && SUCCEEDED(EngineFs()->Delete(name)); }
BOOL CAudFileSys::Rename(const char* from, const char* to) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->Rename(from, to));
}
BOOL CAudFileSys::GetCanonName(const char* name, char* buffer, int size) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->GetCanonName(name, buffer, size));
}
BOOL CAudFileSys::CreateEnumerator(CAudEnumFiles** enumerator) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->CreateEnumerator(enumerator));
}
BOOL CAudFileSys::DestroyEnumerator(CAudEnumFiles* enumerator) {
  return EngineFs() != nullptr && SUCCEEDED(EngineFs()->DestroyEnumerator(enumerator));
}
int CAudFileSys::GetMaxFullName() { return EngineFs() != nullptr ? EngineFs()->GetMaxFullName() : 0; }
int CAudFileSys::GetMaxShortName() { return EngineFs() != nullptr ? EngineFs()->GetMaxShortName() : 0; }
BOOL CAudFileSys::Exists(const char* name) { return EngineFs() != nullptr ? EngineFs()->Exists(name) : FALSE; }
