#include "edit/plugins/paramgroups.h"

#include "automation/automation.h"

namespace kv::plugins {

IParamConnectionGroup* FindParamGroup(IParamConnectionGroups* groups, const GUID& containerKind, int number,
                                      const FxInsertInfo& info, DWORD parameter) {
  if (groups == nullptr) return nullptr;
  GUID type = kParamConnectionType, container = containerKind, category = kParamCategory, parameterType = kParamType;
  GUID containerGuid = info.instance, clsid = info.clsid;
  IEnumParamConnectionGroups* found = nullptr;
  ULONG matches = 0;
  if (FAILED(groups->FindByAttribute(&type, &container, number, &containerGuid, &category, &clsid, &parameterType,
                                     parameter, nullptr, &found, &matches)) ||
      found == nullptr) {
    return nullptr;
  }
  IParamConnectionGroup* group = nullptr;
  ULONG fetched = 0;
  if (matches == 0 || found->Next(1, &group, &fetched) != S_OK) group = nullptr;
  found->Release();
  return group;
}

}  // namespace kv::plugins
