// The plug-in managers: sorted lists and grouping by a shared leading word group, the pop-up
// menus built in place of a placeholder, command ids, the lists read from the registrations (the
// filter mapper, the soft-synth and MIDI effect keys) and the manager an effect belongs to.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/tests/fx/testplugins.h"
#include "audio/mix/fxbus.h"
#include "audio/mix/fxinsert.h"
#include "core/track.h"
#include "edit/plugins/pluginmanager.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "edit/standin.h"
#include "midi/midifxhost.h"
#include "midi/mvx/filter.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/media/mediaapi.h"
#include "platform/media/plugin/plugin.h"
#include "platform/ui/menu.h"
#include "platform/win/registry.h"
#include "testing/automation_stubs.h"
#include "testing/plugins/gain/gain_ids.h"

namespace {

CLSID Clsid(int n) {
  CLSID c{};
  c.Data1 = 0x6A11F000u + static_cast<unsigned>(n);
  c.Data2 = 0x4B7C;
  c.Data3 = 0x4D21;
  const unsigned char tail[8] = {0x91, 0x22, 0x5C, 0x3E, 0x7A, 0x10, 0x44, 0x01};
  for (int i = 0; i < 8; ++i) c.Data4[i] = tail[i];
  return c;
}

// A manager of the audio ids whose list a test fills.
class ListManager final : public CPlugInManager {
 public:
  int GetFirstCommandId() const override { return 56832; }
  int GetLastCommandId() const override { return 57087; }
  UINT GetMenuRootStringId() const override { return 17224; }
  UINT GetMenuCaptionStringId() const override { return 17223; }
  void Add(const std::string& name, BOOL offline = TRUE, BOOL realTime = TRUE, int n = 0) {
    auto* p = new CAudioPlugIn(Clsid(n), IID_IBaseFilter, name, "", "", -1);
    p->m_bOffline = offline;
    p->m_bRealTime = realTime;
    InsertSorted(p);
  }
};

std::vector<std::pair<std::string, std::string>> Names(const CPlugInManager& m) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < m.GetCount(); ++i) out.emplace_back(m.GetAt(i)->GetName(), m.GetAt(i)->GetItemText());
  return out;
}

// The menu as text: items by "|", separators "-", sub-menus "caption{...}".
std::string Describe(HMENU menu) {
  std::string out;
  const int n = ::GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += "|";
    if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
      out += "-";
      continue;
    }
    char text[256] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    out += text;
    if (HMENU sub = ::GetSubMenu(menu, i)) out += "{" + Describe(sub) + "}";
  }
  return out;
}

class PlugInManagerTest : public kvtest::PresetUiTest {
 protected:
  void SetUp() override {
    kvtest::PresetUiTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    kvtest::PresetUiTest::TearDown();
  }

  // A filter-mapper entry with one audio input and one audio output.
  static void RegisterAudioFilter(const CLSID& clsid, const std::string& name) {
    IFilterMapper* mapper = nullptr;
    ASSERT_EQ(CreateFilterMapper(&mapper), S_OK);
    IFilterMapper2* m2 = nullptr;
    ASSERT_EQ(mapper->QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(&m2)), S_OK);
    mapper->Release();
    static const REGPINTYPES kAudio{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
    static const REGFILTERPINS kPins[2] = {{u"In", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAudio},
                                           {u"Out", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kAudio}};
    const REGFILTER2 rf2{1, MERIT_NORMAL, 2, kPins};
    const std::u16string wide = kv::Utf8ToUtf16(name);
    EXPECT_EQ(m2->RegisterFilter(clsid, reinterpret_cast<LPCWSTR>(wide.c_str()), nullptr, nullptr, nullptr, &rf2), S_OK);
    m2->Release();
  }
  static void SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetDword(HKEY root, const std::string& path, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void ClassName(const CLSID& clsid, const std::string& name) {
    SetString(HKEY_CLASSES_ROOT, "CLSID\\" + kv::GuidToString(clsid), nullptr, name);
  }
  static void SoftSynth(const CLSID& clsid, const std::string& name) {
    const std::string key = std::string("MvxSoftSynths\\") + kv::GuidToString(clsid);
    SetString(HKEY_CLASSES_ROOT, key, "Description", name + " synth");
    SetString(HKEY_CLASSES_ROOT, key, "HelpFilePath", "synth.hlp");
    SetDword(HKEY_CLASSES_ROOT, key, "HelpFileTopic", 7);
    ClassName(clsid, name);
  }
};

// Neighbours that share a leading word group become one group; the item text is the rest.
TEST_F(PlugInManagerTest, GroupsByLeadingWords) {
  using List = std::vector<std::pair<std::string, std::string>>;
  const struct {
    std::vector<std::string> names;
    List expected;
  } kCases[] = {
      {{"Zeta Chorus", "Alpha Compressor", "Alpha Chorus"},
       {{"Alpha", "Chorus"}, {"Alpha", "Compressor"}, {"Zeta Chorus", "Zeta Chorus"}}},
      {{"Acme Reverb", "Acme Delay"}, {{"Acme", "Delay"}, {"Acme", "Reverb"}}},
      {{"Zeta Chorus", "Acme Delay"}, {{"Acme Delay", "Acme Delay"}, {"Zeta Chorus", "Zeta Chorus"}}},
      // Case-insensitive order, case-sensitive grouping.
      {{"beta One", "Beta Two"}, {{"beta One", "beta One"}, {"Beta Two", "Beta Two"}}},
      // Three members, the shortest common run decides; a punctuation run after the group goes.
      {{"Foo Bar-Echo", "Foo Bass", "Foo Bar Delay"},
       {{"Foo", "Bar Delay"}, {"Foo", "Bar-Echo"}, {"Foo", "Bass"}}},
      // A member whose whole name is the group keeps it as its item.
      {{"Foo Bar", "Foo Bar Baz"}, {{"Foo Bar", "Foo Bar"}, {"Foo Bar", "Baz"}}},
      {{"Solo"}, {{"Solo", "Solo"}}},
  };
  for (const auto& c : kCases) {
    ListManager m;
    for (const std::string& n : c.names) m.Add(n);
    m.GroupByNamePrefix();
    EXPECT_EQ(Names(m), c.expected) << c.names[0];
  }
}

// Command ids are first id + index; ids past the list are no plug-in commands.
TEST_F(PlugInManagerTest, CommandIds) {
  ListManager m;
  for (const char* n : {"Alpha Chorus", "Alpha Compressor", "Zeta Chorus"}) m.Add(n);
  m.GroupByNamePrefix();
  EXPECT_FALSE(m.IsPlugInCommand(56831));
  EXPECT_TRUE(m.IsPlugInCommand(56832));
  EXPECT_TRUE(m.IsPlugInCommand(56834));
  EXPECT_FALSE(m.IsPlugInCommand(56835));
  EXPECT_EQ(m.GetPlugInFromCommand(56834)->GetFullName(), "Zeta Chorus");
  EXPECT_EQ(m.GetPlugInFromCommand(56835), nullptr);
  EXPECT_EQ(m.FindPlugInByCLSID(Clsid(0)), m.GetAt(0));
  EXPECT_EQ(m.FindPlugInByCLSID(Clsid(9)), nullptr);
}

// The pop-up replaces the placeholder: single items, a separator, one sub-menu per group, a
// separator after the pop-up; a second call, a menu without placeholder and an empty list.
TEST_F(PlugInManagerTest, BuildsThePopupInPlaceOfThePlaceholder) {
  ListManager m;
  for (const char* n : {"Alpha Chorus", "Alpha Compressor", "Zeta Chorus"}) m.Add(n);
  m.GroupByNamePrefix();
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 100, "&Kopieren");
  menu.AppendMenu(MF_STRING, 101, "AUDIO PLUGIN ROOT");
  menu.AppendMenu(MF_STRING, 102, "&Löschen");
  m.InsertPlugInMenu(&menu, FALSE);
  const std::string built =
      "&Kopieren|A&udio-Effekte{Zeta Chorus...|-|Alpha{Chorus...|Compressor...}}|-|&Löschen";
  EXPECT_EQ(Describe(menu), built);
  HMENU popup = ::GetSubMenu(menu, 1);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(::GetMenuItemID(popup, 0), 56834u);
  EXPECT_EQ(::GetMenuItemID(::GetSubMenu(popup, 2), 0), 56832u);
  EXPECT_EQ(::GetMenuItemID(::GetSubMenu(popup, 2), 1), 56833u);
  m.InsertPlugInMenu(&menu, FALSE);
  EXPECT_EQ(Describe(menu), built);

  // Real time: no dots; only plug-ins of that kind.
  ListManager bin;
  bin.Add("Acme Delay");
  bin.Add("Acme Reverb");
  bin.Add("Offline Only", TRUE, FALSE);
  bin.GroupByNamePrefix();
  CMenu binMenu;
  ASSERT_TRUE(binMenu.CreatePopupMenu());
  binMenu.AppendMenu(MF_STRING, 1, "AUDIO PLUGIN ROOT");
  bin.InsertPlugInMenu(&binMenu, TRUE);
  EXPECT_EQ(Describe(binMenu), "A&udio-Effekte{Acme{Delay|Reverb}}|-");

  CMenu without;
  ASSERT_TRUE(without.CreatePopupMenu());
  without.AppendMenu(MF_STRING, 1, "&Kopieren");
  m.InsertPlugInMenu(&without, FALSE);
  EXPECT_EQ(Describe(without), "&Kopieren");

  ListManager empty;
  CMenu placeholderOnly;
  ASSERT_TRUE(placeholderOnly.CreatePopupMenu());
  placeholderOnly.AppendMenu(MF_STRING, 1, "&Kopieren");
  placeholderOnly.AppendMenu(MF_STRING, 2, "AUDIO PLUGIN ROOT");
  empty.InsertPlugInMenu(&placeholderOnly, FALSE);
  EXPECT_EQ(Describe(placeholderOnly), "&Kopieren");
}

// The audio list from the filter mapper: names rewritten and sorted, soft synths, excluded
// system filters and the media layer's audio decoder (audio in, audio out) left out,
// descriptions from "KorvantaPlugIns"; the soft synth in the synth list only, which makes no
// command.
TEST_F(PlugInManagerTest, EnumeratesRegisteredPlugIns) {
  ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
  RegisterAudioFilter(Clsid(1), "Korvanta Foo Stereo Delay");
  RegisterAudioFilter(Clsid(2), "Alpha Chorus");
  RegisterAudioFilter(Clsid(3), "Alpha Compressor");
  RegisterAudioFilter(Clsid(4), "Synth Filter");
  CLSID excluded{};
  ASSERT_TRUE(kv::GuidFromString("{4A61865A-A302-4ED2-984C-F1486D333A0A}", &excluded));
  RegisterAudioFilter(excluded, "System Mixer");
  SoftSynth(Clsid(4), "Synth Filter");
  const std::string plugInKey = "KorvantaPlugIns\\" + kv::GuidToString(Clsid(2));
  SetString(HKEY_CLASSES_ROOT, plugInKey, "Description", "Ein Chorus");
  SetString(HKEY_CLASSES_ROOT, plugInKey, "HelpFilePath", "chorus.hlp");
  SetDword(HKEY_CLASSES_ROOT, plugInKey, "HelpFileTopic", 12);
  // Values of the wrong kind read as missing.
  const std::string badKey = "KorvantaPlugIns\\" + kv::GuidToString(Clsid(3));
  SetDword(HKEY_CLASSES_ROOT, badKey, "Description", 5);
  SetString(HKEY_CLASSES_ROOT, badKey, "HelpFileTopic", "12");

  CAudioPlugInManager* audio = CAudioPlugInManager::GetInstance();
  ASSERT_TRUE(audio->Initialize());
  ASSERT_TRUE(audio->EnumPlugIns());
  EXPECT_EQ(Names(*audio), (std::vector<std::pair<std::string, std::string>>{
                               {"Alpha", "Chorus"}, {"Alpha", "Compressor"},
                               {"Korvanta Foo Delay (Stereo)", "Korvanta Foo Delay (Stereo)"}}));
  CPlugIn* chorus = audio->GetAt(0);
  EXPECT_EQ(chorus->GetDescription(), "Ein Chorus");
  EXPECT_EQ(chorus->GetHelpFile(), "chorus.hlp");
  EXPECT_EQ(chorus->GetHelpTopic(), 12);
  EXPECT_TRUE(IsEqualGUID(chorus->GetCategory(), IID_IBaseFilter));
  EXPECT_TRUE(chorus->m_bOffline);
  EXPECT_FALSE(chorus->m_bRealTime);  // no engine factory lists it
  EXPECT_EQ(audio->GetAt(1)->GetDescription(), "");
  EXPECT_EQ(audio->GetAt(1)->GetHelpTopic(), -1);
  EXPECT_EQ(audio->FindPlugInByCLSID(Clsid(4)), nullptr);
  audio->Terminate();

  CSynthPlugInManager* synth = CSynthPlugInManager::GetInstance();
  ASSERT_TRUE(synth->Initialize());
  ASSERT_TRUE(synth->EnumPlugIns());
  ASSERT_EQ(synth->GetCount(), 1);
  CPlugIn* s = synth->GetAt(0);
  EXPECT_EQ(s->GetFullName(), "Synth Filter");
  EXPECT_EQ(s->GetDescription(), "Synth Filter synth");
  EXPECT_EQ(s->GetHelpTopic(), 7);
  EXPECT_TRUE(s->m_bRealTime);
  EXPECT_FALSE(s->m_bOffline);
  CCommand* command = reinterpret_cast<CCommand*>(1);
  EXPECT_FALSE(s->CreateInstance(56320, &command));
  EXPECT_EQ(command, nullptr);
  synth->Terminate();
  EXPECT_NE(CSynthPlugInManager::GetInstance(), nullptr);  // a fresh one after Terminate
  CSynthPlugInManager::GetInstance()->Terminate();
}

// The engine's effect factory with its own list of plug-in filters.
class FakeFactory final : public IFxFactory, public kv::audio::IFxBusServices {
 public:
  int GetFilterCount() override { return static_cast<int>(entries.size()); }
  int GetFilterInfo(int index, FxInfo* out) override {
    if (index < 0 || index >= GetFilterCount()) return 0;
    out->clsid = entries[static_cast<std::size_t>(index)].first;
    std::snprintf(out->name, sizeof out->name, "%s", entries[static_cast<std::size_t>(index)].second.c_str());
    return 1;
  }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
  int GetAuxBusCount() override { return 0; }
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return 0; }
  int GetFxMasterCount() override { return 0; }
  std::vector<std::pair<CLSID, std::string>> entries;
};

// The factory's filters join the list in real time only; one the mapper listed too gains the
// real-time flag; its excluded objects and soft synths stay out; at most 255 are listed (the
// last id is never used); names past 127 characters are not listed.
TEST_F(PlugInManagerTest, EffectFactoryAndTheLimit) {
  RegisterAudioFilter(Clsid(1), "Both Ways");
  RegisterAudioFilter(Clsid(50), std::string(128, 'L'));
  SoftSynth(Clsid(2), "Factory Synth");
  CLSID excluded{};
  ASSERT_TRUE(kv::GuidFromString("{DAFD8210-5711-4B91-9FE3-F75B7AE279BF}", &excluded));
  FakeFactory factory;
  factory.entries = {{Clsid(1), "Both Ways"}, {Clsid(2), "Factory Synth"}, {excluded, "System Echo"},
                     {Clsid(3), "Engine Only"}};
  kv::audio::SetFxBusServices(&factory);
  CAudioPlugInManager* audio = CAudioPlugInManager::GetInstance();
  ASSERT_TRUE(audio->EnumPlugIns());
  ASSERT_EQ(audio->GetCount(), 2);
  EXPECT_EQ(audio->GetAt(0)->GetFullName(), "Both Ways");
  EXPECT_TRUE(audio->GetAt(0)->m_bRealTime);
  EXPECT_TRUE(audio->GetAt(0)->m_bOffline);
  CPlugIn* engineOnly = audio->GetAt(1);
  EXPECT_EQ(engineOnly->GetFullName(), "Engine Only");
  EXPECT_EQ(engineOnly->GetDescription(), "Engine Only");
  EXPECT_TRUE(IsEqualGUID(engineOnly->GetCategory(), IID_IUnknown));
  EXPECT_TRUE(engineOnly->m_bRealTime);
  EXPECT_FALSE(engineOnly->m_bOffline);
  CCommand* command = nullptr;
  EXPECT_FALSE(engineOnly->CreateInstance(56833, &command));  // no filter to run offline
  EXPECT_EQ(command, nullptr);
  audio->Terminate();

  factory.entries.clear();
  for (int i = 0; i < 300; ++i) factory.entries.emplace_back(Clsid(100 + i), "Effect " + std::to_string(1000 + i));
  audio = CAudioPlugInManager::GetInstance();
  ASSERT_TRUE(audio->EnumPlugIns());
  EXPECT_EQ(audio->GetCount(), 255);
  EXPECT_TRUE(audio->IsPlugInCommand(57086));
  EXPECT_FALSE(audio->IsPlugInCommand(57087));
  audio->Terminate();
  kv::audio::SetFxBusServices(nullptr);
}

// MIDI effects from their registration key, the class key's name; the excluded ones and those
// without a name are left out.
TEST_F(PlugInManagerTest, EnumeratesMidiEffects) {
  const std::string filters = std::string(kv::midi::kMidiFilterKey) + "\\";
  for (int n : {1, 2, 3}) SetString(HKEY_LOCAL_MACHINE, filters + kv::GuidToString(Clsid(n)), "x", "");
  ClassName(Clsid(1), "Mvx Transpose");
  ClassName(Clsid(2), "Mvx Echo");
  CLSID excluded{};
  ASSERT_TRUE(kv::GuidFromString("{B7441A60-0F5B-11D2-9134-00600817CDCA}", &excluded));
  SetString(HKEY_LOCAL_MACHINE, filters + kv::GuidToString(excluded), "x", "");
  ClassName(excluded, "System Arpeggiator");
  CMidiPlugInManager* midi = CMidiPlugInManager::GetInstance();
  ASSERT_TRUE(midi->EnumPlugIns());
  EXPECT_EQ(Names(*midi), (std::vector<std::pair<std::string, std::string>>{{"Mvx", "Echo"}, {"Mvx", "Transpose"}}));
  EXPECT_TRUE(IsEqualGUID(midi->GetAt(0)->GetCategory(), IID_IMvxEventFilter));
  EXPECT_TRUE(midi->GetAt(0)->m_bRealTime);
  EXPECT_TRUE(midi->GetAt(0)->m_bOffline);
  EXPECT_EQ(midi->GetFirstCommandId(), 56576);
  midi->Terminate();
}

// A plug-in whose class cannot be made, and an id past the list, run nothing and leave no undo
// entry (cancelling is the MIDI effect command's test).
TEST_F(PlugInManagerTest, AnUnmadeCommandLeavesNoEntry) {
  std::vector<std::string> shown;
  kv::edit::InstallStandInNotice([&](const std::string& what) { shown.push_back(what); });
  CSeq* seq = CSeq::Create(nullptr);
  {
    kvtest::SelectionDoc doc(seq);
    ListManager m;
    m.InsertSorted(new CMidiPlugIn(Clsid(1), IID_IMvxEventFilter, "Mvx Transpose", "", "", -1));
    m.InsertSorted(new CAudioPlugIn(Clsid(2), IID_IBaseFilter, "Nowhere Gain", "", "", -1));
    m.InsertPlugInFromCommand(56832, &doc);
    m.InsertPlugInFromCommand(56833, &doc);
    m.InsertPlugInFromCommand(56834, &doc);
    EXPECT_EQ(doc.GetUndoHistory().GetCount(), 0);
    EXPECT_TRUE(shown.empty());
  }
  CSeq::Destroy(seq);
  kv::edit::InstallStandInNotice(nullptr);
}

// An effect's manager follows the interfaces it offers.
class FakeEffect final : public IUnknown {
 public:
  explicit FakeEffect(std::vector<IID> faces) : m_faces(std::move(faces)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *ppv = this;
    } else {
      for (const IID& f : m_faces) {
        if (IsEqualGUID(f, iid)) *ppv = this;
      }
    }
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;

 private:
  std::vector<IID> m_faces;
};

using kvtest::FakeChain;

TEST_F(PlugInManagerTest, FindsTheManagerOfAnEffect) {
  SoftSynth(Clsid(7), "Listed Synth");
  ASSERT_TRUE(CSynthPlugInManager::GetInstance()->EnumPlugIns());
  FakeEffect listedSynth({IID_IPlugInSoftSynth, IID_IBaseFilter});
  FakeEffect otherSynth({IID_IPlugInSoftSynth});
  FakeEffect midi({IID_IMvxEventFilter});
  FakeEffect filter({IID_IBaseFilter});
  FakeEffect nothing({});
  FakeChain chain;
  chain.effects = {&listedSynth, &otherSynth, &midi, &filter, &nothing};
  chain.clsids = {Clsid(7), Clsid(8), Clsid(9), Clsid(10), Clsid(11)};
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(&chain, 0), CSynthPlugInManager::GetInstance());
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(&chain, 1), CAudioPlugInManager::GetInstance());
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(&chain, 2), CMidiPlugInManager::GetInstance());
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(&chain, 3), CAudioPlugInManager::GetInstance());
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(&chain, 4), nullptr);
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(&chain, 5), nullptr);
  EXPECT_EQ(CPlugInManager::FindManagerForPlugIn(nullptr, 0), nullptr);
  for (FakeEffect* e : {&listedSynth, &otherSynth, &midi, &filter, &nothing}) EXPECT_EQ(e->refs, 1u);
  CSynthPlugInManager::GetInstance()->Terminate();
  CAudioPlugInManager::GetInstance()->Terminate();
  CMidiPlugInManager::GetInstance()->Terminate();
}

// Registrations mutated at random (values of the wrong type, endless texts, names that are no
// class ids, class names of every length) give shorter lists, never a crash or a record past the
// limits.
TEST_F(PlugInManagerTest, MutatedRegistrationsGiveShorterLists) {
  std::mt19937 random(20261220);
  auto text = [&](std::size_t most) {
    std::string t(random() % (most + 1), 'x');
    for (char& c : t) c = static_cast<char>(' ' + random() % 95);
    return t;
  };
  auto value = [&](HKEY root, const std::string& key, const char* name) {
    switch (random() % 4) {
      case 0: SetString(root, key, name, text(400)); break;
      case 1: SetDword(root, key, name, static_cast<DWORD>(random())); break;
      case 2: {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        const std::string bytes = text(64);
        RegSetValueExA(h, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        RegCloseKey(h);
        break;
      }
      default: break;  // missing
    }
  };
  const std::string filters = std::string(kv::midi::kMidiFilterKey) + "\\";
  for (int n = 0; n < 12; ++n) {
    const CLSID clsid = Clsid(200 + n);
    const std::string id = random() % 5 == 0 ? text(60) : kv::GuidToString(clsid);
    if (random() % 4 != 0) ClassName(clsid, text(200));
    SetString(HKEY_LOCAL_MACHINE, filters + id, "x", "");
    for (const char* name : {"Description", "HelpFilePath", "HelpFileTopic"}) {
      value(HKEY_CLASSES_ROOT, "MvxSoftSynths\\" + id, name);
      value(HKEY_CLASSES_ROOT, "KorvantaPlugIns\\" + id, name);
    }
    if (n % 3 == 0) RegisterAudioFilter(clsid, text(200));
  }
  int listed = 0;
  for (CPlugInManager* m : {static_cast<CPlugInManager*>(CAudioPlugInManager::GetInstance()),
                            static_cast<CPlugInManager*>(CMidiPlugInManager::GetInstance()),
                            static_cast<CPlugInManager*>(CSynthPlugInManager::GetInstance())}) {
    ASSERT_TRUE(m->EnumPlugIns());
    EXPECT_LE(m->GetCount(), 12);
    listed += m->GetCount();
    for (int i = 0; i < m->GetCount(); ++i) {
      EXPECT_FALSE(m->GetAt(i)->GetFullName().empty());
      EXPECT_LE(m->GetAt(i)->GetFullName().size(), 127u);
      EXPECT_LE(m->GetAt(i)->GetDescription().size(), 259u);
    }
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, kv::plugins::MenuText(m->GetMenuRootStringId()).c_str());
    m->InsertPlugInMenu(&menu, FALSE);
    m->InsertPlugInMenu(&menu, TRUE);
    m->Terminate();
  }
  EXPECT_GT(listed, 0);  // some survive: the mutations did not simply empty everything
}

class HintDoc final : public CKorvantaDoc {
 public:
  explicit HintDoc(CSeq* seq) : m_seq(seq) {}
  CSeq* GetSeq() override { return m_seq; }
  void NotifyViews(CView*, int hint, kv::hint::Payload payload) override { hints.emplace_back(hint, std::move(payload)); }
  std::vector<std::pair<int, kv::hint::Payload>> hints;

 private:
  CSeq* m_seq;
};

// The record-arm picker of an insert's gain lists its "Gain"; arming it there arms the
// parameter's group and the views hear of the track (a track insert) or of -1 (a bus insert, on
// the hidden bus track); a bus insert without that track shows nothing.
TEST_F(PlugInManagerTest, TheRecordArmPickerArmsTheChosenParameter) {
  ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
  ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  IUnknown* gain = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestGain, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&gain)), S_OK);
  FakeChain chain;
  chain.effects = {gain};
  chain.clsids = {CLSID_TestGain};
  chain.name = "Test Gain";
  const GUID kTrackKind = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  const GUID kAuxKind = {0xB7BDD964, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  struct Case {
    const char* what;
    GUID container;
    int index;
    bool hiddenTrack;
    bool shown;
    LONG hint;
  };
  for (const Case& c : {Case{"track insert", kTrackKind, 1, false, true, 1}, Case{"bus insert", kAuxKind, 0, true, true, -1},
                        Case{"bus insert, no bus track", kAuxKind, 0, false, false, 0}}) {
    SCOPED_TRACE(c.what);
    kvtest::ArmGroups groups;
    groups.armed = 0;
    groups.group.recording = false;
    kv::plugins::InstallParamGroups([&](CKorvantaDoc*) -> IParamConnectionGroups* {
      groups.AddRef();
      return &groups;
    });
    std::string title;
    std::vector<std::string> labels;
    kv::plugins::InstallEnvelopePicker([&](const std::string& t, std::vector<kv::plugins::ParamStateAssoc>& params) {
      title = t;
      for (auto& p : params) {
        labels.push_back(p.label);
        EXPECT_FALSE(p.armed);
        p.armed = TRUE;
      }
      return TRUE;
    });
    CSeq* seq = CSeq::Create(nullptr);
    CTrack::Create(seq, 0, 0);
    CTrack::Create(seq, 1, 0);
    if (c.hiddenTrack) CTrack::Create(seq, CTrack::kHiddenIndex, 0);
    {
      HintDoc doc(seq);
      CAudioPlugInManager::GetInstance()->EditParamRecordArm(&doc, c.container, c.index, &chain, 0);
      if (c.shown) {
        EXPECT_EQ(title, "Test Gain");
        EXPECT_EQ(labels, std::vector<std::string>{"Gain"});
        EXPECT_TRUE(groups.group.recording);
        ASSERT_FALSE(groups.questions.empty());
        const kvtest::ArmGroups::Question& asked = groups.questions.front();
        EXPECT_TRUE(IsEqualGUID(asked.type, GUID{0xB7BDD946, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}}));
        EXPECT_TRUE(IsEqualGUID(asked.container, c.container));
        EXPECT_EQ(asked.number, c.index);
        EXPECT_TRUE(IsEqualGUID(asked.containerGuid, FakeChain::kInsertGuid));
        EXPECT_TRUE(IsEqualGUID(asked.clsid, CLSID_TestGain));
        ASSERT_EQ(doc.hints.size(), 1u);
        EXPECT_EQ(doc.hints[0].first, 6);
        EXPECT_EQ(doc.hints[0].second, kv::hint::Payload(c.hint));
      } else {
        EXPECT_TRUE(title.empty());
        EXPECT_FALSE(groups.group.recording);
        EXPECT_TRUE(doc.hints.empty());
      }
    }
    CSeq::Destroy(seq);
    kv::plugins::InstallEnvelopePicker(nullptr);
    kv::plugins::InstallParamGroups(nullptr);
    EXPECT_EQ(groups.refs, 1);
  }
  CAudioPlugInManager::GetInstance()->Terminate();
  gain->Release();
}

TEST(PlugInNames, StereoNames) {
  EXPECT_EQ(kv::plugins::StereoName("Korvanta Foo Stereo Delay"), "Korvanta Foo Delay (Stereo)");
  EXPECT_EQ(kv::plugins::StereoName("Acme Stereo Delay"), "Acme Stereo Delay");
  EXPECT_EQ(kv::plugins::StereoName("Korvanta Delay Stereo"), "Korvanta Delay Stereo");
}

}  // namespace
