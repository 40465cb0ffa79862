// The surroundings of the document tests: the engine open without hardware over a data folder of
// its own, the automation server's document class answered in the program, a configuration whose
// outputs and bus counts a test sets, a filter graph that records what it is told, and no effect
// factory unless a test installs one.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "audio/base/audconfig.h"
#include "audio/base/audenginedoc.h"
#include "audio/mix/fxbus.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/audtransport.h"
#include "automation/automation_doc.h"
#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "testing/audconfig_stub.h"

namespace doctest {

class FakeConfig final : public kvtest::AudConfigStub {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetActiveOutputCount(int* n) override { return Answer(n, outputs); }
  HRESULT GetMaxVirtualMains(int* n) override { return Answer(n, maxMains); }
  HRESULT GetNumVirtualMains(int* n) override { return Answer(n, mains); }
  HRESULT GetFileBitDepth(int* n) override { return fileBits < 0 ? E_NOTIMPL : Answer(n, fileBits); }
  int outputs = 2;
  int maxMains = 64;
  int mains = 4;
  int fileBits = -1;  // E_NOTIMPL

 private:
  static HRESULT Answer(int* out, int value) {
    *out = value;
    return S_OK;
  }
};

class FakeGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT Invalidate() override {
    ++invalidations;
    return invalidateResult;
  }
  HRESULT GetDocument(CAudDocument** out) override {
    if (FAILED(documentResult)) return documentResult;
    *out = document;
    return S_OK;
  }
  HRESULT SetDocument(CAudDocument* doc) override {
    document = doc;
    return S_OK;
  }
  HRESULT GetUsedVirtualBus(int* bus) override {
    *bus = usedBus;
    return usedBus < 0 ? S_FALSE : S_OK;
  }
  long refs = 0;
  int invalidations = 0;
  HRESULT invalidateResult = S_OK;
  HRESULT documentResult = S_OK;
  CAudDocument* document = nullptr;
  int usedBus = -1;
};

class AutomationDocFactory final : public kv::ComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    return kv::CreateComInstance<CAutomationDoc>(outer, iid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

class PlayState final : public kv::audio::IAudPlayState {
 public:
  int IsPlaying() const override { return playing; }
  CAudDocument* GetPlayDocument() const override { return play; }
  LONG GetPosition() const override { return position; }
  int SetPlayDocument(CAudDocument* doc, int) override {
    calls.push_back(doc);
    play = doc;
    return 1;
  }
  int playing = 0;
  CAudDocument* play = nullptr;
  LONG position = 0;
  std::vector<CAudDocument*> calls;
};

class DocTest : public kvtest::EngineFilesTest {
 protected:
  void SetUp() override {
    // The engine's own effect factory stays out: the documents here have none unless a test gives one.
    kv::audio::IFxBusServices* given = kv::audio::FxBusServices();
    EngineFilesTest::SetUp();
    kv::audio::SetFxBusServices(given);
    kv::audio::SetAudConfig(&config);
    CAudEngineDocument::ResetFxCountsForTesting();
    AutomationDocFactory* factory = nullptr;
    ASSERT_EQ(kv::NewComObject(&factory), S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_AutomationDoc, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    factory->Release();
    kv::audio::SetAudPlayState(&playState);
  }
  void TearDown() override {
    for (CAudEngineDocument* doc : docs) delete doc;
    docs.clear();
    kv::audio::SetAudPlayState(nullptr);
    CoRevokeClassObject(cookie);
    CAudEngineDocument::ResetFxCountsForTesting();
    EngineFilesTest::TearDown();
  }
  // A new document on the graph, deleted by the fixture.
  CAudEngineDocument* NewDoc(LONG rate = -1, int bits = -1) {
    CAudEngineDocument* doc = CAudEngineDocument::Create(&graph, nullptr, rate, bits);
    if (doc != nullptr) docs.push_back(doc);
    return doc;
  }

  FakeConfig config;
  FakeGraph graph;
  PlayState playState;
  DWORD cookie = 0;
  std::vector<CAudEngineDocument*> docs;
};

}  // namespace doctest
