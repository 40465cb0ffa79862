// What the sequencer core uses of the audio engine's clips: the clip object that an audio event
// owns (CAudEvent), the clip records of project streams (CAudArchive) and the engine's last error
// (AudGetLastError).
//
// kv10aud installs its implementation (SetAudClipServices) when it is loaded; its AudGetLastError
// maps _theAudHR. Without the engine library: CAudEvent::Create gives null, the archive functions
// fail, and AudGetLastError reports status 11 (the engine could not be opened) once for each
// failure, then 0.
//
// A clip is owned by one audio event of the model and is created, cloned and destroyed only
// through these functions, on the user-interface thread.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mfc/carray.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

// The engine's status values (0 success; 3 opened without hardware; 4 aborted; 7 to 18 failures).
enum AudStatus : int {
  kAudOk = 0,
  kAudNoHardware = 3,
  kAudAborted = 4,
  kAudFailed = 7,
  kAudNotImplemented = 9,
  kAudNoInterface = 10,
  kAudNotOpen = 11,
  kAudOutOfMemory = 12,
  kAudBadArgument = 13,
  kAudFileNotFound = 14,
  kAudFileUnreadable = 15,
  kAudFormatUnsupported = 16,
  kAudEngineFailure = 17,
  kAudEngineFailure2 = 18,
};

class CAudDocument;

// A variable time-stretch map (the application's): for a position relative to the start of the
// range being stretched, the ratio there, how many samples from it keep that ratio and where they
// begin in the output.
class IVariTimeStretch {
 public:
  virtual void GetStretchAt(LONG position, double* ratio, unsigned* count, unsigned* outputPosition) = 0;

 protected:
  ~IVariTimeStretch() = default;
};

// The application's receiver of detected pitches, called while a pitch detection plays: one report
// per period (in samples, fractional) with its confidence 0..1; unvoiced stretches come with
// confidence 0. The periods of one detection add up to its range. 0 to go on.
class IPitchAdviseSink {
 public:
  virtual int OnPitch(double period, double confidence) = 0;

 protected:
  ~IPitchAdviseSink() = default;
};

// The 18-byte wave format record of a clip or of one of its regions, as stored.
#pragma pack(push, 1)
struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18);

class CAudEvent {
 public:
  // The loop-remix settings the engine's loop-remix stream plays, plain stores.
  struct LoopProps {
    int stretchable = 0;
    int transposable = 0;
    unsigned beats = 0;
    unsigned refPitch = 0;
    double origBpm = 0.0;
    double finePitch = 1.0;
    double uticksPerSample = 0.0;
    LONGLONG relStartUTicks = 0;
  };

  // A new empty clip; null on failure or without an engine.
  static CAudEvent* Create();
  // Bracket a project load so that its audio events are brought into memory later in one go;
  // 0 when the engine refuses.
  static int BeginDeferLoadToMem();
  static int EndDeferLoadToMem();
  // Drops a deferral that an error cut short, loading nothing.
  static int AbortDeferLoadToMem();
  // Deletes through the virtual destructor; null is allowed.
  static void Destroy(CAudEvent* clip) { delete clip; }

  // A new clip with the same data and a copy of the region list; null on failure.
  virtual CAudEvent* CreateClone() const = 0;
  // The clip's length in samples: the end of its last region, 0 without regions.
  virtual LONG GetDuration() const = 0;
  // The anchor sample, limited to at most duration - hot spot - 1.
  virtual void SetAnchorPoint(LONG sample) = 0;
  // Whether the material stretches with the tempo, and its UTicks per sample when it does.
  virtual int GetStretchable() const = 0;
  virtual double GetUTicksPerSample() const = 0;
  // Removes the samples [start, end) relative to the clip start; 1 on success, 0 (clip
  // unchanged) unless 0 <= start <= end <= duration.
  virtual int Delete(LONG start, LONG end) = 0;

  // The entries below have engine-less defaults: one region at most, nothing exported or
  // imported (0), nothing in memory, no transients.
  // The number of regions (pieces of audio files) that make up the clip.
  virtual int GetRegionCount() const { return GetDuration() > 0 ? 1 : 0; }
  // The channel count (1 mono, 2 stereo).
  virtual unsigned GetInterleave() const { return 1; }
  // Removes every region; 1 on success.
  virtual int DeleteAll() { return 0; }
  // Writes the clip's audio to a RIFF wave file; 0 on failure.
  virtual int ExportRiffWave(LONG /*sampleRate*/, const char* /*path*/, unsigned short /*channels*/) const { return 0; }
  // Fills the clip from a RIFF wave file at the position; 0 on failure.
  virtual int ImportRiffWave(CAudDocument* /*document*/, const char* /*path*/, CAudEvent* /*second*/,
                             LONG /*position*/, int /*copyToDataFolder*/, int /*option*/, LONGLONG* /*progress*/) {
    return 0;
  }
  // Fills the clip (and the right channel into second) from any media file the system can
  // decode; an HRESULT, negative on failure (E_ABORT when the user cancelled). No decoder is
  // there yet: it fails with E_NOTIMPL.
  virtual HRESULT ImportMediaFile(CAudDocument* /*document*/, const char* /*path*/, CAudEvent* /*second*/,
                                  int /*option1*/, int /*option2*/, LONGLONG* /*progress*/) {
    return E_NOTIMPL;
  }
  // The frames [start, end) as 32-bit samples, channels interleaved; FALSE without an engine.
  virtual int GetWaveDataLong(LONG /*start*/, LONG /*end*/, LONG* /*buffer*/) const { return FALSE; }
  // Reads the clip's stored loop-remix block; 0 (nothing changed) when it is short or refused.
  virtual int LoadLoopRemixProps(CFile& /*file*/) { return 0; }
  // The frames [start, end) as 16-bit samples, channels interleaved; FALSE without an engine.
  virtual int GetWaveDataShort(LONG /*start*/, LONG /*end*/, short* /*buffer*/) const { return FALSE; }
  // count picture columns (8 bytes each) covering [start, end) at zoom frames a column; *pending
  // (0 first) names what the renderer still makes. FALSE without an engine.
  virtual int GetWavePicture(LONG /*start*/, LONG /*end*/, double /*zoom*/, LONG* /*entries*/, unsigned /*count*/,
                             LONG_PTR* pending) const {
    if (pending != nullptr) *pending = 0;
    return FALSE;
  }
  // TRUE when the renderer holds no request for the picture pending names (0: nothing pending).
  static int IsPictureReady(LONG_PTR pending);
  virtual int IsLoadedToMem() const { return 0; }
  virtual int LoadToMem(int /*flag*/) { return 0; }
  virtual void UnloadFromMem() {}
  // When the other clip's first region continues this one's in the same file, this region grows
  // by its length; otherwise nothing changes. Returns 1.
  virtual int MergeAdjacentRegions(CAudEvent* /*other*/) { return 1; }
  // Offline time stretching and pitch shifting of [start, end) into the engine's shared stretch
  // files, and pitch detection over [start, end) (Begin/EndPolyStretch bracket several stretches);
  // without an engine they fail.
  static int BeginPolyStretch(CAudDocument* document);
  static int EndPolyStretch();
  virtual int Stretch(CAudDocument* /*document*/, LONG /*start*/, LONG /*end*/, double /*timeFactor*/,
                      double /*pitchShift*/, int /*materialType*/, IVariTimeStretch* /*vari*/) {
    return FALSE;
  }
  // Inserts the other clip's audio at the position (frames of this clip); 0 on failure.
  virtual int Paste(LONG /*position*/, const CAudEvent* /*source*/) { return 0; }
  virtual int PitchDetect(CAudDocument* /*document*/, LONG /*start*/, LONG /*end*/, double /*detect1*/,
                          double /*detect2*/, IPitchAdviseSink* /*sink*/, int /*materialType*/) {
    return FALSE;
  }
  // The clip's transients: one position (samples) and one strength each, in the engine's order.
  virtual void BuildTransientList(CArray<LONG, LONG>& positions, CArray<float, float>& strengths) {
    positions.RemoveAll();
    strengths.RemoveAll();
  }
  // Whether the file carried its own stretch data (then it needs no guessed slicing).
  virtual int HasStretchHeader() const { return 0; }
  // Forgets the transients the list above gave.
  virtual void ClearTransientArray() {}
  virtual void SetStretchable(int value) { m_loop.stretchable = value; }
  virtual void SetTransposable(int value) { m_loop.transposable = value; }
  virtual void SetBeats(unsigned value) { m_loop.beats = value; }
  virtual void SetRefPitch(unsigned value) { m_loop.refPitch = value; }
  virtual void SetOrigBPM(double value) { m_loop.origBpm = value; }
  virtual void SetFinePitch(double value) { m_loop.finePitch = value; }
  virtual void SetUTicksPerSample(double value) { m_loop.uticksPerSample = value; }
  virtual void SetRelStartUTicks(LONGLONG value) { m_loop.relStartUTicks = value; }
  const LoopProps& GetLoopProps() const { return m_loop; }

  // The clip's name, which the importer sets (the file's title).
  const char* GetName() const { return m_name.c_str(); }
  void SetName(const char* name) { m_name = name != nullptr ? name : ""; }

  // The hot spot (samples) is the clip's first data member; the sequencer zeroes it whenever it
  // moves an audio event.
  void SetHotSpot(LONG samples) { m_lHotSpot = samples; }
  LONG GetHotSpot() const { return m_lHotSpot; }
  // The anchor sample as SetAnchorPoint limited it.
  virtual LONG GetAnchorPoint() const { return 0; }
  // The material type; GetMaterialType gives it when above 0, else 0.
  void SetMaterialType(int type) { m_nMaterialType = type; }
  int GetMaterialType() const { return m_nMaterialType > 0 ? m_nMaterialType : 0; }
  // The format of the first region that has one (zeros without regions); 0 when a region's
  // format cannot be read.
  virtual int GetWaveFormat(tWAVEFORMATEX* out, int size) const {
    if (out != nullptr && size > 0) std::memset(out, 0, static_cast<std::size_t>(size));
    return 1;
  }
  // A region's own format; null when the region holds no open file part.
  virtual const tWAVEFORMATEX* GetRegionWaveFormat(int /*region*/) const { return nullptr; }
  // Drops the region's reference to its file part and clears it.
  virtual void ReleaseRegion(int /*region*/) {}

 protected:
  CAudEvent() = default;
  CAudEvent(const CAudEvent&) = default;
  CAudEvent& operator=(const CAudEvent&) = default;
  virtual ~CAudEvent() = default;

  LONG m_lHotSpot = 0;
  int m_nMaterialType = 0;
  LoopProps m_loop;
  std::string m_name;
};

class CAudArchive {
 public:
  // Writes one clip record at the file's position; 0 on failure (the reason is the last error).
  static int Write(CFile& file, const CAudEvent* clip);
  // Reads one clip record into a new clip (*clip); *velocity starts at 103 and receives the stored
  // velocity. 0 on failure.
  static int Read(CFile& file, CAudEvent** clip, int* velocity);

  // The audio chunk of a project: begun at the file's position, one entry per audio event, then
  // written out; each 0 on failure (the reason is the last error).
  static int CreateChunk(CFile& file);
  static int AddToChunk(const CAudEvent* clip);
  static int SaveChunk();
  // Reads a chunk written so into the document; 0 on failure.
  static int ReadChunk(CAudDocument* document, CFile& file);
  // Ends the archive's work after every save and load.
  static void Close();
  // The engine's side of bundles and of the audio reference scan (IAudClipServices).
  static int PreLoadBundle(CAudDocument* document, const char* path);
  static int GetFileRefs(CFile& file, std::vector<std::string>* first, std::vector<std::string>* second);
};

// Takes and clears the engine's last error: its low 16 bits through code, the whole HRESULT
// through hr (either may be null), and the status it maps to.
AudStatus AudGetLastError(unsigned* code, LONG* hr);

// The engine's last failure code, defined by kv10aud: every engine operation that fails stores it
// here; AudGetLastError maps and clears it.
extern HRESULT _theAudHR;

namespace kv::audio {

class IAudClipServices {
 public:
  virtual ~IAudClipServices() = default;
  virtual CAudEvent* CreateAudEvent() = 0;
  virtual int WriteClip(CFile& file, const CAudEvent* clip) = 0;
  virtual int ReadClip(CFile& file, CAudEvent** clip, int* velocity) = 0;
  virtual AudStatus GetLastError(unsigned* code, LONG* hr) = 0;
  // The project's audio chunk (CAudArchive::CreateChunk ... Close).
  virtual int CreateChunk(CFile& /*file*/) { return 0; }
  virtual int AddToChunk(const CAudEvent* /*clip*/) { return 0; }
  virtual int SaveChunk() { return 0; }
  virtual int ReadChunk(CAudDocument* /*document*/, CFile& /*file*/) { return 0; }
  virtual void CloseArchive() {}
  // CAudArchive::PreLoadBundle: readies the audio of the bundle at the path before its project is
  // read; 1 on success. Without an engine a bundle needs no preparation.
  virtual int PreLoadBundle(CAudDocument* /*document*/, const char* /*path*/) { return 1; }
  // CAudArchive::GetFileRefs: two names (the file's and its second name) per file reference of
  // the audio chunk at the file's position; 1 on success. Without an engine there are none.
  virtual int GetFileRefs(CFile& /*file*/, std::vector<std::string>* first, std::vector<std::string>* second) {
    first->clear();
    second->clear();
    return 1;
  }
  // CAudDataCompactor, the engine's pass that rewrites a project's audio files: prepared by one
  // of the three create calls, fed every clip, closed, and for a bundle ended after the project
  // is written. Without an engine no pass can be prepared.
  virtual int CompactorCreateFiles(const char* /*monoPath*/, int /*includeExternal*/, const char* /*stereoPath*/) {
    return 0;
  }
  virtual int CompactorCreateForBitDepth(const char* /*monoPath*/, int /*bits*/, int /*dither*/,
                                         const char* /*stereoPath*/) {
    return 0;
  }
  virtual int CompactorCreateBundle(const char* /*path*/) { return 0; }
  virtual int CompactorWrite(const CAudEvent* /*clip*/) { return 0; }
  virtual int CompactorClose() { return 0; }
  virtual int CompactorAbort() { return 1; }
  virtual int CompactorEndBundle() { return 0; }
  // The file a bundle pass writes until it is complete; empty outside one.
  virtual std::string CompactorBundleWorkPath() { return std::string(); }
  // CAudEvent::BeginDeferLoadToMem / EndDeferLoadToMem; without an engine there is nothing to defer.
  virtual int BeginDeferLoadToMem() { return 1; }
  virtual int EndDeferLoadToMem() { return 1; }
  virtual int AbortDeferLoadToMem() { return 1; }
  // CAudDocument::MakeTempName: the name of a temporary file that does not exist yet (extension,
  // folder and prefix may each be null).
  virtual HRESULT MakeTempName(CAudDocument* /*document*/, CString& /*out*/, const char* /*extension*/,
                               const char* /*folder*/, const char* /*prefix*/) {
    return E_FAIL;
  }
};

namespace detail {
class NoEngineClips final : public IAudClipServices {
 public:
  CAudEvent* CreateAudEvent() override { return Fail<CAudEvent*>(nullptr); }
  int WriteClip(CFile&, const CAudEvent*) override { return Fail(0); }
  int CreateChunk(CFile&) override { return Fail(0); }
  int AddToChunk(const CAudEvent*) override { return Fail(0); }
  int SaveChunk() override { return Fail(0); }
  int ReadChunk(CAudDocument*, CFile&) override { return Fail(0); }
  int ReadClip(CFile&, CAudEvent** clip, int*) override {
    if (clip != nullptr) *clip = nullptr;
    return Fail(0);
  }
  AudStatus GetLastError(unsigned* code, LONG* hr) override {
    const bool failed = m_failed.exchange(false);
    const LONG stored = failed ? E_FAIL : S_OK;
    if (code != nullptr) *code = static_cast<unsigned>(stored) & 0xFFFFu;
    if (hr != nullptr) *hr = stored;
    return failed ? kAudNotOpen : kAudOk;
  }

 private:
  template <class T>
  T Fail(T result) {
    m_failed = true;
    return result;
  }
  std::atomic<bool> m_failed{false};
};
inline NoEngineClips g_noEngineClips;
inline std::atomic<IAudClipServices*> g_audClipServices{nullptr};
}  // namespace detail

// The engine's poly-stretch bracket (CAudEvent::BeginPolyStretch / EndPolyStretch); without an
// engine no bracket opens.
class IAudStretchServices {
 public:
  virtual int BeginPolyStretch(CAudDocument* /*document*/) { return FALSE; }
  virtual int EndPolyStretch() { return FALSE; }
  virtual ~IAudStretchServices() = default;
};

namespace detail {
inline IAudStretchServices g_noEngineStretch;
inline std::atomic<IAudStretchServices*> g_audStretchServices{nullptr};
}  // namespace detail

inline IAudStretchServices& AudStretchServices() {
  IAudStretchServices* services = detail::g_audStretchServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noEngineStretch;
}

// Null: back to no engine. The object must outlive its installation.
inline void SetAudStretchServices(IAudStretchServices* services) {
  detail::g_audStretchServices.store(services, std::memory_order_release);
}

inline IAudClipServices& AudClipServices() {
  IAudClipServices* services = detail::g_audClipServices.load(std::memory_order_acquire);
  return services != nullptr ? *services : detail::g_noEngineClips;
}

// Null: back to no engine. The object must outlive its installation.
inline void SetAudClipServices(IAudClipServices* services) {
  detail::g_audClipServices.store(services, std::memory_order_release);
}

}  // namespace kv::audio

inline CAudEvent* CAudEvent::Create() { return kv::audio::AudClipServices().CreateAudEvent(); }
inline int CAudEvent::BeginDeferLoadToMem() { return kv::audio::AudClipServices().BeginDeferLoadToMem(); }
inline int CAudEvent::EndDeferLoadToMem() { return kv::audio::AudClipServices().EndDeferLoadToMem(); }
inline int CAudEvent::AbortDeferLoadToMem() { return kv::audio::AudClipServices().AbortDeferLoadToMem(); }
inline int CAudEvent::BeginPolyStretch(CAudDocument* document) {
  return kv::audio::AudStretchServices().BeginPolyStretch(document);
}
inline int CAudEvent::EndPolyStretch() { return kv::audio::AudStretchServices().EndPolyStretch(); }

inline int CAudArchive::Write(CFile& file, const CAudEvent* clip) {
  return kv::audio::AudClipServices().WriteClip(file, clip);
}

inline int CAudArchive::Read(CFile& file, CAudEvent** clip, int* velocity) {
  if (velocity != nullptr) *velocity = 103;
  return kv::audio::AudClipServices().ReadClip(file, clip, velocity);
}

inline int CAudArchive::CreateChunk(CFile& file) { return kv::audio::AudClipServices().CreateChunk(file); }
inline int CAudArchive::AddToChunk(const CAudEvent* clip) { return kv::audio::AudClipServices().AddToChunk(clip); }
inline int CAudArchive::SaveChunk() { return kv::audio::AudClipServices().SaveChunk(); }
inline int CAudArchive::ReadChunk(CAudDocument* document, CFile& file) {
  return kv::audio::AudClipServices().ReadChunk(document, file);
}
inline void CAudArchive::Close() { kv::audio::AudClipServices().CloseArchive(); }
inline int CAudArchive::PreLoadBundle(CAudDocument* document, const char* path) {
  return kv::audio::AudClipServices().PreLoadBundle(document, path);
}
inline int CAudArchive::GetFileRefs(CFile& file, std::vector<std::string>* first, std::vector<std::string>* second) {
  return kv::audio::AudClipServices().GetFileRefs(file, first, second);
}

inline AudStatus AudGetLastError(unsigned* code, LONG* hr) {
  return kv::audio::AudClipServices().GetLastError(code, hr);
}

// CAudDocument::MakeTempName through the engine's clip services; E_FAIL without an engine.
inline HRESULT AudMakeTempName(CAudDocument* document, CString& out, const char* extension, const char* folder,
                               const char* prefix) {
  return kv::audio::AudClipServices().MakeTempName(document, out, extension, folder, prefix);
}
