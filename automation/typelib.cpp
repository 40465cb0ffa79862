#include "automation/typelib.h"

#include <iterator>

#include "automation/guids.h"

namespace {

constexpr kv::TypeInfoData kTypes[] = {
    {"AutomationDoc", TKIND_COCLASS, CLSID_AutomationDoc, "Automation Document Class"},
    {"NamedGuids", TKIND_COCLASS, CLSID_NamedGuids, "Named Guids Collection"},
    {"AutomationTransport", TKIND_COCLASS, CLSID_AutomationTransport, "Automation Transport Class"},
    {"IAutomationDoc", TKIND_INTERFACE, IID_IAutomationDoc, "IAutomationDoc interface"},
    {"IAutomationRenderer", TKIND_INTERFACE, IID_IAutomationRenderer, "IAutomationRenderer interface"},
    {"ITimeConvert", TKIND_INTERFACE, IID_ITimeConvert, "ITimeConvert interface"},
    {"ITimerCallback", TKIND_INTERFACE, IID_ITimerCallback, "IParamConnectionGroupTimerCallback interface"},
    {"IParamConnection", TKIND_INTERFACE, IID_IParamConnection, "IParamConnection interface"},
    {"IParamConnectionEnvelope", TKIND_INTERFACE, IID_IParamConnectionEnvelope,
     "IParamConnectionEnvelope interface"},
    {"IParamConnectionGroup", TKIND_INTERFACE, IID_IParamConnectionGroup, "IParamConnectionGroup"},
    {"IParamConnections", TKIND_INTERFACE, IID_IParamConnections, "IParamConnections interface"},
    {"IParamConnectionEnvelopes", TKIND_INTERFACE, IID_IParamConnectionEnvelopes,
     "IParamConnectionEnvelopes interface"},
    {"IParamConnectionGroups", TKIND_INTERFACE, IID_IParamConnectionGroups, "IParamConnectionGroups interface"},
    {"IEnumParamConnections", TKIND_INTERFACE, IID_IEnumParamConnections, "IEnumParamConnections interface"},
    {"IEnumParamConnectionGroups", TKIND_INTERFACE, IID_IEnumParamConnectionGroups,
     "IEnumParamConnectionGroups interface"},
    {"IEnumParamConnectionEnvelopes", TKIND_INTERFACE, IID_IEnumParamConnectionEnvelopes,
     "IEnumParamConnectionEnvelope interface"},
    {"IParamGang", TKIND_INTERFACE, IID_IParamGang, "IParamGang interface"},
    {"IParamGangs", TKIND_INTERFACE, IID_IParamGangs, "IParamGangs interface"},
    {"IEnumParamGangs", TKIND_INTERFACE, IID_IEnumParamGangs, "IEnumParamGangs interface"},
    {"INamedGuids", TKIND_INTERFACE, IID_INamedGuids, "INamedGuids interface"},
    {"INamedGuid", TKIND_INTERFACE, IID_INamedGuid, "INamedGuid interface"},
    {"IEnumNamedGuids", TKIND_INTERFACE, IID_IEnumNamedGuids, "IEnumNamedGuids interface"},
    {"IAutomationTransport", TKIND_INTERFACE, IID_IAutomationTransport, "IAutomationTransport interface"},
    {"AUTOMATION_MODE", TKIND_ENUM, GUID_NULL, nullptr},
    {"AUTOMATION_RENDERMODE", TKIND_ENUM, GUID_NULL, nullptr},
    {"AUTOMATION_RECORDMODE", TKIND_ENUM, GUID_NULL, nullptr},
    {"SEND_TYPE", TKIND_ENUM, GUID_NULL, nullptr},
    {"GANG_MAPPINGMODE", TKIND_ENUM, GUID_NULL, nullptr},
    {"PUNCH_TYPE", TKIND_ENUM, GUID_NULL, nullptr},
    {"SNAPSHOT_TYPE", TKIND_ENUM, GUID_NULL, nullptr},
    {"CONNECTION_ATTRIBUTES", TKIND_RECORD, GUID_NULL, nullptr},
    {"_MP_PARAMINFO", TKIND_RECORD, GUID_NULL, nullptr},
    {"_MP_ENVELOPE_SEGMENT", TKIND_RECORD, GUID_NULL, nullptr},
    {"_MP_Type", TKIND_ENUM, GUID_NULL, nullptr},
    {"_MP_CURVE_TYPE", TKIND_ENUM, GUID_NULL, nullptr},
    {"_GUID", TKIND_RECORD, GUID_NULL, nullptr},
};

constexpr kv::TypeLibData kLibrary = {
    "Automation", LIBID_Automation, 2, 0, 0x409, "Automation 2.0 Type Library", kTypes, std::size(kTypes),
};

}  // namespace

const kv::TypeLibData& AutomationTypeLibrary() { return kLibrary; }
