// The real automation server behind an audio document, for the document's tests.
#pragma once

#include "audio/base/auddocument.h"
#include "automation/automation_doc.h"
#include "automation/guids.h"
#include "core/tests/audio_fakes.h"
#include "platform/com/runtime.h"

namespace kvtest {

class ServerAudDocument final : public CAudDocument {
 public:
  ServerAudDocument() {
    kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&raw));
  }
  ~ServerAudDocument() override {
    if (raw != nullptr) raw->Release();
  }
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(&graph); }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(raw); }
  IAutomationDoc* raw = nullptr;
  kvtest::CountingGraph graph;
};

}  // namespace kvtest
