#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "edit/commands/docautomation.h"
#include "app/selection/tests/selection_fixture.h"
#include "app/shell/ddeserver.h"
#include "platform/ui/testing.h"
#include "platform/win/config.h"
#include "testing/tempdir.h"

namespace {

using kv::docauto::IAutomationView;

class FakeZoom final : public kv::docauto::IZoomControl {
 public:
  FakeZoom(float lower, float upper, float value) : lower(lower), upper(upper), value(value) {}
  float GetLower() const override { return lower; }
  float GetUpper() const override { return upper; }
  float GetValue() const override { return value; }
  void SetValueNotify(float v) override { value = v; }
  float lower, upper, value;
};

class FakeSelector final : public kv::docauto::IConsoleSelector {
 public:
  explicit FakeSelector(int count) : count(count) {}
  int GetCount() const override { return count; }
  int GetCurSel() const override { return current; }
  std::string GetItemText(int index) const override { return "Eintrag " + std::to_string(index + 1); }
  BOOL SetCurSel(int index) override {
    if (index < 0 || index >= count) return FALSE;
    current = index;
    return TRUE;
  }
  int count;
  int current = -1;
};

class FakeParam final : public kv::docauto::IConsoleParam {
 public:
  float GetValue() const override { return value; }
  void SetValue(float v, BOOL n) override {
    value = v;
    notify = n;
  }
  float value = 0.0F;
  BOOL notify = -1;
};

class FakeView final : public IAutomationView {
 public:
  explicit FakeView(int kind) : kind(kind) {}
  int GetAutomationKind() const override { return kind; }
  kv::docauto::IZoomControl* GetZoomControl(int which) override { return which == 0 ? &horizontal : &vertical; }
  std::string GetReadout() override { return "3:01:000 C4"; }
  BOOL GetItemText(int item, std::string* text) override {
    if (item < 0 || item >= 2) return FALSE;
    *text = item == 0 ? "Intro" : "Refrain";
    return TRUE;
  }
  std::string GetDump() override { return "Spurparameter\n"; }
  std::string GetClipsDump() override { return "Clips\n"; }
  kv::docauto::IConsoleSelector* FindSelector(int k, int code, int strip) override {
    if (k != 0 || strip != 0) return nullptr;
    return code == 1206 ? &channel : code == 1205 ? &source : nullptr;
  }
  kv::docauto::IConsoleParam* FindParam(int k, int code, int strip) override {
    if (k != 0 || strip != 0) return nullptr;
    return code == 543 ? &pan : code == 539 ? &mute : nullptr;
  }
  int kind;
  FakeZoom horizontal{1.0F, 100.0F, 10.0F};
  FakeZoom vertical{50.0F, 5.0F, 20.0F};
  FakeSelector channel{16};
  FakeSelector source{4};
  FakeParam pan;
  FakeParam mute;
};

class AutomationTest : public kvtest::SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    kv::docauto::Hooks hooks;
    hooks.views = [this](CKorvantaDoc*) { return std::vector<IAutomationView*>{&trackView, &pianoRoll, &console, &markers}; };
    hooks.activeView = [this] { return active; };
    hooks.trackView = [this](CKorvantaDoc*) -> IAutomationView* { return &trackView; };
    kv::docauto::SetHooks(hooks);
    kv::docauto::SetDumpFolder(dir.File("Dumps"));
  }
  void TearDown() override {
    kv::docauto::SetHooks({});
    kv::docauto::SetDumpFolder("");
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }

  // Calls a member by name; the arguments are written back.
  VARIANT Call(const char* name, std::vector<VARIANT>& args) {
    VARIANT result;
    const int id = kv::docauto::FindMember(name);
    EXPECT_NE(id, 0) << name;
    EXPECT_EQ(kv::docauto::Invoke(doc.get(), id, args, &result), S_OK) << name;
    return result;
  }
  SHORT CallI2(const char* name, std::vector<VARIANT> args) {
    const VARIANT r = Call(name, args);
    EXPECT_EQ(r.vt, VT_I2) << name;
    for (VARIANT& v : args) VariantClear(&v);
    return r.iVal;
  }
  LONG CallI4(const char* name, std::vector<VARIANT> args) {
    const VARIANT r = Call(name, args);
    EXPECT_EQ(r.vt, VT_I4) << name;
    for (VARIANT& v : args) VariantClear(&v);
    return r.lVal;
  }
  static VARIANT Short(SHORT v) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_I2;
    out.iVal = v;
    return out;
  }
  static VARIANT Text(const char* t) { return kv::VariantFromUtf8(t); }
  static VARIANT Float(float f) {
    VARIANT out;
    VariantInit(&out);
    out.vt = VT_R4;
    out.fltVal = f;
    return out;
  }
  static VARIANT Empty() {
    VARIANT out;
    VariantInit(&out);
    return out;
  }

  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  kvtest::TempDir dir;
  std::unique_ptr<CDocSelection> holder;
  FakeView trackView{IAutomationView::kTrackView};
  FakeView pianoRoll{IAutomationView::kPianoRoll};
  FakeView console{IAutomationView::kConsole};
  FakeView markers{IAutomationView::kMarkers};
  IAutomationView* active = nullptr;
};

TEST_F(AutomationTest, TheMapHas88MembersInIdOrderWithUniqueNames) {
  const auto& members = kv::docauto::Members();
  ASSERT_EQ(members.size(), 88u);
  std::set<std::string> names;
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].id, static_cast<int>(i + 1));
    EXPECT_TRUE(names.insert(members[i].name).second) << members[i].name;
  }
  EXPECT_EQ(kv::docauto::FindMember("getprojectname"), 88);
  EXPECT_EQ(kv::docauto::FindMember("Nothing"), 0);
  std::vector<VARIANT> none;
  VARIANT result;
  EXPECT_EQ(kv::docauto::Invoke(doc.get(), 89, none, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(kv::docauto::Invoke(doc.get(), 13, none, &result), DISP_E_BADPARAMCOUNT);
  std::vector<VARIANT> notANumber{Text("viel")};
  EXPECT_EQ(kv::docauto::Invoke(doc.get(), 13, notANumber, &result), DISP_E_TYPEMISMATCH);
  VariantClear(&notANumber[0]);
}

TEST_F(AutomationTest, PianoRollZoomOnlyInFrontAndInRange) {
  EXPECT_EQ(CallI2("SetPianoRollHorizontalZoom", {Short(20)}), -1);  // not in front
  EXPECT_EQ(CallI2("GetPianoRollHorizontalZoom", {}), -1);
  active = &pianoRoll;
  EXPECT_EQ(CallI2("SetPianoRollHorizontalZoom", {Short(101)}), -3);
  EXPECT_EQ(pianoRoll.horizontal.value, 10.0F);
  EXPECT_EQ(CallI2("SetPianoRollHorizontalZoom", {Short(100)}), 1);
  EXPECT_EQ(CallI2("GetPianoRollHorizontalZoom", {}), 100);
  // Bounds in either order; values truncated.
  EXPECT_EQ(CallI2("SetPianoRollVerticalZoom", {Short(5)}), 1);
  pianoRoll.vertical.value = 7.9F;
  EXPECT_EQ(CallI2("GetPianoRollVerticalZoom", {}), 7);
  // The audio view's zoom is not offered.
  EXPECT_EQ(CallI2("SetAudioViewHorizontalZoom", {Short(5)}), -1);
}

TEST_F(AutomationTest, ConsoleSelectorsAndValues) {
  EXPECT_EQ(CallI2("SetConsoleMidiChannel", {Text("Midi"), Short(1), Short(10)}), -1);  // console not in front
  active = &console;
  EXPECT_EQ(CallI2("SetConsoleMidiChannel", {Text("Midi"), Short(1), Short(10)}), 1);
  std::vector<VARIANT> out{Text("Midi"), Short(1), Empty()};
  VARIANT r = Call("GetConsoleMidiChannel", out);
  EXPECT_EQ(r.iVal, 1);
  EXPECT_EQ(out[2].iVal, 9);
  for (VARIANT& v : out) VariantClear(&v);
  EXPECT_EQ(CallI2("SetConsoleMidiChannel", {Text(""), Short(1), Short(17)}), -3);  // no 17th channel
  EXPECT_EQ(CallI2("SetConsoleMidiChannel", {Text("Bus"), Short(1), Short(1)}), -4);
  EXPECT_EQ(CallI2("SetConsoleMidiChannel", {Text("Midi"), Short(2), Short(1)}), -4);  // no such strip

  console.pan.value = 63.2F;
  std::vector<VARIANT> pan{Text("Midi"), Short(1), Empty()};
  r = Call("GetConsolePan", pan);
  EXPECT_EQ(r.iVal, 1);
  EXPECT_EQ(pan[2].vt, VT_R4);
  EXPECT_EQ(pan[2].fltVal, 64.0F);
  for (VARIANT& v : pan) VariantClear(&v);
  EXPECT_EQ(CallI2("SetConsolePan", {Text("Midi"), Short(1), Float(12.5F)}), 1);
  EXPECT_EQ(console.pan.value, 12.5F);
  EXPECT_TRUE(console.pan.notify);
  // Mute passes its value without the notify flag.
  EXPECT_EQ(CallI2("SetConsoleTrackMute", {Text("Midi"), Short(1), kv::VariantFromBool(true)}), 1);
  EXPECT_EQ(console.mute.value, 1.0F);
  EXPECT_FALSE(console.mute.notify);

  console.source.current = 2;
  std::vector<VARIANT> source{Text("Midi"), Short(1)};
  r = Call("GetConsoleTrackSourceString", source);
  EXPECT_EQ(kv::BstrToUtf8(r.bstrVal), "Eintrag 3");
  VariantClear(&r);
  for (VARIANT& v : source) VariantClear(&v);
}

TEST_F(AutomationTest, ListItemsAndInertItems) {
  std::vector<VARIANT> item{Short(1), Text("unverändert")};
  EXPECT_EQ(Call("GetMarkerViewItem", item).iVal, -1);
  active = &markers;
  EXPECT_EQ(Call("GetMarkerViewItem", item).iVal, 1);
  EXPECT_EQ(kv::BstrToUtf8(item[1].bstrVal), "Refrain");
  EXPECT_EQ(CallI2("GetMarkerViewItem", {Short(5), Empty()}), -4);
  VariantClear(&item[1]);
  item[1] = Text("unverändert");
  EXPECT_EQ(Call("GetSoundFontItem", item).iVal, 0);
  EXPECT_EQ(kv::BstrToUtf8(item[1].bstrVal), "unverändert");
  for (VARIANT& v : item) VariantClear(&v);
}

TEST_F(AutomationTest, SelectTrackExclusiveLeavesOneTrackAndSendsHint12) {
  for (int i = 1; i < 5; ++i) CTrack::Create(seq, i, 0);
  doc->RebuildTrackMap();
  Sel().SelectTrack(0, TRUE);
  Sel().SelectTrack(4, TRUE);
  doc->sent.clear();
  EXPECT_EQ(CallI4("SelectTrack", {Short(3), kv::VariantFromBool(true)}), 0);
  EXPECT_EQ(Tracks(Sel()), std::vector<int>{2});
  ASSERT_FALSE(doc->sent.empty());
  EXPECT_EQ(doc->sent.back().hint, 12);
  EXPECT_EQ(CallI4("UnselectTrack", {Short(3)}), 0);
  EXPECT_FALSE(Sel().IsAnythingSelected());
  std::vector<VARIANT> args{Short(3), kv::VariantFromBool(false)};
  EXPECT_EQ(Call("GetIsTrackSelected", args).vt, VT_BOOL);

  doc->holder = nullptr;
  EXPECT_EQ(CallI4("SelectTrack", {Short(3), kv::VariantFromBool(true)}), static_cast<LONG>(E_UNEXPECTED));
  doc->holder = holder.get();
}

TEST_F(AutomationTest, OpenReadsOnlyRegularFilesCloseAndName) {
  CTrack::Create(seq, 1, 0);
  doc->RebuildTrackMap();
  const int tracks = seq->GetChildren()->GetCount();
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  for (const std::string& path : {dir.File("missing.kvp"), dir.Path(), dir.File("pipe")}) {
    EXPECT_EQ(CallI4("Open", {Text(path.c_str())}), static_cast<LONG>(STG_E_FILENOTFOUND)) << path;
  }
  // A refused path empties nothing.
  EXPECT_EQ(seq->GetChildren()->GetCount(), tracks);

  std::vector<VARIANT> none;
  VARIANT name = Call("GetProjectName", none);
  EXPECT_EQ(kv::BstrToUtf8(name.bstrVal), "(Unbenannt)");
  VariantClear(&name);
}

TEST_F(AutomationTest, CloseLeavesAnOpenUnmodifiedDocument) {
  auto real = std::make_unique<CKorvantaDoc>();
  real->SetModifiedFlag(TRUE);
  std::vector<VARIANT> none;
  VARIANT result;
  ASSERT_EQ(kv::docauto::Invoke(real.get(), 3, none, &result), S_OK);
  EXPECT_EQ(result.lVal, S_OK);
  EXPECT_FALSE(real->IsModified());
  EXPECT_NE(real->GetSeq(), nullptr);
}

TEST_F(AutomationTest, DumpsStayInTheDumpFolderAndNeverReplace) {
  namespace fs = std::filesystem;
  EXPECT_EQ(CallI4("DumpTrackClips", {Text("clips.txt")}), 0);
  std::ifstream in(dir.File("Dumps/clips.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Clips");
  // An existing file stays as it is.
  EXPECT_EQ(CallI4("DumpTrackParameters", {Text("clips.txt")}), -1);
  std::ifstream again(dir.File("Dumps/clips.txt"));
  std::getline(again, line);
  EXPECT_EQ(line, "Clips");
  // A full path inside the folder is taken; paths outside it are refused and write nothing.
  EXPECT_EQ(CallI4("DumpTrackParameters", {Text(dir.File("Dumps/params.txt").c_str())}), 0);
  fs::create_symlink(dir.Path(), dir.File("Dumps/out"));
  for (const std::string& path : {dir.File("outside.txt"), std::string("../outside.txt"), std::string("out/outside.txt"),
                                  std::string(""), dir.File("Dumps/")}) {
    EXPECT_EQ(CallI4("DumpTrackParameters", {Text(path.c_str())}), -1) << path;
  }
  EXPECT_FALSE(fs::exists(dir.File("outside.txt")));
  // The event list dumps only while it is the active view; the audio view never.
  EXPECT_EQ(CallI4("DumpEventList", {Text("events.txt")}), -1);
  EXPECT_EQ(CallI4("DumpAudioView", {Text("audio.txt")}), -1);
  EXPECT_FALSE(fs::exists(dir.File("Dumps/events.txt")));
  EXPECT_FALSE(fs::exists(dir.File("Dumps/audio.txt")));
}

TEST_F(AutomationTest, MethodsAnswerOverTheLocalSocket) {
  kv::SetConfigRootForTesting(dir.Path());
  DdeServerHooks hooks;
  hooks.hasActiveDocument = [] { return true; };
  hooks.mainWindow = [] { return static_cast<HWND>(nullptr); };
  hooks.invoke = [this](const std::string& request) { return kv::docauto::InvokeFrame(doc.get(), request); };
  SetDdeServerHooks(hooks);
  const std::string path = dir.File("ZARVO Start 1.0");
  ASSERT_TRUE(StartDdeServer(path));
  active = &pianoRoll;
  auto talk = [&](const std::string& name, std::vector<VARIANT> args) {
    return std::async(std::launch::async, [&path, name, args]() -> std::optional<std::string> {
      const int fd = kv::dde::Connect(path);
      if (fd < 0) return std::nullopt;
      std::optional<std::string> reply;
      if (kv::dde::WriteFrame(fd, kv::docauto::MakeInvokeRequest(name, args))) reply = kv::dde::ReadFrame(fd);
      ::close(fd);
      return reply;
    });
  };
  auto wait = [](auto& future) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      kv::ui::testing::PumpMessages();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no answer";
        break;
      }
    }
    return future.get();
  };

  auto zoom = talk("SetPianoRollHorizontalZoom", {Short(42)});
  const auto zoomReply = wait(zoom);
  ASSERT_TRUE(zoomReply.has_value());
  VARIANT result;
  std::vector<VARIANT> back;
  ASSERT_TRUE(kv::docauto::ReadInvokeReply(*zoomReply, &result, &back, nullptr));
  EXPECT_EQ(result.iVal, 1);
  EXPECT_EQ(pianoRoll.horizontal.value, 42.0F);

  auto name = talk("GetProjectName", {});
  const auto nameReply = wait(name);
  ASSERT_TRUE(nameReply.has_value());
  ASSERT_TRUE(kv::docauto::ReadInvokeReply(*nameReply, &result, nullptr, nullptr));
  EXPECT_EQ(kv::BstrToUtf8(result.bstrVal), "(Unbenannt)");
  VariantClear(&result);

  auto unknown = talk("Explode", {});
  const auto unknownReply = wait(unknown);
  HRESULT error = S_OK;
  ASSERT_TRUE(unknownReply.has_value());
  EXPECT_FALSE(kv::docauto::ReadInvokeReply(*unknownReply, &result, nullptr, &error));
  EXPECT_EQ(error, DISP_E_MEMBERNOTFOUND);

  StopDdeServer();
  SetDdeServerHooks({});
  kv::SetConfigRootForTesting("");
}

}  // namespace
