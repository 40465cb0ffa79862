#include "audio/base/audarchive.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <utility>

#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/auddocument.h"
#include "audio/base/clipimp.h"
#include "audio/base/evtarchive.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/importer.h"
#include "audio/base/wavefile.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/memfile.h"

namespace kv::audio {

namespace {

constexpr char kTags[4][5] = {"evnt", "aud1", "aud2", "aud3"};
constexpr ULONGLONG kFileRefRecordMin = 8;   // two empty strings
constexpr ULONGLONG kImpRecordMin = 12;      // key, count, no region
constexpr int kWriteVersion = 1;

// The region lists of the records of a chunk, carved from a few large blocks: the records read
// are never edited (clips take copies of them) and go together, so one block serves many.
class CRegionBlocks final : public CEventArchive::RegionStore {
 public:
  void* Take(std::size_t bytes) override {
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (bytes > kBlockBytes / 4) return NewBlock(bytes);
    if (bytes > m_left) {
      m_next = NewBlock(kBlockBytes);
      m_left = m_next != nullptr ? kBlockBytes : 0;
      if (m_next == nullptr) return nullptr;
    }
    void* taken = m_next;
    m_next += bytes;
    m_left -= bytes;
    return taken;
  }
  void Clear() {
    m_blocks.clear();
    m_next = nullptr;
    m_left = 0;
  }

 private:
  static constexpr std::size_t kBlockBytes = 65536;

  BYTE* NewBlock(std::size_t bytes) {
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]);
    if (block == nullptr) return nullptr;
    m_blocks.push_back(std::move(block));
    return m_blocks.back().get();
  }

  std::vector<std::unique_ptr<BYTE[]>> m_blocks;
  BYTE* m_next = nullptr;
  std::size_t m_left = 0;
};

struct ArchiveState {
  CFile* chunkFile = nullptr;
  std::map<LONG, CAudEventImp*> pending;  // by key
  // The records read: made in place, never moved, listed by ascending key.
  std::deque<CAudEventImp> readImps;
  std::vector<std::pair<LONG, CAudEventImp*>> read;
  CRegionBlocks readRegions;  // the region lists of the records read
  int version = kWriteVersion;
  bool open = false;
};

// Kept until the process ends: the engine may be closed from a static destructor.
ArchiveState& S() {
  static ArchiveState* state = new ArchiveState();
  return *state;
}

bool ReadExact(CFile& file, void* buffer, UINT bytes) {
  try {
    return file.Read(buffer, bytes) == bytes;
  } catch (const CException&) {
    return false;
  }
}

bool ReadU32(CFile& file, std::uint32_t* value) {
  unsigned char b[4];
  if (!ReadExact(file, b, 4)) return false;
  *value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

void WriteU32(CFile& file, std::uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  file.Write(b, 4);
}

bool SeekTo(CFile& file, ULONGLONG position) {
  try {
    file.Seek(static_cast<LONGLONG>(position), CFile::begin);
    return true;
  } catch (const CException&) {
    return false;
  }
}

bool Position(CFile& file, ULONGLONG* position, ULONGLONG* length) {
  try {
    *position = file.GetPosition();
    if (length != nullptr) *length = file.GetLength();
    return true;
  } catch (const CException&) {
    return false;
  }
}

int VersionFromTag(const char tag[4]) {
  for (int v = 0; v < 4; ++v) {
    if (std::memcmp(tag, kTags[v], 4) == 0) return v;
  }
  return -1;
}

BOOL Fail(HRESULT hr) {
  _theAudHR = hr;
  return FALSE;
}

void DeleteRead() {
  S().read.clear();
  S().readImps.clear();
  S().readRegions.Clear();
}

// The table holds one reference on each entry while the chunk is read; giving them back drops
// the references that no region took (a bundle's unused data file with them).
void DropUntaken(std::vector<CFileRef*>& list) {
  for (CFileRef* ref : list) {
    if (ref != nullptr) ref->Release();
  }
  list.clear();
}

// The head of a chunk up to its file-reference table: tag, table offset, the "fref" tag and the
// entry count, each checked against the file. The file is left at the first table entry.
BOOL ReadHead(CEventArchive& archive, int* version, std::uint32_t* entries) {
  CFile& file = *archive.GetFile();
  char tag[4];
  if (!ReadExact(file, tag, 4)) return Fail(AUDERR_BADARCHIVE);
  *version = VersionFromTag(tag);
  if (*version < 0) return Fail(AUDERR_BADARCHIVE);
  ULONGLONG start = 0, length = 0;
  if (!Position(file, &start, &length)) return Fail(AUDERR_RIFF);
  std::uint32_t offset = 0;
  if (!ReadU32(file, &offset)) return Fail(AUDERR_BADARCHIVE);
  // The table lies behind the header and its tag and count inside the file.
  if (offset < 8 || start + offset + 8 > length) return Fail(AUDERR_BADARCHIVE);
  archive.m_start = start;
  archive.m_tableOffset = offset;
  if (!SeekTo(file, start + offset)) return Fail(AUDERR_RIFF);
  char fref[4];
  if (!ReadExact(file, fref, 4) || std::memcmp(fref, "fref", 4) != 0) return Fail(AUDERR_BADARCHIVE);
  if (!ReadU32(file, entries)) return Fail(AUDERR_BADARCHIVE);
  const ULONGLONG left = length - (start + offset + 8);
  if (static_cast<ULONGLONG>(*entries) * kFileRefRecordMin > left) return Fail(AUDERR_BADARCHIVE);
  return TRUE;
}

// Opens the chunk at the file's position for reading: the file-reference table into the list,
// the record count; the file is left at the first implementation record.
BOOL BeginRead(CEventArchive& archive) {
  for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) ref->SetID(0);
  int version = 0;
  std::uint32_t entries = 0;
  if (!ReadHead(archive, &version, &entries)) return FALSE;
  CFile& file = *archive.GetFile();
  std::vector<CFileRef*>& list = archive.GetFileRefList();
  // Each entry takes at least 8 bytes of the chunk: the list never outgrows it.
  list.reserve(entries);
  CFileRef::ReserveIndex(entries);
  HRESULT remembered = S_OK;
  for (std::uint32_t i = 0; i < entries; ++i) {
    _theAudHR = S_OK;
    CFileRef* ref = CFileRef::ReadFrom(&archive, i == 0 ? 1 : 0);
    if (ref == nullptr && _theAudHR == AUDERR_BADARCHIVE) {
      DropUntaken(list);
      return FALSE;
    }
    list.push_back(ref);
    if (ref != nullptr) {
      ref->AddRef();
      ref->SetID(static_cast<LONG>(list.size()));
    }
    if (ref == nullptr || FAILED(_theAudHR)) remembered = FAILED(_theAudHR) ? _theAudHR : E_FAIL;
  }
  ULONGLONG end = 0;
  if (!Position(file, &end, nullptr)) {
    DropUntaken(list);
    return Fail(AUDERR_RIFF);
  }
  archive.m_length = end - archive.m_start;
  std::uint32_t records = 0;
  if (!SeekTo(file, archive.m_start + 4) || !ReadU32(file, &records)) {
    DropUntaken(list);
    return Fail(AUDERR_RIFF);
  }
  if (static_cast<ULONGLONG>(records) * kImpRecordMin > archive.m_tableOffset - 8) {
    DropUntaken(list);
    return Fail(AUDERR_BADARCHIVE);
  }
  archive.m_nRecords = static_cast<LONG>(records);
  S().version = version;
  _theAudHR = remembered;
  return TRUE;
}

// The bytes between a chunk's header and its table, read forward through a buffer: no record
// reaches beyond them, and no copy of the chunk is made whatever its size.
class CRecordWindow final : public CFile {
 public:
  CRecordWindow(CFile& base, ULONGLONG length, BYTE* buffer, UINT size)
      : m_base(base), m_length(length), m_buffer(buffer), m_size(size) {}

  UINT Read(void* out, UINT count) override {
    UINT done = 0;
    while (done < count) {
      if (m_at == m_filled && !Fill()) break;
      const UINT n = std::min(count - done, m_filled - m_at);
      std::memcpy(static_cast<BYTE*>(out) + done, m_buffer + m_at, n);
      m_at += n;
      done += n;
    }
    return done;
  }
  ULONGLONG GetPosition() const override { return m_fetched - (m_filled - m_at); }
  ULONGLONG GetLength() const override { return m_length; }

 private:
  bool Fill() {
    const ULONGLONG left = m_length - m_fetched;
    if (left == 0) return false;
    const UINT got = m_base.Read(m_buffer, static_cast<UINT>(std::min<ULONGLONG>(left, m_size)));
    m_at = 0;
    m_filled = got;
    m_fetched += got;
    return got > 0;
  }

  CFile& m_base;
  const ULONGLONG m_length;
  BYTE* const m_buffer;
  const UINT m_size;
  ULONGLONG m_fetched = 0;  // bytes taken from the base file
  UINT m_filled = 0;
  UINT m_at = 0;
};

// Reads the implementation records that lie between the header and the table.
BOOL ReadRecords(CEventArchive& archive) {
  constexpr ULONGLONG kWindowBytes = 32768;
  const ULONGLONG bytes = archive.m_tableOffset - 8;
  const UINT size = static_cast<UINT>(std::max<ULONGLONG>(std::min(bytes, kWindowBytes), 1));
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (buffer == nullptr) return Fail(E_OUTOFMEMORY);
  CRecordWindow window(*archive.GetFile(), bytes, buffer.get(), size);
  CEventArchive inner(&window, archive.GetDocument());
  inner.m_pRegionStore = &S().readRegions;
  // The records take the table's entries by number; the list goes back when they are read.
  struct Lend {
    std::vector<CFileRef*>& owner;
    std::vector<CFileRef*>& borrower;
    ~Lend() { owner.swap(borrower); }
  } lend{archive.GetFileRefList(), inner.GetFileRefList()};
  lend.owner.swap(lend.borrower);
  std::vector<std::pair<LONG, CAudEventImp*>>& read = S().read;
  // Each record takes at least its minimum of the bytes before the table.
  read.reserve(static_cast<std::size_t>(archive.m_nRecords));
  bool ascending = true;
  const HRESULT kept = _theAudHR;
  for (LONG r = 0; r < archive.m_nRecords; ++r) {
    std::uint32_t key = 0;
    if (!ReadU32(window, &key)) return Fail(AUDERR_BADARCHIVE);
    CAudEventImp& imp = S().readImps.emplace_back();
    if (!imp.ReadFrom(&inner)) return Fail(_theAudHR == E_OUTOFMEMORY ? E_OUTOFMEMORY : AUDERR_BADARCHIVE);
    const LONG k = static_cast<LONG>(key);
    // Saved chunks list their records by ascending key: others are sorted once at the end.
    ascending = ascending && (read.empty() || read.back().first < k);
    read.emplace_back(k, &imp);
  }
  if (!ascending) {
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto twice = std::adjacent_find(read.begin(), read.end(),
                                          [](const auto& a, const auto& b) { return a.first == b.first; });
    if (twice != read.end()) return Fail(AUDERR_BADARCHIVE);
  }
  _theAudHR = kept;
  return TRUE;
}

}  // namespace

int ArchiveVersion() { return S().version; }

int ArchiveCreateChunk(CFile& file) {
  if (S().chunkFile != nullptr || !S().pending.empty()) return Fail(E_UNEXPECTED);
  S().chunkFile = &file;
  return TRUE;
}

int ArchiveAddToChunk(const CAudEvent* clip) {
  const CAudClip* own = CAudClip::From(clip);
  if (own == nullptr || S().chunkFile == nullptr || own->GetImp() == nullptr) return Fail(E_INVALIDARG);
  S().pending[own->GetImp()->GetArchiveKey()] = own->GetImp();
  return TRUE;
}

int ArchiveSaveChunk() {
  ArchiveState& s = S();
  if (s.chunkFile == nullptr) return TRUE;
  CFile& file = *s.chunkFile;
  std::map<LONG, CAudEventImp*> pending;
  pending.swap(s.pending);
  s.chunkFile = nullptr;
  if (s.open) return Fail(E_UNEXPECTED);
  s.open = true;
  struct Closed {
    ~Closed() { S().open = false; }
  } closed;
  DeleteRead();
  for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) ref->SetID(0);
  CEventArchive archive(&file, nullptr);
  s.version = kWriteVersion;
  try {
    file.Write(kTags[kWriteVersion], 4);
    archive.m_start = file.GetPosition();
    WriteU32(file, 0);
    WriteU32(file, 0);
    for (const auto& [key, imp] : pending) {
      WriteU32(file, static_cast<std::uint32_t>(key));
      if (!imp->WriteTo(&archive)) return Fail(AUDERR_FILEWRITE);
      ++archive.m_nRecords;
    }
    const ULONGLONG end = file.GetPosition();
    file.Seek(static_cast<LONGLONG>(archive.m_start), CFile::begin);
    WriteU32(file, static_cast<std::uint32_t>(end - archive.m_start));
    WriteU32(file, static_cast<std::uint32_t>(archive.m_nRecords));
    file.Seek(static_cast<LONGLONG>(end), CFile::begin);
  } catch (const CException&) {
    return Fail(AUDERR_FILEWRITE);
  }
  // The table; its failure is the result only.
  try {
    std::vector<CFileRef*>& list = archive.GetFileRefList();
    file.Write("fref", 4);
    WriteU32(file, static_cast<std::uint32_t>(list.size()));
    for (CFileRef* ref : list) {
      if (ref != nullptr) {
        ref->WriteTo(&archive);
      } else if (!AudWriteString(file, "**Stereo Data") || !AudWriteString(file, "")) {
        return FALSE;
      }
    }
    archive.m_length = file.GetPosition() - archive.m_start;
  } catch (const CException&) {
    return FALSE;
  }
  return TRUE;
}

int ArchiveReadChunk(CAudDocument* document, CFile& file) {
  ArchiveState& s = S();
  if (s.chunkFile != nullptr || !s.pending.empty() || s.open) return Fail(E_UNEXPECTED);
  if (AudFileSys() == nullptr) return Fail(E_UNEXPECTED);
  s.open = true;
  struct Closed {
    ~Closed() { S().open = false; }
  } closed;
  DeleteRead();
  const CCanonFolderScope folders;
  CEventArchive archive(&file, document);
  if (!BeginRead(archive)) return FALSE;
  if (!ReadRecords(archive)) {
    const HRESULT hr = _theAudHR;
    DeleteRead();
    DropUntaken(archive.GetFileRefList());
    return Fail(hr);
  }
  DropUntaken(archive.GetFileRefList());
  if (!SeekTo(file, archive.m_start + archive.m_length)) {
    DeleteRead();
    return Fail(AUDERR_RIFF);
  }
  return TRUE;
}

int ArchiveWriteClip(CFile& file, const CAudEvent* clip) {
  const CAudClip* own = CAudClip::From(clip);
  if (own == nullptr || own->GetImp() == nullptr) return Fail(E_INVALIDARG);
  try {
    WriteU32(file, 0);
    WriteU32(file, static_cast<std::uint32_t>(own->GetHotSpot()));
    if (!AudWriteString(file, own->GetName())) return Fail(AUDERR_FILEWRITE);
    WriteU32(file, static_cast<std::uint32_t>(own->GetVolume()));
    WriteU32(file, static_cast<std::uint32_t>(own->GetImp()->GetArchiveKey()));
  } catch (const CException&) {
    return Fail(AUDERR_FILEWRITE);
  }
  return TRUE;
}

int ArchiveReadClip(CFile& file, CAudEvent** clip, int* volume) {
  if (volume != nullptr) *volume = 103;
  if (clip == nullptr) return Fail(E_POINTER);
  *clip = nullptr;
  const int version = S().version;
  std::uint32_t reserved = 0, hotSpot = 0, storedVolume = 0, material = 0, key = 0, extra = 0;
  char* name = nullptr;
  bool ok = ReadU32(file, &reserved) && ReadU32(file, &hotSpot) && AudReadString(file, &name);
  std::unique_ptr<char[]> nameOwner(name);
  if (ok && version >= 1) ok = ReadU32(file, &storedVolume);
  if (ok && version == 2) ok = ReadU32(file, &material);
  if (ok) ok = ReadU32(file, &key);
  if (ok && version == 3) ok = ReadU32(file, &extra);
  if (!ok) return Fail(AUDERR_BADARCHIVE);
  const std::vector<std::pair<LONG, CAudEventImp*>>& read = S().read;
  const auto found = std::lower_bound(read.begin(), read.end(), static_cast<LONG>(key),
                                      [](const auto& entry, LONG k) { return entry.first < k; });
  if (found == read.end() || found->first != static_cast<LONG>(key)) return Fail(AUDERR_BADARCHIVE);
  const CAudEventImp* imp = found->second;
  if (imp->GetCount() == 0 || imp->GetDuration() <= 0) return Fail(AUDERR_BADARCHIVE);
  CAudClip* made = CAudClip::CreateClip();
  if (made == nullptr || !made->GetImp()->copyData(*imp, 1)) {
    CAudEvent::Destroy(made);
    return Fail(E_OUTOFMEMORY);
  }
  // The clip's own copy of the loop fields follows its implementation.
  made->SetStretchable(imp->GetStretchable());
  made->SetTransposable(imp->GetTransposable());
  made->SetBeats(imp->GetBeats());
  made->SetRefPitch(imp->GetRefPitch());
  made->SetOrigBPM(imp->GetOrigBPM());
  made->SetFinePitch(imp->GetFinePitch());
  made->SetUTicksPerSample(imp->GetUTicksPerSample());
  made->SetRelStartUTicks(imp->GetRelStartUTicks());
  made->SetHotSpot(static_cast<LONG>(hotSpot));
  made->SetName(name != nullptr ? name : "");
  if (version >= 1 && volume != nullptr) {
    *volume = static_cast<int>(std::lround(static_cast<double>(static_cast<LONG>(storedVolume)) * 127.0 / 32767.0));
  }
  if (version >= 2) made->SetMaterialType(static_cast<int>(material));
  *clip = made;
  return TRUE;
}

void ArchiveClose() {
  DeleteRead();
  if (!IsBundleLoad()) return;
  // A data file of the bundle that no clip took is nobody's.
  IFileSys* fs = AudFileSys();
  for (int i = 0; i < 2; ++i) {
    const std::string path = BundleDataPath(i);
    if (path.empty()) continue;
    bool used = false;
    for (CFileRef* ref = CFileRef::GetFirst(); ref != nullptr; ref = ref->GetNext()) {
      used = used || path == ref->GetFileName();
    }
    if (!used && fs != nullptr) fs->Delete(path.c_str());
  }
  ClearBundleDataPaths();
}

int ArchivePreLoadBundle(CAudDocument* document, const char* bundlePath) {
  IFileSys* fs = AudFileSys();
  if (fs == nullptr) return TRUE;
  if (bundlePath == nullptr) return Fail(E_POINTER);
  ClearBundleDataPaths();
  IFile* file = nullptr;
  HRESULT hr = fs->Open(bundlePath, AUDFILE_READ, 0, 0, &file);
  if (FAILED(hr)) return Fail(hr);
  tWAVEFORMATEX format{};
  hr = file->GetWaveFormat(&format, sizeof(format));
  file->Release();
  if (FAILED(hr)) return Fail(hr);
  if (document != nullptr && (!document->SetBitDepth(format.wBitsPerSample, 0) ||
                              !document->SetSampleRate(static_cast<int>(format.nSamplesPerSec), 0))) {
    return Fail(AUDERR_BADWAVEFILE);
  }
  CWaveImporter importer(document);
  importer.m_pSourceFS = fs;
  importer.m_pszSource = bundlePath;
  importer.m_pTargetFS = fs;
  importer.m_nTargetRate = static_cast<int>(format.nSamplesPerSec);
  importer.m_nTargetBits = format.wBitsPerSample;
  importer.m_nChannelMode = 1;
  importer.m_bCopyRequired = TRUE;
  importer.m_bIncludeTake = TRUE;
  hr = importer.Import();
  if (FAILED(hr)) return Fail(hr);
  SetBundleDataPaths(importer.m_szOutput[0], importer.m_szOutput[1]);
  return TRUE;
}

int ArchiveGetFileRefs(CFile& file, std::vector<std::string>* paths, std::vector<std::string>* extras) {
  if (paths == nullptr || extras == nullptr) return Fail(E_POINTER);
  paths->clear();
  extras->clear();
  CEventArchive archive(&file, nullptr);
  int version = 0;
  std::uint32_t entries = 0;
  if (!ReadHead(archive, &version, &entries)) return FALSE;
  for (std::uint32_t i = 0; i < entries; ++i) {
    CString* path = nullptr;
    CString* extra = nullptr;
    if (!CFileRef::GetFileRefs(&archive, &path, &extra)) {
      paths->clear();
      extras->clear();
      return Fail(AUDERR_BADARCHIVE);
    }
    paths->push_back(path->GetString());
    extras->push_back(extra->GetString());
    delete path;
    delete extra;
  }
  return TRUE;
}

void ArchiveReset() {
  DeleteRead();
  S().pending.clear();
  S().chunkFile = nullptr;
  S().open = false;
  S().version = kWriteVersion;
  ClearBundleDataPaths();
}

}  // namespace kv::audio
