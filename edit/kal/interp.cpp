#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/xtime.h"
#include "edit/kal/kalrun.h"
#include "midi/transportedit.h"
#include "platform/com/variant.h"

namespace kv::kal {
namespace {

constexpr const char* kMessages[] = {
    " ",
    "Syntaxfehler",
    "Durch Null dividieren",
    "Falsche Anzahl an Argumenten",
    "Unbekannte Prozedur",
    "Unbekannte Variable",
    "Versuchte Änderung der Konstante",
    "Kein freier Arbeitsspeicher",
    "Keine geschlossene Klammer",
    "Ausdruck ist zu komplex",
    "Typen stimmen nicht überein",
    "Variable neu definiert",
    "Überlauf des Auswertungs-Stacks",
    "Überlauf des Code-Stacks",
    "Wert liegt außerhalb des Bereichs",
    "Gilt nur für (forEachEvent) oder Programmrumpf",
    "Gilt nicht für (forEachEvent) oder Programmrumpf",
    "Programm-Call (Fehler):",
    "Allgemeiner Fehler",
    "Falsche Klammer",
    "'undef' einer nicht definierten Variable",
    "Programm-Call (beenden)",
    "Anwender hat auf Abbrechen gedrückt",
    "Include-Datei kann nicht geöffnet werden",
    "Befehl ist im Menü deaktiviert",
    "Dynamic Link Library kann nicht geladen werden",
    "Proc existiert nicht in Dynamic Link Library",
};

KalSettings& Settings() {
  static KalSettings settings;
  return settings;
}
KalUi& Ui() {
  static KalUi ui;
  return ui;
}
bool g_busy = false;
int g_lastError = 0;
std::string g_lastErrorText;
KalContext* g_running = nullptr;
std::uint64_t g_evaluations = 0;
std::chrono::steady_clock::time_point g_lastEscapeCheck;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int Bucket(std::string_view name) {
  unsigned sum = static_cast<unsigned>(name.size());
  if (!name.empty()) sum += static_cast<unsigned char>(name[0]);
  if (name.size() > 1) sum += static_cast<unsigned char>(name[1]);
  return static_cast<int>(sum % 64);
}

KalValue Nil() { return {}; }

}  // namespace

const char* ErrorMessage(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kMessages))) return "";
  return kMessages[code];
}

std::int32_t KalValue::AsSigned() const {
  switch (type) {
    case kInt:
      return static_cast<std::int16_t>(bits & 0xFFFF);
    case kWord:
      return static_cast<std::int32_t>(bits & 0xFFFF);
    default:
      return static_cast<std::int32_t>(bits);
  }
}

KalValue MakeValue(KalType type, std::uint32_t bits) {
  KalValue v;
  v.type = type;
  v.bits = (type == kInt || type == kWord) ? (bits & 0xFFFF) : bits;
  return v;
}

void KalLoadSettings(const KalSettings& settings) {
  KalSettings s = settings;
  if (s.maxEvalStack < 1 || s.maxEvalStack > 1024) s.maxEvalStack = 32;
  if (s.heapInitSize < 1024 || s.heapInitSize > (16 << 20)) s.heapInitSize = 4096;
  Settings() = std::move(s);
  WordTable();
}
const KalSettings& GetKalSettings() { return Settings(); }

void InstallKalUi(KalUi ui) { Ui() = std::move(ui); }
const KalUi& GetKalUi() { return Ui(); }

bool KalIsBusy() { return g_busy; }
int KalLastError() { return g_lastError; }
const std::string& KalLastErrorText() { return g_lastErrorText; }

namespace {
// The line (and included file) of a place in the texts being read; the innermost list being
// evaluated when the place is none of them.
int LineOf(const KalContext& ctx, const char* where, std::string* file) {
  auto find = [&](const char* p, int* line) {
    for (auto it = ctx.sources.rbegin(); it != ctx.sources.rend(); ++it) {
      if (p != nullptr && p >= it->begin && p < it->end) {
        *file = it->file;
        *line = it->firstLine + static_cast<int>(std::count(it->begin, p, '\n'));
        return true;
      }
    }
    return false;
  };
  int line = 1;
  if (find(where, &line)) return line;
  for (int d = ctx.depth - 1; d >= 0; --d) {
    if (find(ctx.frameText[static_cast<std::size_t>(d)].data(), &line)) return line;
  }
  if (!ctx.sources.empty()) {
    *file = ctx.sources.back().file;
    return ctx.sources.back().firstLine;
  }
  return 1;
}
}  // namespace

[[noreturn]] void KalThrowError(int code, std::string_view item) {
  KalError error{code, std::string(item), 1, {}};
  if (g_running != nullptr) error.line = LineOf(*g_running, item.data(), &error.file);
  throw error;
}

std::vector<kv::script::KalItem> ScriptItems(const std::string& word, int count, const std::string_view* items) {
  std::vector<kv::script::KalItem> args;
  args.push_back(kv::script::Text(word));
  for (int i = 1; i < count; ++i) args.push_back(kv::script::Expression(std::string(items[i])));
  return args;
}

void BindItems(int count, const std::string_view* items, KalContext& ctx, std::initializer_list<CProperty*> props) {
  const std::vector<kv::script::KalItem> args = ScriptItems(std::string(items[0]), count, items);
  ctx.error = 0;
  ctx.word = std::string(items[0]);
  if (!KalArgsToProps(count, args.data(), &ctx, props)) {
    const int code = ctx.error != 0 ? ctx.error : kErrRange;
    const std::string item = ctx.errorItem;
    ctx.error = 0;
    KalThrowError(code, item);
  }
}

void RequireCount(int count, std::initializer_list<int> allowed, std::string_view word) {
  for (int a : allowed) {
    if (count == a) return;
  }
  KalThrowError(kErrArgCount, word);
}

// ---- heap ----

void* KalCountingResource::do_allocate(std::size_t bytes, std::size_t align) {
  if (m_used + bytes > KalHeap::kHeapLimit) KalThrowError(kErrMemory);
  void* p = ::operator new(bytes, std::align_val_t(align), std::nothrow);
  if (p == nullptr) KalThrowError(kErrMemory);
  m_used += bytes;
  return p;
}
void KalCountingResource::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
  m_used -= bytes;
  ::operator delete(p, std::align_val_t(align));
}

KalHeap::KalHeap(std::size_t initial)
    : m_block(initial, &m_counting), m_pool(std::pmr::pool_options{0, 4096}, &m_block) {}

void* KalHeap::do_allocate(std::size_t bytes, std::size_t align) { return m_pool.allocate(bytes, align); }
void KalHeap::do_deallocate(void* p, std::size_t bytes, std::size_t align) { m_pool.deallocate(p, bytes, align); }

// ---- context ----

KalContext::KalContext(CKorvantaDoc* document, KalHeap& h, int frameCount)
    : doc(document), heap(h), maxFrames(frameCount) {
  frames.resize(static_cast<std::size_t>(maxFrames));
  frameText.resize(static_cast<std::size_t>(maxFrames));
}

KalContext::~KalContext() = default;

CSeq* KalContext::Seq() const { return doc != nullptr ? doc->GetSeq() : nullptr; }

CTrkEvtSelection* KalContext::Selection() const {
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  return holder != nullptr ? holder->GetSelection() : nullptr;
}

char* KalContext::CopyText(std::string_view text) {
  auto* p = static_cast<char*>(heap.allocate(text.size() + 1, 1));
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}

void KalContext::Release(KalValue& value) {
  if (value.type == kString && value.text != nullptr) {
    heap.deallocate(const_cast<char*>(value.text), std::strlen(value.text) + 1, 1);
  }
  value.text = nullptr;
}

KalVariable* KalContext::FindVariable(std::string_view name) {
  for (KalVariable* v = m_buckets[Bucket(name)]; v != nullptr; v = v->next) {
    if (v->name == name) return v;
  }
  return nullptr;
}

void KalContext::DefineVariable(std::string_view name, KalType type, std::uint32_t bits, bool constant,
                                const char* text) {
  if (FindVariable(name) != nullptr) KalThrowError(kErrRedefined, name);
  auto* v = static_cast<KalVariable*>(heap.allocate(sizeof(KalVariable), alignof(KalVariable)));
  new (v) KalVariable();
  v->name = std::string_view(CopyText(name), name.size());
  v->type = type;
  v->bits = MakeValue(type, bits).bits;
  v->constant = constant;
  if (type == kString) {
    v->text = CopyText(text != nullptr ? text : "");
    v->textSize = std::strlen(v->text) + 1;
  }
  KalVariable*& head = m_buckets[Bucket(name)];
  v->next = head;
  head = v;
}

void KalContext::Undefine(std::string_view name) {
  KalVariable** link = &m_buckets[Bucket(name)];
  while (*link != nullptr && (*link)->name != name) link = &(*link)->next;
  if (*link == nullptr) KalThrowError(kErrUndef, name);
  KalVariable* gone = *link;
  *link = gone->next;
  if (gone->text != nullptr) heap.deallocate(gone->text, gone->textSize, 1);
  heap.deallocate(const_cast<char*>(gone->name.data()), gone->name.size() + 1, 1);
  gone->~KalVariable();
  heap.deallocate(gone, sizeof(KalVariable), alignof(KalVariable));
}

namespace {
LONGLONG TicksOf(const CXTime& t) {
  const LONGLONG u = t.GetUTicks();
  return (u >= 0 ? u + 32768 : u - 32767) / 65536;
}
}  // namespace

KalValue KalContext::GetValue(std::string_view name, bool mustExist) {
  if (KalVariable* v = FindVariable(name)) {
    KalValue out = MakeValue(v->type, v->bits);
    if (v->type == kString) out.text = CopyText(v->text);
    return out;
  }
  if (name == "Now" || name == "From" || name == "Thru" || name == "End") {
    CSeq* seq = Seq();
    CTrkEvtSelection* sel = Selection();
    LONGLONG t = 0;
    if (name == "Now") {
      if (seq != nullptr) t = seq->GetNow();
    } else if (name == "End") {
      if (seq != nullptr) t = seq->GetLastTick();
    } else if (sel != nullptr) {
      CXTime x;
      t = TicksOf(name == "From" ? sel->GetStartTime(x) : sel->GetEndTime(x));
    }
    return MakeValue(kDword, static_cast<std::uint32_t>(t));
  }
  if (mustExist) KalThrowError(kErrUnknownVariable, name);
  return MakeValue(kNotVariable, 0);
}

void KalContext::SetVariable(std::string_view name, KalValue value) {
  if (KalVariable* v = FindVariable(name)) {
    if (v->constant) KalThrowError(kErrConstant, name);
    if (v->type == kString || value.type == kString || v->type == kNil || value.type == kNil) {
      if (v->type != value.type) KalThrowError(kErrType, name);
      if (v->type == kString) {
        char* copy = CopyText(value.text != nullptr ? value.text : "");
        if (v->text != nullptr) heap.deallocate(v->text, v->textSize, 1);
        v->text = copy;
        v->textSize = std::strlen(copy) + 1;
      }
      return;
    }
    KalConvert(value, v->type);
    v->bits = value.bits;
    return;
  }
  if (!value.IsNumber()) KalThrowError(kErrType, name);
  KalConvert(value, kDword);
  const LONGLONG ticks = value.bits;
  CSeq* seq = Seq();
  if (name == "Now") {
    if (seq != nullptr && !kv::transport::Control().IsPlaying()) seq->SetNow(static_cast<TIME>(ticks));
    return;
  }
  CTrkEvtSelection* sel = Selection();
  if ((name == "From" || name == "Thru") && sel != nullptr) {
    CXTime from;
    CXTime thru;
    LONGLONG f = TicksOf(sel->GetStartTime(from));
    LONGLONG t = TicksOf(sel->GetEndTime(thru));
    if (name == "From") {
      f = ticks;
      if (t < f) t = f;
    } else {
      t = ticks;
      if (f > t) f = t;
    }
    from.SetUTicks(f * 65536);
    thru.SetUTicks(t * 65536);
    sel->SetTimeRange(&from, &thru, FALSE);
    return;
  }
  KalThrowError(kErrUnknownVariable, name);
}

bool KalContext::EvaluateItem(std::string_view text, VARIANT* out) {
  try {
    KalValue v = KalEval(text, *this);
    switch (v.type) {
      case kInt:
      case kWord:
      case kLong:
      case kDword:
        out->vt = VT_I4;
        out->lVal = v.AsSigned();
        break;
      case kString:
        *out = kv::VariantFromUtf8(v.text != nullptr ? v.text : "");
        Release(v);
        break;
      default:
        out->vt = VT_EMPTY;
        break;
    }
    return true;
  } catch (const KalError& e) {
    Fail(e.code, e.item);
    return false;
  }
}

// ---- literals, conversions ----

bool KalConvert(KalValue& value, KalType to) {
  if (!value.IsNumber()) return false;
  if (to == kInt || to == kWord) {
    value.bits &= 0xFFFF;
  } else if (to == kLong || to == kDword) {
    value.bits = static_cast<std::uint32_t>(value.AsSigned());
  } else {
    return false;
  }
  value.type = to;
  return true;
}

KalType KalUnify(KalValue& a, KalValue& b) {
  if (!a.IsNumber() || !b.IsNumber()) KalThrowError(kErrType);
  if (a.type == b.type) return a.type;
  const bool aShort = a.type == kInt || a.type == kWord;
  const bool bLong = b.type == kLong || b.type == kDword;
  const KalType t = (aShort && bLong) ? b.type : a.type;
  KalConvert(a, t);
  KalConvert(b, t);
  return t;
}

KalValue KalParseLiteral(std::string_view atom, KalContext& ctx) {
  if (!atom.empty() && atom[0] == '"') {
    const std::size_t close = atom.find('"', 1);
    if (close == std::string_view::npos) KalThrowError(kErrSyntax, atom);
    KalValue v;
    v.type = kString;
    v.text = ctx.CopyText(atom.substr(1, close - 1));
    return v;
  }
  if (atom.size() >= 2 && atom[0] == '0' && (atom[1] == 'x' || atom[1] == 'X')) {
    if (atom.size() >= 20) KalThrowError(kErrSyntax, atom);
    std::uint32_t value = 0;
    for (char c : atom.substr(2)) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        KalThrowError(kErrSyntax, atom);
      }
      value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return MakeValue(value <= 65535 ? kWord : kDword, value);
  }
  if (atom.size() == 3 && atom[0] == '\'' && atom[2] == '\'') {
    return MakeValue(kInt, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(atom[1]))));
  }
  if (!atom.empty() && ((atom[0] >= '0' && atom[0] <= '9') || atom[0] == '-')) {
    if (atom.size() >= 20) KalThrowError(kErrSyntax, atom);
    const bool negative = atom[0] == '-';
    std::int64_t value = 0;
    for (std::size_t i = negative ? 1 : 0; i < atom.size() && atom[i] >= '0' && atom[i] <= '9'; ++i) {
      value = value * 10 + (atom[i] - '0');
    }
    if (negative) value = -value;
    // Beyond what 32 bits hold either way the value would wrap into another number.
    if (value < -2147483648LL || value > 4294967295LL) KalThrowError(kErrRange, atom);
    const auto bits = static_cast<std::uint32_t>(value);
    if (bits <= 65535) return MakeValue(negative ? kInt : kWord, bits);
    return MakeValue(negative ? kLong : kDword, bits);
  }
  KalThrowError(kErrSyntax, atom);
}

// ---- splitting and evaluating ----

int KalSplitList(std::string_view text, std::string_view* items) {
  int count = 0;
  int depth = 0;
  bool inString = false;
  std::size_t start = std::string_view::npos;
  auto close = [&](std::size_t at) {
    if (start == std::string_view::npos) return;
    if (count == 255) KalThrowError(kErrTooComplex, text);
    items[count++] = text.substr(start, at - start);
    start = std::string_view::npos;
  };
  std::size_t i = 0;
  std::size_t end = text.size();
  for (; i < end; ++i) {
    const char c = text[i];
    bool blank = false;
    if (c == '"') {
      inString = !inString;
    } else if (!inString) {
      if (c == '(') {
        ++depth;
        blank = depth == 1;
      } else if (c == ')') {
        blank = depth == 1;
        --depth;
      } else if (c == ';') {
        end = i;
        break;
      } else if ((depth == 0 || depth == 1) && IsSpace(c)) {
        blank = true;
      }
    }
    if (blank) {
      close(i);
    } else if (start == std::string_view::npos) {
      start = i;
    }
  }
  if (inString) KalThrowError(kErrOpenString, text);
  if (depth != 0) KalThrowError(kErrBrackets, text);
  close(end);
  return count;
}

void KalCheckEscape() {
  ++g_evaluations;
  if ((g_evaluations & 63) != 0) return;
  const KalUi& ui = Ui();
  if (!ui.escapePressed) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - g_lastEscapeCheck < std::chrono::milliseconds(10)) return;
  g_lastEscapeCheck = now;
  if (!ui.escapePressed()) return;
  if (ui.escapeBox) ui.escapeBox();
  KalThrowError(kErrCancel);
}

std::uint64_t KalEvaluationCount() { return g_evaluations; }

namespace {
struct FramePush {
  explicit FramePush(KalContext& c) : ctx(c) { ++ctx.depth; }
  ~FramePush() { --ctx.depth; }
  KalContext& ctx;
};

// A menu-command word: runs the command as the menu does (the application installs the sender).
std::function<int(CKorvantaDoc*, UINT)>& MenuSender() {
  static std::function<int(CKorvantaDoc*, UINT)> sender;
  return sender;
}
}  // namespace

void InstallMenuSender(std::function<int(CKorvantaDoc*, UINT)> sender) { MenuSender() = std::move(sender); }

KalValue KalEval(std::string_view text, KalContext& ctx) {
  KalCheckEscape();
  if (text.empty() || text[0] != '(') {
    KalValue v = ctx.GetValue(text, false);
    if (v.type != kNotVariable) return v;
    return KalParseLiteral(text, ctx);
  }
  if (ctx.depth >= ctx.maxFrames) KalThrowError(kErrEvalStack, text);
  FramePush push(ctx);
  std::string_view* items = ctx.frames[static_cast<std::size_t>(ctx.depth - 1)].data();
  ctx.frameText[static_cast<std::size_t>(ctx.depth - 1)] = text;
  // The cache is chosen by the text's place and checked by its content; the items it gives point
  // into this text, so that errors still name their lines.
  const std::uint64_t key = (reinterpret_cast<std::uintptr_t>(text.data()) + text.size()) * 0x9E3779B97F4A7C15ull;
  const auto slot = static_cast<std::size_t>(key >> 56) % ctx.splits.size();
  KalContext::SplitEntry& cached = ctx.splits[slot];
  int count;
  const KalWord* word;
  if (cached.word != nullptr && cached.text == text) {
    count = static_cast<int>(cached.items.size());
    for (int i = 0; i < count; ++i) {
      items[i] = text.substr(cached.items[static_cast<std::size_t>(i)].first,
                             cached.items[static_cast<std::size_t>(i)].second);
    }
    word = cached.word;
  } else {
    count = KalSplitList(text, items);
    const std::string_view head = count > 0 ? items[0] : std::string_view();
    word = FindWord(head);
    if (word == nullptr) KalThrowError(kErrUnknownWord, head);
    cached.word = nullptr;
    cached.text.assign(text);
    cached.items.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      cached.items[static_cast<std::size_t>(i)] = {static_cast<std::uint32_t>(items[i].data() - text.data()),
                                                   static_cast<std::uint32_t>(items[i].size())};
    }
    cached.word = word;
  }
  const std::string_view head = items[0];
  if (word->argCount != -1 && word->argCount != count - 1) KalThrowError(kErrArgCount, head);
  if (word->menuId != 0) {
    if (ctx.event.active) KalThrowError(kErrNotPerEvent, head);
    if ((count == 1 && !word->answersBare) || word->handler == nullptr) {
      const int answer = MenuSender() ? MenuSender()(ctx.doc, word->menuId) : 0;
      if (answer <= 0) KalThrowError(kErrDisabled, head);
      if (Ui().waitCursor) Ui().waitCursor();
      return Nil();
    }
    KalValue v = word->handler(count, items, ctx);
    if (Ui().waitCursor) Ui().waitCursor();
    return v;
  }
  return word->handler(count, items, ctx);
}

KalValue KalEvalAs(KalType type, std::string_view text, KalContext& ctx) {
  KalValue v = KalEval(text, ctx);
  if (type == kString) {
    if (v.type != kString) KalThrowError(kErrType, text);
    return v;
  }
  if (!KalConvert(v, type)) {
    ctx.Release(v);
    KalThrowError(kErrType, text);
  }
  return v;
}

namespace {
// The value as the type, inside [lo, hi] compared as the type's sign says.
template <class T>
T InRange(KalType type, std::string_view text, KalContext& ctx, T lo, T hi) {
  const KalValue v = KalEvalAs(type, text, ctx);
  const T x = (type == kInt || type == kLong) ? static_cast<T>(v.AsSigned()) : static_cast<T>(v.bits);
  if (x < lo || x > hi) KalThrowError(kErrRange, text);
  return x;
}
}  // namespace

std::int32_t KalEvalInt(std::string_view text, KalContext& ctx, std::int32_t lo, std::int32_t hi) {
  return InRange(kInt, text, ctx, lo, hi);
}
std::uint32_t KalEvalWord(std::string_view text, KalContext& ctx, std::uint32_t lo, std::uint32_t hi) {
  return InRange(kWord, text, ctx, lo, hi);
}
std::int32_t KalEvalLong(std::string_view text, KalContext& ctx, std::int32_t lo, std::int32_t hi) {
  return InRange(kLong, text, ctx, lo, hi);
}
std::uint32_t KalEvalDword(std::string_view text, KalContext& ctx, std::uint32_t lo, std::uint32_t hi) {
  return InRange(kDword, text, ctx, lo, hi);
}
std::string KalEvalString(std::string_view text, KalContext& ctx) {
  KalValue v = KalEvalAs(kString, text, ctx);
  std::string out = v.text != nullptr ? v.text : "";
  ctx.Release(v);
  return out;
}

// ---- value text ----

bool KalAppendValueText(char* buffer, std::size_t size, KalValue value, KalContext* ctx) {
  const std::size_t used = std::strlen(buffer);
  char text[24];
  std::size_t need = 0;
  const char* add = text;
  switch (value.type) {
    case kInt:
      std::snprintf(text, sizeof text, "%d ", static_cast<int>(static_cast<std::int16_t>(value.bits)));
      need = 7;
      break;
    case kWord:
      std::snprintf(text, sizeof text, "%u ", static_cast<unsigned>(value.bits & 0xFFFF));
      need = 6;
      break;
    case kLong:
      std::snprintf(text, sizeof text, "%ld ", static_cast<long>(static_cast<std::int32_t>(value.bits)));
      need = 13;
      break;
    case kDword:
      std::snprintf(text, sizeof text, "%lu ", static_cast<unsigned long>(value.bits));
      need = 12;
      break;
    case kString:
      add = value.text != nullptr ? value.text : "";
      need = std::strlen(add);
      break;
    case kNil:
      add = "NIL";
      need = 4;
      break;
    default:
      KalThrowError(kErrType);
  }
  const bool fits = used + need < size;
  if (fits) {
    std::strncat(buffer, add, size - used - 1);
  }
  if (value.type == kString && ctx != nullptr) ctx->Release(value);
  return fits;
}

// ---- reading ----

bool KalReadExpression(std::string_view text, std::size_t& pos, int& line, bool first, std::string& out,
                       int* firstLine) {
  out.clear();
  while (pos < text.size() && IsSpace(text[pos])) {
    if (text[pos] == '\n') ++line;
    ++pos;
  }
  if (firstLine != nullptr) *firstLine = line;
  int balance = 0;
  bool content = false;
  while (pos < text.size()) {
    bool inString = false;
    bool comment = false;
    for (; pos < text.size() && text[pos] != '\n'; ++pos) {
      const char c = text[pos];
      if (c == '\r' || comment) continue;
      if (c == '"') inString = !inString;
      if (c == ';' && !inString) {
        comment = true;
        continue;
      }
      if (c == '(') ++balance;
      if (c == ')') --balance;
      if (!IsSpace(c)) {
        content = true;
      } else if (!content) {
        continue;
      }
      out.push_back(c);
    }
    if (pos < text.size()) {
      ++pos;
      ++line;
    }
    // A line break separates tokens, and keeps the lines countable. Lines before the expression
    // (comments) are not part of it: it begins with its "(".
    if (content) {
      out.push_back('\n');
    } else {
      out.clear();
      if (firstLine != nullptr) *firstLine = line;
    }
    if (content && balance <= 0) return true;
  }
  const KalUi& ui = Ui();
  if (content) {
    if (ui.warning) ui.warning(16984, "eine oder mehrere schließende Klammern fehlen");
  } else if (first) {
    if (ui.warning) ui.warning(16983, "Unerwartetes Dateiende");
  }
  out.clear();
  return false;
}

void KalEvalAll(std::string_view text, KalContext& ctx, const std::string& file) {
  std::size_t pos = 0;
  int line = 1;
  int first = 1;
  std::string expression;
  while (KalReadExpression(text, pos, line, false, expression, &first)) {
    ctx.sources.push_back({expression.data(), expression.data() + expression.size(), first, file});
    KalValue v = KalEval(std::string_view(expression).substr(0, expression.find_last_not_of('\n') + 1), ctx);
    ctx.Release(v);
    ctx.sources.pop_back();
  }
}

// ---- the run ----

namespace {

void DefinePredefined(KalContext& ctx) {
  for (const char* name : {"Event.Kind", "Event.Chan", "Note.Key", "Note.Vel", "Patch.Num", "Patch.Bank", "Control.Num",
                           "Control.Val", "KeyAft.Key", "KeyAft.Val", "ChanAft.Val", "Wheel.Val"}) {
    ctx.DefineVariable(name, kInt, 0, false);
  }
  ctx.DefineVariable("Note.Dur", kLong, 0, false);
  ctx.DefineVariable("Event.Time", kDword, 0, false);
  const std::pair<const char*, std::int32_t> constants[] = {
      {"NOTE", 144},    {"KEYAFT", 160}, {"CONTROL", 176}, {"PATCH", 192}, {"CHANAFT", 208}, {"WHEEL", 224},
      {"SYSX", 0},      {"TEXT", 1},     {"LYRIC", 2},     {"WAVE", 3},    {"MCI", 4},       {"EXPRESSION", 5},
      {"HAIRPIN", 6},   {"CHORD", 7},    {"SYSXDATA", 8},  {"RPN", 9},     {"NRPN", 10},     {"TIMEBASE", 960},
      {"VERSION", 100}, {"TRUE", 1},     {"FALSE", 0}};
  for (const auto& [name, value] : constants) ctx.DefineConstant(name, value);
  ctx.DefineVariable("NOTHING", kNil, 0, false);
  ctx.DefineVariable("NIL", kNil, 0, false);
}

std::string ErrorText(const KalError& e) {
  const int line = e.line;
  const std::string& file = e.file;
  if (e.code == kErrUserError && !e.item.empty()) return e.item.substr(0, 127);
  char head[512];
  if (file.empty()) {
    std::snprintf(head, sizeof head, "KAL Error %03d in Zeile %d:\n  %s", e.code, line, ErrorMessage(e.code));
  } else {
    std::snprintf(head, sizeof head, "KAL Error %03d in Zeile %d (%s):\n  %s", e.code, line, file.c_str(),
                  ErrorMessage(e.code));
  }
  std::string text = head;
  if (!e.item.empty()) text += "\n" + e.item;
  if (text.size() > 127) text.resize(127);
  return text;
}

void WriteResult(char* result, std::size_t size, KalValue& v, KalContext& ctx) {
  if (result != nullptr && size > 0) {
    KalAppendValueText(result, size, v, &ctx);
  } else {
    ctx.Release(v);
  }
}

void WriteExchange(KalContext& ctx, const char* name, std::int32_t* value) {
  if (name == nullptr || value == nullptr) return;
  if (KalVariable* v = ctx.FindVariable(name)) {
    *value = static_cast<std::int16_t>(v->bits & 0xFFFF);
  }
}

}  // namespace

bool KalRun(CKorvantaDoc* doc, std::string_view text, char* result, std::size_t resultSize, const char* exchangeName,
            std::int32_t* exchangeValue, KalSourceKind source) {
  if (g_busy) return false;
  g_busy = true;
  g_lastError = 0;
  g_lastErrorText.clear();
  if (result != nullptr && resultSize > 0) result[0] = '\0';
  WordTable();
  const KalSettings& settings = Settings();
  const KalUi& ui = Ui();
  {
    KalHeap heap(static_cast<std::size_t>(settings.heapInitSize));
    KalContext ctx(doc, heap, settings.maxEvalStack);
    ctx.sourceKind = source;
    g_running = &ctx;
    if (CSeq* seq = ctx.Seq(); seq != nullptr && seq->GetTimeServer() != nullptr) {
      ctx.timebase = seq->GetTimeServer()->GetTimebase();
    }
    if (CTrkEvtSelection* sel = ctx.Selection()) {
      CXTime f;
      CXTime t;
      ctx.startFrom = TicksOf(sel->GetStartTime(f));
      ctx.startThru = TicksOf(sel->GetEndTime(t));
    }
    if (doc != nullptr) ctx.startTrack = doc->GetCurrentTrack();
    std::size_t pos = 0;
    int line = 1;
    std::string expression;
    try {
      DefinePredefined(ctx);
      if (exchangeName != nullptr && exchangeValue != nullptr) {
        ctx.DefineVariable(exchangeName, kLong, static_cast<std::uint32_t>(*exchangeValue), false);
      }
      for (int part = 0; part < 3; ++part) {
        int first = line;
        if (!KalReadExpression(text, pos, line, part == 0, expression, &first)) break;
        ctx.sources.assign(1, {expression.data(), expression.data() + expression.size(), first, {}});
        const std::string_view body(expression.data(), expression.find_last_not_of('\n') + 1);
        if (part == 1) {
          KalRunForEachEvent(body, ctx);
        } else {
          KalValue v = KalEval(body, ctx);
          WriteResult(result, resultSize, v, ctx);
          WriteExchange(ctx, exchangeName, exchangeValue);
        }
        expression.clear();
      }
    } catch (const KalError& e) {
      g_lastError = e.code;
      g_lastErrorText = ErrorText(e);
      if (ui.errorBox) ui.errorBox(g_lastErrorText);
      ctx.event = {};
      if (result != nullptr && resultSize > 0) std::snprintf(result, resultSize, "%s", "#ERROR#");
    }
    ctx.depth = 0;
    g_running = nullptr;
    if (doc != nullptr) {
      if (CDocSelection* holder = doc->GetDocSelection()) holder->NotifyChanged(nullptr);
    }
  }
  if (ui.statusText) ui.statusText("");
  g_busy = false;
  return true;
}

}  // namespace kv::kal
