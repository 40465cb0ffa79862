// CFileRef: the one shared, counted reference to an audio file that clips play from. It holds
// the file's canonical path and the engine's open file object (null for a missing file), the
// flags that decide whether the file outlives its last reference, its number in the audio chunk
// being written or read, the frame ranges held in locked memory for playback without disk
// access, and the state of its waveform overview. All references of the process are chained in
// one list, newest first, so that a second request for a path finds the same object.
//
// References are used on the document's thread; the overview renderer reads through its own
// file object. The deferred-load table has no lock.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "audio/base/audthread.h"
#include "audio/base/evtarchive.h"
#include "audio/base/lockedmem.h"
#include "audio/base/wavefile.h"
#include "audio/mix/wavemix.h"
#include "base/growbuf.h"
#include "platform/mfc/cstring.h"

class CAudDocument;
class IFileSys;

class CFileRef {
 public:
  CFileRef(const CFileRef&) = delete;
  CFileRef& operator=(const CFileRef&) = delete;

  // The reference of a path (canonicalised into canon when canon and size are given), or null.
  // Paths compare exactly: distinct names on a case-sensitive system are distinct files.
  static CFileRef* Probe(const char* path, char* canon, int size);
  // Room in the path index for that many more references: a chunk's table names its files.
  static void ReserveIndex(std::size_t more);
  // The reference of an existing file, opened for reading when new. A file that cannot be opened
  // still gets a reference (no file object, last error 0x8CA00101). Null when the document
  // refuses the file's format. One reference is taken for the caller.
  static CFileRef* CreateExisting(CAudDocument* document, const char* path, int autoDelete);
  // A new file (auto delete) with room for the frames; null when the path is referenced or the
  // file cannot be made. cached: create unbuffered.
  static CFileRef* CreateNew(const char* path, int blockAlign, LONG frames, int cached);
  static CFileRef* CreateOnFS(IFileSys* fs, const char* path, int blockAlign, LONG frames, int cached);

  LONG AddRef() { return ++m_cRef; }
  // At 0 the reference is destroyed (and its file deleted when it is the engine's own).
  LONG Release();
  // Gives count references back at once.
  LONG Release(LONG count);
  LONG GetRefCount() const { return m_cRef; }

  static CFileRef* GetFirst() { return m_pInstList; }
  CFileRef* GetNext() const { return m_pNext; }
  static void CloseAll();
  // Engine shutdown: every reference goes, whatever its count.
  static void OnExit();

  BOOL IsOpen();
  HRESULT Open();
  HRESULT Close();
  LONG Seek(LONG frames, int origin);
  LONG Read(LONG pos, int origin, char* buffer, LONG frames);
  LONG Write(const char* buffer, LONG frames);
  IFile* GetFile() const { return m_pFile; }
  const char* GetFileName() const { return m_path.c_str(); }

  BOOL IsExternal() const { return m_bExternal; }
  void SetExternal(BOOL on) { m_bExternal = on; }
  BOOL IsArchived() const { return m_bArchived; }
  void SetArchived(BOOL on) { m_bArchived = on; }
  BOOL IsActive() const { return m_bActive; }
  void SetActive(BOOL on) { m_bActive = on; }
  BOOL IsAutoDelete() const { return m_bAutoDelete; }
  void SetAutoDelete(BOOL on) { m_bAutoDelete = on; }
  BOOL IsBundle() const { return m_bBundle; }
  void SetBundle(BOOL on) { m_bBundle = on; }
  LONG GetID() const { return m_nID; }
  void SetID(LONG id) { m_nID = id; }

  // Memory copies, ranges [first, end) in frames. A 24-bit file is held as 32-bit floats.
  BOOL IsLoadedToMem(LONG first, LONG end) const;
  BOOL LoadToMem(LONG first, LONG end);
  // The buffer of the loaded range holding the frame, its length and first frame; null (and 0s)
  // when none holds it.
  char* GetWaveMemPtr(LONG frame, LONG* length, LONG* rangeStart) const;
  BOOL UnloadFromMem(LONG, LONG) { return TRUE; }
  BOOL DeferLoadToMem(LONG first, LONG end);
  static BOOL BeginDeferLoadToMem();
  static BOOL AbortDeferLoadToMem();
  static BOOL EndDeferLoadToMem();
  // Bytes per frame in memory.
  LONG GetMemFrameSize() const;

  // The record of the audio chunk.
  void WriteTo(CEventArchive* archive);
  static CFileRef* ReadFrom(CEventArchive* archive, int first);
  static BOOL GetFileRefs(CEventArchive* archive, CString** fullPath, CString** extra);
  static HRESULT ResolveStoredName(char* dst, int size, const char* stored);

  // The scratch buffer that picture scanning reads audio into (64 KB while references exist).
  static char* GetScratchBuffer();

  // ---- waveform overviews ----
  // TRUE while this reference's background rendering has begun and not ended.
  BOOL IsRendering() const { return m_pView != nullptr ? TRUE : FALSE; }
  // TRUE while the reference waits in the render queue.
  static BOOL IsRendering(CFileRef* ref);
  const char* GetOverviewName() const { return m_overviewName.c_str(); }
  LONG GetOverviewEntryCount() const { return m_nEntries; }
  // Start values of an entry: minima high, maxima low. Null does nothing.
  static void InitializeMinMax(int channels, LONG* entry, int bytesPerValue);
  // The overview file's format for a source format (no extra bytes).
  static tWAVEFORMATEX OverviewFormat(const tWAVEFORMATEX& source);
  // Entries for a source of n frames at the zoom; n itself when an overview would not be smaller.
  static LONG OverviewEntryCount(LONG frames, int zoom);
  // <PictureDir>/<path without DataDir, non-alphanumerics as '-', size in hex>.WOV
  static std::string MakeOverviewFileName(const char* audioPath, LONGLONG fileSize);

  // Columns of the frames [start, end) at zoom frames a column: count entries (8 bytes each: mono
  // minimum and maximum as 32-bit values, or the stereo form) at out, which advances past them. The
  // entry after them is overwritten with running values. 0 delivered (or nothing asked), 1 while
  // the overview is still being rendered, a failure code otherwise.
  HRESULT GetRenderData(LONG start, LONG end, double zoom, LONG*& out, LONG count);

  // The background renderer: a queue of references worked on one step at a time by a low-priority
  // engine thread that pauses while the transport plays.
  class CRenderer final : public IAudThreadClient {
   public:
    ~CRenderer() { Stop(); }
    // Queues the reference (once) and starts or resumes the thread; FALSE when it cannot start.
    BOOL Add(CFileRef* ref);
    // Takes the reference out of the queue; an empty queue suspends the thread.
    void Remove(CFileRef* ref);
    // Whether it waits; an empty queue ends the thread.
    BOOL IsQueued(CFileRef* ref);
    BOOL StartThread();
    void Stop();
    // One step: 1 for an empty queue, 0 otherwise.
    int Run() override;
    BOOL HasThread() const { return m_pThread != nullptr ? TRUE : FALSE; }

   private:
    std::recursive_mutex m_cs;
    std::vector<CFileRef*> m_queue;
    CAudThread* m_pThread = nullptr;
  };
  static CRenderer& GetRenderer() { return m_renderer; }

 private:
  CFileRef(const char* path, BOOL autoDelete, IFile* file);
  // pathHash: PathHash(path), when the caller has it already.
  CFileRef(const char* path, std::size_t pathHash, BOOL autoDelete, IFile* file);
  ~CFileRef();
  void FreeLoadedRange(LONG start);
  BOOL ReadFramesToMem(LONG from, LONG to, char* dst, CLockedMemBuf* tmp, bool guard);
  static CFileRef* MakeNew(IFileSys* fs, const char* path, int blockAlign, LONG frames, int cached);
  static CFileRef* Attach(CAudDocument* document, IFileSys* fs, const char* canon, IFile* opened, int autoDelete);

 public:
  // Steps of the overview (public for the renderer and its tests): 1 ready, 0 not ready or not
  // needed, negative a failure.
  HRESULT GetOverview();
  // Opens the render file, trims the picture folder, creates and maps the overview file.
  HRESULT BeginBkRender();
  // Folds the next piece of audio into the overview; 1 when done.
  HRESULT StepBkRender();
  HRESULT EndBkRender(BOOL deleteFile);
  // Deletes the oldest overviews until the folder and the one about to be made fit PicCacheMB.
  HRESULT ResizePictureCache();
  // Folds the frames [start, end) of a file into count entries at dest (mono: 32-bit form); with
  // init the first entry starts empty, else it continues from the values found there.
  HRESULT Render(IFile* file, LONG start, LONG end, LONG* dest, LONG count, BOOL init);

  // One cached zoom level: the columns of the whole file, filled in chunks of overview entries.
  struct CPictureLevel {
    double zoom = 0.0;
    std::vector<LONG> entries;  // two words a column
    DWORD useCount = 0;
    CRangeSet chunks;           // numbers of the chunks already folded in
  };
  const CPictureLevel& GetPictureLevel(int i) const { return m_levels[i & 1]; }

 private:
  HRESULT RenderFromOverview(LONG start, LONG end, double zoom, LONG*& out, LONG n);

  LONG m_cRef = 0;
  std::string m_path;
  std::size_t m_pathHash;  // the key of the path index, computed once
  IFile* m_pFile = nullptr;
  LONG m_nID = 0;
  CFileRef* m_pNext = nullptr;
  CFileRef* m_pPrev = nullptr;
  BOOL m_bExternal = FALSE;
  BOOL m_bArchived = FALSE;
  BOOL m_bActive = FALSE;
  BOOL m_bAutoDelete = FALSE;
  BOOL m_bBundle = FALSE;
  CRangeSet m_loaded;
  std::map<LONG, CLockedMemBuf*> m_buffers;
  // Overview state: made by the first request; entries M, file, mapping and render progress.
  bool m_bScanMade = false;
  LONG m_nEntries = 0;
  LONG m_nSourceFrames = 0;
  LONG m_nFramesDone = 0;
  std::string m_overviewName;
  int m_fdOverview = -1;
  void* m_pView = nullptr;
  std::size_t m_cbView = 0;
  std::int64_t m_cbOverviewFile = 0;
  IFile* m_pRenderFile = nullptr;
  IFile* m_pOverviewReader = nullptr;
  WaveMixScan m_scan{};
  CPictureLevel m_levels[2];

  static CFileRef* m_pInstList;
  static CLockedMemBuf* m_pScratch;
  static std::map<CFileRef*, CRangeSet> m_deferred;
  static CRenderer m_renderer;
  // Held by every scan: the scratch buffer is shared by all references.
  static std::mutex m_csRender;
};
