// Remote-control assignments: a MIDI input connection that carries the parameter identity of a
// control's connection, joins its connection group, listens on the project's MIDI input
// dispatcher and is kept by the project's remote-control list.
#pragma once

#include "platform/win/types.h"

struct IAutomationDoc;
struct IParamConnection;
class CMidiAutomationHost;
class CMidiInConnection;

namespace kv::remote {

// The remote-control connection in the group of `connection`, with a reference: S_OK; S_FALSE
// when the group has none; E_FAIL without a connection; E_UNEXPECTED when the group or its
// enumeration fails.
HRESULT FindInGroup(IParamConnection* connection, IParamConnection** out);

// A new assignment for the parameter of `source`, with one reference in *out. With `keptFirst`
// the remote-control list takes it before the identity is copied and its follow-notify mode is
// left (as older files' assignments were made); otherwise the list takes it last and the mode is
// set. Any
// failure releases it: nothing is added to the group or the list.
HRESULT CreateFor(IParamConnection* source, IAutomationDoc* document, CMidiAutomationHost* host, bool keptFirst,
                  CMidiInConnection** out);

// Takes an assignment away: out of the list, inactive, detached from the dispatcher and out of
// its group.
void Remove(CMidiAutomationHost* host, CMidiInConnection* remote);

}  // namespace kv::remote
