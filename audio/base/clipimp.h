// The inside of an audio clip: its regions, each a stretch of one audio file (a counted CFileRef)
// or of silence, lying end to end from sample 0, and the clip's loop (stretch) properties. Editing
// splits, copies and renumbers regions and never rewrites audio; copies of a clip copy the region
// list and share the files. Also the reading of clip audio: into one buffer in one of three
// sample forms, or piece by piece to a gather callback straight from the read cache.
//
// A clip is used by the thread that owns its document; the streaming reads of playback only read
// the region list.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/base/audevent.h"
#include "audio/base/evtarchive.h"
#include "audio/base/wavefile.h"
#include "base/growbuf.h"
#include "platform/mfc/carray.h"
#include "platform/mfc/file.h"

class CAudDocument;
class CAudEventInTrack;
class CAudFxImp;
class CFileRef;
struct DOvCtx;
class IFileSys;

class CRegion {
 public:
  CRegion() = default;
  CRegion(const CRegion& other);
  CRegion& operator=(const CRegion& other);
  ~CRegion() { Release(); }

  LONG GetPosition() const { return m_lPosition; }
  void SetPosition(LONG value) { m_lPosition = value; }
  LONG GetOffset() const { return m_lOffset; }
  void SetOffset(LONG value) { m_lOffset = value; }
  LONG GetLength() const { return m_lLength; }
  void SetLength(LONG value) { m_lLength = value; }
  LONG GetEndPos() const { return m_lPosition + m_lLength; }
  CFileRef* GetFileRef() const { return m_pFileRef; }
  // Drops the old reference and takes one on the new one.
  void SetFileRef(CFileRef* ref);
  BOOL GetIsSelected() const { return m_bSelected; }
  void SetIsSelected(BOOL value) { m_bSelected = value; }
  LONG GetTag() const { return m_lTag; }
  void SetTag(LONG value) { m_lTag = value; }

  void AddRef();
  // Drops the reference (destroying the CFileRef at 0).
  void Release();
  void MakeSilent() { Release(); }
  // No file reference, or one without a file object.
  BOOL IsSilent() const;
  // Trims n frames off the front.
  void Indent(LONG n) {
    m_lOffset += n;
    m_lLength -= n;
  }

  // The whole of an existing file.
  BOOL Init(CAudDocument* document, const char* path);
  // A new file for writing in the format; CloseOutput finishes it and takes its length.
  BOOL OpenOutput(const char* path, LONG sizeHint, const tWAVEFORMATEX* format);
  BOOL CloseOutput();

  // Silence zero-fills and gives TRUE.
  BOOL GetWaveFormat(tWAVEFORMATEX* buffer, int size) const;
  const tWAVEFORMATEX* GetWaveFormat() const;
  BOOL SetWaveFormat(const tWAVEFORMATEX* format);

  // The 16-byte record: file-reference number (0 silence), position, offset, length.
  BOOL WriteTo(CEventArchive* archive) const;
  BOOL ReadFrom(CEventArchive* archive);
  // A record as read, its number taken from the table; FALSE on damage. last keeps the length of
  // the file checked last: the regions of a clip mostly share one file.
  struct FileFrames {
    const CFileRef* ref = nullptr;
    LONG frames = 0;
  };
  BOOL FromRecord(const LONG record[4], const std::vector<CFileRef*>& table, FileFrames* last = nullptr);

  // Runs the region through the offline effect from frame *done on (*done grows by the frames
  // handled, also after a failure); out receives the processed region (null for an
  // analysis-only effect). FALSE on a cancel, a short read or write, or the effect refusing.
  BOOL ApplyFx(CAudFxImp* fx, DOvCtx* ctx, LONG* done, CRegion* out);

 private:
  friend class CAudEventImp;  // gives the references of whole runs of regions back at once

  LONG m_lPosition = 0;
  LONG m_lOffset = 0;
  LONG m_lLength = 0;
  CFileRef* m_pFileRef = nullptr;
  BOOL m_bSelected = FALSE;
  LONG m_lTag = 0;
};

// The destination of a streamed read; the fields marked caller belong to the caller.
struct FLATTENINFO {
  void* pContext = nullptr;  // caller
  LONG lBasePos = 0;         // output position of the clip's frame 0
  LONG lUser1 = 0;           // caller
  LONG nBits = 0;            // depth of the piece data handed to the callback
  LONG lUser2 = 0;           // caller
  LONG nSrcChannels = 0;
  LONG nOutChannels = 0;
};

// What a clip's streamed read hands its callback: the file's gather record (its cFramesDone is
// the destination index; in planning mode the file frame position of the range) and the clip's
// own fields. Callbacks given to StreamWaveData may cast to it.
struct CLIPGATHERINFO : GATHERINFO {
  FLATTENINFO* pFlatten = nullptr;
  char* pBuffer1 = nullptr;
  char* pBuffer2 = nullptr;
  LONG lOutputPos = 0;
};

class CAudEventImp : public CGrowBuf {
 public:
  enum EGetWaveData { kNative = 0, kLong = 1, kFloat = 2 };
  enum EStreamWaveData { kStream = 0, kPlan = 1 };

  CAudEventImp();
  CAudEventImp(const CAudEventImp& other);
  CAudEventImp& operator=(const CAudEventImp& other);
  ~CAudEventImp() override;

  // Copies every loop field and, when withRegions is set, the regions (the transients stay).
  int copyData(const CAudEventImp& source, int withRegions);

  // A number unique among the implementations of the process (copies get their own); the audio
  // chunk and the clip records name an implementation by it.
  LONG GetArchiveKey() const { return m_lKey; }

  int GetCount() const { return GetLength(); }
  CRegion* GetRegion(int index) { return reinterpret_cast<CRegion*>(ElementAt(index)); }
  const CRegion* GetRegion(int index) const { return reinterpret_cast<const CRegion*>(ElementAt(index)); }
  LONG GetDuration() const;
  LONGLONG GetUTickDuration() const;
  LONG GetTickDuration() const;

  // The region holding pos: 0 for pos 0 or an empty list, the count at or past the end.
  int IndexForSampleGE(LONG pos) const;
  // Splits the region at pos and opens n empty slots there; the index of the first slot (or of
  // the piece) that begins at pos.
  int InsertAtSample(LONG pos, int n);
  void UpdateSampleOffsets(int index);
  BOOL PasteRegion(const CRegion& region, LONG pos);
  // Dropped regions release their files; new ones are empty silence.
  int SetLength(int n) override;
  // Copies src's regions [from, to) over this list from dst on, counting references.
  int Copy(int dst, const CAudEventImp& src, int from, int to);
  // Removes frames [start, end) (0 <= start <= end <= duration): the region holding start is cut
  // there and the one holding end loses its head; only those two regions change, the rest move.
  // 0 when memory is refused (the list unchanged).
  int DeleteSamples(LONG start, LONG end);
  // What a delete changed, for putting it back: regions [index, index + count) of the list stand
  // where `held` stood before (the regions as they were, holding their file references).
  struct DeletedRegions {
    int index = 0;
    int count = 0;
    std::vector<CRegion> held;
  };
  // DeleteSamples keeping in *taken what it changes; taken's room is used again, so a delete
  // repeated on the same list needs no memory. 0 (nothing changed) when memory is refused.
  int DeleteSamples(LONG start, LONG end, DeletedRegions* taken);
  // Puts back what DeleteSamples kept (taken is left empty, its room kept); 0 (nothing changed)
  // when memory is refused or taken does not fit the list.
  int PutBack(DeletedRegions* taken);

  BOOL GetWaveFormat(tWAVEFORMATEX* buffer, int size) const;
  const tWAVEFORMATEX* GetWaveFormat() const;
  BOOL IsCompatibleFormat(const tWAVEFORMATEX* format) const;

  BOOL WriteTo(CEventArchive* archive) const;
  BOOL ReadFrom(CEventArchive* archive);

  // The loop block: version 0 the full block, any other the short one.
  BOOL SaveLoopRemixProps(CFile& file, LONG version) const;
  BOOL LoadLoopRemixProps(CFile& file, LONG version);

  // Frames [start, end) in a sample form; TRUE also when there is nothing to read.
  int GetWaveData(LONG start, LONG end, char* buffer, EGetWaveData form) const {
    return GetWaveData(start, end, buffer, form, nullptr, nullptr);
  }
  // The same with the regions' files opened by the caller (null: the file references' own).
  using FileOpener = IFile* (*)(const CRegion* region, void* context);
  int GetWaveData(LONG start, LONG end, char* buffer, EGetWaveData form, FileOpener open, void* context) const;
  int StreamWaveData(LONG start, LONG end, char* buffer1, char* buffer2, EStreamWaveData mode,
                     GATHERCALLBACK callback, FLATTENINFO* flatten, int bytesPerSample, LONG stretchedLength,
                     int pitch) const;

  // Fills clips[0] (and clips[1] with the right channel of a stereo file, when given) with one
  // region over the imported wave file, taking over its loop (acid) and stretch (strc) data.
  // mode 0 keeps a stereo file for one clip, else it is mixed to mono; maxDuration in ms.
  static BOOL Import(CAudDocument* document, IFileSys* fileSystem, int copy, const char* path, LONG offset,
                     CAudEvent* const clips[2], int mode, int forceLoop, const LONGLONG* maxDuration);
  static BOOL Import(CAudDocument* document, const char* path, CAudEvent* first, CAudEvent* second);

  // Applies the offline effect to the placement's clip over the context's range (position: the
  // track position of the clip's first frame). In the counting pass the regions are split at the
  // range and the length counted; in the processing pass the regions inside the range are
  // replaced by the processed ones. TRUE also for a clip this pass does not visit; FALSE when
  // the effect, the user or a file operation stopped it (the clip keeps its regions then).
  static BOOL ApplyFx(LONG position, const CAudEventInTrack* placement, CAudFxImp* fx, DOvCtx* ctx);

  // Loops played at the stretched length L from their memory copy (source, from frame srcPos;
  // 2-byte integers or 4-byte floats, one guard frame behind the end). Frames [first, first +
  // count) of the stretched loop go to the callback in pieces; plain pieces point into the
  // source, computed ones into work (count frames of floats). Every frame depends on its position
  // alone. Both return count.
  LONG StretchWithConstPitch(LONG outPos, LONG srcPos, LONG first, LONG count, const char* source, char* buffer1,
                             char* work, GATHERCALLBACK gather, FLATTENINFO* flatten, const tWAVEFORMATEX* format,
                             LONG stretchedLength) const;
  // Resampled by the pitch ratio (pitch -1: the fine pitch alone), then cut or repeated.
  LONG StretchWithVarPitch(LONG outPos, LONG srcPos, LONG first, LONG count, const char* source, char* buffer1,
                           char* work, GATHERCALLBACK gather, FLATTENINFO* flatten, const tWAVEFORMATEX* format,
                           LONG stretchedLength, int pitch) const;
  // The pitch ratio of StretchWithVarPitch.
  double PitchRatio(int pitch) const;

  // The file range of region 0 in memory.
  int IsLoadedToMem() const;
  int LoadToMem(int defer);
  int UnloadFromMem();

  int GetStretchable() const { return m_bStretchable; }
  void SetStretchable(int value) { m_bStretchable = value; }
  unsigned GetBeats() const { return m_nBeats; }
  void SetBeats(unsigned value) { m_nBeats = value; }
  double GetOrigBPM() const { return m_dOrigBpm; }
  void SetOrigBPM(double value) { m_dOrigBpm = value; }
  double GetUTicksPerSample() const { return m_dUTicksPerSample; }
  void SetUTicksPerSample(double value) { m_dUTicksPerSample = value; }
  LONGLONG GetRelStartUTicks() const { return m_llRelStart; }
  void SetRelStartUTicks(LONGLONG value) { m_llRelStart = value; }
  LONGLONG GetOrigRelStart() const { return m_llOrigRelStart; }
  void SetOrigRelStart(LONGLONG value) { m_llOrigRelStart = value; }
  CArray<LONG, LONG>* GetTransientArray() { return &m_transients; }
  void ClearTransientArray() { m_transients.RemoveAll(); }
  int GetTransposable() const { return m_bTransposable; }
  void SetTransposable(int value) { m_bTransposable = value; }
  unsigned GetRefPitch() const { return m_nRefPitch; }
  void SetRefPitch(unsigned value) { m_nRefPitch = value; }
  double GetFinePitch() const { return m_dFinePitch; }
  void SetFinePitch(double value) { m_dFinePitch = value; }
  int HasStretchHeader() const { return m_bHasStretchHeader; }
  void SetHasStretchHeader(int value) { m_bHasStretchHeader = value; }

 private:
  void CopyFields(const CAudEventImp& other);
  // Gives back the file references of regions [from, to), a run of one file at once; the slots
  // keep their pointers.
  void ReleaseRefs(int from, int to);
  // Drops regions [from, to), releasing their files; later regions move down, positions stay.
  void RemoveRegions(int from, int to);
  // DeleteSamples with the regions holding start and end found.
  int DeleteAt(LONG start, LONG end, int first, int last);
  static LONG NextKey();

  LONG m_lKey = NextKey();
  int m_bStretchable = 0;
  unsigned m_nBeats = 0;
  double m_dOrigBpm = 0.0;
  double m_dUTicksPerSample = 0.0;
  LONGLONG m_llRelStart = 0;
  LONGLONG m_llOrigRelStart = 0;
  CArray<LONG, LONG> m_transients;
  int m_bTransposable = 0;
  unsigned m_nRefPitch = 0;
  double m_dFinePitch = 1.0;
  int m_bHasStretchHeader = 0;
};
