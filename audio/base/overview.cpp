// The waveform overview of a file reference: its .WOV file, name, entry count, background
// rendering queue and the trimming of the picture folder.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);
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
  f.wFormatTag = source.wFormatTag;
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
      m_nEntries = overview->GetDuration() / 2;
      overview->Release();
      // Reused overviews count as new for the trimming.
      ::utimensat(AT_FDCWD, kv::path::ToPosix(m_overviewName).c_str(), nullptr, 0);
      return 1;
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
  for (const auto& f : files) total += static_cast<long long>(f.nFileSizeHigh) << 32 | f.nFileSizeLow;
  const long long limit = static_cast<long long>(mb) * 1048576;
  if (files.empty() || total <= limit) return 0;
  files.Sort(1);
  IFileSys* fs = EngineFs();
  const std::string folder = kv::audio::AddBackslash(theAudCfg.m_szPictureDir);
  for (const auto& f : files) {
    if (total <= limit) break;
    const std::string path = folder + f.cFileName;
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
  ResizePictureCache();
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
  if (m_fdOverview < 0 || length <= 0) {
    kv::audio::CloseRaw(m_fdOverview);
    return Fail(AUDERR_FILEOPEN);
  }
  void* view = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, m_fdOverview, 0);
  if (view == MAP_FAILED) {
    kv::audio::CloseRaw(m_fdOverview);
    return Fail(kOutOfMemory);
  }
  m_pView = view;
  m_cbView = static_cast<std::size_t>(length);
  m_nFramesDone = 0;
  InitializeMinMax(source.nChannels, reinterpret_cast<LONG*>(static_cast<char*>(m_pView) + CDosFileSys::GetPageSize()),
                   source.nChannels > 0 ? source.nBlockAlign / source.nChannels : 2);
  return 0;
}

HRESULT CFileRef::StepBkRender() {
  if (m_nFramesDone >= m_nSourceFrames) return 1;
  // Folding audio into entries needs the peak scanners of the mixing kernels, which this build
  // does not have yet: the rendering fails and its partial file is removed.
  return Fail(E_NOTIMPL);
}

HRESULT CFileRef::EndBkRender(BOOL deleteFile) {
  m_renderer.Remove(this);
  if (m_pView != nullptr) ::munmap(m_pView, m_cbView);
  m_pView = nullptr;
  m_cbView = 0;
  kv::audio::CloseRaw(m_fdOverview);
  if (deleteFile) {
    if (IFileSys* fs = EngineFs()) {
      fs->Delete(m_overviewName.c_str());
    } else {
      DeleteFileA(m_overviewName.c_str());
    }
  }
  return 0;
}

BOOL CFileRef::IsRendering(CFileRef* ref) { return m_renderer.IsQueued(ref); }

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
