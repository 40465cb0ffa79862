// An engine's effect factory of the tests with a set number of aux buses (and no loops or masters
// it could make), installed as the bus services through which the views count the aux buses.
#pragma once

#include "audio/mix/fxbus.h"

namespace kvtest {

class AuxFactory final : public IFxFactory {
 public:
  int CreateFxLoop(IFxLoop** out) override {
    *out = nullptr;
    return 0;
  }
  int CreateFxMaster(IFxMaster** out) override {
    *out = nullptr;
    return 0;
  }
  int GetAuxBusCount() override { return aux; }
  int aux = 4;
};

class AuxBuses final : public kv::audio::IFxBusServices {
 public:
  IFxFactory* GetFxFactory() override { return &factory; }
  int GetFxLoopCount() override { return factory.aux; }
  int GetFxMasterCount() override { return 0; }
  AuxFactory factory;
};

}  // namespace kvtest
