// The preset manager on a combo box: where presets are stored by size and by kind of object,
// built-in presets beside user presets, the overwrite question, deleting, and the recall record.
#include "ui_test_util.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/framework/userpath.h"
#include "edit/plugins/presetmanager.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "midi/mvx/filter.h"
#include "platform/com/guid.h"
#include "platform/com/olestr.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "testing/tempdir.h"

namespace {

constexpr GUID kClass = {0x5B525600, 0x39B9, 0x11D0, {0xBB, 0xF3, 0x00, 0xAA, 0x00, 0xA8, 0x64, 0xA5}};

// An object whose stream state is a byte string; it may carry built-in presets and answer as a
// streaming filter or a MIDI effect (probes only).
class FakeObject final : public IPersistStream, public IBuiltInPresets {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream) {
      *ppv = static_cast<IPersistStream*>(this);
    } else if (iid == IID_IBuiltInPresets && !builtIns.empty()) {
      *ppv = static_cast<IBuiltInPresets*>(this);
    } else if ((iid == IID_IBaseFilter && kind == 1) || (iid == IID_IMvxEventFilter && kind == 2)) {
      *ppv = static_cast<IPersistStream*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  IUnknown* Unknown() { return static_cast<IPersistStream*>(this); }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = kClass;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override {
    ++loads;
    std::vector<BYTE> bytes;
    BYTE buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.insert(bytes.end(), buffer, buffer + read);
    if (refuseLoad) return E_FAIL;
    state = bytes;
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    ULONG written = 0;
    return state.empty() ? S_OK : stream->Write(state.data(), static_cast<ULONG>(state.size()), &written);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    size->QuadPart = state.size();
    return S_OK;
  }
  HRESULT GetPresetCount(LONG* count) override {
    *count = static_cast<LONG>(builtIns.size());
    return S_OK;
  }
  HRESULT GetPresetName(LONG index, LPOLESTR name, LONG length) override {
    if (index < 0 || static_cast<size_t>(index) >= builtIns.size()) return S_FALSE;
    const std::u16string text = kv::Utf8ToUtf16(builtIns[static_cast<size_t>(index)]);
    const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::copy_n(text.begin(), n, name);
    name[n] = 0;
    return S_OK;
  }
  HRESULT SelectPreset(LONG index) override {
    selected = index;
    return S_OK;
  }

  std::vector<BYTE> state;
  std::vector<std::string> builtIns;
  int kind = 0;  // 1 streaming filter, 2 MIDI effect
  bool refuseLoad = false;
  int loads = 0;
  LONG selected = -1;
  int refs = 1;
};

class Advice final : public IAdviseNewPreset {
 public:
  void AdviseNewPreset() override { ++count; }
  int count = 0;
};

class PresetManagerTest : public kvtest::PresetUiTest {
 protected:
  void SetUp() override {
    kvtest::PresetUiTest::SetUp();
    top = kvtest::MakeTop("presets", 10, 10, 300, 200);
    combo = ::CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_SORT, 5, 5, 150, 120, top,
                              reinterpret_cast<HMENU>(static_cast<LONG_PTR>(1448)), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
  }
  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    const int count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[256] = {};
      ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      const auto data = static_cast<LONG_PTR>(::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      items.push_back(std::string(text) + "=" + std::to_string(data));
    }
    return items;
  }
  void Choose(const char* name) {
    const LRESULT index = ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  // The stored value: its type and data, or type REG_NONE when there is none.
  std::pair<DWORD, std::vector<BYTE>> Stored(const CPresetManager& manager, const char* name) const {
    HKEY key = nullptr;
    std::pair<DWORD, std::vector<BYTE>> result{REG_NONE, {}};
    if (RegOpenKeyExA(HKEY_CURRENT_USER, manager.RegistryPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return result;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      result.second.resize(size);
      RegQueryValueExA(key, name, nullptr, &type, result.second.data(), &size);
      result.first = type;
    }
    RegCloseKey(key);
    return result;
  }

  // The first preset of an empty list, saved under the name.
  void SaveFirst(CPresetManager& manager, const char* name) {
    manager.Fill(FALSE);
    ::SetWindowTextA(combo, name);
    ASSERT_TRUE(manager.Save());
  }

  HWND top = nullptr;
  HWND combo = nullptr;
};

std::vector<BYTE> Bytes(size_t size) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 1);
  return bytes;
}

std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Below 1024 bytes a preset is a binary value; from 1024 on it is a file in the program folder and
// the value holds its path. Either way it loads back, and Delete removes value and file.
TEST_F(PresetManagerTest, SizeDecidesBetweenValueAndFile) {
  for (const size_t size : {size_t{1}, size_t{1023}, size_t{1024}, size_t{5000}}) {
    SCOPED_TRACE(size);
    FakeObject object;
    object.state = Bytes(size);
    Advice advice;
    CPresetManager manager(combo, kClass, &advice, &object, nullptr);
    manager.Fill(FALSE);
    ::SetWindowTextA(combo, "Weit");
    ASSERT_TRUE(manager.Save());
    EXPECT_EQ(Items(), (std::vector<std::string>{"Weit=-1"}));
    const std::string file = program.Path() + "/Presets/" + kv::GuidToString(kClass) + "/Weit";
    const auto [type, data] = Stored(manager, "Weit");
    if (size < 1024) {
      EXPECT_EQ(type, REG_BINARY);
      EXPECT_EQ(data, object.state);
      EXPECT_FALSE(std::filesystem::exists(file));
    } else {
      EXPECT_EQ(type, REG_SZ);
      EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), file.c_str());
      EXPECT_EQ(FileBytes(file), object.state);
    }

    object.state.clear();
    CPresetManager again(combo, kClass, &advice, &object, nullptr);
    ASSERT_TRUE(again.Fill(FALSE));
    EXPECT_EQ(object.loads, 0);  // nothing chosen, nothing applied
    Choose("Weit");
    EXPECT_TRUE(again.ApplySelection());
    EXPECT_EQ(object.state, Bytes(size));
    EXPECT_EQ(advice.count, 1);

    ::SetWindowTextA(combo, "WEIT");
    EXPECT_TRUE(again.Delete());
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(Stored(again, "Weit").first, REG_NONE);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

// The registry root follows the kind of object the presets belong to.
TEST_F(PresetManagerTest, TheRootFollowsTheKindOfObject) {
  const std::string id = "\\" + kv::GuidToString(kClass);
  const struct {
    bool withObject;
    int kind;
    std::string path;
  } cases[] = {{false, 0, AppRegistryKeyPath() + "\\Presets" + id},
               {true, 0, AppRegistryKeyPath() + "\\Presets" + id},
               {true, 1, "SOFTWARE\\Korvanta Music Software\\ActiveMovie\\Presets" + id},
               {true, 2, "Software\\Korvanta Music Software\\MIDI Filters\\Presets" + id}};
  for (const auto& c : cases) {
    FakeObject object;
    object.kind = c.kind;
    CPresetManager manager(combo, kClass, nullptr, &object, c.withObject ? object.Unknown() : nullptr);
    EXPECT_EQ(manager.RegistryPath(), c.path);
  }
}

// Built-in presets are listed with their index; a user preset of the same name (case ignored)
// takes the built-in one's place and is what loads; a built-in preset cannot be deleted.
TEST_F(PresetManagerTest, UserPresetsHideBuiltInOnesOfTheSameName) {
  FakeObject object;
  object.builtIns = {"Hall", "Raum", "Kammer"};
  object.state = Bytes(12);
  Advice advice;
  kvtest::RecordingService service;
  {
    CPresetManager manager(combo, kClass, &advice, &object, object.Unknown());
    EXPECT_FALSE(manager.Fill(FALSE));  // no preset stored yet: only the built-in ones
    EXPECT_EQ(manager.GetBuiltInCount(), 3);
    EXPECT_EQ(Items(), (std::vector<std::string>{"Hall=0", "Kammer=2", "Raum=1"}));
    Choose("Raum");
    EXPECT_TRUE(manager.ApplySelection());
    EXPECT_EQ(object.selected, 1);
    EXPECT_EQ(advice.count, 1);

    ::SetWindowTextA(combo, "hall");
    service.answers = {IDCANCEL};  // keep the built-in one
    EXPECT_FALSE(manager.Save());
    EXPECT_EQ(Stored(manager, "hall").first, REG_NONE);
    service.answers = {IDOK};
    EXPECT_TRUE(manager.Save());
    ASSERT_EQ(service.texts.size(), 2u);
    EXPECT_EQ(service.texts[0], "Vorhandene Einstellung \u00fcberschreiben?");

    const int beeps = kv::ui::testing::BeepCount();
    ::SetWindowTextA(combo, "Kammer");
    EXPECT_FALSE(manager.Delete());
    EXPECT_EQ(kv::ui::testing::BeepCount(), beeps + 1);
  }
  CPresetManager manager(combo, kClass, &advice, &object, object.Unknown());
  ASSERT_TRUE(manager.Fill(FALSE));
  EXPECT_EQ(Items(), (std::vector<std::string>{"Hall=-1", "Kammer=2", "Raum=1"}));
  object.state.clear();
  object.selected = -1;
  Choose("Hall");
  EXPECT_TRUE(manager.ApplySelection());
  EXPECT_EQ(object.selected, -1);
  EXPECT_EQ(object.state, Bytes(12));
}

// The recall record remembers the preset last applied or saved, and a fill with restore applies it
// again; a deleted preset is forgotten. Presets that cannot be read or loaded change nothing.
TEST_F(PresetManagerTest, RecallAndUnreadablePresets) {
  FakeObject object;
  object.state = Bytes(20);
  Advice advice;
  PresetRecallInfo* recall = FindPresetRecall(kClass);
  EXPECT_EQ(FindPresetRecall(kClass), recall);
  recall->presetPosition = -1;
  CPresetManager manager(combo, kClass, &advice, &object, nullptr);
  manager.AttachRecall();
  EXPECT_EQ(manager.GetRecall(), recall);
  manager.SetPageIndex(2);
  manager.SetPageIndex(-1);
  EXPECT_EQ(recall->pageIndex, 2);
  EXPECT_FALSE(manager.Fill(TRUE));
  for (const char* name : {"B", "A"}) {
    ::SetWindowTextA(combo, name);
    ASSERT_TRUE(manager.Save());
  }
  EXPECT_EQ(recall->presetPosition, 0);  // "A" sorts first

  object.state.clear();
  ASSERT_TRUE(manager.Fill(TRUE));
  EXPECT_EQ(object.state, Bytes(20));
  EXPECT_EQ(advice.count, 1);

  // A value naming a file that is gone, and data the object refuses: nothing happens.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, manager.RegistryPath().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const std::string gone = program.Path() + "/missing";
  ASSERT_EQ(RegSetValueExA(key, "C", 0, REG_SZ, reinterpret_cast<const BYTE*>(gone.c_str()), static_cast<DWORD>(gone.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(manager.Fill(FALSE));
  Choose("C");
  EXPECT_FALSE(manager.ApplySelection());
  object.refuseLoad = true;
  Choose("B");
  EXPECT_FALSE(manager.ApplySelection());
  EXPECT_EQ(advice.count, 1);
  EXPECT_EQ(recall->presetPosition, 0);

  ::SetWindowTextA(combo, "A");
  EXPECT_TRUE(manager.Delete());
  EXPECT_EQ(recall->presetPosition, -1);
  ::SetWindowTextA(combo, "Nirgends");
  EXPECT_FALSE(manager.Delete());
}

// An empty state stores nothing; a large preset whose name is no plain file name is refused
// without writing outside its folder; without a persistence interface nothing works.
TEST_F(PresetManagerTest, EmptyStatesUnsafeNamesAndNoPersistence) {
  FakeObject object;
  CPresetManager manager(combo, kClass, nullptr, &object, nullptr);
  manager.Fill(FALSE);
  ::SetWindowTextA(combo, "Leer");
  EXPECT_FALSE(manager.Save());
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(Stored(manager, "Leer").first, REG_NONE);

  object.state = Bytes(2000);
  for (const char* name : {"../raus", ".."}) {
    ::SetWindowTextA(combo, name);
    EXPECT_FALSE(manager.Save());
    EXPECT_EQ(Stored(manager, name).first, REG_NONE);
  }
  EXPECT_FALSE(std::filesystem::exists(program.Path() + "/Presets/raus"));
  ::SetWindowTextA(combo, "");
  EXPECT_FALSE(manager.Save());

  CPresetManager none(combo, kClass, nullptr, nullptr, nullptr);
  none.AttachRecall();
  EXPECT_EQ(none.GetRecall(), nullptr);
  EXPECT_FALSE(none.Fill(TRUE));
  EXPECT_FALSE(none.Save());
  EXPECT_FALSE(none.ApplySelection());
  EXPECT_FALSE(none.Delete());
}

// A stored path is followed only to a plain file in the class's own preset folder, of at most
// 16 MiB: another path, a link or a larger file loads nothing and is not deleted.
TEST_F(PresetManagerTest, StoredPathsStayInsideTheirFolder) {
  kvtest::TempDir outside;
  const std::string victim = outside.Path() + "/wichtig";
  { std::ofstream(victim, std::ios::binary) << std::string(2000, 'x'); }
  FakeObject object;
  object.state = Bytes(2000);
  CPresetManager manager(combo, kClass, nullptr, &object, nullptr);
  SaveFirst(manager, "Echt");
  const std::string folder = manager.FileFolder();
  std::filesystem::create_symlink(victim, folder + "/Verweis");
  { std::ofstream(folder + "/Riesig", std::ios::binary) << std::string((16u << 20) + 1, 'r'); }
  const std::vector<std::pair<std::string, std::string>> kStored = {
      {"Fremd", victim}, {"Zurueck", folder + "/../../wichtig"}, {"Verweis", folder + "/Verweis"},
      {"Riesig", folder + "/Riesig"}};
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, manager.RegistryPath().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  for (const auto& [name, path] : kStored) {
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
  }
  RegCloseKey(key);
  for (const auto& [name, path] : kStored) {
    SCOPED_TRACE(name);
    CPresetManager again(combo, kClass, nullptr, &object, nullptr);
    ASSERT_TRUE(again.Fill(FALSE));
    const int loads = object.loads;
    Choose(name.c_str());
    EXPECT_FALSE(again.ApplySelection());
    EXPECT_EQ(object.loads, loads);
    // A file of the folder goes, however large; nothing else does.
    const bool own = name == "Riesig";
    ::SetWindowTextA(combo, name.c_str());
    EXPECT_EQ(again.Delete(), own ? TRUE : FALSE);
    EXPECT_EQ(Stored(again, name.c_str()).first, own ? static_cast<DWORD>(REG_NONE) : static_cast<DWORD>(REG_SZ));
  }
  EXPECT_EQ(FileBytes(victim).size(), 2000u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/Riesig"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/Verweis"));
}

// A large preset that cannot be written leaves the old one whole, warns and is not listed; a
// link or a folder in its place is not written through, nor is a folder that cannot be written.
TEST_F(PresetManagerTest, AFailedSaveKeepsTheOldPreset) {
  kvtest::RecordingService service;
  FakeObject object;
  object.state = Bytes(2000);
  CPresetManager manager(combo, kClass, nullptr, &object, nullptr);
  SaveFirst(manager, "Alt");
  const std::string folder = manager.FileFolder();
  kvtest::TempDir outside;
  const std::string victim = outside.Path() + "/ziel";
  { std::ofstream(victim, std::ios::binary) << "bleibt"; }
  std::filesystem::create_symlink(victim, folder + "/Verweis");
  std::filesystem::create_directory(folder + "/Ordner");
  object.state = Bytes(3000);
  for (const char* name : {"Verweis", "Ordner"}) {
    SCOPED_TRACE(name);
    service.texts.clear();
    ::SetWindowTextA(combo, name);
    EXPECT_FALSE(manager.Save());
    EXPECT_EQ(Stored(manager, name).first, REG_NONE);
    EXPECT_EQ(Items(), (std::vector<std::string>{"Alt=-1"}));
    ASSERT_EQ(service.texts.size(), 1u);
    EXPECT_EQ(service.texts[0], "Die Einstellung konnte nicht gespeichert werden.");
  }
  EXPECT_EQ(FileBytes(victim), (std::vector<BYTE>{'b', 'l', 'e', 'i', 'b', 't'}));

  // The same in a folder that cannot be written.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool folderWritable = std::ofstream(folder + "/probe").good();
  std::filesystem::remove(folder + "/probe");
  if (!folderWritable) {
    service.answers = {IDOK};  // overwrite "Alt"
    ::SetWindowTextA(combo, "Alt");
    EXPECT_FALSE(manager.Save());
    EXPECT_EQ(FileBytes(folder + "/Alt"), Bytes(2000));
    ::SetWindowTextA(combo, "Neu");
    EXPECT_FALSE(manager.Save());
    EXPECT_EQ(Items(), (std::vector<std::string>{"Alt=-1"}));
    EXPECT_EQ(Stored(manager, "Neu").first, REG_NONE);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // A user who may write anywhere (root) cannot show the read-only case; the rest stands.
  if (folderWritable) std::printf("note: the read-only folder stays writable for this user\n");
}

// Names are cut to the 127 characters the list reads.
TEST_F(PresetManagerTest, LongNamesAreCutToWhatTheListReads) {
  FakeObject object;
  object.state = Bytes(10);
  CPresetManager manager(combo, kClass, nullptr, &object, nullptr);
  manager.Fill(FALSE);
  const std::string name(200, 'n');
  ::SetWindowTextA(combo, name.c_str());
  ASSERT_TRUE(manager.Save());
  const std::string cut(127, 'n');
  EXPECT_EQ(Stored(manager, cut.c_str()).first, static_cast<DWORD>(REG_BINARY));
  CPresetManager again(combo, kClass, nullptr, &object, nullptr);
  ASSERT_TRUE(again.Fill(FALSE));
  EXPECT_EQ(Items(), (std::vector<std::string>{cut + "=-1"}));
}

// Stored presets mutated at random (other value types, garbage paths, endless names) load or
// refuse, list only names the list can read, and never crash.
TEST_F(PresetManagerTest, MutatedPresetsLoadOrRefuse) {
  std::mt19937 random(1220);
  FakeObject object;
  object.state = Bytes(8);
  CPresetManager manager(combo, kClass, nullptr, &object, nullptr);
  SaveFirst(manager, "Basis");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, manager.RegistryPath().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  for (int n = 0; n < 24; ++n) {
    std::string name(1 + random() % 200, 'a');
    for (char& c : name) c = static_cast<char>('a' + random() % 26);
    std::string data(random() % 300, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const DWORD types[] = {REG_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_NONE};
    const DWORD type = types[random() % 5];
    if (type == REG_SZ && random() % 2 == 0) data = manager.FileFolder() + "/" + std::string(random() % 300, 'p');
    RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  }
  RegCloseKey(key);
  CPresetManager again(combo, kClass, nullptr, &object, nullptr);
  ASSERT_TRUE(again.Fill(FALSE));
  const int count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
  EXPECT_GE(count, 1);
  for (int i = 0; i < count; ++i) {
    char text[256] = {};
    ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    EXPECT_LE(std::strlen(text), 127u);
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    again.ApplySelection();
  }
  Choose("Basis");
  EXPECT_TRUE(again.ApplySelection());
  EXPECT_EQ(object.state, Bytes(8));
}

}  // namespace
