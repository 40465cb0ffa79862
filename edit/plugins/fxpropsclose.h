// Closing an effect's property window from below the effects' view: the view installs the
// closing, the commands that take effects out of a chain call it.
#pragma once

#include <functional>

struct IUnknown;

namespace kv::plugins {
using EffectPropsCloser = std::function<void(IUnknown* effect)>;
// Null: closing does nothing (no window can be open).
void InstallEffectPropsCloser(EffectPropsCloser closer);
// Closes the effect's property window when one is open.
void CloseEffectProps(IUnknown* effect);
}  // namespace kv::plugins
