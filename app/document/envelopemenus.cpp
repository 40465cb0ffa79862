// The envelope manager's catalogue of a track's automatable parameters, their names and the
// show/hide, create and clip submenus built from it.
#include <algorithm>
#include <cstdio>

#include "app/document/korvantadoc.h"
#include "app/selection/envelopemanager.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/undoaction.h"
#include "audio/base/auddocument.h"
#include "audio/mix/fxinsert.h"
#include "audio/mix/paramconnection.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/media/mediaparams.h"

namespace {

using kv::undo::ResourceName;

KV_GUID(kMidiSysex, 0xB7BDD95E, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

// The last id a build from firstId may hand out: the reassign ids stop where the envelope menu's
// begin, and those end with the main frame's prompt range.
UINT LastIdFor(UINT firstId) {
  if (firstId >= CEnvelopeManager::kFirstReassignId && firstId < CEnvelopeManager::kFirstMenuId)
    return CEnvelopeManager::kFirstMenuId - 1;
  if (firstId >= CEnvelopeManager::kFirstMenuId && firstId <= CEnvelopeManager::kLastMenuId)
    return CEnvelopeManager::kLastMenuId;
  return 0xFFFFFFFF;
}

kv::ComPtr<IParamConnectionGroups> GroupsOf(CSeq* seq) {
  kv::ComPtr<IParamConnectionGroups> groups;
  if (seq == nullptr || seq->m_pAudDoc == nullptr) return groups;
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  if (automation) automation->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups));
  return groups;
}

// The groups of one container; every other field is a wildcard. Empty without an automation
// document or when the query fails.
kv::ComPtr<IEnumParamConnectionGroups> GroupsOfContainer(CSeq* seq, const GUID& container, INT number) {
  kv::ComPtr<IEnumParamConnectionGroups> found;
  kv::ComPtr<IParamConnectionGroups> groups = GroupsOf(seq);
  if (!groups) return found;
  GUID kind = container, any = GUID_NULL, anyGuid = GUID_NULL, anyCategory = GUID_NULL, anyClsid = GUID_NULL,
       anyType = GUID_NULL;
  ULONG count = 0;
  if (FAILED(groups->FindByAttribute(&any, &kind, number, &anyGuid, &anyCategory, &anyClsid, &anyType, 0xFFFFFFFF,
                                     nullptr, &found, &count)))
    found = nullptr;
  return found;
}

GUID TypeOf(IParamConnection* connection) {
  GUID type = GUID_NULL;
  if (connection != nullptr) connection->GetConnectionType(&type);
  return type;
}

std::string Formatted(UINT id, const char* pattern, int a, int b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, ResourceName(id, pattern).c_str(), a, b);
  return text;
}

// The instrument's name of a controller, RPN or NRPN number; empty when it has none.
std::string InstrumentName(CTrack* track, const GUID& type, int number) {
  IInstrument* instrument = track != nullptr ? track->GetStrip().GetInstrument() : nullptr;
  if (instrument == nullptr) return {};
  KVComPtr<CNameList> list;
  if (type == kv::param::kMidiController) instrument->GetControllerNames(list);
  else if (type == kv::param::kFourteenBitA) instrument->GetRpnNames(list);
  else instrument->GetNrpnNames(list);
  if (!list || !list->HasName(number, true)) return {};
  CString name;
  list->GetName(name, number);
  return name.GetString();
}

// The bus envelope of the entry: its parameter on its own bus.
CStream* BusEnvelopeOf(CTrack* track, const CEnvelopeInfo& info) {
  return CKorvantaDoc::FindEnvelopeStream(track, &info.guidParameterType, static_cast<LONG>(info.dwParameterNum),
                                          &info.guidContainerID, nullptr, &info.nContainerNum);
}

}  // namespace

namespace {
CEnvelopeManager::PluginNameLookup& PluginLookup() {
  static CEnvelopeManager::PluginNameLookup lookup;
  return lookup;
}
}  // namespace

void CEnvelopeManager::InstallPluginNameLookup(PluginNameLookup lookup) { PluginLookup() = std::move(lookup); }

bool CEnvelopeManager::FindPluginName(const CLSID& clsid, std::string* name) {
  return PluginLookup() && PluginLookup()(clsid, name);
}

CSeq* CEnvelopeManager::GetSeq() const { return m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr; }

void CEnvelopeManager::ClearCatalogue() {
  m_pluginOfId.clear();
  m_infoOfId.clear();
  m_catalogue.clear();
  m_nNextId = 0;
}

void CEnvelopeManager::AppendNamed(std::vector<CEnvelopeInfo>* catalogue, CEnvelopeInfo info, bool orphan,
                                   CTrack* track, IFxChain* chain) {
  if (orphan) {
    info.strName = ResourceName(110, "Verwaist");
    info.bOrphan = TRUE;
  } else {
    // Without an effect chain only plug-in parameters go unnamed.
    info.strName = GetParameterName(&info, track, chain);
  }
  catalogue->push_back(std::move(info));
}

void CEnvelopeManager::CollectTrackParameters(CTrack* track, std::vector<CEnvelopeInfo>* catalogue,
                                              BOOL skipEnvelopeOnly) {
  if (track == nullptr || catalogue == nullptr) return;
  kv::ComPtr<IEnumParamConnectionGroups> found = GroupsOfContainer(GetSeq(), CONTAINER_TRACK, track->GetId());
  if (!found) return;
  const bool audio = track->GetPort() < 0 && track->IsHidden() == 0;
  IFxChain* chain = nullptr;
  track->GetStrip().GetFxInsert(nullptr, &chain, 0, nullptr);
  kv::ComPtr<IParamConnectionGroup> group;
  ULONG fetched = 0;
  while (found->Next(1, &group, &fetched) == S_OK && fetched == 1) {
    kv::ComPtr<IEnumParamConnections> connections;
    if (FAILED(group->EnumParamConnections(&connections)) || !connections) continue;
    bool orphan = true, looked = false, console = false, filter = false;
    kv::ComPtr<IParamConnection> connection;
    while (connections->Next(1, &connection, &fetched) == S_OK && fetched == 1) {
      const GUID type = TypeOf(connection.Get());
      if (skipEnvelopeOnly && type == CONNTYPE_ENVELOPE) continue;
      looked = true;
      if (type == CONNTYPE_NORECORD) {
        console = true;
        break;
      }
      if (type != CONNTYPE_ENVELOPE) orphan = false;
      if (type == CONNTYPE_FILTER) filter = true;
    }
    if (console || !looked) continue;
    // The filter connection speaks for its group where there is one.
    connections->Reset();
    kv::ComPtr<IParamConnection> representative;
    while (connections->Next(1, &connection, &fetched) == S_OK && fetched == 1) {
      if (!representative) representative = connection.Get();
      if (filter && TypeOf(connection.Get()) == CONNTYPE_FILTER) {
        representative = connection.Get();
        break;
      }
    }
    if (!representative) continue;
    CEnvelopeInfo info;
    info.ReadFrom(representative.Get());
    const GUID& p = info.guidParameterType;
    if (audio) {
      if (p == kv::param::kMidiController || p == kv::param::kSwitchB) continue;
    } else if (p != kv::param::kSwitchB && p != kv::param::kMidiController && p != kv::param::kFourteenBitA &&
               p != kv::param::kFourteenBitB && p != kMidiSysex && p != kv::param::kPitchWheel &&
               p != kv::param::kSevenBitA && p != kv::param::kSevenBitB) {
      continue;
    }
    AppendNamed(catalogue, std::move(info), orphan, track, chain);
  }
}

void CEnvelopeManager::CollectBusParameters(CTrack* track, int busIndex, BOOL aux,
                                            std::vector<CEnvelopeInfo>* catalogue) {
  if (catalogue == nullptr) return;
  CSeq* seq = GetSeq();
  kv::ComPtr<IEnumParamConnectionGroups> found = GroupsOfContainer(seq, aux ? CONTAINER_AUX : CONTAINER_MAIN, busIndex);
  if (!found) return;
  IFxChain* chain = nullptr;
  if (aux) seq->GetFxLoop(busIndex, nullptr, &chain, 0);
  else seq->GetFxMaster(busIndex, nullptr, &chain, 0);
  kv::ComPtr<IParamConnectionGroup> group;
  ULONG fetched = 0;
  while (found->Next(1, &group, &fetched) == S_OK && fetched == 1) {
    kv::ComPtr<IEnumParamConnections> connections;
    if (FAILED(group->EnumParamConnections(&connections)) || !connections) continue;
    CEnvelopeInfo info;
    bool orphan = true, console = false;
    kv::ComPtr<IParamConnection> connection;
    while (connections->Next(1, &connection, &fetched) == S_OK && fetched == 1) {
      const GUID type = TypeOf(connection.Get());
      if (type == CONNTYPE_NORECORD) {
        console = true;
        break;
      }
      // The last connection read speaks for the group.
      info.ReadFrom(connection.Get());
      if (type != CONNTYPE_ENVELOPE) orphan = false;
    }
    if (console) continue;
    AppendNamed(catalogue, std::move(info), orphan, track, chain);
  }
}

void CEnvelopeManager::CollectClipParameters(CTrack* track, const GUID& clipGuid, std::vector<CEnvelopeInfo>* catalogue) {
  if (track == nullptr || catalogue == nullptr) return;
  std::vector<const GUID*> types;
  if (track->IsAudio()) types = {&kv::param::kGainA, &kv::param::kPanA};
  else types = {&kv::param::kSignedOffset};
  for (const GUID* type : types) {
    CEnvelopeInfo info;
    info.guidContainerID = CONTAINER_CLIP;
    info.nContainerNum = track->GetId();
    info.guidContainerGUID = clipGuid;
    info.guidCategoryID = CATEGORY_MIXER;
    info.guidParameterType = *type;
    info.strName = GetNamedGuidName(*type);
    catalogue->push_back(std::move(info));
  }
}

std::string CEnvelopeManager::GetParameterName(CEnvelopeInfo* info, CTrack* track, IFxChain* chain) {
  if (info == nullptr) return {};
  const GUID& type = info->guidParameterType;
  const GUID& container = info->guidContainerID;
  const ULONG number = info->dwParameterNum;
  if (info->guidCategoryID == CATEGORY_UNKNOWN) {
    if (chain == nullptr) return {};
    int ordinal = 0;
    for (int i = 0; i < chain->GetCount(); ++i) {
      FxInfo fx;
      if (!chain->GetEffectInfo(i, &fx)) continue;
      if (fx.clsid == info->guidCategoryClsid) ++ordinal;
      if (fx.instance != info->guidContainerGUID) continue;
      info->nPluginOrdinal = ordinal;
      char text[300];
      std::snprintf(text, sizeof text, "%s:%d", fx.name, ordinal);
      std::string name = text;
      kv::ComPtr<IUnknown> effect;
      kv::ComPtr<IMediaParamInfo> params;
      MP_PARAMINFO param{};
      if (chain->GetEffect(i, &effect) && effect &&
          SUCCEEDED(effect->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&params))) && params &&
          SUCCEEDED(params->GetParamInfo(number, &param))) {
        name += " " + kv::Utf16ToUtf8(param.szLabel);
      }
      return name;
    }
    return {};
  }
  if (type == kv::param::kGainA || type == kv::param::kPanA || type == kv::param::kSwitchA ||
      type == kv::param::kSwitchB || type == kv::param::kGainB || type == kv::param::kPanB) {
    if (container == CONTAINER_MAIN) {
      if (type == kv::param::kGainA) return ResourceName(18263, "Gesamtlautstärke");
      if (type == kv::param::kPanA) return ResourceName(18264, "Gesamt-Balance");
      return {};
    }
    if (container == CONTAINER_AUX) {
      if (type == kv::param::kGainA) return ResourceName(18350, "Aux-Return Master");
      if (type == kv::param::kPanA) return ResourceName(18351, "Aux-Return Master Balance");
      if (type == kv::param::kGainB) return ResourceName(18348, "Aux-Send Master");
      if (type == kv::param::kPanB) return ResourceName(18349, "Aux Send Master Balance");
    } else if (container == CONTAINER_TRACK) {
      if (type == kv::param::kGainA) return ResourceName(17280, "Lautstärke");
      if (type == kv::param::kPanA) return ResourceName(17281, "Pan");
    }
    return GetNamedGuidName(type);
  }
  if (type == kv::param::kGainC) return Formatted(17322, "Aux-Bus %d Send-Pegel", static_cast<int>(number + 1));
  if (type == kv::param::kPanC) return Formatted(17326, "Aux-Bus %d  Send-Pan", static_cast<int>(number + 1));
  if (type == kv::param::kSignedOffset) return ResourceName(17193, "Tonstärke");
  const int channel = static_cast<int>(number >> 24);
  const int value = static_cast<int>(number & 0xFFFFFF);
  if (type == kv::param::kMidiController || type == kv::param::kFourteenBitA || type == kv::param::kFourteenBitB) {
    if (type == kv::param::kMidiController && channel == 0) {
      switch (value) {
        case 7: return ResourceName(18257, "Lautstärke");
        case 10: return ResourceName(18258, "Pan");
        case 91: return ResourceName(17270, "Hall");
        case 93: return ResourceName(17269, "Chorus");
        default: break;
      }
    }
    if (container == CONTAINER_TRACK) {
      std::string name = InstrumentName(track, type, value);
      if (!name.empty()) return name;
    }
    if (type == kv::param::kMidiController) return Formatted(18259, "Controller %d - Kan. %d", value, channel + 1);
    if (type == kv::param::kFourteenBitA) return Formatted(18260, "RPN %d - Kan. %d", value, channel + 1);
    return Formatted(18261, "NRPN %d - Kan. %d", value, channel + 1);
  }
  if (type == kv::param::kPitchWheel) return Formatted(18262, "Wheel - Kan. %d", channel + 1);
  if (type == kv::param::kSevenBitB) return Formatted(18297, "Aftertouch - Kan. %d", channel + 1);
  const std::string category = GetNamedGuidName(info->guidCategoryID);
  const std::string parameter = GetNamedGuidName(type);
  return category.empty() ? parameter : category + " - " + parameter;
}

void CEnvelopeManager::InsertEnvelopePopups(CMenu* parent, BOOL withClip) {
  if (m_menuShow.GetSafeHmenu() == nullptr) m_menuShow.CreatePopupMenu();
  if (m_menuCreate.GetSafeHmenu() == nullptr) m_menuCreate.CreatePopupMenu();
  parent->InsertMenu(0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(m_menuShow.GetSafeHmenu()),
                     ResourceName(18291, "&Spur-Hüllkurven anzeigen").c_str());
  parent->InsertMenu(1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(m_menuCreate.GetSafeHmenu()),
                     ResourceName(18237, "&Erzeugen").c_str());
  if (withClip && m_menuClip.GetSafeHmenu() != nullptr) {
    parent->InsertMenu(2, MF_BYPOSITION | MF_SEPARATOR);
    parent->InsertMenu(3, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(m_menuClip.GetSafeHmenu()),
                       ResourceName(18230, "&Clip").c_str());
  }
}

void CEnvelopeManager::AddEnvelopeItem(CColorMenu* menu, UINT id, CEnvelopeInfo* info, BOOL checked, eMenuForId kind) {
  const std::size_t index = static_cast<std::size_t>(info - m_catalogue.data());
  m_infoOfId[id] = index;
  menu->AppendColorItem(id, GetEnvelopeColor(info->guidParameterType, static_cast<LONG>(info->dwParameterNum)),
                        info->strName.c_str(), checked, 0);
  m_kinds[id] = kind;
}

void CEnvelopeManager::BuildTrackMenus(CTrack* track, BOOL addMidiItem, const GUID& clipGuid, CMenu* parent,
                                       UINT firstId) {
  ClearCatalogue();
  if (track == nullptr || parent == nullptr) return;
  CollectTrackParameters(track, &m_catalogue, FALSE);
  if (clipGuid != GUID_NULL) {
    CollectClipParameters(track, clipGuid, &m_catalogue);
    if (m_menuClip.GetSafeHmenu() == nullptr) m_menuClip.CreatePopupMenu();
  }
  m_kinds.clear();
  InsertEnvelopePopups(parent, clipGuid != GUID_NULL);
  std::stable_sort(m_catalogue.begin(), m_catalogue.end());
  const UINT last = LastIdFor(firstId);
  UINT id = firstId;
  bool wantPlugins = false;
  for (CEnvelopeInfo& info : m_catalogue) {
    CStream* stream = CKorvantaDoc::FindEnvelopeStream(track, &info.guidParameterType,
                                                       static_cast<LONG>(info.dwParameterNum), nullptr,
                                                       &info.guidContainerGUID, nullptr);
    BOOL shown = FALSE;
    if (stream != nullptr && stream->GetEventCount() > 0) {
      info.pEnvelope = stream;
      shown = stream->GetShown() != 0 ? TRUE : FALSE;
    }
    const bool fits = id <= last;
    if (info.guidContainerID == CONTAINER_TRACK) {
      if (info.pEnvelope != nullptr) {
        if (fits) AddEnvelopeItem(&m_menuShow, id, &info, shown, eTrackEnvelope);
      } else if (!info.IsPluginParameter() && !info.bOrphan) {
        if (fits) AddEnvelopeItem(&m_menuCreate, id, &info, FALSE, eCreateEnvelope);
      } else {
        wantPlugins = true;
      }
    } else if (fits) {
      AddEnvelopeItem(&m_menuClip, id, &info, shown, eClipEnvelope);
    }
    ++id;
  }
  m_nNextId = id;
  if (wantPlugins) AddPluginItems(id, &m_menuCreate);
  if (addMidiItem) {
    m_menuCreate.AppendMenu(MF_SEPARATOR);
    m_menuCreate.AppendMenu(MF_STRING, kMidiItemId, ResourceName(18231, "&MIDI...").c_str());
  }
}

void CEnvelopeManager::BuildBusMenus(CTrack* track, int busIndex, BOOL aux, CMenu* parent, UINT firstId) {
  ClearCatalogue();
  if (parent == nullptr) return;
  CollectBusParameters(track, busIndex, aux, &m_catalogue);
  InsertEnvelopePopups(parent, FALSE);
  m_kinds.clear();
  std::stable_sort(m_catalogue.begin(), m_catalogue.end());
  const UINT last = LastIdFor(firstId);
  UINT id = firstId;
  bool wantPlugins = false;
  for (CEnvelopeInfo& info : m_catalogue) {
    CStream* stream = BusEnvelopeOf(track, info);
    const bool fits = id <= last;
    if (stream != nullptr && stream->GetEventCount() > 0) {
      info.pEnvelope = stream;
      if (fits) AddEnvelopeItem(&m_menuShow, id, &info, stream->GetShown() != 0 ? TRUE : FALSE, eTrackEnvelope);
    } else if (info.guidCategoryID != CATEGORY_UNKNOWN && !info.bOrphan) {
      if (fits) AddEnvelopeItem(&m_menuCreate, id, &info, FALSE, eCreateEnvelope);
    } else {
      wantPlugins = true;
    }
    ++id;
  }
  m_nNextId = id;
  if (wantPlugins) AddPluginItems(id, &m_menuCreate);
}

void CEnvelopeManager::BuildReassignMenu(CStream* stream, CMenu* parent, UINT firstId) {
  ClearCatalogue();
  m_kinds.clear();
  CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
  if (track == nullptr || parent == nullptr) return;
  GUID container = GUID_NULL, containerGuid = GUID_NULL;
  INT containerNumber = 0;
  if (CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection())
    connection->GetContainerAttributes(&container, &containerNumber, &containerGuid);
  // The bus-automation track holds the envelopes of every bus: its parameters are the bus's.
  const bool bus = track->IsHidden() != 0;
  if (bus) CollectBusParameters(track, containerNumber, container == CONTAINER_AUX ? TRUE : FALSE, &m_catalogue);
  else CollectTrackParameters(track, &m_catalogue, FALSE);
  if (m_menuReassign.GetSafeHmenu() == nullptr) m_menuReassign.CreatePopupMenu();
  constexpr UINT kReassignItem = 33609;
  CString text;
  parent->GetMenuString(kReassignItem, text, MF_BYCOMMAND);
  if (container == CONTAINER_CLIP) {
    parent->RemoveMenu(kReassignItem, MF_BYCOMMAND);
    return;
  }
  parent->ModifyMenu(kReassignItem, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(m_menuReassign.GetSafeHmenu()),
                     text.GetString());
  std::stable_sort(m_catalogue.begin(), m_catalogue.end());
  // Envelopes of orphaned parameters count as none for the others.
  std::vector<CStream*> orphans;
  // One parameter type serves every bus, so a bus envelope is told apart by its container too.
  auto envelopeOf = [&](const CEnvelopeInfo& info) {
    return bus ? BusEnvelopeOf(track, info)
               : CKorvantaDoc::FindEnvelopeStream(track, &info.guidParameterType, static_cast<LONG>(info.dwParameterNum),
                                                  nullptr, &info.guidContainerGUID, nullptr);
  };
  for (const CEnvelopeInfo& info : m_catalogue) {
    if (!info.bOrphan) continue;
    if (CStream* found = envelopeOf(info)) orphans.push_back(found);
  }
  const UINT last = LastIdFor(firstId);
  UINT id = firstId;
  bool wantPlugins = false;
  for (CEnvelopeInfo& info : m_catalogue) {
    if (info.bOrphan) continue;
    CStream* found = envelopeOf(info);
    if (std::find(orphans.begin(), orphans.end(), found) != orphans.end()) found = nullptr;
    if (found != nullptr && found->GetEventCount() > 0) info.pEnvelope = found;
    const GUID& kind = info.guidContainerID;
    if (kind == CONTAINER_TRACK || kind == CONTAINER_AUX || kind == CONTAINER_MAIN) {
      if (info.IsPluginParameter()) {
        wantPlugins = true;
      } else if (id <= last) {
        const std::size_t index = static_cast<std::size_t>(&info - m_catalogue.data());
        m_infoOfId[id] = index;
        const std::string name = info.pEnvelope != nullptr ? info.strName + " *" : info.strName;
        m_menuReassign.AppendColorItem(id, GetEnvelopeColor(info.guidParameterType, static_cast<LONG>(info.dwParameterNum)),
                                       name.c_str(), info.pEnvelope == stream ? TRUE : FALSE, 0);
      }
    }
    ++id;
  }
  m_nNextId = id;
  if (wantPlugins) AddPluginItems(id, &m_menuReassign);
}

void CEnvelopeManager::AddPluginItems(UINT firstId, CColorMenu* menu) {
  menu->AppendMenu(MF_SEPARATOR);
  const UINT last = LastIdFor(firstId);
  UINT id = firstId;
  std::vector<std::pair<GUID, GUID>> seen;
  for (const CEnvelopeInfo& info : m_catalogue) {
    if (!info.IsPluginParameter()) continue;
    std::string registered;
    // A plug-in that is no longer registered ends the plug-in items.
    if (!FindPluginName(info.guidCategoryClsid, &registered)) return;
    const std::pair<GUID, GUID> key{info.guidCategoryClsid, info.guidContainerGUID};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    kv::ComPtr<IUnknown> params;
    if (FAILED(info.pConnection->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params))) || !params)
      continue;
    if (id > last) return;
    CPluginMenuInfo plugin;
    plugin.guidContainerID = info.guidContainerID;
    plugin.nContainerNum = info.nContainerNum;
    plugin.clsid = info.guidCategoryClsid;
    plugin.instance = info.guidContainerGUID;
    plugin.pMediaParams = params.Detach();
    char text[300];
    std::snprintf(text, sizeof text, "%s %d", registered.c_str(), info.nPluginOrdinal);
    plugin.strName = text;
    m_kinds[id] = eCreateEnvelope;
    menu->AppendMenu(MF_STRING, id, (plugin.strName + " ...").c_str());
    m_pluginOfId[id] = std::move(plugin);
    ++id;
  }
}

void CEnvelopeManager::DetachMenus() {
  m_menuShow.Detach();
  m_menuCreate.Detach();
  m_menuClip.Detach();
  m_menuReassign.Detach();
}

BOOL CEnvelopeManager::GetEnvelopeInfo(UINT id, CEnvelopeInfo* out) const {
  if (id >= m_nNextId) return FALSE;
  const auto it = m_infoOfId.find(id);
  if (it == m_infoOfId.end() || it->second >= m_catalogue.size()) return FALSE;
  if (out != nullptr) *out = m_catalogue[it->second];
  return TRUE;
}

BOOL CEnvelopeManager::GetPluginMenuInfo(UINT id, CPluginMenuInfo* out) const {
  const auto it = m_pluginOfId.find(id);
  if (it == m_pluginOfId.end()) return FALSE;
  if (out != nullptr) *out = it->second;
  return TRUE;
}

BOOL CEnvelopeManager::FindEnvelopeInfoByStream(CStream* stream, CEnvelopeInfo* out) const {
  if (stream == nullptr) return FALSE;
  for (const CEnvelopeInfo& info : m_catalogue) {
    if (info.pEnvelope != stream) continue;
    if (out != nullptr) *out = info;
    return TRUE;
  }
  return FALSE;
}

BOOL CEnvelopeManager::GetMenuKind(UINT id, eMenuForId* out) const {
  const auto it = m_kinds.find(id);
  if (it == m_kinds.end()) return FALSE;
  if (out != nullptr) *out = it->second;
  return TRUE;
}

std::string CEnvelopeManager::GetMenuPrompt(UINT id) const {
  eMenuForId kind{};
  if (!GetMenuKind(id, &kind)) return {};
  switch (kind) {
    case eClipEnvelope: return ResourceName(18344, "Clip-Hüllkurve zeigen/verstecken");
    case eCreateEnvelope: return ResourceName(18314, "Hüllkurve erzeugen");
    case eTrackEnvelope: return ResourceName(18342, "Hüllkurve zeigen/verstecken");
  }
  return {};
}
