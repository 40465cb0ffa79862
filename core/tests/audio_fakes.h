// A filter graph that counts its invalidations, for fake audio documents, and an audio document
// that holds nothing but a given automation document.
#pragma once

#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"

namespace kvtest {

class CountingGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override {
    ++invalidations;
    return S_OK;
  }
  int invalidations = 0;
};

class AutomationAudDocument final : public CAudDocument {
 public:
  explicit AutomationAudDocument(IAutomationDoc* doc) : m_doc(doc) {}
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(m_doc); }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  CountingGraph graph;

 private:
  IAutomationDoc* m_doc;  // the test holds it
};

}  // namespace kvtest
