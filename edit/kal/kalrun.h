// The interpreter's inside, shared by its word files: the run state, evaluation, the errors and
// the word table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "edit/kal/kal.h"
#include "edit/script/kal.h"

class CUndoAction;
class CStream;
class CTrkEvtSelection;
class CSeq;

namespace kv::kal {

// A script error: it ends the run. `where` points into the script text when known (its line).
struct KalError {
  int code;
  std::string item;
  int line = 1;
  std::string file;
};
[[noreturn]] void KalThrowError(int code, std::string_view item = {});

class KalContext;
using KalHandler = KalValue (*)(int count, const std::string_view* items, KalContext& ctx);
struct KalWord {
  const char* name;
  int argCount;  // -1: any
  KalHandler handler;
  UINT menuId;
  // The handler answers without arguments too (its own dialog and result) instead of the menu.
  bool answersBare = false;
};
// The table, sorted by KalLoadSettings (or on first use).
const KalWord* FindWord(std::string_view name);
std::vector<KalWord>& WordTable();

struct KalVariable {
  KalVariable* next = nullptr;
  KalType type = kNil;
  std::uint32_t bits = 0;
  char* text = nullptr;
  std::size_t textSize = 0;
  bool constant = false;
  std::string_view name;
};

// Heap of one run: grows on demand, at most kHeapLimit bytes, freed whole at the end.
class KalCountingResource : public std::pmr::memory_resource {
 public:
  std::size_t Used() const { return m_used; }

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  std::size_t m_used = 0;
};

class KalHeap : public std::pmr::memory_resource {
 public:
  static constexpr std::size_t kHeapLimit = 256u << 20;
  explicit KalHeap(std::size_t initial);
  std::size_t Used() const { return m_counting.Used(); }

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  KalCountingResource m_counting;
  std::pmr::monotonic_buffer_resource m_block;
  std::pmr::unsynchronized_pool_resource m_pool;
};

// A text that the run is reading: the lines its pointers fall on.
struct KalText {
  const char* begin;
  const char* end;
  int firstLine;
  std::string file;  // empty for the script itself
};

// What the per-event body sees of the event it visits.
struct KalEventState {
  bool active = false;
  CStream* stream = nullptr;
  int index = -1;
  int track = 2048;
  bool deleted = false;
  std::map<CStream*, CStream*> created;
};

class KalContext : public kv::script::KalContext {
 public:
  KalContext(CKorvantaDoc* doc, KalHeap& heap, int maxFrames);
  ~KalContext() override;

  bool EvaluateItem(std::string_view text, VARIANT* out) override;

  // ---- values and variables ----
  char* CopyText(std::string_view text);
  void Release(KalValue& value);
  KalValue GetValue(std::string_view name, bool mustExist);
  void SetVariable(std::string_view name, KalValue value);
  KalVariable* FindVariable(std::string_view name);
  void DefineVariable(std::string_view name, KalType type, std::uint32_t bits, bool constant,
                      const char* text = nullptr);
  void DefineConstant(std::string_view name, std::int32_t value) { DefineVariable(name, kLong, value, true); }
  void Undefine(std::string_view name);

  // ---- the project ----
  CKorvantaDoc* doc;
  CSeq* Seq() const;
  CTrkEvtSelection* Selection() const;
  LONGLONG startFrom = 0;
  LONGLONG startThru = 0;
  int startTrack = 0;
  int timebase = 960;

  KalHeap& heap;
  KalSourceKind sourceKind = KalSourceKind::kUser;
  std::vector<KalText> sources;
  std::vector<std::string> includes;  // the files being included, outermost first
  int depth = 0;
  int maxFrames;
  std::vector<std::array<std::string_view, 256>> frames;
  std::vector<std::string_view> frameText;
  KalEventState event;

  // Lists already split, by their text: a loop's body is split once, not in every pass.
  struct SplitEntry {
    std::string text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // offset and length in the text
    const KalWord* word = nullptr;
  };
  std::array<SplitEntry, 256> splits;

 private:
  std::array<KalVariable*, 64> m_buckets{};
};

KalValue KalEval(std::string_view text, KalContext& ctx);
KalValue KalEvalAs(KalType type, std::string_view text, KalContext& ctx);
std::int32_t KalEvalInt(std::string_view text, KalContext& ctx, std::int32_t lo, std::int32_t hi);
std::uint32_t KalEvalWord(std::string_view text, KalContext& ctx, std::uint32_t lo, std::uint32_t hi);
std::int32_t KalEvalLong(std::string_view text, KalContext& ctx, std::int32_t lo, std::int32_t hi);
std::uint32_t KalEvalDword(std::string_view text, KalContext& ctx, std::uint32_t lo, std::uint32_t hi);
// The text of an evaluated string (error 10 for any other type); the copy is released.
std::string KalEvalString(std::string_view text, KalContext& ctx);
// Evaluates every expression of a text in turn (include); values are dropped.
void KalEvalAll(std::string_view text, KalContext& ctx, const std::string& file);

int KalSplitList(std::string_view text, std::string_view* items);
KalValue KalParseLiteral(std::string_view atom, KalContext& ctx);
bool KalConvert(KalValue& value, KalType to);
KalType KalUnify(KalValue& a, KalValue& b);
bool KalAppendValueText(char* buffer, std::size_t size, KalValue value, KalContext* ctx);
void KalCheckEscape();
// Evaluations so far in this process (the Escape tests).
std::uint64_t KalEvaluationCount();
// Sends a menu command to the main window as the menu does: >0 handled, 0 disabled.
void InstallMenuSender(std::function<int(CKorvantaDoc*, UINT)> sender);

// A command's items for its script form: the word, then each argument as an expression.
std::vector<kv::script::KalItem> ScriptItems(const std::string& word, int count, const std::string_view* items);
// Binds a word's arguments to properties; a refused one ends the run (error 3 or 14).
void BindItems(int count, const std::string_view* items, KalContext& ctx, std::initializer_list<CProperty*> props);
// The value words' dialog (CSinglePropDlg with the caption "KAL"): true for OK.
bool AskValueInDialog(CProperty& field, const std::string& prompt, UINT helpId);
// A word's integer arguments, error 3 when the count is not one of those given.
void RequireCount(int count, std::initializer_list<int> allowed, std::string_view word = {});

// The per-event body of the script (the second expression) or of `forEachEvent`.
void KalRunForEachEvent(std::string_view body, KalContext& ctx);
// A command word's run: its script form, the undo history.
KalValue KalRunCommand(CUndoAction* command, const std::string& word, int count, const std::string_view* items,
                       KalContext& ctx);

}  // namespace kv::kal
