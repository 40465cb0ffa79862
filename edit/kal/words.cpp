// The words of control, arithmetic, variables, text and dialogs, musical time, MIDI output,
// outside libraries and included files.
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "edit/kal/kaldll.h"
#include "edit/kal/kalfiles.h"
#include "edit/kal/kalrun.h"
#include "edit/kal/kalwords.h"
#include "core/midioutdev.h"
#include "midi/midiports.h"

namespace kv::kal {
namespace {

using Items = const std::string_view*;

KalValue Long(std::int32_t v) { return MakeValue(kLong, static_cast<std::uint32_t>(v)); }

struct Pair {
  KalValue a;
  KalValue b;
  KalType type;
};
Pair Operands(Items items, KalContext& ctx) {
  Pair p{KalEval(items[1], ctx), {}, kNil};
  p.b = KalEval(items[2], ctx);
  if (!p.a.IsNumber() || !p.b.IsNumber()) {
    ctx.Release(p.a);
    ctx.Release(p.b);
  }
  p.type = KalUnify(p.a, p.b);
  return p;
}

bool IsSigned(KalType t) { return t == kInt || t == kLong; }

KalValue Arith(char op, Items items, KalContext& ctx) {
  Pair p = Operands(items, ctx);
  const std::uint32_t a = p.a.bits;
  const std::uint32_t b = p.b.bits;
  std::uint32_t r = 0;
  switch (op) {
    case '+':
      r = a + b;
      break;
    case '-':
      r = a - b;
      break;
    case '*':
      r = a * b;
      break;
    case '/':
    case '%': {
      const bool s = IsSigned(p.type);
      const std::int64_t sa = p.a.AsSigned();
      const std::int64_t sb = p.b.AsSigned();
      if ((s ? sb : static_cast<std::int64_t>(b)) == 0) KalThrowError(kErrDivide);
      if (s) {
        // In 64 bits the one quotient that leaves 32 bits (-2147483648 / -1) wraps back to itself.
        r = static_cast<std::uint32_t>(op == '/' ? sa / sb : sa % sb);
      } else {
        r = op == '/' ? a / b : a % b;
      }
      break;
    }
    default:
      break;
  }
  return MakeValue(p.type, r);
}

template <int Which, class T>
bool CompareAs(T a, T b) {
  switch (Which) {
    case 0:
      return a < b;
    case 1:
      return a > b;
    case 2:
      return a <= b;
    case 3:
      return a >= b;
    case 4:
      return a == b;
    default:
      return a != b;
  }
}

template <char Op>
KalValue WArith(int, Items items, KalContext& ctx) {
  return Arith(Op, items, ctx);
}
template <char Op>
KalValue WAssignArith(int, Items items, KalContext& ctx) {
  KalValue r = Arith(Op, items, ctx);
  ctx.SetVariable(items[1], r);
  return r;
}

template <int Which>
KalValue WCompare(int, Items items, KalContext& ctx) {
  Pair p = Operands(items, ctx);
  const bool r =
      IsSigned(p.type) ? CompareAs<Which>(p.a.AsSigned(), p.b.AsSigned()) : CompareAs<Which>(p.a.bits, p.b.bits);
  return Long(r ? 1 : 0);
}

KalValue WAnd(int, Items items, KalContext& ctx) {
  Pair p = Operands(items, ctx);
  return Long(p.a.bits != 0 && p.b.bits != 0 ? 1 : 0);
}
KalValue WOr(int, Items items, KalContext& ctx) {
  Pair p = Operands(items, ctx);
  return Long(p.a.bits != 0 || p.b.bits != 0 ? 1 : 0);
}

KalValue WAssign(int, Items items, KalContext& ctx) {
  KalValue v = KalEval(items[2], ctx);
  ctx.SetVariable(items[1], v);
  ctx.Release(v);
  return ctx.GetValue(items[1], true);
}

template <int Delta>
KalValue WStep(int, Items items, KalContext& ctx) {
  KalValue v = KalEval(items[1], ctx);
  if (v.IsNumber()) v = MakeValue(v.type, v.bits + static_cast<std::uint32_t>(Delta));
  ctx.SetVariable(items[1], v);
  return v;
}

KalValue WRandom(int, Items items, KalContext& ctx) {
  const std::int32_t low = KalEvalLong(items[1], ctx, INT32_MIN, INT32_MAX);
  const std::int32_t high = KalEvalLong(items[2], ctx, INT32_MIN, INT32_MAX);
  const std::int64_t n = static_cast<std::int64_t>(high) - low + 1;
  // An empty or reversed range has no value to pick.
  if (n <= 0) KalThrowError(kErrRange, items[0]);
  const std::int64_t r = std::rand() & 0x7FFF;
  return Long(static_cast<std::int32_t>(low + ((r * n) / 32766) % n));
}

// ---- control ----

KalValue WIf(int count, Items items, KalContext& ctx) {
  RequireCount(count, {3, 4}, items[0]);
  const std::int32_t c = KalEvalInt(items[1], ctx, -32768, 32767);
  if (c != 0) return KalEval(items[2], ctx);
  if (count == 4) return KalEval(items[3], ctx);
  return {};
}

KalValue WDo(int count, Items items, KalContext& ctx) {
  KalValue last;
  for (int i = 1; i < count; ++i) {
    ctx.Release(last);
    last = KalEval(items[i], ctx);
  }
  return last;
}

KalValue WSwitch(int count, Items items, KalContext& ctx) {
  if (count < 2) KalThrowError(kErrArgCount, items[0]);
  const std::int32_t v = KalEvalInt(items[1], ctx, -32768, 32767);
  for (int i = 2; i + 1 < count; i += 2) {
    if (KalEvalInt(items[i], ctx, -32768, 32767) == v) return KalEval(items[i + 1], ctx);
  }
  return {};
}

KalValue WWhile(int, Items items, KalContext& ctx) {
  while (KalEvalInt(items[1], ctx, -32768, 32767) != 0) {
    KalValue v = KalEval(items[2], ctx);
    ctx.Release(v);
  }
  return {};
}

// ---- variables ----

template <KalType T>
KalValue WDeclare(int count, Items items, KalContext& ctx) {
  RequireCount(count, {2, 3}, items[0]);
  if (T == kString) {
    std::string init;
    if (count == 3) init = KalEvalString(items[2], ctx);
    ctx.DefineVariable(items[1], kString, 0, false, init.c_str());
  } else {
    std::uint32_t bits = 0;
    if (count == 3) bits = KalEvalAs(T, items[2], ctx).bits;
    ctx.DefineVariable(items[1], T, bits, false);
  }
  return ctx.GetValue(items[1], true);
}

KalValue WUndef(int, Items items, KalContext& ctx) {
  ctx.Undefine(items[1]);
  return {};
}

// ---- text and dialogs ----

std::string BuildText(int count, Items items, KalContext& ctx, std::size_t limit) {
  std::string buffer(limit + 1, '\0');
  for (int i = 1; i < count; ++i) {
    KalValue v = KalEval(items[i], ctx);
    if (!KalAppendValueText(buffer.data(), buffer.size(), v, &ctx)) break;
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

KalValue WMessage(int count, Items items, KalContext& ctx) {
  const std::string text = BuildText(count, items, ctx, 127);
  if (GetKalUi().statusText) GetKalUi().statusText(text);
  return {};
}

KalValue WPause(int count, Items items, KalContext& ctx) {
  const std::string text = BuildText(count, items, ctx, 127);
  const KalUi& ui = GetKalUi();
  if (ui.okCancel && !ui.okCancel(text)) KalThrowError(kErrCancel);
  if (ui.waitCursor) ui.waitCursor();
  return {};
}

KalValue WFormat(int count, Items items, KalContext& ctx) {
  const std::string text = BuildText(count, items, ctx, 255);
  KalValue v;
  v.type = kString;
  v.text = ctx.CopyText(text);
  return v;
}

KalValue WError(int count, Items items, KalContext&) {
  KalThrowError(kErrUserError, count > 1 ? items[1] : std::string_view());
}

KalValue WExit(int, Items, KalContext&) { KalThrowError(kErrExit); }

KalValue WBeep(int, Items, KalContext&) {
  if (GetKalUi().beep) GetKalUi().beep();
  return {};
}

KalValue WDelay(int, Items items, KalContext& ctx) {
  const std::uint32_t ms = KalEvalDword(items[1], ctx, 0, UINT32_MAX);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    KalCheckEscape();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

// The installed answer, else the dialog.
bool Ask(CProperty& field, const std::string& prompt) {
  const KalUi& ui = GetKalUi();
  return ui.askValue ? ui.askValue(field, prompt, 522) : AskValueInDialog(field, prompt, 522);
}

template <class Prop, KalType T>
KalValue AskNumber(Items items, KalContext& ctx, std::int32_t lo, std::int32_t hi) {
  std::int32_t max;
  std::int32_t min;
  if (T == kInt) {
    max = KalEvalInt(items[4], ctx, lo, hi);
    min = KalEvalInt(items[3], ctx, lo, hi);
  } else {
    max = static_cast<std::int32_t>(
        KalEvalWord(items[4], ctx, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)));
    min = static_cast<std::int32_t>(
        KalEvalWord(items[3], ctx, static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)));
  }
  KalValue current = ctx.GetValue(items[1], false);
  if (current.type == kNotVariable) KalParseLiteral(items[1], ctx);
  if (!KalConvert(current, T)) KalThrowError(kErrType, items[1]);
  const std::string prompt = KalEvalString(items[2], ctx);
  Prop field(static_cast<decltype(Prop::m_value)>(current.AsSigned()), static_cast<decltype(Prop::m_value)>(min),
             static_cast<decltype(Prop::m_value)>(max));
  const KalUi& ui = GetKalUi();
  if (!Ask(field, prompt)) KalThrowError(kErrCancel);
  if (ui.waitCursor) ui.waitCursor();
  KalValue entered = MakeValue(T == kInt ? kLong : kWord, static_cast<std::uint32_t>(field.m_value));
  ctx.SetVariable(items[1], entered);
  return entered;
}

KalValue WGetInt(int, Items items, KalContext& ctx) { return AskNumber<CPropInt, kInt>(items, ctx, -32768, 32767); }
KalValue WGetWord(int, Items items, KalContext& ctx) { return AskNumber<CPropWord, kWord>(items, ctx, 0, 65535); }

KalValue WGetTime(int, Items items, KalContext& ctx) {
  KalValue current = ctx.GetValue(items[1], false);
  if (current.type == kNotVariable) KalParseLiteral(items[1], ctx);
  if (!KalConvert(current, kDword)) KalThrowError(kErrType, items[1]);
  const std::string prompt = KalEvalString(items[2], ctx);
  CPropMBT field(static_cast<LONGLONG>(current.bits) << 16, 0, LONGLONG{INT32_MAX} << 16);
  const KalUi& ui = GetKalUi();
  if (!Ask(field, prompt)) KalThrowError(kErrCancel);
  if (ui.waitCursor) ui.waitCursor();
  KalValue entered = MakeValue(kDword, static_cast<std::uint32_t>(field.m_value >> 16));
  ctx.SetVariable(items[1], entered);
  return entered;
}

// ---- musical time ----

template <int Part>
KalValue WMbt(int, Items items, KalContext& ctx) {
  const std::uint32_t t = KalEvalDword(items[1], ctx, 0, UINT32_MAX);
  int m = 1;
  int b = 1;
  int k = 0;
  CSeq* seq = ctx.Seq();
  if (seq != nullptr && seq->GetMeterMap() != nullptr) seq->GetMeterMap()->TicksToMBT(static_cast<TIME>(t), &m, &b, &k);
  return Long(Part == 0 ? m : Part == 1 ? b : k);
}

KalValue WMakeTime(int, Items items, KalContext& ctx) {
  const std::int32_t m = KalEvalInt(items[1], ctx, 1, 32767);
  const std::int32_t b = KalEvalInt(items[2], ctx, 1, 32767);
  const std::int32_t k = KalEvalInt(items[3], ctx, -32768, 32767);
  TIME t = 0;
  CSeq* seq = ctx.Seq();
  if (seq != nullptr && seq->GetMeterMap() != nullptr) seq->GetMeterMap()->MBTToTicks(&t, m, b, k);
  return MakeValue(kDword, static_cast<std::uint32_t>(t));
}

// ---- MIDI output ----

std::function<std::vector<CMidiOutDev*>()>& OutputDevices() {
  static std::function<std::vector<CMidiOutDev*>()> devices;
  return devices;
}

std::vector<CMidiOutDev*> Devices() {
  if (OutputDevices()) return OutputDevices()();
  std::vector<CMidiOutDev*> out;
  for (CMidiOutDev* d : *GetMidiOutPortSnapshot()) out.push_back(d);
  return out;
}

KalValue WSendMidi(int count, Items items, KalContext& ctx) {
  if (count < 4) KalThrowError(kErrArgCount);
  const int port = KalEvalInt(items[1], ctx, -1, 15);
  const int channel = KalEvalInt(items[2], ctx, -1, 15);
  const int kind = KalEvalInt(items[3], ctx, -32768, 32767) & 0xFF;
  std::vector<CMidiOutDev*> all = Devices();
  std::vector<CMidiOutDev*> chosen;
  if (port == -1) {
    chosen = all;
  } else if (!all.empty()) {
    chosen.push_back(all[static_cast<std::size_t>(port) % all.size()]);
  }
  if (kind == 0xF0 || kind == 0) {
    std::vector<BYTE> bytes;
    const bool raw = GetKalSettings().sendMidiRaw;
    if (!raw) bytes.push_back(0xF0);
    for (int i = 4; i < count; ++i) {
      const int b = KalEvalInt(items[i], ctx, 0, 255);
      if (!raw && b >= 128) {
        if ((b == 0xF0 && i == 4) || (b == 0xF7 && i == count - 1)) continue;
        KalThrowError(kErrRange, items[i]);
      }
      bytes.push_back(static_cast<BYTE>(b));
    }
    if (!raw) bytes.push_back(0xF7);
    for (CMidiOutDev* d : chosen) {
      if (d != nullptr) d->SendLong(bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    return MakeValue(kInt, 1);
  }
  int d1 = 0;
  int d2 = 0;
  switch (kind) {
    case 144:
    case 160:
    case 176:
      if (count != 6) KalThrowError(kErrArgCount);
      d1 = KalEvalInt(items[4], ctx, 0, 127);
      d2 = KalEvalInt(items[5], ctx, 0, 127);
      break;
    case 192:
    case 208:
      if (count != 5) KalThrowError(kErrArgCount);
      d1 = KalEvalInt(items[4], ctx, 0, 127);
      break;
    case 224: {
      if (count != 5) KalThrowError(kErrArgCount);
      const int v = KalEvalInt(items[4], ctx, -8192, 8191) + 8192;
      d1 = v & 0x7F;
      d2 = (v >> 7) & 0x7F;
      break;
    }
    default:
      KalThrowError(kErrRange, "Event.Kind");
  }
  for (CMidiOutDev* d : chosen) {
    if (d == nullptr) continue;
    for (int c = channel == -1 ? 0 : channel; c <= (channel == -1 ? 15 : channel); ++c) {
      d->SendShort(CMidiOutDev::Pack(kind | c, d1, d2));
    }
  }
  return MakeValue(kInt, 1);
}

// ---- outside libraries ----

// The library path when it is a bare name of a file inside the folder (links that lead out are
// refused); empty otherwise.
std::string LibraryInFolder(const std::string& name) {
  const std::string& folder = GetKalSettings().dllFolder;
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) return {};
  const std::filesystem::path file = std::filesystem::canonical(root / name, ec);
  if (ec || file.parent_path() != root || !std::filesystem::is_regular_file(file, ec)) return {};
  return file.string();
}

KalValue WDll(int count, Items items, KalContext& ctx) {
  if (count < 3) KalThrowError(kErrArgCount, items[0]);
  const std::string library = KalEvalString(items[1], ctx);
  const std::string procedure = KalEvalString(items[2], ctx);
  if (ctx.sourceKind != KalSourceKind::kUser) KalThrowError(kErrGeneral, items[1]);
  const std::string path = LibraryInFolder(library);
  if (path.empty()) KalThrowError(kErrGeneral, items[1]);
  std::vector<KalDllArg> args(static_cast<std::size_t>(count - 3));
  std::vector<std::string> texts(args.size());
  for (int i = count - 1; i >= 3; --i) {
    KalValue v = KalEval(items[i], ctx);
    KalDllArg& a = args[static_cast<std::size_t>(i - 3)];
    a.type = v.type;
    if (v.type == kString) {
      texts[static_cast<std::size_t>(i - 3)] = v.text != nullptr ? v.text : "";
      ctx.Release(v);
    } else if (v.IsNumber()) {
      a.value = v.bits;
    } else {
      KalThrowError(kErrType, items[0]);
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].type == kString) args[i].text = texts[i].c_str();
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) KalThrowError(kErrGeneral, items[1]);
  auto* proc = reinterpret_cast<KalDllProc>(dlsym(handle, procedure.c_str()));
  if (proc == nullptr) {
    dlclose(handle);
    KalThrowError(kErrGeneral, items[2]);
  }
  const std::uint32_t result = proc(static_cast<int>(args.size()), args.data());
  dlclose(handle);
  return MakeValue(kDword, result);
}

// ---- included files ----

constexpr std::uintmax_t kIncludeLimit = 16u << 20;

KalValue WInclude(int, Items items, KalContext& ctx) {
  const std::string name = KalEvalString(items[1], ctx);
  std::vector<std::string> candidates = {name};
  if (name.find('/') == std::string::npos) {
    const KalSettings& s = GetKalSettings();
    if (!s.kalFolder.empty()) candidates.push_back(s.kalFolder + "/" + name);
    if (!s.kalFolderInUse.empty()) candidates.push_back(s.kalFolderInUse + "/" + name);
  }
  std::ifstream in;
  std::string opened;
  for (const std::string& c : candidates) {
    in.open(c, std::ios::binary);
    if (in.is_open()) {
      opened = c;
      break;
    }
    in.clear();
  }
  std::error_code ec;
  const std::uintmax_t size = opened.empty() ? 0 : std::filesystem::file_size(opened, ec);
  if (opened.empty() || ec) KalThrowError(kErrInclude, items[1]);
  // A file far larger than any script is refused before it is read.
  if (size > kIncludeLimit) KalThrowError(kErrInclude, items[1]);
  const std::string key = std::filesystem::weakly_canonical(opened, ec).string();
  for (const std::string& f : ctx.includes) {
    if (f == key) KalThrowError(kErrEvalStack, items[1]);
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  text.resize(static_cast<std::size_t>(in.gcount()));
  ctx.includes.push_back(key);
  struct Pop {
    KalContext& c;
    std::size_t sources;
    ~Pop() {
      c.includes.pop_back();
      c.sources.resize(sources);
    }
  } pop{ctx, ctx.sources.size()};
  // An included file is a script file like any other: its text is in the script code page.
  KalEvalAll(KalTextFromOem(text), ctx, std::filesystem::path(opened).filename().string());
  return {};
}

}  // namespace

void InstallMidiOutputs(std::function<std::vector<CMidiOutDev*>()> devices) { OutputDevices() = std::move(devices); }

// ---- the table ----

std::vector<KalWord>& WordTable() {
  static std::vector<KalWord> table = [] {
    std::vector<KalWord> t = {
        {"if", -1, WIf, 0},
        {"do", -1, WDo, 0},
        {"switch", -1, WSwitch, 0},
        {"while", 2, WWhile, 0},
        {"+", 2, WArith<'+'>, 0},
        {"-", 2, WArith<'-'>, 0},
        {"*", 2, WArith<'*'>, 0},
        {"/", 2, WArith<'/'>, 0},
        {"%", 2, WArith<'%'>, 0},
        {"+=", 2, WAssignArith<'+'>, 0},
        {"-=", 2, WAssignArith<'-'>, 0},
        {"*=", 2, WAssignArith<'*'>, 0},
        {"/=", 2, WAssignArith<'/'>, 0},
        {"%=", 2, WAssignArith<'%'>, 0},
        {"=", 2, WAssign, 0},
        {"<", 2, WCompare<0>, 0},
        {">", 2, WCompare<1>, 0},
        {"<=", 2, WCompare<2>, 0},
        {">=", 2, WCompare<3>, 0},
        {"==", 2, WCompare<4>, 0},
        {"!=", 2, WCompare<5>, 0},
        {"&&", 2, WAnd, 0},
        {"||", 2, WOr, 0},
        {"++", 1, WStep<1>, 0},
        {"--", 1, WStep<-1>, 0},
        {"random", 2, WRandom, 0},
        {"int", -1, WDeclare<kInt>, 0},
        {"word", -1, WDeclare<kWord>, 0},
        {"long", -1, WDeclare<kLong>, 0},
        {"dword", -1, WDeclare<kDword>, 0},
        {"string", -1, WDeclare<kString>, 0},
        {"undef", 1, WUndef, 0},
        {"message", -1, WMessage, 0},
        {"pause", -1, WPause, 0},
        {"format", -1, WFormat, 0},
        {"error", -1, WError, 0},
        {"exit", 0, WExit, 0},
        {"beep", 0, WBeep, 0},
        {"delay", 1, WDelay, 0},
        {"getInt", 4, WGetInt, 0},
        {"getWord", 4, WGetWord, 0},
        {"getTime", 2, WGetTime, 0},
        {"meas", 1, WMbt<0>, 0},
        {"beat", 1, WMbt<1>, 0},
        {"tick", 1, WMbt<2>, 0},
        {"makeTime", 3, WMakeTime, 0},
        {"sendMIDI", -1, WSendMidi, 0},
        {"DLL", -1, WDll, 0},
        {"include", 1, WInclude, 0},
    };
    AppendDocumentWords(t);
    AppendEditWords(t);
    // Shell sort by plain byte order, as the lookups bisect.
    for (std::size_t gap : {53u, 26u, 13u, 6u, 3u, 1u}) {
      for (std::size_t i = gap; i < t.size(); ++i) {
        KalWord w = t[i];
        std::size_t j = i;
        while (j >= gap && std::strcmp(t[j - gap].name, w.name) > 0) {
          t[j] = t[j - gap];
          j -= gap;
        }
        t[j] = w;
      }
    }
    return t;
  }();
  return table;
}

const KalWord* FindWord(std::string_view name) {
  const std::vector<KalWord>& t = WordTable();
  std::size_t lo = 0;
  std::size_t hi = t.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const int c = name.compare(t[mid].name);
    if (c == 0) return &t[mid];
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

}  // namespace kv::kal
