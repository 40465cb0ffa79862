// A base for effect-chain fakes: every slot a chain must give answers as an empty chain does, so a
// fake states only what its test looks at.
#pragma once

#include "audio/mix/fxinsert.h"

namespace kvtest {

class ChainFake : public IFxChain {
 public:
  virtual ~ChainFake() = default;
  int GetCount() override { return 0; }
  HRESULT Insert(int, FxInfo*) override { return E_NOTIMPL; }
  BOOL Remove(int) override { return FALSE; }
  BOOL GetEffectInfo(int, FxInfo*) override { return FALSE; }
  BOOL GetEffect(int, IUnknown** out) override {
    if (out != nullptr) *out = nullptr;
    return FALSE;
  }
  BOOL Move(int, IFxChain*, int) override { return FALSE; }
  void RemoveAll() override {}
  BOOL AttachEffect(int, IUnknown*) override { return FALSE; }
};

}  // namespace kvtest
