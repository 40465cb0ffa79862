// CAudClip: the engine's audio clip behind the model's CAudEvent. A named, dated run of regions
// (its CAudEventImp) with the loop properties, sample access in four forms, memory loading and
// the region-list editing operations (cut, copy, delete, paste, insert silence, merge).
//
// Used by the thread that owns the document. The 16-bit conversion buffer is one per engine.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "audio/base/audevent.h"
#include "audio/base/clipimp.h"
#include "audio/base/exactcast.h"

class CAudClip final : public CAudEvent {
 public:
  // A new empty clip: material 1, create and modification time now; null without memory.
  static CAudClip* CreateClip();
  // The engine's clip behind a model clip (null for clips of another kind).
  static CAudClip* From(CAudEvent* clip) { return ExactCast<CAudClip>(clip); }
  static const CAudClip* From(const CAudEvent* clip) { return ExactCast<const CAudClip>(clip); }

  CAudClip& operator=(const CAudClip& other);

  CAudEvent* CreateClone() const override;
  LONG GetDuration() const override { return m_pImp != nullptr ? m_pImp->GetDuration() : 0; }
  LONGLONG GetUTickDuration() const { return m_pImp != nullptr ? m_pImp->GetUTickDuration() : 0; }
  int GetRegionCount() const override { return m_pImp != nullptr ? m_pImp->GetCount() : 0; }
  CRegion* GetRegion(int index) { return m_pImp->GetRegion(index); }
  CAudEventImp* GetImp() const { return m_pImp.get(); }
  unsigned GetInterleave() const override;

  void SetAnchorPoint(LONG sample) override;
  LONG GetAnchorPoint() const override { return m_lAnchor; }
  // Names wrap every 14 types; a negative remainder gives "---".
  static int GetMaterialTypeName(int type, char* buffer, int size);
  const char* GetDescription() const { return m_description.c_str(); }
  void SetDescription(const char* text) { m_description = text != nullptr ? text : ""; }
  std::time_t GetCreateDate() const { return m_created; }
  void SetCreateTime(std::time_t t) { m_created = t; }
  std::time_t GetModifiedDate() const { return m_modified; }
  // Null: now.
  void SetModTime(const std::time_t* t) { m_modified = t != nullptr ? *t : std::time(nullptr); }
  int GetVolume() const { return 26575; }
  int GetIsPseudoStretchable() const { return m_bPseudoStretchable; }
  void SetIsPseudoStretchable(int value) { m_bPseudoStretchable = value; }
  LONG GetSamplesInPreview() const { return m_lSamplesInPreview; }
  void SetSamplesInPreview(LONG value) { m_lSamplesInPreview = value; }
  void SetIsSelected(int value);
  int GetIsSelected(int all) const;

  int GetStretchable() const override { return m_pImp != nullptr ? m_pImp->GetStretchable() : 0; }
  double GetUTicksPerSample() const override { return m_pImp != nullptr ? m_pImp->GetUTicksPerSample() : 0.0; }
  void SetStretchable(int value) override;
  void SetTransposable(int value) override;
  void SetBeats(unsigned value) override;
  void SetRefPitch(unsigned value) override;
  void SetOrigBPM(double value) override;
  void SetFinePitch(double value) override;
  void SetUTicksPerSample(double value) override;
  void SetRelStartUTicks(LONGLONG value) override;
  int HasStretchHeader() const override { return m_pImp != nullptr ? m_pImp->HasStretchHeader() : 0; }
  int LoadLoopRemixProps(CFile& file) override;
  int SaveLoopRemixProps(CFile& file) const;
  CArray<LONG, LONG>* GetTransientArray() { return m_pImp->GetTransientArray(); }
  void ClearTransientArray() override { m_pImp->ClearTransientArray(); }

  int GetWaveFormat(tWAVEFORMATEX* out, int size) const override;
  const tWAVEFORMATEX* GetRegionWaveFormat(int region) const override;
  void ReleaseRegion(int region) override;

  // Sample access over [start, end), 0 <= start <= end <= duration (else E_INVALIDARG).
  int GetWaveData(LONG start, LONG end, char* buffer) const;
  int GetWaveDataLong(LONG start, LONG end, LONG* buffer) const override;
  int GetWaveDataFloat(LONG start, LONG end, float* buffer) const;
  // Not 16-bit: at most 4096 frames, saturated at full scale.
  int GetWaveDataShort(LONG start, LONG end, short* buffer) const override;

  // The lowest and highest sample of [start, end) from a one-column picture: mono as 32-bit
  // values (the sample in the upper bits); stereo the smaller minimum and larger maximum of the
  // two channels' upper 16 bits, shifted into the upper half (the maximum's lower half all ones).
  // While a file's overview is being made it waits up to 2 s, then reads the samples.
  int GetMinMax(LONG start, LONG end, LONG* pMin, LONG* pMax) const;

  // count entries (8 bytes each: mono minimum and maximum in 32 bits, or the stereo form of the
  // overviews) covering [start, end) at zoom frames a column. *pPending (reset to 0 first) names
  // the file whose overview is still being rendered; the walk stops there and gives TRUE.
  int GetWavePicture(LONG start, LONG end, double zoom, LONG* entries, unsigned count,
                     LONG_PTR* pPending) const override;

  int IsLoadedToMem() const override { return m_pImp != nullptr ? m_pImp->IsLoadedToMem() : 0; }
  int LoadToMem(int defer) override { return m_pImp != nullptr ? m_pImp->LoadToMem(defer) : 0; }
  void UnloadFromMem() override {
    if (m_pImp != nullptr) m_pImp->UnloadFromMem();
  }

  // Import of a wave file into this clip (and the right channel into second); offset is the RIFF
  // form's offset in the file, maxDuration a limit in ms (may be null).
  int ImportRiffWave(CAudDocument* document, const char* path, CAudEvent* second, LONG offset, int copy, int forceLoop,
                     LONGLONG* maxDuration) override;
  // The sound of any media file, decoded through a filter graph into new wave files: both
  // channels into this clip, or the left one here and the right one into second. stop (media
  // time) ends the import early. E_ABORT on a cancel, AUDERR_BADWAVEFILE when the file has no
  // sound that can be written; on failure no file is left and the clips are unchanged.
  HRESULT ImportMediaFile(CAudDocument* document, const char* path, CAudEvent* second, int, int,
                          LONGLONG* stop) override;
  // channels 0 or the clip's own keep them, 2 makes a mono clip stereo, 1 a stereo clip mono;
  // sampleRate serves a clip of silence only (16-bit mono).
  int ExportRiffWave(LONG sampleRate, const char* path, unsigned short channels) const override;

  // Stretching, pitch detection and transients (audevent.cpp).
  int Stretch(CAudDocument* document, LONG start, LONG end, double timeFactor, double pitchShift, int materialType,
              IVariTimeStretch* vari) override;
  int PitchDetect(CAudDocument* document, LONG start, LONG end, double detect1, double detect2,
                  IPitchAdviseSink* sink, int materialType) override;
  void BuildTransientList(CArray<LONG, LONG>& positions, CArray<float, float>& strengths) override;

  // Editing; positions are frames of this clip, ranges half-open.
  int Cut(LONG start, LONG end, CAudClip* dest);
  int Copy(LONG start, LONG end, CAudClip* dest) const;
  int Delete(LONG start, LONG end) override { return Cut(start, end, nullptr); }
  // The same keeping in *taken what it changes, which PutBack puts back (CAudEventImp's).
  int Delete(LONG start, LONG end, CAudEventImp::DeletedRegions* taken);
  int PutBack(CAudEventImp::DeletedRegions* taken) { return m_pImp != nullptr ? m_pImp->PutBack(taken) : FALSE; }
  // The anchor as it stood before an edit that is taken back, without SetAnchorPoint's limit.
  void RestoreAnchorPoint(LONG sample) { m_lAnchor = sample; }
  int DeleteAll() override;
  int Paste(LONG pos, const CAudClip* source);
  int Paste(LONG pos, const CAudEvent* source) override { return Paste(pos, From(source)); }
  int InsertSilence(LONG pos, LONG length);
  // Lengthens the first region over other's first region when that continues it in the same file.
  int MergeAdjacentRegions(CAudEvent* other) override;

 protected:
  ~CAudClip() override = default;

 private:
  CAudClip() = default;
  CAudClip(const CAudClip&) = delete;
  bool copyData(const CAudClip& source);
  void SyncLoop();

  LONG m_lAnchor = 0;
  std::string m_description;
  std::unique_ptr<CAudEventImp> m_pImp;
  std::time_t m_created = 0;
  std::time_t m_modified = 0;
  int m_bPseudoStretchable = 0;
  LONG m_lSamplesInPreview = 0;
};
