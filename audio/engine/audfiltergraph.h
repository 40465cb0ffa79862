// IAudFilterGraph: what the sequencer core calls of the engine's per-document filter graph.
//
// The audio document hands its graph out with a reference added (CAudDocument::GetFilterGraph).
// Called on the user-interface thread.
#pragma once

#include <vector>

#include "platform/com/unknown.h"

class CAudClip;
class CAudDocument;
class COfflineRender;

class IAudFilterGraph : public IUnknown {
 public:
  // Disconnects the graph unless it is already disconnected, so that the next play rebuilds it.
  virtual HRESULT Invalidate() = 0;
  // TRUE unless the graph is connected and running. The default: a graph that never runs.
  virtual BOOL IsStopped() { return TRUE; }
  // FALSE while some enabled track source monitors a live input. The default: a graph without
  // inputs.
  virtual BOOL IsInputQuiet() { return TRUE; }
  // The document the graph plays (null: none). The defaults: a graph that holds no document.
  virtual HRESULT GetDocument(CAudDocument** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
  virtual HRESULT SetDocument(CAudDocument* /*document*/) { return S_OK; }
  // Whether the graph must be built and connected before it plays. The default: a graph with
  // nothing to build.
  virtual BOOL IsDisconnected() { return FALSE; }
  // Builds and connects it; a failure counts as a starve of its document.
  virtual HRESULT Connect() { return S_OK; }
  // The highest virtual main bus its routing of the document uses that has a hardware output;
  // S_FALSE when none.
  virtual HRESULT GetUsedVirtualBus(int* bus) {
    if (bus != nullptr) *bus = -1;
    return S_FALSE;
  }
  // The graph's offline part (the buses it renders to files, their format and file renderers);
  // null for a graph that does not render offline.
  virtual COfflineRender* GetOfflineRender() { return nullptr; }

  // ---- preview streams: loop-remix streams on a virtual bus that sound outside playback ----
  // A new stream (switched off) on the virtual bus; its id (negative) into `id`. The defaults:
  // a graph without preview streams.
  virtual HRESULT AddPreviewStream(int /*bus*/, long* /*id*/) { return E_NOTIMPL; }
  // Switches the stream off, gives it the file and switches it on.
  virtual HRESULT SetStreamFile(long /*id*/, const char* /*file*/) { return E_NOTIMPL; }
  // Switches the stream off, gives it copies of the clips and switches it on; the caller keeps
  // its clips.
  virtual HRESULT SetStreamEvents(long /*id*/, const std::vector<CAudClip*>& /*clips*/) { return E_NOTIMPL; }
  // off 1 switches the stream off, 0 on.
  virtual HRESULT EnableStream(long /*id*/, BOOL /*off*/) { return E_NOTIMPL; }
  virtual HRESULT RemoveStream(long /*id*/) { return E_NOTIMPL; }
  // The counted section in which enabled preview streams sound while the transport is stopped.
  virtual HRESULT BeginPreviewStreaming() { return E_NOTIMPL; }
  virtual HRESULT EndPreviewStreaming() { return E_NOTIMPL; }
  // FALSE only while the graph runs with a preview stream sounding in that section.
  virtual BOOL IsPreviewIdle() { return TRUE; }
  // Kind 0: the preview streams; any other kind: those enabled with something to play.
  virtual HRESULT GetStreamCount(int /*kind*/, long* count) {
    if (count == nullptr) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }

 protected:
  ~IAudFilterGraph() = default;
};

// The engine's graph for a new document (CAudFilterGraphFactory::Create), with one reference.
HRESULT CreateAudFilterGraph(IAudFilterGraph** graph);
