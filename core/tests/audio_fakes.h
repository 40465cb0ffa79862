// A filter graph that counts its invalidations, for fake audio documents, one that records the
// preview calls, and an audio document that holds nothing but a given automation document.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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

// Records every preview call as text; files named in `refuse` fail, and with refuseBus no
// stream is made.
class RecordingPreviewGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Invalidate() override { return S_OK; }

  HRESULT AddPreviewStream(int bus, long* id) override {
    calls.push_back("add " + std::to_string(bus));
    if (refuseBus) return E_INVALIDARG;
    *id = nextId--;
    return S_OK;
  }
  HRESULT SetStreamFile(long id, const char* file) override {
    calls.push_back("file " + std::to_string(id) + " " + file);
    return refuse.count(file) != 0 ? E_FAIL : S_OK;
  }
  HRESULT SetStreamEvents(long id, const std::vector<CAudClip*>&) override {
    calls.push_back("events " + std::to_string(id));
    return S_OK;
  }
  HRESULT EnableStream(long id, BOOL off) override {
    calls.push_back((off ? "off " : "on ") + std::to_string(id));
    return S_OK;
  }
  HRESULT RemoveStream(long id) override {
    calls.push_back("remove " + std::to_string(id));
    return S_OK;
  }
  HRESULT BeginPreviewStreaming() override {
    calls.push_back("begin");
    return S_OK;
  }
  HRESULT EndPreviewStreaming() override {
    calls.push_back("end");
    return S_OK;
  }
  BOOL IsPreviewIdle() override { return idle; }

  // The calls other than switching streams off, which every assignment makes for the slots
  // that are not kept.
  std::vector<std::string> Placing() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c.rfind("off ", 0) != 0) out.push_back(c);
    }
    return out;
  }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

  std::vector<std::string> calls;
  std::set<std::string> refuse;
  long nextId = -1;
  ULONG refs = 1;
  BOOL idle = FALSE;
  bool refuseBus = false;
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
