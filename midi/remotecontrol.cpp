#include "midi/remotecontrol.h"

#include "audio/mix/paramconnection.h"
#include "automation/automation.h"
#include "core/midiecho.h"
#include "midi/midiinconnection.h"
#include "core/seqhost.h"
#include "platform/com/comobject.h"

namespace kv::remote {

HRESULT FindInGroup(IParamConnection* connection, IParamConnection** out) {
  if (out != nullptr) *out = nullptr;
  if (connection == nullptr) return E_FAIL;
  kv::ComPtr<IParamConnectionGroup> group;
  if (connection->GetConnectionGroup(&group) != S_OK || !group) return E_UNEXPECTED;
  kv::ComPtr<IEnumParamConnections> members;
  if (FAILED(group->EnumParamConnections(&members)) || !members) return E_UNEXPECTED;
  for (;;) {
    kv::ComPtr<IParamConnection> member;
    ULONG fetched = 0;
    if (members->Next(1, &member, &fetched) != S_OK || fetched == 0) break;
    GUID type = GUID_NULL;
    member->GetConnectionType(&type);
    if (type == CONNTYPE_REMOTE_CONTROL) {
      if (out != nullptr) *out = member.Detach();
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT CreateFor(IParamConnection* source, IAutomationDoc* document, CMidiAutomationHost* host, bool keptFirst,
                  CMidiInConnection** out) {
  if (out != nullptr) *out = nullptr;
  if (source == nullptr || document == nullptr || host == nullptr || host->GetRemoteControlMgr() == nullptr)
    return E_POINTER;
  CMidiInConnection* created = nullptr;
  HRESULT hr = CMidiInConnection::Create(&created, document, host->GetDispatcher(), 0);
  if (hr != S_OK || created == nullptr) return FAILED(hr) ? hr : E_FAIL;
  kv::ComPtr<IParamConnection> made;
  made.Attach(AsParamConnection(created));
  CRemoteControlMgr* list = host->GetRemoteControlMgr();
  bool listed = false;
  auto fail = [&](HRESULT code) {
    if (listed) list->Remove(created);
    created->SetInactive(TRUE);
    if (created->IsAttached()) created->Detach();
    kv::ComPtr<IParamConnectionGroup> group;
    if (created->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(AsParamConnection(created));
    return code;
  };
  if (keptFirst) {
    if (list->Add(created) != S_OK) return fail(E_FAIL);
    listed = true;
  }
  GUID container = GUID_NULL, ignored = GUID_NULL, category = GUID_NULL, parameter = GUID_NULL;
  INT number = 0;
  ULONG parameterNumber = 0;
  source->GetContainerAttributes(&container, &number, &ignored);
  source->GetCategoryAttributes(&category, &ignored);
  source->GetParameterAttributes(&parameter, &parameterNumber);
  GUID type = CONNTYPE_REMOTE_CONTROL, none = GUID_NULL;
  created->Lock(TRUE);
  created->SetConnectionType(&type);
  created->SetContainerAttributes(&container, number, &none);
  created->SetCategoryAttributes(&category, &none);
  created->SetParameterAttributes(&parameter, parameterNumber);
  created->Lock(FALSE);
  if (!keptFirst) created->SetFollowNotifyMode(TRUE);
  created->SetInactive(FALSE);
  if (created->BindToConnectionGroup() != S_OK) return fail(E_FAIL);
  if (created->Attach() != S_OK) return fail(E_FAIL);
  if (!keptFirst) {
    if (list->Add(created) != S_OK) return fail(E_FAIL);
    listed = true;
  }
  made.Detach();
  if (out != nullptr) {
    *out = created;
  } else {
    created->Release();
  }
  return S_OK;
}

void Remove(CMidiAutomationHost* host, CMidiInConnection* remote) {
  if (remote == nullptr) return;
  // The list holds a reference of its own; the caller's stays the caller's.
  if (host != nullptr && host->GetRemoteControlMgr() != nullptr) host->GetRemoteControlMgr()->Remove(remote);
  remote->SetInactive(TRUE);
  remote->Detach();
  kv::ComPtr<IParamConnectionGroup> group;
  if (remote->GetConnectionGroup(&group) == S_OK && group) group->Unadvise(AsParamConnection(remote));
}

}  // namespace kv::remote
