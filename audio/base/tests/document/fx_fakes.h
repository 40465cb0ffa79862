// An effect factory for the document tests: loops, masters and inserts whose chains hold a given
// number of effects and record the document they are bound to, counted so a test sees every
// reference come back.
#pragma once

#include <memory>
#include <vector>

#include "audio/mix/fxbus.h"
#include "testing/fxchain_fake.h"

namespace doctest {

class FakeChain final : public kvtest::ChainFake {
 public:
  int GetCount() override { return effects; }
  void SetDocument(CAudDocument* doc) override { document = doc; }
  CAudDocument* GetDocument() override { return document; }
  int effects = 0;
  CAudDocument* document = nullptr;
};

template <class Interface>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  IFxChain* GetFxChain() override { return &chain; }
  long refs = 1;
  FakeChain chain;
};

class FakeInsert final : public Counted<IFxInsert> {
 public:
  void SetUserData(int) override {}
  int GetUserData() override { return 0; }
  void SetTrack(int number) override { track = number; }
  int track = -1;
};

class FakeLoop final : public Counted<IFxLoop> {
 public:
  int GetCaps() override { return 7; }
  void SetState(DWORD) override {}
  DWORD GetState() override { return 0; }
  void SetOutput(int) override {}
  int GetOutput() override { return 0; }
  void SetIndex(int i) override { index = i; }
  int index = -1;
};

class FakeMaster final : public Counted<IFxMaster> {
 public:
  void SetOutput(int o) override { output = o; }
  int GetOutput() override { return output; }
  int output = -1;
};

class FakeFactory final : public IFxFactory, public kv::audio::IFxBusServices {
 public:
  int GetAuxBusCount() override { return loopCount; }
  int GetNumVirtualMains() override { return masterCount; }
  int CreateFxLoop(IFxLoop** out) override {
    loops.push_back(std::make_unique<FakeLoop>());
    *out = loops.back().get();
    return 1;
  }
  int CreateFxMaster(IFxMaster** out) override {
    masters.push_back(std::make_unique<FakeMaster>());
    *out = masters.back().get();
    return 1;
  }
  int CreateFxInsert(IFxInsert** out) override {
    if (refuseInserts) {
      *out = nullptr;
      return 0;
    }
    inserts.push_back(std::make_unique<FakeInsert>());
    *out = inserts.back().get();
    return 1;
  }
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return loopCount; }
  int GetFxMasterCount() override { return masterCount; }

  int loopCount = 2;
  int masterCount = 3;
  bool refuseInserts = false;
  std::vector<std::unique_ptr<FakeLoop>> loops;
  std::vector<std::unique_ptr<FakeMaster>> masters;
  std::vector<std::unique_ptr<FakeInsert>> inserts;
};

}  // namespace doctest
