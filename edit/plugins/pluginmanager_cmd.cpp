#include "edit/plugins/pluginmanager.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "audio/base/audapi.h"
#include "audio/base/dxconfig.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "edit/plugins/fxcmds.h"
#include "edit/plugins/midifxrun.h"
#include "edit/plugins/paramgroups.h"
#include "edit/plugins/plugindlg.h"
#include "platform/media/mediaparams.h"
#include "automation/automation.h"
#include "core/mvxqueue.h"
#include "core/xtime.h"
#include "core/trackstrip.h"
#include "core/track.h"
#include "core/stream.h"
#include "core/seq.h"
#include "core/event.h"
#include "edit/standin.h"
#include "midi/midifxhost.h"
#include "midi/mvx/filter.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/mediaapi.h"
#include "platform/media/plugin/plugin.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/win/registry.h"

namespace {

constexpr const char* const kExcludedFilters[] = {
    "{4A61865A-A302-4ED2-984C-F1486D333A0A}", "{D9F27F11-E138-11CF-BBFD-00AA00A8658E}", "{52B63860-DC93-11CE-A099-00AA00479A58}",
    "{08AF6540-4F21-11CF-AACB-0020AF0B99A3}", "{022B8142-0946-11CF-BCB1-444553540000}", "{6A08CF80-0E18-11CF-A24D-0020AFD79767}",
    "{B4CA2970-DD2B-11D0-9DFA-00AA00AF3494}", "{F8388A40-D5BB-11D0-BE5A-0080C706568E}", "{4A2286E0-7BEF-11CE-9BD9-0000E202599C}",
    "{4009F700-AEBA-11D1-8344-00C04FB92EB7}", "{DA6B07A0-AB5D-11D0-9DD3-00AA006BA2BA}", "{38BE3000-DBF4-11D0-860E-00A024CFEF6D}",
    "{86D0F280-2510-11D1-9B67-006097BA977C}", "{46E32B01-A465-11D1-B550-006097242D8D}", "{73F7A062-8829-11D1-B550-006097242D8D}",
    "{17CCA71B-ECD7-11D0-B908-00A0C9223196}", "{22E24591-49D0-11D2-BB50-006008320064}", "{F6488D47-8748-11D1-9A70-00A0C90DA1EF}",
    "{15EAE3E0-874A-11D1-9A70-00A0C90DA1EF}", "{15EAE3E2-874A-11D1-9A70-00A0C90DA1EF}", "{FEE0D121-1CD3-11D3-A9CA-00AA00C7EF04}",
    "{E6858E01-F3DD-11D2-87DB-00C0F02D00F6}", "{0FCB6383-3F0C-11D1-811C-00600817C3C9}", "{B38B593F-76C1-4CA7-AACA-2F63AABCBB3A}",
    "{A3BBEF80-C3FD-11D1-9A70-00A0C90DA1EF}", "{CFDBCF36-29FB-11D4-8551-009027DC745A}", "{B2C94E27-E9EF-47D2-9E21-47EA8D891FC1}",
    "{B96A37C0-7BB8-11D1-811C-00600817C3C9}", "{B96A37C1-7BB8-11D1-811C-00600817C3C9}", "{B96A37C2-7BB8-11D1-811C-00600817C3C9}",
    "{F701EBE0-5CFB-11D1-811C-00600817C3C9}", "{73D35440-2EEE-11D3-9A5E-006008C4F42D}", "{37991421-0EE0-11D3-A3A3-00104BC92418}",
    "{F7E670C0-DB43-11CF-BBFA-00AA00A8658E}", "{F7FDEB7D-B94C-11CF-BBF8-00AA00A8658E}", "{F7FDEB7E-B94C-11CF-BBF8-00AA00A8658E}",
    "{6E4FD240-5431-11D0-B2DE-444553540000}", "{E1BA0A80-E4A0-11CF-BBFD-00AA00A8658E}", "{851392E0-DB55-11D0-835E-00609779959B}",
    "{52CAB881-EE61-11D0-B2DE-444553540000}", "{D9F27F11-E138-11CF-BBFD-00AA00A8658E}", "{CFDBCF35-29FB-11D4-8551-009027DC745A}",
    "{CFDBCF43-29FB-11D4-8551-009027DC745A}", "{CDCDD6A0-C016-11D0-82A4-00AA00B5CA1B}", "{26721E10-390C-11D0-8A22-00A0C90C9156}",
    "{1AE60860-8297-11D0-9643-00AA00A89C1D}", "{AF7D8180-A8F9-11CF-9A46-00AA00B7DAD1}", "{C1F400A0-3F08-11D3-9F0B-006008039E37}",
    "{145BC782-FC0C-11CF-BE4B-00AA003F29A1}", "{7E2E0DC1-31FD-11D2-9C21-00104B3801F6}", "{4199559B-B514-4FD7-A58C-16715CFA7811}",
    "{59DB0681-A690-447A-98F9-D9A47F99E83D}", "{985DAF67-589F-4B8D-8BBC-D7AD651B9022}", "{5AC2B862-A2A5-4FA2-9595-60B926F6D2F1}",
    "{E771DD99-7352-4F30-9F6D-6A30F53D2715}",
};
constexpr const char* const kExcludedFactory[] = {
    "{DAFD8210-5711-4B91-9FE3-F75B7AE279BF}", "{EFE6629C-81F7-4281-BD91-C9D604A95AF6}", "{EFCA3D92-DFD8-4672-A603-7420894BAD98}",
    "{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}", "{EF114C90-CD1D-484E-96E5-09CFAF912A21}", "{EF011F79-4000-406D-87AF-BFFB3FC39D57}",
    "{120CED89-3BF4-4173-A132-3CB406CF3231}", "{EF985E71-D5C7-42D4-BA4D-2D073E2E96F4}", "{87FC0268-9A55-4360-95AA-004A1D9DE26C}",
    "{B2DBA270-9F49-4513-AC13-76496D6EBA3A}", "{D01BC8E2-70AD-4976-9612-21B37ED5C8E8}", "{13A7995E-7D8F-45B4-9C77-819265225763}",
    "{95037DA1-6ED9-4B27-8CFF-9AD3DFB0B2F2}",
};
constexpr const char* const kExcludedMidi[] = {
    "{B7441A60-0F5B-11D2-9134-00600817CDCA}", "{20648980-2230-11D2-AF6A-00104BC9200C}", "{5FA5E6E3-0A82-11D2-9134-00600817CDCA}",
    "{012F4602-10EB-11D2-A266-00AA0061EA5D}", "{BD337AA1-DC8E-11D2-A8E0-0000B1D27C4E}", "{03A707E0-EF2D-11D1-AFFF-00A0C90DA071}",
    "{FB965400-F92E-11D1-AFFF-00A0C90DA071}", "{75547F20-E36C-11D1-AFFF-00A0C90DA071}",
};

template <std::size_t N>
bool InTable(const char* const (&table)[N], const CLSID& clsid) {
  const std::string text = kv::GuidToString(clsid);
  for (const char* entry : table) {
    if (strcasecmp(entry, text.c_str()) == 0) return true;
  }
  return false;
}

constexpr const char* kPlugInKey = "KorvantaPlugIns";
// Names longer than this are not listed (the menus' buffers).
constexpr std::size_t kMaxName = 127;

bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The registered description, help file and topic of a plug-in under "KorvantaPlugIns"; empty
// texts and -1 when the key or a value is missing or of another kind.
struct HelpInfo {
  std::string description;
  std::string helpFile;
  LONG topic = -1;
};

std::string TakeText(char* text) {
  std::string result = text != nullptr ? text : "";
  if (text != nullptr) CoTaskMemFree(text);
  return result;
}

HelpInfo ReadHelpInfo(HKEY root, const CLSID& clsid) {
  HelpInfo info;
  HKEY key = nullptr;
  if (root == nullptr || RegOpenKeyExA(root, kv::GuidToString(clsid).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return info;
  }
  char* text = nullptr;
  if (SUCCEEDED(ReadRegStringAlloc(key, "Description", &text))) info.description = TakeText(text);
  text = nullptr;
  if (SUCCEEDED(ReadRegStringAlloc(key, "HelpFilePath", &text))) info.helpFile = TakeText(text);
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegQueryValueExA(key, "HelpFileTopic", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value) {
    info.topic = static_cast<LONG>(value);
  }
  RegCloseKey(key);
  return info;
}

bool HasSubKey(HKEY root, const CLSID& clsid) {
  HKEY key = nullptr;
  if (root == nullptr || RegOpenKeyExA(root, kv::GuidToString(clsid).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

class RootKey {
 public:
  explicit RootKey(const char* name) {
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &m_key) != ERROR_SUCCESS) m_key = nullptr;
  }
  ~RootKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  RootKey(const RootKey&) = delete;
  RootKey& operator=(const RootKey&) = delete;
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// The class's display name when it has one of at most 127 characters.
bool DisplayName(const CLSID& clsid, std::string* name) {
  char buffer[260] = {};
  if (!GetPlugInDisplayName(clsid, buffer, sizeof buffer)) return false;
  *name = buffer;
  return !name->empty() && name->size() <= kMaxName;
}

}  // namespace

namespace kv::plugins {

// The media layer's audio decoder has audio pins on both sides but is no effect either.
bool IsExcludedAudioFilter(const CLSID& clsid) {
  return InTable(kExcludedFilters, clsid) || clsid == CLSID_FFmpegAudioDecoder;
}
bool IsExcludedFactoryFilter(const CLSID& clsid) { return InTable(kExcludedFactory, clsid); }
bool IsExcludedMidiFilter(const CLSID& clsid) { return InTable(kExcludedMidi, clsid); }

std::string MenuText(UINT id) {
  static const struct {
    UINT id;
    const char* text;
  } kTexts[] = {{17223, "A&udio-Effekte"},    {17224, "AUDIO PLUGIN ROOT"}, {17337, "&MIDI-Effekte"},
                {17338, "MIDI PLUGIN ROOT"},  {18201, "SYNTH_PLUGIN_ROOT"}, {18202, "D&X-Instrumente"},
                {106, "&Parameter-Aufnahmebereitschaft..."}};
  const CString loaded = kv::ui::LoadResString(id);
  if (!loaded.IsEmpty()) return loaded.GetString();
  for (const auto& entry : kTexts) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

std::string StereoName(const std::string& name) {
  if (name.rfind("Korvanta", 0) != 0) return name;
  const std::size_t at = name.find(" Stereo ");
  if (at == std::string::npos) return name;
  return name.substr(0, at) + name.substr(at + 7) + " (Stereo)";
}

CPlugInManager* ManagerOfCommand(UINT id) {
  for (CPlugInManager* manager : {static_cast<CPlugInManager*>(CAudioPlugInManager::GetInstance()),
                                  static_cast<CPlugInManager*>(CMidiPlugInManager::GetInstance()),
                                  static_cast<CPlugInManager*>(CSynthPlugInManager::GetInstance())}) {
    if (manager->IsPlugInCommand(id)) return manager;
  }
  return nullptr;
}

}  // namespace kv::plugins

// ---- records -----------------------------------------------------------------------------------

CPlugIn::CPlugIn(const CLSID& clsid, const IID& category, const std::string& name, const std::string& description,
                 const std::string& helpFile, LONG helpTopic)
    : m_clsid(clsid),
      m_category(category),
      m_pName(std::make_shared<const std::string>(name)),
      m_fullName(name),
      m_itemText(name),
      m_description(description),
      m_helpFile(helpFile),
      m_helpTopic(helpTopic) {}

BOOL CAudioPlugIn::CreateInstance(UINT commandId, CCommand** command) {
  if (command == nullptr) return FALSE;
  *command = nullptr;
  // Plug-ins the engine's factory alone knows are no filters the command could run.
  if (!IsEqualGUID(GetCategory(), IID_IBaseFilter)) return FALSE;
  *command = new CCmdAudADEdavid(commandId, GetClsid(), GetFullName());
  return TRUE;
}

BOOL CMidiPlugIn::CreateInstance(UINT commandId, CCommand** command) {
  if (command == nullptr) return FALSE;
  *command = new CCmdMidiFilter(commandId, GetClsid(), GetFullName());
  return TRUE;
}

BOOL CSynthPlugIn::CreateInstance(UINT, CCommand** command) {
  if (command != nullptr) *command = nullptr;
  return FALSE;
}

// ---- the manager -------------------------------------------------------------------------------

CPlugInManager::~CPlugInManager() { RemoveAll(); }

BOOL CPlugInManager::Initialize() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return FALSE;
  m_bComInitialised = TRUE;
  return TRUE;
}

void CPlugInManager::Terminate() {
  RemoveAll();
  if (m_bComInitialised) CoUninitialize();
  m_bComInitialised = FALSE;
  delete this;
}

void CPlugInManager::RemoveAll() {
  for (int i = 0; i < m_plugIns.GetCount(); ++i) delete m_plugIns.GetItem(i);
  m_plugIns.RemoveAll();
}

void CPlugInManager::InsertSorted(CPlugIn* plugIn) {
  int at = 0;
  while (at < m_plugIns.GetCount() && strcasecmp(m_plugIns.GetItem(at)->GetName().c_str(), plugIn->GetName().c_str()) < 0) {
    ++at;
  }
  if (!m_plugIns.InsertAt(at, plugIn)) delete plugIn;
}

BOOL CPlugInManager::IsPlugInCommand(UINT id) const {
  const int first = GetFirstCommandId();
  return static_cast<int>(id) >= first && static_cast<int>(id) <= first + GetCount() - 1 ? TRUE : FALSE;
}

CPlugIn* CPlugInManager::GetPlugInFromCommand(UINT id) const {
  return IsPlugInCommand(id) ? GetAt(static_cast<int>(id) - GetFirstCommandId()) : nullptr;
}

CPlugIn* CPlugInManager::FindPlugInByCLSID(const CLSID& clsid) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (IsEqualGUID(GetAt(i)->GetClsid(), clsid)) return GetAt(i);
  }
  return nullptr;
}

BOOL CPlugInManager::IsPlugInCommandEnabled(UINT id, CKorvantaDoc* document) const {
  CPlugIn* plugIn = GetPlugInFromCommand(id);
  if (plugIn == nullptr || g_bRecording || document == nullptr) return FALSE;
  CDocSelection* holder = document->GetDocSelection();
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return FALSE;
  if (IsEqualGUID(plugIn->GetCategory(), IID_IBaseFilter)) return selection->HasAnySelectedEvent();
  if (IsEqualGUID(plugIn->GetCategory(), IID_IMvxEventFilter)) return selection->IsAnythingSelected();
  return FALSE;
}

void CPlugInManager::InsertPlugInFromCommand(UINT id, CKorvantaDoc* document) {
  CPlugIn* plugIn = GetPlugInFromCommand(id);
  if (plugIn == nullptr || document == nullptr) return;
  CCommand* command = nullptr;
  if (!plugIn->CreateInstance(id, &command) || command == nullptr) return;
  if (auto* audio = dynamic_cast<CCmdAudADEdavid*>(command)) audio->m_pDocument = document;
  // Runs the dialog and the edit; a cancelled or failed command is deleted there.
  document->ExecuteCommand(command);
}

void CPlugInManager::GroupByNamePrefix() {
  const int count = GetCount();
  bool previousShares = false;  // the pair (i - 1, i)
  bool carried = false;
  std::size_t groupPrefix = std::string::npos;
  int groupStart = -1;
  for (int i = 0; i < count; ++i) {
    bool shares = false;
    std::size_t common = 0;
    if (i + 1 < count) {
      const std::string& a = GetAt(i)->GetFullName();
      const std::string& b = GetAt(i + 1)->GetFullName();
      std::size_t p = 0;
      bool decided = false;
      for (; p < a.size() && p < b.size(); ++p) {
        if (a[p] != b[p]) {
          decided = true;
          break;
        }
        if (IsSpace(a[p])) {
          shares = true;
          decided = true;
          break;
        }
      }
      common = p;
      if (shares) {
        while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
      } else if (!decided) {
        // One name ends first: the previous pair's answer holds.
        shares = carried;
      }
      carried = shares;
    }
    if (shares) {
      if (groupStart < 0) {
        groupStart = i;
        groupPrefix = common;
      }
      groupPrefix = std::min(groupPrefix, common);
    }
    if (!shares && previousShares && groupStart >= 0) {
      // Record i ends the group [groupStart, i].
      const std::string& last = GetAt(i)->GetFullName();
      std::size_t cut = std::min(groupPrefix, last.size());
      if (cut < last.size() && !IsSpace(last[cut])) {
        while (cut > 0 && IsAlnum(last[cut - 1])) --cut;
      }
      while (cut > 0 && !IsAlnum(last[cut - 1])) --cut;
      if (cut > 0) {
        auto group = std::make_shared<const std::string>(last.substr(0, cut));
        for (int m = groupStart; m <= i; ++m) {
          CPlugIn* member = GetAt(m);
          std::size_t rest = std::min(cut, member->m_fullName.size());
          while (rest < member->m_fullName.size() && !IsAlnum(member->m_fullName[rest])) ++rest;
          member->m_itemText = member->m_fullName.substr(rest);
          // A member whose whole name is the group keeps its full name as its item.
          if (member->m_itemText.empty()) member->m_itemText = member->m_fullName;
          member->m_pName = group;
        }
      }
      groupStart = -1;
      groupPrefix = std::string::npos;
    }
    previousShares = shares;
  }
}

void CPlugInManager::InsertPlugInMenu(CMenu* menu, BOOL realTime) {
  BuildPopupMenu(menu, realTime, kv::plugins::MenuText(GetMenuCaptionStringId()),
                 kv::plugins::MenuText(GetMenuRootStringId()));
}

void CPlugInManager::BuildPopupMenu(CMenu* menu, BOOL realTime, const std::string& caption,
                                    const std::string& placeholder) {
  if (menu == nullptr || menu->m_hMenu == nullptr) return;
  int place = -1;
  const int items = static_cast<int>(menu->GetMenuItemCount());
  for (int i = 0; i < items; ++i) {
    char text[256] = {};
    menu->GetMenuString(static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    if (caption == text) return;
    if (place < 0 && placeholder == text) place = i;
  }
  if (place < 0) return;
  if (GetCount() == 0) {
    menu->DeleteMenu(static_cast<UINT>(place), MF_BYPOSITION);
    return;
  }
  HMENU main = ::CreatePopupMenu();
  if (main == nullptr) return;
  HMENU sub = nullptr;
  int singles = 0;
  int groups = 0;
  const std::string dots = realTime ? "" : "...";
  for (int k = 0; k < GetCount(); ++k) {
    const int id = GetFirstCommandId() + k;
    if (id > GetLastCommandId()) break;
    CPlugIn* plugIn = GetAt(k);
    const bool included = realTime ? plugIn->m_bRealTime != 0 : plugIn->m_bOffline != 0;
    const bool groupGoesOn = k + 1 < GetCount() && plugIn->SharesGroupWith(*GetAt(k + 1));
    if (groupGoesOn || sub != nullptr) {
      if (sub == nullptr) sub = ::CreatePopupMenu();
      if (included && sub != nullptr) ::AppendMenuA(sub, MF_STRING, static_cast<UINT_PTR>(id), (plugIn->GetItemText() + dots).c_str());
      if (!groupGoesOn && sub != nullptr) {
        // A group with nothing to offer here shows no empty sub-menu.
        if (::GetMenuItemCount(sub) > 0) {
          ::AppendMenuA(main, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), plugIn->GetName().c_str());
          ++groups;
        } else {
          ::DestroyMenu(sub);
        }
        sub = nullptr;
      }
    } else if (included) {
      ::InsertMenuA(main, static_cast<UINT>(singles), MF_BYPOSITION | MF_STRING, static_cast<UINT_PTR>(id),
                    (plugIn->GetName() + dots).c_str());
      ++singles;
    }
  }
  if (sub != nullptr) ::DestroyMenu(sub);
  if (singles > 0 && groups > 0) ::InsertMenuA(main, static_cast<UINT>(singles), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  menu->ModifyMenu(static_cast<UINT>(place), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(main), caption.c_str());
  menu->InsertMenu(static_cast<UINT>(place + 1), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

CPlugInManager* CPlugInManager::FindManagerForPlugIn(IFxChain* chain, int index) {
  if (chain == nullptr) return nullptr;
  IUnknown* effect = nullptr;
  if (!chain->GetEffect(index, &effect) || effect == nullptr) return nullptr;
  CPlugInManager* manager = nullptr;
  auto offers = [effect](const IID& iid) {
    IUnknown* face = nullptr;
    if (FAILED(effect->QueryInterface(iid, reinterpret_cast<void**>(&face))) || face == nullptr) return false;
    face->Release();
    return true;
  };
  if (offers(IID_IPlugInSoftSynth)) {
    FxInfo info;
    const bool listed = chain->GetEffectInfo(index, &info) &&
                        CSynthPlugInManager::GetInstance()->FindPlugInByCLSID(info.clsid) != nullptr;
    manager = listed ? static_cast<CPlugInManager*>(CSynthPlugInManager::GetInstance())
                     : static_cast<CPlugInManager*>(CAudioPlugInManager::GetInstance());
  } else if (offers(IID_IMvxEventFilter)) {
    manager = CMidiPlugInManager::GetInstance();
  } else if (offers(IID_IBaseFilter)) {
    manager = CAudioPlugInManager::GetInstance();
  }
  effect->Release();
  return manager;
}

// ---- the three kinds ---------------------------------------------------------------------------

namespace {
CAudioPlugInManager* g_audio = nullptr;
CMidiPlugInManager* g_midi = nullptr;
CSynthPlugInManager* g_synth = nullptr;
}  // namespace

CAudioPlugInManager* CAudioPlugInManager::GetInstance() {
  if (g_audio == nullptr) g_audio = new CAudioPlugInManager;
  return g_audio;
}
void CAudioPlugInManager::Terminate() {
  if (g_audio == this) g_audio = nullptr;
  CPlugInManager::Terminate();
}

CMidiPlugInManager* CMidiPlugInManager::GetInstance() {
  if (g_midi == nullptr) g_midi = new CMidiPlugInManager;
  return g_midi;
}
void CMidiPlugInManager::Terminate() {
  if (g_midi == this) g_midi = nullptr;
  CPlugInManager::Terminate();
}

CSynthPlugInManager* CSynthPlugInManager::GetInstance() {
  if (g_synth == nullptr) g_synth = new CSynthPlugInManager;
  return g_synth;
}
void CSynthPlugInManager::Terminate() {
  if (g_synth == this) g_synth = nullptr;
  CPlugInManager::Terminate();
}

BOOL CAudioPlugInManager::EnumPlugIns() {
  constexpr ULONG kPlaces = 1024;
  IFilterMapper* mapper = nullptr;
  if (FAILED(CreateFilterMapper(&mapper)) || mapper == nullptr) return TRUE;
  struct Found {
    CLSID clsid;
    std::u16string name;
  };
  std::vector<Found> found;
  {
    IEnumRegFilters* filters = nullptr;
    std::vector<REGFILTER*> records(kPlaces, nullptr);
    ULONG fetched = 0;
    const bool ok = SUCCEEDED(mapper->EnumMatchingFilters(&filters, 0, TRUE, MEDIATYPE_Audio, GUID_NULL, FALSE, TRUE,
                                                          MEDIATYPE_Audio, GUID_NULL)) &&
                    filters != nullptr && SUCCEEDED(filters->Next(kPlaces, records.data(), &fetched));
    if (filters != nullptr) filters->Release();
    for (ULONG i = 0; i < fetched && i < kPlaces; ++i) {
      if (records[i] == nullptr) continue;
      if (ok) {
        found.push_back({records[i]->Clsid, records[i]->Name != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(records[i]->Name)) : std::u16string()});
      }
      CoTaskMemFree(records[i]);
    }
    if (!ok) {
      mapper->Release();
      return TRUE;
    }
  }
  IEnumDMO* objects = nullptr;
  if (found.size() < kPlaces && SUCCEEDED(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &objects)) &&
      objects != nullptr) {
    const DWORD rest = static_cast<DWORD>(kPlaces - found.size());
    std::vector<CLSID> clsids(rest);
    std::vector<WCHAR*> names(rest, nullptr);
    DWORD got = 0;
    if (SUCCEEDED(objects->Next(rest, clsids.data(), names.data(), &got))) {
      for (DWORD i = 0; i < got && i < rest; ++i) {
        found.push_back({clsids[i], names[i] != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(names[i])) : std::u16string()});
        if (names[i] != nullptr) CoTaskMemFree(names[i]);
      }
    }
    objects->Release();
  }
  mapper->Release();

  RootKey plugInKey(kPlugInKey);
  RootKey synthKey(kv::midi::kSoftSynthKey);
  IAudConfig* config = AudGetAudioConfig();
  bool stopped = false;
  for (const Found& entry : found) {
    if (!HasRoom()) break;
    if (kv::plugins::IsExcludedAudioFilter(entry.clsid)) continue;
    if (config != nullptr && FAILED(config->AddPlugInFilter(entry.clsid, reinterpret_cast<const WCHAR*>(entry.name.c_str())))) {
      stopped = true;
      break;
    }
    const std::string name = kv::Utf16ToUtf8(entry.name);
    if (name.empty() || name.size() > kMaxName) continue;
    if (HasSubKey(synthKey.Get(), entry.clsid)) continue;
    const HelpInfo help = ReadHelpInfo(plugInKey.Get(), entry.clsid);
    auto* plugIn = new CAudioPlugIn(entry.clsid, IID_IBaseFilter, kv::plugins::StereoName(name), help.description,
                                    help.helpFile, help.topic);
    plugIn->m_bOffline = TRUE;
    InsertSorted(plugIn);
  }
  if (config != nullptr) config->Release();
  if (stopped) return TRUE;

  IFxFactory* factory = nullptr;
  if (AudGetFxFactory(&factory) && factory != nullptr) {
    const int count = factory->GetFilterCount();
    for (int i = 0; i < count; ++i) {
      FxInsertInfo info;
      if (!factory->GetFilterInfo(i, &info)) continue;
      if (kv::plugins::IsExcludedFactoryFilter(info.clsid) || HasSubKey(synthKey.Get(), info.clsid)) continue;
      if (CPlugIn* listed = FindPlugInByCLSID(info.clsid)) {
        listed->m_bRealTime = TRUE;
        continue;
      }
      if (!HasRoom()) continue;
      info.name[sizeof info.name - 1] = 0;
      const std::string name = info.name;
      if (name.empty()) continue;
      auto* plugIn = new CAudioPlugIn(info.clsid, IID_IUnknown, name, name, "", -1);
      plugIn->m_bRealTime = TRUE;
      InsertSorted(plugIn);
    }
  }
  GroupByNamePrefix();
  return TRUE;
}

BOOL CMidiPlugInManager::EnumPlugIns() {
  RootKey plugInKey(kPlugInKey);
  const int count = GetMidiFilterCount();
  for (int i = 0; i < count && HasRoom(); ++i) {
    CLSID clsid = GUID_NULL;
    if (!GetMidiFilterClsid(i, &clsid) || kv::plugins::IsExcludedMidiFilter(clsid)) continue;
    std::string name;
    if (!DisplayName(clsid, &name)) continue;
    const HelpInfo help = ReadHelpInfo(plugInKey.Get(), clsid);
    auto* plugIn = new CMidiPlugIn(clsid, IID_IMvxEventFilter, name, help.description, help.helpFile, help.topic);
    plugIn->m_bRealTime = TRUE;
    plugIn->m_bOffline = TRUE;
    InsertSorted(plugIn);
  }
  GroupByNamePrefix();
  return TRUE;
}

BOOL CSynthPlugInManager::EnumPlugIns() {
  const int count = GetMvxSoftSynthCount();
  for (int i = 0; i < count && HasRoom(); ++i) {
    CLSID clsid = GUID_NULL;
    char* description = nullptr;
    char* helpFile = nullptr;
    DWORD topic = 0;
    const HRESULT hr = GetMvxSoftSynthInfo(i, &clsid, &description, &helpFile, &topic);
    const std::string descriptionText = TakeText(description);
    const std::string helpText = TakeText(helpFile);
    std::string name;
    if (hr != S_OK || !DisplayName(clsid, &name)) continue;
    auto* plugIn = new CSynthPlugIn(clsid, IID_IBaseFilter, name, descriptionText, helpText, static_cast<LONG>(topic));
    plugIn->m_bRealTime = TRUE;
    InsertSorted(plugIn);
  }
  GroupByNamePrefix();
  return TRUE;
}

// ---- the commands ------------------------------------------------------------------------------

namespace {

CCmdMidiFilter::Dialog& MidiFilterDialog() {
  static CCmdMidiFilter::Dialog dialog;
  return dialog;
}

}  // namespace

namespace kv::plugins {

bool IsHandedIn(const CEvent& event) {
  switch (event.GetKind()) {
    case 0x90: case 0xA0: case 0xB0: case 0xC0: case 0xD0: case 0xE0: case 0x60: case 0x70:
    case CEvent::kText: case CEvent::kLyric: case CEvent::kSysxData:
      return true;
    default:
      return false;
  }
}

void RunMidiEffects(const std::vector<IMvxEventFilter*>& effects, LONG from, LONG thru, CMidiEventQueue** queue) {
  for (IMvxEventFilter* effect : effects) {
    auto* output = new CMidiEventQueue();
    effect->BeginPlayback(from, output);
    effect->FilterEvents(from, thru, *queue, output);
    effect->EndPlayback(thru, output);
    (*queue)->Release();
    *queue = output;
  }
}

void PlaceMidiOutput(CMidiEventQueue& output, CStream* stream) {
  LONG count = 0;
  output.GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    CEvent event;
    if (!output.GetEventAt(&event, static_cast<int>(i))) continue;
    stream->PlaceEvent(&event);
    stream->InsertEventAt(stream->GetEventCount(), &event);
  }
  stream->Sort();
}

CMidiEventQueue* TakeMidiEvents(CStream* stream, CTrack* track, bool (*take)(void*, CStream*, int, TIME), void* context) {
  auto* queue = new CMidiEventQueue();
  const BYTE port = static_cast<BYTE>(std::max(0, track->GetStrip().GetPort()));
  std::vector<int> taken;
  for (int e = 0; e < stream->GetEventCount(); ++e) {
    TIME at = 0;
    CEvent* event = stream->GetEventAtTicks(e, &at);
    if (event == nullptr || !IsHandedIn(*event) || !take(context, stream, e, at)) continue;
    if (queue->AddEventAt(event, port, at)) taken.push_back(e);
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) stream->RemoveEvents(*it, 1, 0);
  return queue;
}

}  // namespace kv::plugins

void CCmdMidiFilter::InstallDialogForTesting(Dialog dialog) { MidiFilterDialog() = std::move(dialog); }

BOOL CCmdMidiFilter::Run(CMidiEventQueue** input) {
  kv::plugins::RunMidiEffects({m_pPlugIn}, m_nFrom, m_nThru, input);
  return TRUE;
}

BOOL CCmdMidiFilter::RunInteractive(CSelection* selection) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  LONG first = 0x7FFFFFFF;
  LONG last = 0;
  LONG lastEnd = 0;
  for (int s = 0; s < sel->GetEvtSelCount(); ++s) {
    CStream* stream = sel->GetSelectedStream(s);
    for (int e = 0; e < stream->GetEventCount(); ++e) {
      if (!sel->IsEventSelected(stream, e)) continue;
      TIME at = 0;
      CEvent* event = stream->GetEventAtTicks(e, &at);
      if (event == nullptr) continue;
      first = std::min<LONG>(first, at);
      last = std::max<LONG>(last, at);
      lastEnd = std::max<LONG>(lastEnd, at + (event->GetKind() == 0x90 ? event->GetDuration() : 0));
    }
  }
  CXTime from;
  CXTime thru;
  const LONG fromTick = static_cast<LONG>(selection->GetStartTime(from).GetUTicks() / kUTicksPerTick);
  const LONG thruTick = static_cast<LONG>(selection->GetEndTime(thru).GetUTicks() / kUTicksPerTick);
  // An empty time range hands the whole sequence over.
  m_nFrom = fromTick < thruTick ? fromTick : 0;
  m_nThru = fromTick < thruTick ? thruTick : static_cast<LONG>(seq->GetEndTick(0));
  if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMvxEventFilter,
                              reinterpret_cast<void**>(&m_pPlugIn))) ||
      m_pPlugIn == nullptr) {
    return FALSE;
  }
  CMidiFxContext* context = CMidiFxContext::Create(seq, 0, fromTick, thruTick, first, last, lastEnd);
  BOOL done = FALSE;
  // The reference handed over belongs to the plug-in once it is connected.
  if (context != nullptr) context->AddRef();
  if (context != nullptr && SUCCEEDED(m_pPlugIn->ConnectHost(context->GetUnknown()))) {
    INT_PTR answer = IDCANCEL;
    if (MidiFilterDialog()) {
      answer = MidiFilterDialog()(*this, m_pPlugIn);
    } else {
      CPlugIn* record = CMidiPlugInManager::GetInstance()->GetPlugInFromCommand(m_nCommandId);
      const std::string title = record != nullptr ? record->GetItemText() : m_strName;
      CPlugInDlg dialog(m_pDocument, m_clsid, m_pPlugIn, title.c_str(), this, nullptr);
      answer = dialog.DoModal();
    }
    if (answer != IDCANCEL) done = Execute(selection);
    m_pPlugIn->DisconnectHost();
  } else if (context != nullptr) {
    context->Release();
  }
  if (context != nullptr) context->Release();
  m_pPlugIn->Release();
  m_pPlugIn = nullptr;
  CoFreeUnusedLibraries();
  return done;
}

BOOL CCmdMidiFilter::DoIt(CSelection* working) {
  auto* sel = dynamic_cast<CTrkEvtSelection*>(working);
  CSeq* seq = sel != nullptr ? sel->GetSeq() : nullptr;
  if (seq == nullptr || m_pPlugIn == nullptr) return FALSE;
  // A plug-in that makes events from nothing puts them into new clips and leaves the rest alone.
  bool produced = false;
  bool anyTrack = false;
  bool anyEvents = false;
  const CSet<int>& tracks = sel->GetTrackSet();
  for (int i = 0; i < tracks.GetCount(); ++i) {
    CTrack* track = seq->GetTrack(tracks.GetAt(i));
    if (track == nullptr || track->GetStrip().GetPort() < 0) continue;
    anyTrack = true;
    auto* queue = new CMidiEventQueue();
    Run(&queue);
    LONG count = 0;
    queue->GetCount(&count);
    if (count > 0) {
      CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
      if (stream != nullptr) {
        kv::plugins::PlaceMidiOutput(*queue, stream);
        AddNewStream(stream);
        produced = true;
      }
    }
    queue->Release();
    for (int s = 0; s < sel->GetEvtSelCount() && !anyEvents; ++s) {
      if (sel->GetSelectedStream(s)->GetTrack() == track) anyEvents = true;
    }
  }
  if (produced) return TRUE;
  if (sel->GetEvtSelCount() == 0 && !anyTrack) return FALSE;
  bool changed = false;
  for (int s = 0; s < sel->GetEvtSelCount(); ++s) {
    CStream* stream = sel->GetSelectedStream(s);
    CTrack* track = stream->GetTrack();
    if (track == nullptr) continue;
    CMidiEventQueue* queue = kv::plugins::TakeMidiEvents(
        stream, track,
        [](void* selection, CStream* in, int index, TIME) {
          return static_cast<CTrkEvtSelection*>(selection)->IsEventSelected(in, index) != FALSE;
        },
        sel);
    Run(&queue);
    kv::plugins::PlaceMidiOutput(*queue, stream);
    queue->Release();
    changed = true;
  }
  return changed ? TRUE : FALSE;
}

// ---- parameter record arm ----------------------------------------------------------------------

namespace {

KV_GUID(kTrackContainer, 0xB7BDD963, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

kv::plugins::EnvelopePicker& Picker() {
  static kv::plugins::EnvelopePicker picker;
  return picker;
}
kv::plugins::ParamGroupsSource& GroupsSource() {
  static kv::plugins::ParamGroupsSource source;
  return source;
}

}  // namespace

void kv::plugins::InstallEnvelopePicker(EnvelopePicker picker) { Picker() = std::move(picker); }
void kv::plugins::InstallParamGroups(ParamGroupsSource source) { GroupsSource() = std::move(source); }

void CPlugInManager::EditParamRecordArm(CKorvantaDoc* document, const GUID& container, int trackIndex, IFxChain* chain,
                                        int effectIndex) {
  if (document == nullptr || chain == nullptr || !Picker() || !GroupsSource()) return;
  IParamConnectionGroups* groups = GroupsSource()(document);
  if (groups == nullptr) return;
  IUnknown* effect = nullptr;
  FxInsertInfo info;
  IMediaParamInfo* params = nullptr;
  const bool isTrack = IsEqualGUID(container, kTrackContainer);
  CTrack* track = isTrack ? document->FindSeqTrack(trackIndex) : document->GetMainsTrack();
  if (track != nullptr && chain->GetEffect(effectIndex, &effect) && effect != nullptr &&
      chain->GetEffectInfo(effectIndex, &info) &&
      SUCCEEDED(effect->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&params))) && params != nullptr) {
    DWORD count = 0;
    params->GetParamCount(&count);
    std::vector<kv::plugins::ParamStateAssoc> list;
    for (DWORD p = 0; p < count; ++p) {
      if (IParamConnectionGroup* group = kv::plugins::FindParamGroup(groups, container, trackIndex, info, p)) {
        kv::plugins::ParamStateAssoc record;
        record.group = group;
        record.parameterType = kv::plugins::kParamType;
        record.number = p;
        record.insert = info.instance;
        MP_PARAMINFO paramInfo{};
        if (SUCCEEDED(params->GetParamInfo(p, &paramInfo))) {
          paramInfo.szLabel[31] = 0;
          record.label = kv::Utf16ToUtf8(reinterpret_cast<const char16_t*>(paramInfo.szLabel));
        }
        record.armed = group->IsRecordEnabled() == S_OK ? TRUE : FALSE;
        const INT number = trackIndex;
        record.envelope =
            CKorvantaDoc::FindEnvelopeStream(track, &kv::plugins::kParamType, static_cast<LONG>(p), &container, &info.instance, &number);
        record.hasEnvelope = record.envelope != nullptr && record.envelope->GetEventCount() > 0 ? TRUE : FALSE;
        if (record.hasEnvelope) record.color = record.envelope->GetColor();
        list.push_back(record);
        group->Release();  // the collection keeps the group
      }
    }
    if (Picker()(info.name, list)) {
      for (const kv::plugins::ParamStateAssoc& record : list) {
        if (record.hasEnvelope && record.envelope != nullptr) record.envelope->SetColor(record.color);
        if (FAILED(record.group->EnableRecord(record.armed))) break;
      }
      document->NotifyViews(nullptr, 6, isTrack ? trackIndex : -1);
    }
  }
  if (params != nullptr) params->Release();
  if (effect != nullptr) effect->Release();
  groups->Release();
}
