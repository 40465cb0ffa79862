// The count an effect keeps of its own changes; a page's change that moved it tells the views.
// Effects implement it in their own modules, so it needs nothing beyond the COM layer.
#pragma once

#include "platform/com/unknown.h"

KV_GUID(IID_IEffectChangeCounter, 0xAE8236C0, 0x1507, 0x11D3, 0x9A, 0x5E, 0x00, 0x60, 0x08, 0xC4, 0xF4, 0x2D);
class IEffectChangeCounter : public IUnknown {
 public:
  virtual HRESULT GetChangeCount(LONG* count) = 0;

 protected:
  ~IEffectChangeCounter() = default;
};
KV_DEFINE_IID(IEffectChangeCounter, IID_IEffectChangeCounter)
