// CClip: one block on a track as the user sees it, the model's IClip (audio/base/seqclip.h).
//
// A clip gathers the streams that make it up (its MIDI or audio data stream first, then the
// envelope streams that automate it) and keeps its window in samples, its fade lengths and curve
// kinds, its groove-clip flag, its GUID and, for audio clips with clip automation, the engine's
// parameter collection. Every stream holds one counted reference to its clip; the audio engine
// holds one per clip placement and only reads. The stream list does not own or count the streams.
//
// Threads: the reference count is interlocked; everything else runs on the user-interface thread.
#pragma once

#include "audio/base/seqclip.h"
#include "audio/mix/audparamcollection.h"
#include "base/collections.h"
#include "base/persist.h"

class CAudDocument;
class CStream;
class CTrack;

class CClip final : public IClip, public CQVSPersistCOMObject {
 public:
  static constexpr WORD kClassId = 0x1016;

  // A new clip with one reference in *out; E_POINTER for a null out, E_FAIL when no object can
  // be made. With an outer unknown, IUnknown calls other than for IClip go to it, and the
  // reference made here is the one the inner unknown (GetInnerUnknown) gives back.
  static HRESULT Create(IClip** out, IUnknown* outer);

  // The non-delegating unknown through which an outer object holds an aggregated clip: its
  // AddRef and Release count the clip's own references (the last Release deletes the clip).
  IUnknown* GetInnerUnknown() { return &m_inner; }
  // The project reader gives a loaded clip back the identity it was stored under.
  void SetGuid(const GUID& guid) { m_guid = guid; }

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetGuid(GUID* out) override;
  BOOL IsWithoutParamCollection() override { return m_pParams == nullptr; }
  HRESULT GetParamCollection(IAudParamCollection** out) override;
  HRESULT CreateParamCollection(CAudDocument* document) override;
  HRESULT SetExtent(LONG start, LONG end) override;
  HRESULT GetExtent(LONG* start, LONG* end) override;
  HRESULT SetFades(LONG fadeIn, LONG fadeOut) override;
  HRESULT GetFadeTimes(LONG* fadeInEnd, LONG* fadeOutStart) override;
  HRESULT GetFades(LONG* fadeIn, LONG* fadeOut) override;
  HRESULT SetFadeCurves(LONG in, LONG out) override;
  HRESULT GetFadeCurves(LONG* in, LONG* out) override;
  BOOL GetGrooveClip() override { return m_bGroove; }
  HRESULT SetGrooveClip(BOOL groove) override;
  HRESULT GetContentOffset(LONG* samples) override;
  HRESULT SetContentOffset(LONG samples) override;
  HRESULT AddStream(CStream* stream) override;
  HRESULT RemoveStream(CStream* stream) override;
  HRESULT CheckStreams(CTrack* track) override;
  HRESULT GetStreamCount(int* out) override;
  HRESULT GetStream(int index, CStream** out) override;
  HRESULT CopyExtentAndFadesTo(IClip* other) override;
  HRESULT Duplicate(CTrack* sourceTrack, CTrack* target, int mode, CDict<CStream*, CStream*>* map) override;
  HRESULT SwapWith(IClip* other) override;
  HRESULT SetAnchorSamples(LONG samples) override;
  HRESULT GetAnchorSamples(LONG* samples) override;

  // Version 0: extent start and end, fade-in, fade-out (4 bytes each), the groove flag (one
  // byte), fade-in and fade-out curve (4 bytes each); the anchor is not kept. A failed load leaves
  // the clip as it was.
  HRESULT Persist(DWORD persistId, CPersistArchive* archive) override;

  // The stream list (data streams first, envelopes after them).
  KVArray<CStream*>& GetStreams() { return m_streams; }

 private:
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(CClip* clip) : m_pClip(clip) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    CClip* m_pClip;
  };

  explicit CClip(IUnknown* outer);
  ~CClip() override;
  ULONG ReleaseOwn();

  volatile LONG m_lRef = 0;
  IUnknown* m_pOuter;  // not counted
  GUID m_guid{};
  IAudParamCollection* m_pParams = nullptr;  // counted
  LONG m_lExtentStart = 0;
  LONG m_lExtentEnd = 0x7FFFFFFF;
  LONG m_lFadeIn = 0;
  LONG m_lFadeOut = 0;
  LONG m_lFadeInCurve = 1;
  LONG m_lFadeOutCurve = 1;
  BOOL m_bGroove = 0;
  LONG m_lAnchor = 0;
  KVArray<CStream*> m_streams{16};
  InnerUnknown m_inner{this};
};
