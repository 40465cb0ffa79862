#include "edit/commands/docautomation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/framework/basedoc.h"
#include "app/selection/trkevtsel.h"
#include "audio/base/audapi.h"
#include "base/regkey.h"
#include "platform/mfc/file.h"
#include "platform/ui/docfile.h"
#include "app/framework/appregkey.h"

namespace kv::docauto {
namespace {

Hooks& StoredHooks() {
  static Hooks hooks;
  return hooks;
}

void FillDefaults(Hooks& h) {
  if (!h.views) {
    h.views = [](CKorvantaDoc* doc) {
      std::vector<IAutomationView*> out;
      for (CView* view : doc->GetViews()) {
        if (auto* answering = dynamic_cast<IAutomationView*>(view)) out.push_back(answering);
      }
      return out;
    };
  }
  if (!h.activeView) h.activeView = [] { return dynamic_cast<IAutomationView*>(GetActiveView()); };
  if (!h.trackView) {
    h.trackView = [](CKorvantaDoc* doc) { return dynamic_cast<IAutomationView*>(FindTrackView(doc)); };
  }
  if (!h.toolbarPosition) h.toolbarPosition = [](int) { return LONG{0}; };
  if (!h.setToolbarPosition) h.setToolbarPosition = [](LONG) {};
}

const Hooks& GetHooks() {
  Hooks& h = StoredHooks();
  if (!h.views) FillDefaults(h);
  return h;
}

std::string& DumpFolderOverride() {
  static std::string folder;
  return folder;
}

std::vector<Member> MakeMembers() {
  using A = std::vector<Arg>;
  const A none;
  const A text{kText};
  const A shortArg{kShort};
  const A getSel{kText, kShort, kOutText};
  const A setSel{kText, kShort, kShort};
  const A getShort{kText, kShort, kOutShort};
  const A setBool{kText, kShort, kBool};
  const A getBool{kText, kShort, kOutBool};
  const A setFloat{kText, kShort, kFloat};
  const A getFloat{kText, kShort, kOutFloat};
  const A item{kShort, kOutText};
  return {
      {1, "Application", none, kDispatch},
      {2, "Open", text, kSCode},
      {3, "Close", none, kSCode},
      {4, "GetIsTrackSelected", {kShort, kBool}, kResBool},
      {5, "SetTrackViewHorizontalZoom", shortArg, kI2},
      {6, "GetTrackViewHorizontalZoom", none, kI2},
      {7, "GetTrackViewVerticalZoom", none, kI2},
      {8, "SetTrackViewVerticalZoom", shortArg, kI2},
      {9, "GetAudioViewVerticalZoom", none, kI2},
      {10, "GetAudioViewHorizontalZoom", none, kI2},
      {11, "SetAudioViewHorizontalZoom", shortArg, kI2},
      {12, "SetAudioViewVerticalZoom", shortArg, kI2},
      {13, "SetPianoRollHorizontalZoom", shortArg, kI2},
      {14, "SetPianoRollVerticalZoom", shortArg, kI2},
      {15, "GetPianoRollHorizontalZoom", none, kI2},
      {16, "GetPianoRollVerticalZoom", none, kI2},
      {17, "GetStaffViewZoom", none, kI2},
      {18, "SetStaffViewZoom", shortArg, kI2},
      {19, "GetTempoViewHorizontalZoom", none, kI2},
      {20, "GetTempoViewVerticalZoom", none, kI2},
      {21, "SetTempoViewVerticalZoom", shortArg, kI2},
      {22, "SetTempoViewHorizontalZoom", shortArg, kI2},
      {23, "GetPianoRollTimePitchDisplay", none, kResText},
      {24, "GetStaffViewTimePitchDisplay", none, kResText},
      {25, "GetTempoViewTimeTempoDisplay", none, kResText},
      {26, "GetConsoleModuleOutput", getSel, kI2},
      {27, "SetConsoleModuleOutput", setSel, kI2},
      {28, "GetConsoleMidiPatch", getSel, kI2},
      {29, "SetConsoleMidiPatch", setSel, kI2},
      {30, "GetConsoleMidiPort", getSel, kI2},
      {31, "SetConsoleMidiPort", setSel, kI2},
      {32, "GetConsoleMidiBank", getSel, kI2},
      {33, "SetConsoleMidiBank", setSel, kI2},
      {34, "SetConsoleMidiChannel", setSel, kI2},
      {35, "GetConsoleMidiChannel", getShort, kI2},
      {36, "GetPatchPointContents", getSel, kI2},
      {37, "SetConsoleTrackSource", setSel, kI2},
      {38, "GetConsoleTrackSource", getSel, kI2},
      {39, "SetConsoleTrackMidiReverb", setSel, kI2},
      {40, "GetConsoleTrackMidiReverb", getShort, kI2},
      {41, "SetConsoleTrackMidiChorus", setSel, kI2},
      {42, "GetConsoleTrackMidiChorus", getShort, kI2},
      {43, "SetConsoleTrackMute", setBool, kI2},
      {44, "GetConsoleTrackMute", getBool, kI2},
      {45, "GetConsoleTrackSolo", getBool, kI2},
      {46, "SetConsoleTrackSolo", setBool, kI2},
      {47, "GetConsoleTrackArm", getBool, kI2},
      {48, "SetConsoleTrackArm", setBool, kI2},
      {49, "SetConsolePan", setFloat, kI2},
      {50, "GetConsolePan", getFloat, kI2},
      {51, "SetConsoleLeftVolume", setFloat, kI2},
      {52, "GetConsoleLeftVolume", getFloat, kI2},
      {53, "SetConsoleMainBal", setFloat, kI2},
      {54, "GetConsoleMainBal", getFloat, kI2},
      {55, "SetConsoleAuxSendLevel", setFloat, kI2},
      {56, "GetConsoleAuxSendLevel", getFloat, kI2},
      {57, "SetConsoleAuxSendPan", setFloat, kI2},
      {58, "GetConsoleAuxSendPan", getFloat, kI2},
      {59, "SetConsoleAuxReturnLevel", setFloat, kI2},
      {60, "GetConsoleAuxReturnLevel", getFloat, kI2},
      {61, "SetConsoleAuxReturnPan", setFloat, kI2},
      {62, "GetConsoleAuxReturnPan", getFloat, kI2},
      {63, "SetConsoleAuxPreFader", setBool, kI2},
      {64, "GetConsoleAuxPreFader", getBool, kI2},
      {65, "SetConsoleTrackAuxSendLevel", {kText, kShort, kShort, kFloat}, kI2},
      {66, "GetConsoleTrackAuxSendLevel", {kText, kShort, kShort, kOutFloat}, kI2},
      {67, "GetConsoleTrackAuxSendEnable", {kText, kShort, kShort, kOutBool}, kI2},
      {68, "SetConsoleTrackAuxSendEnable", {kText, kShort, kShort, kBool}, kI2},
      {69, "SelectClip", {kShort, kLong, kBool}, kI2},
      {70, "UnselectClip", {kShort, kLong}, kI2},
      {71, "UnselectAllClips", none, kI2},
      {72, "GetConsoleTrackSourceString", {kText, kShort}, kResText},
      {73, "GetMarkerViewItem", item, kI2},
      {74, "GetSysxViewItem", item, kI2},
      {75, "GetPickTracksItem", item, kI2},
      {76, "GetSoundFontItem", item, kI2},
      {77, "GetKeyBindingItem", item, kI2},
      {78, "UnselectTrack", shortArg, kI4},
      {79, "SelectTrack", {kShort, kBool}, kI4},
      {80, "DumpAudioView", text, kI4},
      {81, "DumpEventList", text, kI4},
      {82, "DumpTrackClips", text, kI4},
      {83, "DumpTrackParameters", text, kI4},
      {84, "GetToolbarPositionMax", none, kI4},
      {85, "GetToolbarPositionMin", none, kI4},
      {86, "GetToolbarPositionValue", none, kI4},
      {87, "SetToolbarPositionValue", {kLong}, kI4},
      {88, "GetProjectName", none, kResText},
  };
}

bool EqualNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// ---- views ----

// The first view of the kind, only while it is the active view.
IAutomationView* ActiveViewOf(CKorvantaDoc* doc, int kind) {
  const Hooks& h = GetHooks();
  for (IAutomationView* view : h.views(doc)) {
    if (view->GetAutomationKind() != kind) continue;
    return view == h.activeView() ? view : nullptr;
  }
  return nullptr;
}

SHORT ZoomSet(IZoomControl* zoom, SHORT value) {
  if (zoom == nullptr) return -1;
  const float v = static_cast<float>(value);
  const float lo = std::min(zoom->GetLower(), zoom->GetUpper());
  const float hi = std::max(zoom->GetLower(), zoom->GetUpper());
  if (v < lo || v > hi) return -3;
  zoom->SetValueNotify(v);
  return 1;
}

SHORT ZoomGet(IZoomControl* zoom) {
  if (zoom == nullptr) return -1;
  return static_cast<SHORT>(std::trunc(zoom->GetValue()));
}

IZoomControl* ZoomOf(IAutomationView* view, int which) { return view != nullptr ? view->GetZoomControl(which) : nullptr; }

// ---- console ----

int ModuleKind(const std::string& module) {
  static constexpr std::pair<const char*, int> kKinds[] = {{"Midi", 0},         {"Audio", 1},        {"Aux", 2},
                                                           {"Main", 4},         {"QuadexChannel", 5}, {"QuadexBus", 6},
                                                           {"QuadexBusReturn", 7}};
  if (module.empty()) return 0;
  for (const auto& [name, kind] : kKinds) {
    if (module == name) return kind;
  }
  return -1;
}

// The active console and the strip kind, or the failure code.
SHORT Console(CKorvantaDoc* doc, const std::string& module, IAutomationView** console, int* kind) {
  *kind = ModuleKind(module);
  if (*kind < 0) return -4;
  *console = ActiveViewOf(doc, IAutomationView::kConsole);
  return *console != nullptr ? 1 : -1;
}

// ---- arguments ----

struct Args {
  std::vector<VARIANT>& v;
  std::string Text(size_t i) const { return v[i].vt == VT_BSTR ? kv::BstrToUtf8(v[i].bstrVal) : std::string(); }
  SHORT Short(size_t i) const { return v[i].iVal; }
  LONG Long(size_t i) const { return v[i].lVal; }
  float Float(size_t i) const { return v[i].fltVal; }
  bool Bool(size_t i) const { return v[i].boolVal != VARIANT_FALSE; }
  void OutText(size_t i, const std::string& text) {
    VariantClear(&v[i]);
    v[i] = kv::VariantFromUtf8(text);
  }
  void OutShort(size_t i, SHORT value) {
    VariantClear(&v[i]);
    v[i].vt = VT_I2;
    v[i].iVal = value;
  }
  void OutFloat(size_t i, float value) {
    VariantClear(&v[i]);
    v[i].vt = VT_R4;
    v[i].fltVal = value;
  }
  void OutBool(size_t i, bool value) {
    VariantClear(&v[i]);
    v[i] = kv::VariantFromBool(value);
  }
};

VARTYPE TypeOf(Arg arg) {
  switch (arg) {
    case kText: return VT_BSTR;
    case kShort: return VT_I2;
    case kLong: return VT_I4;
    case kFloat: return VT_R4;
    case kBool: return VT_BOOL;
    default: return VT_EMPTY;
  }
}

// ---- files ----

// The dump path inside the dump folder: a bare name goes into it, a path must lie in it; links
// and climbing out are refused. Empty when refused.
std::string DumpPath(const std::string& given) {
  namespace fs = std::filesystem;
  if (given.empty()) return {};
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::path(GetDumpFolder()), ec);
  if (ec || folder.empty()) return {};
  fs::path path(given);
  if (path.is_relative()) path = folder / path;
  path = path.lexically_normal();
  if (!path.has_filename()) return {};
  const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
  if (ec) return {};
  // The file's folder, its links resolved, must be the dump folder or one inside it.
  auto rel = parent.lexically_relative(folder);
  if (rel.empty() || *rel.begin() == "..") return {};
  return (parent / path.filename()).string();
}

LONG WriteDump(const std::string& given, const std::string& text) {
  const std::string path = DumpPath(given);
  if (path.empty()) return -1;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // A new file only: an existing file (or a link in its place) is never replaced.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done == text.size()) return 0;
  // Never half a dump: what was written goes again.
  ::unlink(path.c_str());
  return -1;
}

HRESULT OpenInto(CKorvantaDoc* doc, const std::string& path) {
  // Only a regular file is read: a device or pipe could block or never end.
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return STG_E_FILENOTFOUND;
  CFile file;
  if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone)) return STG_E_FILENOTFOUND;
  doc->DeleteContents();
  try {
    CArchive archive(&file, CArchive::load);
    doc->Serialize(archive);
  } catch (...) {
    return STG_E_FILENOTFOUND;
  }
  if (const Hooks& h = GetHooks(); IAutomationView* track = h.trackView(doc)) track->RefreshClips();
  doc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, LONG{-1});
  return S_OK;
}

void SetResult(VARIANT* result, Result kind, LONG value) {
  VariantInit(result);
  switch (kind) {
    case kI2:
      result->vt = VT_I2;
      result->iVal = static_cast<SHORT>(value);
      break;
    case kResBool: *result = kv::VariantFromBool(value != 0); break;
    default:
      result->vt = VT_I4;
      result->lVal = value;
      break;
  }
}

// The selector and value codes of the console members.
struct ConsoleMember {
  int id;
  int code;
  bool selector;
  bool get;
};
constexpr ConsoleMember kConsoleMembers[] = {
    {26, 1207, true, true},  {27, 1207, true, false},  {28, 501, true, true},    {29, 501, true, false},
    {30, 1208, true, true},  {31, 1208, true, false},  {32, 1209, true, true},   {33, 1209, true, false},
    {34, 1206, true, false}, {35, 1206, true, true},   {37, 1205, true, false},  {38, 1205, true, true},
    {39, 538, false, false}, {40, 538, false, true},   {41, 537, false, false},  {42, 537, false, true},
    {43, 539, false, false}, {44, 539, false, true},   {45, 540, false, true},   {46, 540, false, false},
    {47, 1204, false, true}, {48, 1204, false, false}, {49, 543, false, false},  {50, 543, false, true},
    {51, 541, false, false}, {52, 541, false, true},   {53, 542, false, false},  {54, 542, false, true},
    {55, 600, false, false}, {56, 600, false, true},   {57, 800, false, false},  {58, 800, false, true},
    {59, 700, false, false}, {60, 700, false, true},   {61, 900, false, false},  {62, 900, false, true},
    {63, 1100, false, false}, {64, 1100, false, true}, {65, 502, false, false},  {66, 502, false, true},
    {67, 518, false, true},  {68, 518, false, false},
};

SHORT ConsoleCall(CKorvantaDoc* doc, const ConsoleMember& m, Args& a, Arg valueKind) {
  IAutomationView* console = nullptr;
  int kind = 0;
  if (const SHORT status = Console(doc, a.Text(0), &console, &kind); status != 1) return status;
  const int strip = a.Short(1) - 1;
  // The track aux sends carry the send number before the value.
  const bool send = m.id >= 65;
  const int code = send ? m.code + a.Short(2) : m.code;
  const size_t valueAt = send ? 3 : 2;
  if (m.selector) {
    IConsoleSelector* selector = console->FindSelector(kind, code, strip);
    if (selector == nullptr) return -4;
    if (!m.get) return selector->SetCurSel(a.Short(valueAt) - 1) ? 1 : -3;
    const int current = selector->GetCurSel();
    if (m.id == 35) {
      a.OutShort(valueAt, static_cast<SHORT>(current >= 0 ? current : -500));
    } else {
      a.OutText(valueAt, current >= 0 ? selector->GetItemText(current) : std::string());
    }
    return 1;
  }
  IConsoleParam* param = console->FindParam(kind, code, strip);
  if (param == nullptr) return -4;
  const bool switchCode = code == 539 || code == 540 || code == 1204;
  if (!m.get) {
    float value = 0.0F;
    switch (valueKind) {
      case kShort: value = static_cast<float>(a.Short(valueAt)); break;
      case kBool: value = a.Bool(valueAt) ? 1.0F : 0.0F; break;
      default: value = a.Float(valueAt); break;
    }
    param->SetValue(value, switchCode ? FALSE : TRUE);
    return 1;
  }
  const float raw = param->GetValue();
  const float ceiling = std::ceil(raw);
  switch (valueKind) {
    case kOutFloat: a.OutFloat(valueAt, ceiling); break;
    case kOutShort: a.OutShort(valueAt, static_cast<SHORT>(ceiling)); break;
    case kOutBool: a.OutBool(valueAt, (switchCode ? std::trunc(raw) : ceiling) != 0.0F); break;
    default: break;
  }
  return 1;
}

}  // namespace

LONG WriteDumpFile(const std::string& given, const std::string& text) { return WriteDump(given, text); }

void SetHooks(Hooks hooks) {
  FillDefaults(hooks);
  StoredHooks() = std::move(hooks);
}

std::string GetDumpFolder() {
  if (!DumpFolderOverride().empty()) return DumpFolderOverride();
  CAppRegKey key("Automation", FALSE);
  CString stored;
  if (key.IsOpen() && key.GetString("DumpFolder", "", stored) && !stored.IsEmpty()) return stored.GetString();
  const std::string data = kv::audio::AudUserDataFolder();
  return data.empty() ? std::string() : data + "/Dumps";
}

void SetDumpFolder(const std::string& folder) { DumpFolderOverride() = folder; }

const std::vector<Member>& Members() {
  static const std::vector<Member> members = MakeMembers();
  return members;
}

int FindMember(const std::string& name) {
  for (const Member& m : Members()) {
    if (EqualNoCase(name, m.name)) return m.id;
  }
  return 0;
}

HRESULT Invoke(CKorvantaDoc* doc, int id, std::vector<VARIANT>& args, VARIANT* result) {
  if (doc == nullptr || result == nullptr) return E_POINTER;
  if (id < 1 || id > static_cast<int>(Members().size())) return DISP_E_MEMBERNOTFOUND;
  const Member& member = Members()[static_cast<size_t>(id - 1)];
  if (args.size() != member.args.size()) return DISP_E_BADPARAMCOUNT;
  // In arguments take their declared type; out arguments are written by the method.
  for (size_t i = 0; i < args.size(); ++i) {
    const VARTYPE type = TypeOf(member.args[i]);
    if (type == VT_EMPTY || args[i].vt == type) continue;
    if (FAILED(VariantChangeType(&args[i], &args[i], 0, type))) return DISP_E_TYPEMISMATCH;
  }
  Args a{args};
  const Hooks& h = GetHooks();
  VariantInit(result);
  auto i2 = [&](LONG value) { SetResult(result, member.result, value); };
  auto text = [&](const std::string& value) { *result = kv::VariantFromUtf8(value); };

  switch (id) {
    case 1: return S_OK;  // the application object is reached through its own program id
    case 2: result->vt = VT_I4, result->lVal = OpenInto(doc, a.Text(0)); return S_OK;
    case 3:
      doc->SetModifiedFlag(FALSE);
      doc->DeleteContents();
      result->vt = VT_I4, result->lVal = S_OK;
      return S_OK;
    case 4: {
      CDocSelection* holder = doc->GetDocSelection();
      CTrkEvtSelection* sel = holder != nullptr ? holder->GetSelection() : nullptr;
      i2(sel != nullptr && sel->IsTrackSelectedEx(a.Short(0) - 1, a.Bool(1) ? TRUE : FALSE));
      return S_OK;
    }
    case 5: i2(ZoomSet(ZoomOf(h.trackView(doc), 0), a.Short(0))); return S_OK;
    case 6: i2(ZoomGet(ZoomOf(h.trackView(doc), 0))); return S_OK;
    case 7: i2(ZoomGet(ZoomOf(h.trackView(doc), 1))); return S_OK;
    case 8: i2(ZoomSet(ZoomOf(h.trackView(doc), 1), a.Short(0))); return S_OK;
    case 9:
    case 10:
    case 11:
    case 12: i2(-1); return S_OK;
    case 13: i2(ZoomSet(ZoomOf(ActiveViewOf(doc, IAutomationView::kPianoRoll), 0), a.Short(0))); return S_OK;
    case 14: i2(ZoomSet(ZoomOf(ActiveViewOf(doc, IAutomationView::kPianoRoll), 1), a.Short(0))); return S_OK;
    case 15: i2(ZoomGet(ZoomOf(ActiveViewOf(doc, IAutomationView::kPianoRoll), 0))); return S_OK;
    case 16: i2(ZoomGet(ZoomOf(ActiveViewOf(doc, IAutomationView::kPianoRoll), 1))); return S_OK;
    case 17: i2(ZoomGet(ZoomOf(ActiveViewOf(doc, IAutomationView::kStaff), 0))); return S_OK;
    case 18: i2(ZoomSet(ZoomOf(ActiveViewOf(doc, IAutomationView::kStaff), 0), a.Short(0))); return S_OK;
    case 19: i2(ZoomGet(ZoomOf(ActiveViewOf(doc, IAutomationView::kTempo), 0))); return S_OK;
    case 20: i2(ZoomGet(ZoomOf(ActiveViewOf(doc, IAutomationView::kTempo), 1))); return S_OK;
    case 21: i2(ZoomSet(ZoomOf(ActiveViewOf(doc, IAutomationView::kTempo), 1), a.Short(0))); return S_OK;
    case 22: i2(ZoomSet(ZoomOf(ActiveViewOf(doc, IAutomationView::kTempo), 0), a.Short(0))); return S_OK;
    case 23:
    case 24:
    case 25: {
      const int kind = id == 23 ? IAutomationView::kPianoRoll : id == 24 ? IAutomationView::kStaff : IAutomationView::kTempo;
      IAutomationView* view = ActiveViewOf(doc, kind);
      text(view != nullptr ? view->GetReadout() : std::string());
      return S_OK;
    }
    case 36: {
      IAutomationView* console = nullptr;
      int kind = 0;
      SHORT status = Console(doc, a.Text(0), &console, &kind);
      std::string contents;
      if (status == 1) status = console->GetPatchPointText(kind, a.Short(1) - 1, &contents) ? 1 : -4;
      if (status == 1) a.OutText(2, contents);
      i2(status);
      return S_OK;
    }
    case 69: {
      IAutomationView* track = h.trackView(doc);
      i2(track != nullptr && track->SelectClip(a.Short(0), a.Long(1), a.Bool(2) ? TRUE : FALSE) ? 1 : -4);
      return S_OK;
    }
    case 70: {
      IAutomationView* track = h.trackView(doc);
      i2(track != nullptr && track->UnselectClip(a.Short(0), a.Long(1)) ? 1 : -4);
      return S_OK;
    }
    case 71:
      if (IAutomationView* track = h.trackView(doc)) track->UnselectAllClips();
      i2(1);
      return S_OK;
    case 72: {
      IAutomationView* console = nullptr;
      int kind = 0;
      std::string source;
      if (Console(doc, a.Text(0), &console, &kind) == 1) {
        if (IConsoleSelector* selector = console->FindSelector(kind, 1205, a.Short(1) - 1)) {
          const int current = selector->GetCurSel();
          if (current >= 0) source = selector->GetItemText(current);
        }
      }
      text(source);
      return S_OK;
    }
    case 73:
    case 74: {
      IAutomationView* view = ActiveViewOf(doc, id == 73 ? IAutomationView::kMarkers : IAutomationView::kSysx);
      std::string item;
      if (view == nullptr) {
        i2(-1);
      } else if (!view->GetItemText(a.Short(0), &item)) {
        i2(-4);
      } else {
        a.OutText(1, item);
        i2(1);
      }
      return S_OK;
    }
    case 75:
    case 76:
    case 77: i2(0); return S_OK;
    case 78:
    case 79: {
      CDocSelection* holder = doc->GetDocSelection();
      CTrkEvtSelection* sel = holder != nullptr ? holder->GetSelection() : nullptr;
      if (sel == nullptr) {
        i2(E_UNEXPECTED);
        return S_OK;
      }
      if (id == 79 && a.Bool(1)) sel->DeselectAll();
      sel->SelectTrack(a.Short(0) - 1, id == 79 ? TRUE : FALSE);
      holder->NotifyChanged(nullptr);
      i2(0);
      return S_OK;
    }
    case 80: i2(-1); return S_OK;
    case 81: {
      IAutomationView* events = nullptr;
      for (IAutomationView* view : h.views(doc)) {
        if (view->GetAutomationKind() == IAutomationView::kEventList) {
          events = view;
          break;
        }
      }
      i2(events != nullptr && events == h.activeView() ? WriteDump(a.Text(0), events->GetDump()) : -1);
      return S_OK;
    }
    case 82:
    case 83: {
      IAutomationView* track = h.trackView(doc);
      if (track == nullptr) {
        i2(-1);
        return S_OK;
      }
      // A view without that dump gives no text: no file, and the failure.
      const std::string text = id == 82 ? track->GetClipsDump() : track->GetDump();
      i2(text.empty() ? -1 : WriteDump(a.Text(0), text));
      return S_OK;
    }
    case 84: i2(h.toolbarPosition(1)); return S_OK;
    case 85: i2(h.toolbarPosition(0)); return S_OK;
    case 86: i2(h.toolbarPosition(2)); return S_OK;
    case 87:
      h.setToolbarPosition(a.Long(0));
      i2(1);
      return S_OK;
    case 88: {
      const CString& title = doc->GetFileTitle();
      text(title.IsEmpty() ? CKorvantaDoc::GetUntitledName().GetString() : title.GetString());
      return S_OK;
    }
    default: break;
  }
  for (const ConsoleMember& m : kConsoleMembers) {
    if (m.id != id) continue;
    i2(ConsoleCall(doc, m, a, member.args.back()));
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

std::string MakeInvokeRequest(const std::string& name, const std::vector<VARIANT>& args) {
  std::vector<BYTE> bytes;
  for (const VARIANT& v : args) kv::WriteVariant(v, &bytes);
  std::string request = "INVOKE " + name;
  request.push_back('\0');
  request.append(bytes.begin(), bytes.end());
  return request;
}

std::string InvokeFrame(CKorvantaDoc* doc, const std::string& payload) {
  char error[32];
  const size_t zero = payload.find('\0');
  const int id = FindMember(payload.substr(0, zero));
  std::vector<VARIANT> args;
  HRESULT hr = id == 0 ? DISP_E_MEMBERNOTFOUND : S_OK;
  if (SUCCEEDED(hr) && zero != std::string::npos) {
    const auto* data = reinterpret_cast<const BYTE*>(payload.data());
    size_t offset = zero + 1;
    while (offset < payload.size()) {
      VARIANT v;
      VariantInit(&v);
      if (FAILED(kv::ReadVariant(data, payload.size(), &offset, &v))) {
        hr = DISP_E_TYPEMISMATCH;
        break;
      }
      args.push_back(v);
    }
  }
  VARIANT result;
  VariantInit(&result);
  if (SUCCEEDED(hr)) hr = Invoke(doc, id, args, &result);
  std::string reply;
  if (FAILED(hr)) {
    std::snprintf(error, sizeof error, "ERROR %08X", static_cast<unsigned>(hr));
    reply = error;
  } else {
    std::vector<BYTE> bytes;
    kv::WriteVariant(result, &bytes);
    for (const VARIANT& v : args) kv::WriteVariant(v, &bytes);
    reply = "ACK";
    reply.push_back('\0');
    reply.append(bytes.begin(), bytes.end());
  }
  VariantClear(&result);
  for (VARIANT& v : args) VariantClear(&v);
  return reply;
}

bool ReadInvokeReply(const std::string& reply, VARIANT* result, std::vector<VARIANT>* args, HRESULT* error) {
  if (reply.rfind("ERROR ", 0) == 0) {
    if (error != nullptr) *error = static_cast<HRESULT>(std::strtoul(reply.c_str() + 6, nullptr, 16));
    return false;
  }
  if (reply.size() < 4 || reply.compare(0, 4, std::string("ACK\0", 4)) != 0) return false;
  const auto* data = reinterpret_cast<const BYTE*>(reply.data());
  size_t offset = 4;
  if (FAILED(kv::ReadVariant(data, reply.size(), &offset, result))) return false;
  while (args != nullptr && offset < reply.size()) {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(kv::ReadVariant(data, reply.size(), &offset, &v))) return false;
    args->push_back(v);
  }
  return true;
}

}  // namespace kv::docauto
