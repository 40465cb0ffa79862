// What a sequence does with its audio document over the document's life: create it (with a new
// filter graph, or on the graph and automation document of another sequence's document), copy
// it for a cloned sequence, hand it the sequence's time server and pitch markers, register the
// sequence for soft-synth notifications (CAudDocument::ISoftSynthAdvise), copy and exchange the
// document properties, and look up an engine track by track index.
//
// The audio engine installs its implementation (SetAudDocumentServices) when it opens. Until then
// there is no engine (AudDocumentServices gives null) and sequences are made without audio: no
// document and no bridge, so every engine step of the model is skipped. Called on the
// user-interface thread.
#pragma once

#include <atomic>

#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "automation/automation.h"
#include "platform/com/unknown.h"
#include "platform/win/types.h"

class CAudTrack;
class IPitchMarkers;

namespace kv::audio {

// CAudDocument::ISoftSynthAdvise: told when a soft synth of the document is created or destroyed.
class ISoftSynthAdvise {
 public:
  virtual void OnSoftSynthCreated(const char* name, IUnknown* synth, const GUID& clsid) = 0;
  virtual void OnSoftSynthDestroyed(IUnknown* synth) = 0;

 protected:
  ~ISoftSynthAdvise() = default;
};

class IAudDocumentServices {
 public:
  virtual ~IAudDocumentServices() = default;

  // CAudFilterGraphFactory::Create: a new graph with one reference.
  virtual HRESULT CreateFilterGraph(IAudFilterGraph** out) = 0;
  // CAudDocument::Create: null for a null graph; -1 takes the engine's default rate or depth;
  // without an automation document the engine makes one.
  virtual CAudDocument* CreateDocument(IAudFilterGraph* graph, IAutomationDoc* automation, LONG sampleRate,
                                       int bitDepth) = 0;
  // IAudFilterGraph::SetDocument.
  virtual void SetGraphDocument(IAudFilterGraph* graph, CAudDocument* document) = 0;
  // CAudDocument::CreateCopy: an independent copy; null on failure.
  virtual CAudDocument* CreateCopy(const CAudDocument* document) = 0;
  virtual LONG GetSampleRate(const CAudDocument* document) = 0;
  virtual int GetBitDepth(const CAudDocument* document) = 0;
  virtual void SetTimeConverter(CAudDocument* document, ITimeConvert* converter) = 0;
  virtual void SetPitchMarkers(CAudDocument* document, IPitchMarkers* markers) = 0;
  // Registers (1) or removes (0) the sink; a failure below 0.
  virtual HRESULT AdviseSoftSynth(CAudDocument* document, ISoftSynthAdvise* sink, int advise) = 0;
  // The document properties (sample rate, bit depth and the other settings).
  virtual void CopyPropsTo(const CAudDocument* source, CAudDocument* target) = 0;
  virtual void SwapPropsWith(CAudDocument* document, CAudDocument* other) = 0;
  // CAudDocument::GetTrack: the engine track of the index; with create, made when missing.
  virtual CAudTrack* GetTrack(CAudDocument* document, int trackIndex, int create) = 0;
  // CAudTrack::Sort: the engine track's placements by start sample.
  virtual void SortTrack(CAudTrack* track) = 0;
  // A new empty engine track bound to no document, from the engine's allocator (deleted through
  // its virtual destructor); null on failure.
  virtual CAudTrack* CreateTrack() { return nullptr; }
  // Binds a track of CreateTrack to the document (null: to none), so that adding placements and
  // offline effects see the document's format and files.
  virtual void BindTrack(CAudTrack* /*track*/, CAudDocument* /*document*/) {}
};

namespace detail {
inline std::atomic<IAudDocumentServices*> g_audDocumentServices{nullptr};
}  // namespace detail

// Null while no engine is open.
inline IAudDocumentServices* AudDocumentServices() {
  return detail::g_audDocumentServices.load(std::memory_order_acquire);
}

// Null: back to no engine. The object must outlive its installation.
inline void SetAudDocumentServices(IAudDocumentServices* services) {
  detail::g_audDocumentServices.store(services, std::memory_order_release);
}

}  // namespace kv::audio
