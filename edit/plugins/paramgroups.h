// The automation group of one parameter of an effect in a chain, as the record-arm picker and the
// effect properties view look it up.
#pragma once

#include "audio/mix/fxinsert.h"
#include "platform/win/types.h"

struct IParamConnectionGroup;
struct IParamConnectionGroups;

namespace kv::plugins {
// The effect parameters' connection type, category and parameter type.
KV_GUID(kParamConnectionType, 0xB7BDD946, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamCategory, 0x934C883E, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamType, 0xF12EFB40, 0x5389, 0x11D4, 0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03);

// The first group of parameter `parameter` of the effect (its insert record) in the container
// kind and number, with a reference for the caller; null when it has none.
IParamConnectionGroup* FindParamGroup(IParamConnectionGroups* groups, const GUID& containerKind, int number,
                                      const FxInsertInfo& info, DWORD parameter);
}  // namespace kv::plugins
