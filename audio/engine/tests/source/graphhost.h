// The device object's transport over a document's graph, offline, for driving COfflineMixdown
// until the device object hands out its own: pre-roll, start and stop go to the graph, and the
// host's defaults drive the graph's track source on the calling thread.
#pragma once

#include "audio/engine/filtergraph.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/engine/softsynthpump.h"

namespace graphtest {

class GraphHost final : public COfflineMixdown::IHost {
 public:
  GraphHost(CAudFilterGraph* graph, CAudDocument* document) : m_graph(graph), m_document(document) {}
  CAudDocument* GetPlayDocument() override { return m_document; }
  LONG GetTransportPosition() override { return 0; }
  HRESULT PreRoll(LONG position, BOOL) override { return m_graph->PreRollGraph(position, TRUE); }
  HRESULT Start() override { return m_graph->StartGraph(); }
  HRESULT Stop(BOOL) override { return m_graph->StopGraph(); }
  HRESULT GetPosition(LONG* position) override {
    *position = m_graph->GetStartPosition();
    return S_OK;
  }
  LONG GetBufferLength() override { return m_graph->GetBlockSize(); }
  CTrackSource* GetTrackSource() override { return m_graph->GetTrackSource(); }

 private:
  CAudFilterGraph* m_graph;
  CAudDocument* m_document;
};

// A sequencer without soft synths.
class SilentPump final : public CSoftSynthPump {
 public:
  HRESULT Begin() override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
  HRESULT Pump(LONG) override { return S_OK; }
  int IsSilent(LONG, LONG) override { return 1; }
};

}  // namespace graphtest
