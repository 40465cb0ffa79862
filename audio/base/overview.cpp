// The waveform overview of a file reference: its .WOV file, name, entry count, background
// rendering queue and the trimming of the picture folder.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/base/audapi.h"
#include "audio/base/fileref.h"
#include "audio/base/filesys.h"
#include "audio/base/inifile.h"
#include "audio/base/pathlist.h"
#include "audio/base/rawfile.h"
#include "audio/engine/audtransport.h"
#include "platform/win/path.h"
#include "platform/win/thread.h"

CFileRef::CRenderer CFileRef::m_renderer;
std::mutex CFileRef::m_csRender;

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
constexpr LONG kScanBytes = 65536;   // one read of a scan
constexpr LONG kChunkEntries = 16384;
constexpr int kNameLimit = 253;  // with the terminator: the longest full path less 7

HRESULT Fail(HRESULT hr) {
  _theAudHR = hr;
  return hr;
}

IFileSys* EngineFs() { return kv::audio::AudFileSys(); }

int Zoom() { return theAudCfg.m_nPicCacheZoom >= 1 ? theAudCfg.m_nPicCacheZoom : 128; }

LONGLONG FileSize(const char* path) {
  struct stat st {};
  return ::stat(kv::path::ToPosix(path).c_str(), &st) == 0 ? st.st_size : 0;
}

}  // namespace

void CFileRef::InitializeMinMax(int channels, LONG* entry, int bytesPerValue) {
  if (entry == nullptr) return;
  if (channels == 1 && bytesPerValue == 2) {
    entry[0] = static_cast<LONG>(0x80007FFFu);
  } else if (channels == 1) {
    entry[0] = 0x7FFFFFFF;
    entry[1] = static_cast<LONG>(0x80000000u);
  } else {
    entry[0] = 0x7FFF7FFF;
    entry[1] = static_cast<LONG>(0x80008000u);
  }
}

tWAVEFORMATEX CFileRef::OverviewFormat(const tWAVEFORMATEX& source) {
  tWAVEFORMATEX f{};
  // An extensible source counts as PCM; its tag without the extension bytes would make a file
  // that other programs refuse.
  f.wFormatTag = source.wFormatTag == 0xFFFE ? WORD{1} : source.wFormatTag;
  f.nChannels = source.nChannels;
  f.nSamplesPerSec = source.nSamplesPerSec;
  const int width = source.wBitsPerSample == 16 || source.nChannels > 1 ? 2 : 4;
  f.wBitsPerSample = static_cast<WORD>(8 * width);
  f.nBlockAlign = static_cast<WORD>(width * source.nChannels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  f.cbSize = 0;
  return f;
}

LONG CFileRef::OverviewEntryCount(LONG frames, int zoom) {
  if (frames <= 0) return 0;
  LONG m = std::max<LONG>(frames / std::max(zoom, 1), 1);
  return m >= frames ? frames : m;
}

std::string CFileRef::MakeOverviewFileName(const char* audioPath, LONGLONG fileSize) {
  std::string path = audioPath != nullptr ? audioPath : "";
  const std::string dataDir = theAudCfg.m_szDataDir;
  if (!dataDir.empty() && path.compare(0, dataDir.size(), dataDir) == 0) {
    path.erase(0, std::min(path.size(), dataDir.size() + 1));
  }
  for (char& c : path) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  char digits[32];
  std::snprintf(digits, sizeof(digits), "%llx", static_cast<unsigned long long>(fileSize));
  const std::string folder = kv::audio::AddBackslash(theAudCfg.m_szPictureDir);
  path.erase(path.size() >= 3 ? path.size() - 3 : 0);
  const long room = kNameLimit - 1 - static_cast<long>(folder.size() + std::strlen(digits) + 4);
  if (static_cast<long>(path.size()) > room) path.resize(static_cast<std::size_t>(std::max(room, 0L)));
  return folder + path + digits + ".WOV";
}

HRESULT CFileRef::GetOverview() {
  if (m_pFile == nullptr) return 0;
  if (m_bScanMade) return 1;
  const LONG frames = m_pFile->GetDuration();
  if (frames <= 0) return 0;
  m_bScanMade = true;
  m_nSourceFrames = frames;
  m_overviewName = MakeOverviewFileName(m_path.c_str(), FileSize(m_path.c_str()));
  IFileSys* fs = EngineFs();
  if (fs != nullptr && fs->Exists(m_overviewName.c_str())) {
    IFile* overview = nullptr;
    if (SUCCEEDED(fs->Open(m_overviewName.c_str(), AUDFILE_READ, 0, 0, &overview))) {
      const LONG entries = overview->GetDuration() / 2;
      overview->Release();
      // An overview without entries, or with more than the audio has frames, is damaged: it is
      // made anew rather than divided by.
      if (entries >= 1 && entries < frames) {
        m_nEntries = entries;
        // Reused overviews count as new for the trimming.
        ::utimensat(AT_FDCWD, kv::path::ToPosix(m_overviewName).c_str(), nullptr, 0);
        return 1;
      }
      fs->Delete(m_overviewName.c_str());
    }
  }
  m_nEntries = OverviewEntryCount(frames, Zoom());
  if (m_nEntries >= frames) return 0;
  if (!m_pFile->IsOpen()) Open();
  if (!m_renderer.Add(this)) return Fail(kOutOfMemory);
  return 0;
}

HRESULT CFileRef::ResizePictureCache() {
  const int mb = theAudCfg.m_nPicCacheMB;
  std::string pattern = kv::audio::AddBackslash(theAudCfg.m_szPictureDir) + "*.*";
  kv::audio::SetPathExtension(pattern, ".WOV");
  kv::audio::CFindDataArray files;
  files.FindFiles(pattern, mb * 16, FILE_ATTRIBUTE_DIRECTORY, 0);
  long long total = CDosFileSys::GetPageSize() + 4LL * m_nEntries + 4;
  const std::string self = kv::audio::GetPathFileName(m_overviewName);
  for (const auto& f : files) {
    // The overview just made is counted once, by its entries.
    if (self != f.cFileName) total += static_cast<long long>(f.nFileSizeHigh) << 32 | f.nFileSizeLow;
  }
  const long long limit = static_cast<long long>(mb) * 1048576;
  if (files.empty() || total <= limit) return 0;
  files.Sort(1);
  IFileSys* fs = EngineFs();
  const std::string folder = kv::audio::AddBackslash(theAudCfg.m_szPictureDir);
  for (const auto& f : files) {
    if (total <= limit) break;
    const std::string path = folder + f.cFileName;
    if (path == m_overviewName) continue;
    const bool deleted = fs != nullptr ? SUCCEEDED(fs->Delete(path.c_str())) : DeleteFileA(path.c_str()) != FALSE;
    if (deleted) total -= static_cast<long long>(f.nFileSizeHigh) << 32 | f.nFileSizeLow;
  }
  return 0;
}

HRESULT CFileRef::BeginBkRender() {
  IFileSys* fs = EngineFs();
  if (fs == nullptr) return Fail(AUDERR_FILEOPEN);
  if (m_pRenderFile == nullptr && FAILED(fs->Open(m_path.c_str(), AUDFILE_READ, 0, 0, &m_pRenderFile))) {
    return Fail(AUDERR_FILEOPEN);
  }
  m_nSourceFrames = m_pRenderFile->GetDuration();
  if (GetScratchBuffer() == nullptr) return Fail(kUnexpected);
  tWAVEFORMATEX source{};
  m_pRenderFile->GetWaveFormat(&source, sizeof(source));
  const tWAVEFORMATEX format = OverviewFormat(source);
  IFile* created = nullptr;
  HRESULT hr = fs->Open(m_overviewName.c_str(), AUDFILE_CREATE, format.nBlockAlign, 2 * (m_nEntries + 1), &created);
  if (FAILED(hr)) return Fail(AUDERR_FILEOPEN);
  hr = created->SetWaveFormat(&format);
  if (SUCCEEDED(hr)) created->Seek(2 * m_nEntries, 0);
  if (SUCCEEDED(hr)) hr = created->Close();
  created->Release();
  if (FAILED(hr)) return Fail(AUDERR_FILEOPEN);
  m_fdOverview = kv::audio::OpenRaw(m_overviewName.c_str(), kv::audio::kRawRead | kv::audio::kRawWrite);
  const std::int64_t length = kv::audio::FileLength(m_fdOverview);
  const std::int64_t dataEnd = CDosFileSys::GetPageSize() + 2LL * m_nEntries * format.nBlockAlign;
  // The scanners leave the running values of an entry past the last: the file holds room for it
  // while it is written, so that no store lands past its end, and is cut back when finished.
  const std::int64_t room = dataEnd + 2LL * format.nBlockAlign;
  if (m_fdOverview < 0 || length < dataEnd || !kv::audio::SetFileLength(m_fdOverview, std::max(length, room))) {
    kv::audio::CloseRaw(m_fdOverview);
    return Fail(AUDERR_FILEOPEN);
  }
  m_cbOverviewFile = length;
  void* view = ::mmap(nullptr, static_cast<std::size_t>(std::max(length, room)), PROT_READ | PROT_WRITE, MAP_SHARED, m_fdOverview, 0);
  if (view == MAP_FAILED) {
    kv::audio::CloseRaw(m_fdOverview);
    return Fail(kOutOfMemory);
  }
  m_pView = view;
  m_cbView = static_cast<std::size_t>(std::max(length, room));
  m_nFramesDone = 0;
  const int bytes = source.nChannels > 0 ? source.nBlockAlign / source.nChannels : 2;
  m_scan = WaveMixScan{};
  m_scan.width = m_nSourceFrames;
  m_scan.source = GetScratchBuffer();
  m_scan.output = static_cast<char*>(m_pView) + CDosFileSys::GetPageSize();
  m_scan.step = m_nEntries;
  m_scan.counter = m_nSourceFrames;
  m_scan.rightCounter = m_nSourceFrames;
  m_scan.bytesPerSample = bytes;
  m_scan.wide = source.nChannels == 1 && bytes > 2 ? 1 : 0;
  InitializeMinMax(source.nChannels, static_cast<LONG*>(m_scan.output), bytes);
  return 0;
}

namespace {

// Reads up to n frames at pos into scratch and folds what came; the frames read. A first entry,
// when given, gets its start values once the read has delivered.
LONG ReadAndScan(IFile* file, LONG pos, LONG n, char* scratch, WaveMixScan& scan, int channels, LONG* firstEntry) {
  const LONG got = file->Read(pos, 0, scratch, n);
  if (got <= 0) return got;
  if (firstEntry != nullptr) CFileRef::InitializeMinMax(channels, firstEntry, 4);
  scan.source = scratch;
  scan.count = got;
  if (channels == 1) {
    WaveMix_MinMaxMono(&scan);
  } else {
    WaveMix_MinMaxStereo(&scan);
  }
  return got;
}

}  // namespace

HRESULT CFileRef::StepBkRender() {
  std::lock_guard<std::mutex> lock(m_csRender);
  if (m_nFramesDone >= m_nSourceFrames) return 1;
  char* scratch = GetScratchBuffer();
  const tWAVEFORMATEX* f = m_pRenderFile != nullptr ? m_pRenderFile->GetWaveFormat() : nullptr;
  if (scratch == nullptr || f == nullptr || f->nBlockAlign == 0) return Fail(kUnexpected);
  const LONG n = std::min<LONG>(kScanBytes / f->nBlockAlign, m_nSourceFrames - m_nFramesDone);
  const LONG got = ReadAndScan(m_pRenderFile, m_nFramesDone, n, scratch, m_scan, f->nChannels, nullptr);
  if (got <= 0) return Fail(AUDERR_FILEREAD);
  m_nFramesDone += got;
  m_scan.reserved = m_nFramesDone;
  return 0;
}

HRESULT CFileRef::EndBkRender(BOOL deleteFile) {
  m_renderer.Remove(this);
  if (m_pView != nullptr) ::munmap(m_pView, m_cbView);
  m_pView = nullptr;
  m_cbView = 0;
  if (!deleteFile && m_fdOverview >= 0) kv::audio::SetFileLength(m_fdOverview, m_cbOverviewFile);
  kv::audio::CloseRaw(m_fdOverview);
  if (deleteFile) {
    if (IFileSys* fs = EngineFs()) {
      fs->Delete(m_overviewName.c_str());
    } else {
      DeleteFileA(m_overviewName.c_str());
    }
  } else {
    // Older overviews make room only for one that was finished: a rendering that fails or is
    // dropped costs none of them.
    ResizePictureCache();
  }
  return 0;
}

BOOL CFileRef::IsRendering(CFileRef* ref) { return m_renderer.IsQueued(ref); }

// ---- columns -------------------------------------------------------------------------------------

namespace {

bool HasChunk(const CRangeSet& set, int chunk) {
  const int i = set.FindLastStartingBefore(chunk);
  return i >= 0 && set.GetRange(i).end > chunk;
}

// Per channel the smaller minimum and the larger maximum of two entries.
void MergeEntry(LONG* into, const LONG* other, int channels) {
  if (channels == 1) {
    into[0] = std::min(into[0], other[0]);
    into[1] = std::max(into[1], other[1]);
    return;
  }
  auto* a = reinterpret_cast<std::int16_t*>(into);
  const auto* b = reinterpret_cast<const std::int16_t*>(other);
  for (int i = 0; i < 2; ++i) a[i] = std::min(a[i], b[i]);
  for (int i = 2; i < 4; ++i) a[i] = std::max(a[i], b[i]);
}

}  // namespace

HRESULT CFileRef::Render(IFile* file, LONG start, LONG end, LONG* dest, LONG count, BOOL init) {
  std::lock_guard<std::mutex> lock(m_csRender);
  char* scratch = GetScratchBuffer();
  const tWAVEFORMATEX* f = file != nullptr ? file->GetWaveFormat() : nullptr;
  if (scratch == nullptr || f == nullptr || f->nChannels == 0 || f->nBlockAlign == 0) return Fail(kUnexpected);
  WaveMixScan scan{};
  scan.output = dest;
  scan.step = count;
  scan.width = end - start;
  scan.counter = end - start;
  scan.rightCounter = end - start;
  scan.bytesPerSample = f->nBlockAlign / f->nChannels;
  scan.wide = 1;
  const LONG per = std::max<LONG>(kScanBytes / f->nBlockAlign, 1);
  bool first = true;
  for (LONG pos = start; pos < end;) {
    const LONG n = std::min(per, end - pos);
    const LONG got = ReadAndScan(file, pos, n, scratch, scan, f->nChannels, first && init ? dest : nullptr);
    if (got <= 0) return Fail(AUDERR_FILEREAD);
    first = false;
    pos += got;
  }
  return 0;
}

HRESULT CFileRef::GetRenderData(LONG start, LONG end, double zoom, LONG*& out, LONG count) {
  if (m_pFile == nullptr) {
    if (count > 0) {
      std::fill(out, out + 2 * static_cast<std::ptrdiff_t>(count), 0);
      out += 2 * static_cast<std::ptrdiff_t>(count);
    }
    return 0;
  }
  const LONG frames = m_pFile->GetDuration();
  start = std::min(start, frames);
  end = std::min(end, frames);
  if (zoom < 1.0 || start > end || start < 0 || count < 0) return Fail(kInvalidArg);
  if (frames == 0 || start == end) return 0;
  const LONG n = std::max<LONG>(count, 1);
  const HRESULT ready = GetOverview();
  if (ready < 0) return ready;
  if (IsRendering(this)) return 1;
  if (zoom <= Zoom() || m_nEntries >= m_nSourceFrames) {
    // Close enough to the audio that the overview would lose detail: straight from the file.
    if (!IsOpen()) Open();
    IFileSys* fs = EngineFs();
    if (m_pRenderFile == nullptr &&
        (fs == nullptr || FAILED(fs->Open(m_path.c_str(), AUDFILE_READ, 0, 0, &m_pRenderFile)))) {
      m_pRenderFile = nullptr;
      return Fail(AUDERR_FILEOPEN);
    }
    const HRESULT hr = Render(m_pRenderFile, start, end, out, n, TRUE);
    out += 2 * static_cast<std::ptrdiff_t>(count);
    return hr;
  }
  return RenderFromOverview(start, end, zoom, out, n);
}

HRESULT CFileRef::RenderFromOverview(LONG start, LONG end, double zoom, LONG*& out, LONG n) {
  const LONG frames = m_nSourceFrames;
  const LONG m = m_nEntries;
  const LONG columns = static_cast<LONG>(frames / zoom) + 1;
  CPictureLevel* level = nullptr;
  for (CPictureLevel& l : m_levels) {
    if (l.zoom == zoom) level = &l;
  }
  if (level == nullptr) {
    level = m_levels[1].useCount < m_levels[0].useCount ? &m_levels[1] : &m_levels[0];
    level->zoom = zoom;
    level->useCount = 0;
    level->chunks.RemoveRange(0, INT32_MAX);
    try {
      level->entries.assign(2 * (static_cast<std::size_t>(columns) + 1), 0);
    } catch (const std::bad_alloc&) {
      level->zoom = 0.0;
      return Fail(kOutOfMemory);
    }
  }
  const int channels = m_pFile->GetWaveFormat() != nullptr ? m_pFile->GetWaveFormat()->nChannels : 1;
  const LONG e1 = static_cast<LONG>(static_cast<std::int64_t>(start) * m / frames);
  const LONG e2 = static_cast<LONG>(static_cast<std::int64_t>(end) * m / frames);
  const LONG c1 = e1 / kChunkEntries;
  const LONG c2 = (e2 + kChunkEntries - 1) / kChunkEntries;
  for (LONG c = c1; c <= c2; ++c) {
    const LONG first = kChunkEntries * c;
    const LONG last = std::min(kChunkEntries * (c + 1), m);
    if (!HasChunk(level->chunks, c) && first < last) {
      if (m_pOverviewReader == nullptr) {
        IFileSys* fs = EngineFs();
        const HRESULT hr = fs != nullptr ? fs->Open(m_overviewName.c_str(), AUDFILE_READ | AUDFILE_UNBUFFERED, 0, 0,
                                                    &m_pOverviewReader)
                                         : AUDERR_FILEOPEN;
        if (FAILED(hr)) {
          m_pOverviewReader = nullptr;
          return Fail(hr);
        }
      }
      const LONG p1 = static_cast<LONG>(static_cast<std::int64_t>(first) * columns / m);
      const LONG p2 = static_cast<LONG>(static_cast<std::int64_t>(last) * columns / m);
      LONG saved[2];
      const bool keep = HasChunk(level->chunks, c + 1) && p2 < columns;
      if (keep) std::copy_n(&level->entries[2 * static_cast<std::size_t>(p2)], 2, saved);
      const HRESULT hr = Render(m_pOverviewReader, 2 * first, 2 * last, &level->entries[2 * static_cast<std::size_t>(p1)],
                                p2 - p1, HasChunk(level->chunks, c - 1) ? FALSE : TRUE);
      if (hr != 0) return hr;
      if (keep) MergeEntry(&level->entries[2 * static_cast<std::size_t>(p2)], saved, channels);
    }
    if (last >= m) break;
  }
  level->chunks.AddRange(c1, c2 + 1);
  const LONG q1 = static_cast<LONG>(static_cast<std::int64_t>(start) * columns / frames);
  LONG q2 = static_cast<LONG>(static_cast<std::int64_t>(end) * columns / frames);
  ++level->useCount;
  if (q2 - q1 < n) q2 = std::min(q1 + n, columns);
  if (q1 == q2) return 0;
  // The columns once more, each as its minimum and maximum frames, folded into n entries.
  WaveMixScan scan{};
  scan.source = &level->entries[2 * static_cast<std::size_t>(q1)];
  scan.count = 2 * (q2 - q1);
  scan.output = out;
  scan.width = 2 * (q2 - q1);
  scan.counter = scan.width;
  scan.rightCounter = scan.width;
  scan.step = n;
  {
    std::lock_guard<std::mutex> lock(m_csRender);
    if (channels == 1) {
      scan.bytesPerSample = 4;
      scan.wide = 1;
      WaveMix_MinMaxMono(&scan);
    } else {
      scan.bytesPerSample = 2;
      WaveMix_MinMaxStereo(&scan);
    }
  }
  out = static_cast<LONG*>(scan.output);
  return 0;
}

// ---- the renderer ---------------------------------------------------------------------------------

BOOL CFileRef::CRenderer::Add(CFileRef* ref) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (std::find(m_queue.begin(), m_queue.end(), ref) == m_queue.end()) m_queue.push_back(ref);
  return StartThread();
}

BOOL CFileRef::CRenderer::StartThread() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_pThread == nullptr) {
    m_pThread = new (std::nothrow) CAudThread();
    if (m_pThread == nullptr) return FALSE;
    m_pThread->SetClient(this);
    m_pThread->SetInterval(1);
    if (!m_pThread->Create()) {
      delete m_pThread;
      m_pThread = nullptr;
      return FALSE;
    }
    m_pThread->SetPriority(THREAD_PRIORITY_LOWEST);
  }
  m_pThread->Resume();
  return TRUE;
}

void CFileRef::CRenderer::Remove(CFileRef* ref) {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), ref), m_queue.end());
  if (m_queue.empty() && m_pThread != nullptr) m_pThread->Suspend();
}

BOOL CFileRef::CRenderer::IsQueued(CFileRef* ref) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    if (!m_queue.empty()) return std::find(m_queue.begin(), m_queue.end(), ref) != m_queue.end() ? TRUE : FALSE;
  }
  Stop();
  return FALSE;
}

void CFileRef::CRenderer::Stop() {
  CAudThread* thread;
  {
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    thread = m_pThread;
    m_pThread = nullptr;
  }
  // The worker may be inside Run waiting for the lock: it is ended without holding it.
  if (thread != nullptr) {
    thread->Destroy();
    delete thread;
  }
}

int CFileRef::CRenderer::Run() {
  std::lock_guard<std::recursive_mutex> lock(m_cs);
  if (m_queue.empty()) return 1;
  if (CAudTransport::IsPlaying()) return 0;
  CFileRef* ref = m_queue.front();
  const HRESULT hr = ref->IsRendering() ? ref->StepBkRender() : ref->BeginBkRender();
  if (hr != 0) ref->EndBkRender(hr < 0 ? TRUE : FALSE);
  return 0;
}
