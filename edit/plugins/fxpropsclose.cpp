#include "edit/plugins/fxpropsclose.h"

#include <utility>

namespace {
kv::plugins::EffectPropsCloser& Closer() {
  static kv::plugins::EffectPropsCloser closer;
  return closer;
}
}  // namespace

void kv::plugins::InstallEffectPropsCloser(EffectPropsCloser closer) { Closer() = std::move(closer); }

void kv::plugins::CloseEffectProps(IUnknown* effect) {
  if (effect != nullptr && Closer()) Closer()(effect);
}
