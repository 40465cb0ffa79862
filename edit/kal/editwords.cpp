// The words that run edit commands, the older argument forms, the per-event loop with its event
// words, and the selection and filter words.
#include <climits>
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/command.h"
#include "app/undo/eventundo.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/doccmds/trackcmds.h"
#include "edit/filter/eventfilter.h"
#include "edit/kal/kalcommands.h"
#include "edit/kal/kalwords.h"
#include "edit/transforms/transformcmds.h"

namespace kv::kal {
namespace {

using Items = const std::string_view*;

std::function<CUndoAction*(const std::string&, CKorvantaDoc*)>& FactoryOverride() {
  static std::function<CUndoAction*(const std::string&, CKorvantaDoc*)> f;
  return f;
}

CUndoAction* MakeCommand(const std::string& word, CKorvantaDoc* doc) {
  if (FactoryOverride()) {
    if (CUndoAction* a = FactoryOverride()(word, doc)) return a;
  }
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (word == "EditCopy40") return new CCmdCopy(seq);
  if (word == "EditCut40") return new CCmdCut(seq);
  if (word == "EditDelete40") return new CCmdDelete(seq);
  if (word == "EditPaste40") return new CCmdPaste(seq, CCmdPaste::kMenuOptions);
  if (word == "EditQuantize40") return new CCmdQuantize();
  if (word == "EditSlide40") return new CCmdSlide(seq);
  if (word == "EditTranspose40") return new CCmdTranspose();
  if (word == "EditLength40") return new CCmdLength(seq);
  if (word == "EditControlFill") return new CCmdInsertControllers();
  if (word == "EditRetrograde40") return new CCmdRetrograde(seq);
  if (word == "EditVelocityScale40") return new CCmdVelocityScale();
  if (word == "EditGrooveQuantize40") return new CCmdGrooveQuantize();
  if (word == "EditFitToTime40") return new CCmdFitToTime(seq);
  if (word == "EditFitImprov40") return new CCmdFitImprovisation();
  if (word == "EditInterpolate") return new CCmdInterpolate();
  if (word == "TrackName") return new CCmdTrackName(-1);
  if (word == "TrackActive") return new CCmdTrackMute(-1);
  if (word == "TrackArchive") return new CCmdTrackArchive(-1);
  if (word == "TrackPort") return new CCmdTrackPort(-1);
  if (word == "TrackChannel") return new CCmdTrackChan(-1);
  if (word == "TrackKey+") return new CCmdTrackKeyPlus(-1);
  if (word == "TrackVel+") return new CCmdTrackVelPlus(-1);
  if (word == "TrackTime+") return new CCmdTrackTimePlus(-1);
  if (word == "TrackBank") return new CCmdTrackBank(-1);
  if (word == "TrackPatch") return new CCmdTrackPatch(-1);
  if (word == "TrackVolume" || word == "TrackPan") {
    CTrackVolPanUndoAction* a =
        word == "TrackVolume" ? static_cast<CTrackVolPanUndoAction*>(new CCmdTrackVolume()) : new CCmdTrackPan();
    a->m_pDoc = doc;
    return a;
  }
  return nullptr;
}

// Runs the command of `word` with items (item 0 the word).
KalValue RunWord(const std::string& word, int count, Items items, KalContext& ctx) {
  return KalRunCommand(MakeCommand(word, ctx.doc), word, count, items, ctx);
}

KalValue WCommand(int count, Items items, KalContext& ctx) { return RunWord(std::string(items[0]), count, items, ctx); }

// The older form's time range and filter flag: set before, the flag cleared after.
struct OldRange {
  OldRange(Items items, KalContext& ctx) : sel(ctx.Selection()) {
    const std::uint32_t from = KalEvalDword(items[1], ctx, 0, UINT32_MAX);
    const std::uint32_t thru = KalEvalDword(items[2], ctx, 0, UINT32_MAX);
    const std::int32_t filter = KalEvalInt(items[3], ctx, -32768, 32767);
    if (sel == nullptr) return;
    CXTime f;
    CXTime t;
    f.SetUTicks(static_cast<LONGLONG>(from) * 65536);
    t.SetUTicks(static_cast<LONGLONG>(thru) * 65536);
    sel->SetTimeRange(&f, &t, FALSE);
    sel->SetFilterActive(filter != 0 ? TRUE : FALSE);
  }
  ~OldRange() {
    if (sel != nullptr) sel->SetFilterActive(FALSE);
  }
  CTrkEvtSelection* sel;
};

KalValue WOldCommand(int count, Items items, KalContext& ctx) {
  if (count < 4) KalThrowError(kErrArgCount);
  const std::string word = std::string(items[0]) + "40";
  OldRange range(items, ctx);
  std::vector<std::string_view> rest = {word};
  for (int i = 4; i < count; ++i) rest.push_back(items[i]);
  return RunWord(word, static_cast<int>(rest.size()), rest.data(), ctx);
}

KalValue WOldCopyCut(int count, Items items, KalContext& ctx) {
  const bool cut = items[0] == "EditCut";
  if (count != (cut ? 9 : 8)) KalThrowError(kErrArgCount);
  const std::string word = std::string(items[0]) + "40";
  OldRange range(items, ctx);
  std::vector<std::string_view> rest = {word, items[3]};
  for (int i = 5; i < count; ++i) rest.push_back(items[i]);
  return RunWord(word, static_cast<int>(rest.size()), rest.data(), ctx);
}

std::function<bool(TIME*)>& ClipboardProbe() {
  static std::function<bool(TIME*)> probe;
  return probe;
}

bool ClipboardStart(TIME* start) {
  if (ClipboardProbe()) return ClipboardProbe()(start);
  CSeqClipboard& clip = CSeqClipboard::Get();
  if (!clip.HasData()) return false;
  *start = clip.GetStartTick();
  return true;
}

KalValue WOldPaste(int count, Items items, KalContext& ctx) {
  const bool toTrack = items[0] == "EditPasteToTrack";
  if (count != (toTrack ? 9 : 8)) KalThrowError(kErrArgCount);
  TIME start = 0;
  if (!ClipboardStart(&start)) return {};
  const std::string track =
      toTrack ? std::string(items[8]) : std::to_string(ctx.doc != nullptr ? ctx.doc->GetCurrentTrack() : 0);
  const std::string startText = std::to_string(start);
  const std::vector<std::string_view> args = {"EditPaste40", items[1],  track,   toTrack ? "TRUE" : "FALSE",
                                              items[2],      startText, "FALSE", items[4],
                                              items[5],      items[6],  items[7]};
  return RunWord("EditPaste40", static_cast<int>(args.size()), args.data(), ctx);
}

// ---- the per-event loop ----

int ScriptKindOf(int kind) {
  switch (kind) {
    case 0xF0:
      return 0;
    case 3:
      return 4;
    case 4:
      return 3;
    case 0x60:
      return 9;
    case 0x70:
      return 10;
    default:
      return kind;
  }
}
int EventKindOf(int script) {
  switch (script) {
    case 0:
      return 0xF0;
    case 4:
      return 3;
    case 3:
      return 4;
    case 9:
      return 0x60;
    case 10:
      return 0x70;
    default:
      return script;
  }
}

struct EventVars {
  KalVariable* time;
  KalVariable* kind;
  KalVariable* chan;
  KalVariable* key;
  KalVariable* vel;
  KalVariable* dur;
  KalVariable* aftKey;
  KalVariable* aftVal;
  KalVariable* ctrlNum;
  KalVariable* ctrlVal;
  KalVariable* patchNum;
  KalVariable* patchBank;
  KalVariable* chanAft;
  KalVariable* wheel;
};

EventVars Vars(KalContext& ctx) {
  return {ctx.FindVariable("Event.Time"),  ctx.FindVariable("Event.Kind"), ctx.FindVariable("Event.Chan"),
          ctx.FindVariable("Note.Key"),    ctx.FindVariable("Note.Vel"),   ctx.FindVariable("Note.Dur"),
          ctx.FindVariable("KeyAft.Key"),  ctx.FindVariable("KeyAft.Val"), ctx.FindVariable("Control.Num"),
          ctx.FindVariable("Control.Val"), ctx.FindVariable("Patch.Num"),  ctx.FindVariable("Patch.Bank"),
          ctx.FindVariable("ChanAft.Val"), ctx.FindVariable("Wheel.Val")};
}

// A variable the body may have undefined: error 5 with its name.
KalVariable* Need(KalVariable* v, const char* name) {
  if (v == nullptr) KalThrowError(kErrUnknownVariable, name);
  return v;
}
void Put(KalVariable* v, const char* name, std::int32_t value) {
  Need(v, name);
  v->bits = MakeValue(v->type, static_cast<std::uint32_t>(value)).bits;
}
std::int32_t Get(KalVariable* v, const char* name) {
  Need(v, name);
  return MakeValue(v->type, v->bits).AsSigned();
}
std::int32_t Checked(KalVariable* v, const char* name, std::int32_t lo, std::int32_t hi) {
  const std::int32_t x = Get(v, name);
  if (x < lo || x > hi) KalThrowError(kErrRange, name);
  return x;
}

std::int32_t DurationToScript(std::int64_t stored, int timebase) {
  return static_cast<std::int32_t>(stored * timebase / 960);
}
std::int32_t DurationFromScript(std::int64_t script, int timebase) {
  return timebase > 0 ? static_cast<std::int32_t>(script * 960 / timebase) : static_cast<std::int32_t>(script);
}

void LoadEventVariables(const CEvent& e, KalContext& ctx) {
  EventVars v = Vars(ctx);
  Put(v.time, "Event.Time", static_cast<std::int32_t>(e.GetTime()));
  const int kind = e.GetKind();
  Put(v.kind, "Event.Kind", ScriptKindOf(kind));
  if (CEvent::IsChannelKind(e.GetKindByte())) Put(v.chan, "Event.Chan", e.GetChannel());
  switch (kind) {
    case CEvent::kNote:
      Put(v.key, "Note.Key", e.GetDataByte(0) & 127);
      Put(v.vel, "Note.Vel", e.GetNoteVel());
      Put(v.dur, "Note.Dur", DurationToScript(e.GetDuration(), ctx.timebase));
      break;
    case CEvent::kKeyAftertouch:
      Put(v.aftKey, "KeyAft.Key", e.GetDataByte(0) & 127);
      Put(v.aftVal, "KeyAft.Val", e.GetVelocity());
      break;
    case CEvent::kController:
      Put(v.ctrlNum, "Control.Num", e.GetCtrlNum());
      Put(v.ctrlVal, "Control.Val", e.GetCtrlVal());
      break;
    case CEvent::kPatch:
      Put(v.patchNum, "Patch.Num", static_cast<signed char>(e.GetDataByte(0)));
      Put(v.patchBank, "Patch.Bank", static_cast<std::int16_t>(e.GetDataWord2()));
      break;
    case CEvent::kChannelAftertouch:
      Put(v.chanAft, "ChanAft.Val", e.GetVelocity());
      break;
    case CEvent::kWheel:
      Put(v.wheel, "Wheel.Val", e.GetWheel() - 8192);
      break;
    case 4:
      Put(v.vel, "Note.Vel", e.GetNoteVel());
      break;
    default:
      break;
  }
}

void StoreEventVariables(CEvent& e, KalContext& ctx) {
  EventVars v = Vars(ctx);
  Need(v.time, "Event.Time");
  if (MakeValue(v.time->type, v.time->bits).AsSigned() < 0) v.time->bits = 0;
  e.SetXTime(static_cast<TIME>(MakeValue(v.time->type, v.time->bits).AsSigned()));
  const int kind = EventKindOf(Get(v.kind, "Event.Kind") & 0xFF);
  if (CEvent::KindOf(kind) != e.GetKind()) e.SetKind(CEvent::IsChannelKind(kind) ? (kind | e.GetChannel()) : kind);
  const int k = e.GetKind();
  if (!CEvent::IsChannelKind(e.GetKindByte()) && k != 4) return;
  if (k != 4) e.SetChannel(Checked(v.chan, "Event.Chan", 0, 15));
  switch (k) {
    case CEvent::kNote: {
      const int key = Checked(v.key, "Note.Key", 0, 127);
      const int vel = Checked(v.vel, "Note.Vel", 0, 127);
      e.SetDataByte(0, static_cast<BYTE>(key));
      e.SetNoteVel(vel);
      e.SetDuration(DurationFromScript(Get(v.dur, "Note.Dur"), ctx.timebase));
      break;
    }
    case CEvent::kKeyAftertouch:
      e.SetDataByte(0, static_cast<BYTE>(Checked(v.aftKey, "KeyAft.Key", 0, 127)));
      e.SetVelocity(Checked(v.aftVal, "KeyAft.Val", 0, 127));
      break;
    case CEvent::kController:
      e.SetCtrlNum(Checked(v.ctrlNum, "Control.Num", 0, 127));
      e.SetCtrlVal(Checked(v.ctrlVal, "Control.Val", 0, 127));
      break;
    case CEvent::kPatch: {
      const int num = Checked(v.patchNum, "Patch.Num", 0, 127);
      const int bank = Checked(v.patchBank, "Patch.Bank", -1, 16383);
      e.SetDataByte(0, static_cast<BYTE>(num));
      e.SetDataWord2(static_cast<WORD>(bank));
      break;
    }
    case CEvent::kChannelAftertouch:
      e.SetVelocity(Checked(v.chanAft, "ChanAft.Val", 0, 127));
      break;
    case CEvent::kWheel:
      e.SetWheel(Checked(v.wheel, "Wheel.Val", -8192, 8191) + 8192);
      break;
    case 4:
      e.SetNoteVel(Checked(v.vel, "Note.Vel", 0, 127));
      break;
    default:
      break;
  }
}

class CCmdKalForEachEvent : public CCommand, public IForEachEvent {
 public:
  CCmdKalForEachEvent(std::string_view body, KalContext& ctx) : m_body(body), m_ctx(ctx) {}
  std::string GetName() override { return "KAL (forEachEvent)"; }
  std::string GetScriptName() override { return "forEachEvent"; }
  UINT GetCommandId() override { return 0; }

  BOOL DoIt(CSelection* working) override {
    auto* sel = dynamic_cast<CTrkEvtSelection*>(working);
    if (sel == nullptr) return FALSE;
    m_ctx.event.created.clear();
    const BOOL walked = sel->ForEachSelectedEvent(this, FALSE, FALSE, 0);
    if (!walked || m_error != nullptr) {
      for (auto& [visited, temp] : m_ctx.event.created) CStream::Destroy(temp);
      m_ctx.event.created.clear();
      return FALSE;
    }
    for (auto& [visited, temp] : m_ctx.event.created) {
      visited->MergeEvents(temp, temp->GetEventCount(), 1, nullptr);
      CStream::Destroy(temp);
    }
    m_ctx.event.created.clear();
    std::vector<CStream*> streams;
    for (int i = 0; i < sel->GetEvtSelCount(); ++i) streams.push_back(sel->GetSelectedStream(i));
    for (CStream* s : streams) {
      if (s->GetEventCount() == 0) {
        ForgetStream(s);
        CStream::Destroy(s);
      } else {
        s->Sort();
      }
    }
    return TRUE;
  }

  int Visit(CSelection*, CStream* stream, int index) override {
    KalEventState& ev = m_ctx.event;
    ev.active = true;
    ev.stream = stream;
    ev.index = index;
    ev.track = stream->GetTrack() != nullptr ? stream->GetTrack()->GetTrackIndex() : 2048;
    ev.deleted = false;
    CEvent copy = stream->GetEventCopy(index);
    try {
      LoadEventVariables(copy, m_ctx);
      KalValue v = KalEval(m_body, m_ctx);
      m_ctx.Release(v);
      if (!ev.deleted) {
        StoreEventVariables(copy, m_ctx);
        stream->ReplaceEvent(index, &copy);
      }
    } catch (const KalError& e) {
      // The walk ends here; the working copy, with whatever the body did, is dropped whole.
      m_error = std::make_unique<KalError>(e);
      ev.active = false;
      return kVisitStop;
    }
    const bool removed = ev.deleted;
    ev.active = false;
    return removed ? kVisitRemoved : kVisitNext;
  }

  // The error that ended the walk, if any.
  const KalError* GetError() const { return m_error.get(); }

 private:
  std::string m_body;
  KalContext& m_ctx;
  std::unique_ptr<KalError> m_error;
};

CStream* TempStreamFor(KalContext& ctx, std::string_view word) {
  KalEventState& ev = ctx.event;
  auto it = ev.created.find(ev.stream);
  if (it != ev.created.end()) return it->second;
  CStream* temp = CStream::Create(ev.stream->GetTrack(), 16, 2);
  if (temp == nullptr) KalThrowError(kErrMemory, word);
  ev.created[ev.stream] = temp;
  return temp;
}

KalValue WIndex(int, Items, KalContext& ctx) {
  if (!ctx.event.active) KalThrowError(kErrOnlyPerEvent, "(index)");
  return MakeValue(kDword, static_cast<std::uint32_t>(ctx.event.index));
}

KalValue WDelete(int, Items, KalContext& ctx) {
  if (!ctx.event.active) KalThrowError(kErrOnlyPerEvent, "(delete)");
  if (!ctx.event.deleted) ctx.event.stream->RemoveEvents(ctx.event.index, 1, 0);
  ctx.event.deleted = true;
  return {};
}

KalValue WInsert(int count, Items items, KalContext& ctx) {
  if (count < 4) KalThrowError(kErrArgCount);
  const std::uint32_t time = KalEvalDword(items[1], ctx, 0, INT32_MAX);
  const int channel = KalEvalInt(items[2], ctx, 0, 15);
  const int kind = KalEvalInt(items[3], ctx, -32768, 32767) & 0xFF;
  CEvent e;
  switch (kind) {
    case 144: {
      if (count != 7) KalThrowError(kErrArgCount);
      const int key = KalEvalInt(items[4], ctx, 0, 127);
      const int vel = KalEvalInt(items[5], ctx, 0, 127);
      const std::uint32_t dur = KalEvalDword(items[6], ctx, 0, INT32_MAX);
      e.SetKind(kind | channel);
      e.SetDataByte(0, static_cast<BYTE>(key));
      e.SetNoteVel(vel);
      e.SetDuration(static_cast<int>(dur));
      break;
    }
    case 160:
    case 176: {
      if (count != 6) KalThrowError(kErrArgCount);
      const int a = KalEvalInt(items[4], ctx, 0, 127);
      const int b = KalEvalInt(items[5], ctx, 0, 127);
      e.SetKind(kind | channel);
      if (kind == 160) {
        e.SetDataByte(0, static_cast<BYTE>(a));
        e.SetVelocity(b);
      } else {
        e.SetCtrlNum(a);
        e.SetCtrlVal(b);
      }
      break;
    }
    case 192: {
      if (count != 5 && count != 6) KalThrowError(kErrArgCount);
      const int num = KalEvalInt(items[4], ctx, 0, 127);
      const int bank = count == 6 ? KalEvalInt(items[5], ctx, -1, 16383) : -1;
      e.SetKind(kind | channel);
      e.SetDataByte(0, static_cast<BYTE>(num));
      e.SetDataWord2(static_cast<WORD>(bank));
      break;
    }
    case 208: {
      if (count != 5) KalThrowError(kErrArgCount);
      const int p = KalEvalInt(items[4], ctx, 0, 127);
      e.SetKind(kind | channel);
      e.SetVelocity(p);
      break;
    }
    case 224: {
      if (count != 5) KalThrowError(kErrArgCount);
      const int w = KalEvalInt(items[4], ctx, -8192, 8191);
      e.SetKind(kind | channel);
      e.SetWheel(w + 8192);
      break;
    }
    default:
      KalThrowError(kErrRange, "Event.Kind");
  }
  e.SetXTime(static_cast<TIME>(time));
  if (ctx.event.active) {
    CStream* temp = TempStreamFor(ctx, items[0]);
    if (temp->InsertEvent(temp->GetEventCount(), &e) < 0) KalThrowError(kErrMemory, items[0]);
    return {};
  }
  CSeq* seq = ctx.Seq();
  if (seq == nullptr || ctx.doc == nullptr) return {};
  const int trackIndex = ctx.doc->GetCurrentTrack();
  if (seq->GetTrack(trackIndex) == nullptr) return {};
  CStream* stream = CKorvantaDoc::FindOrCreateTrackStream(seq, trackIndex, 0, FALSE, TRUE, nullptr);
  if (stream == nullptr) KalThrowError(kErrMemory, "Creating stream");
  const int at = stream->FindEventAtTIME(static_cast<TIME>(time), 0);
  if (!CInsertEvent::InsertUndoable(stream, at < 0 ? stream->GetEventCount() : at, e, nullptr)) {
    KalThrowError(kErrMemory, items[0]);
  }
  return {};
}

KalValue WForEachEvent(int, Items items, KalContext& ctx) {
  KalRunForEachEvent(items[1], ctx);
  return {};
}

// ---- selection and filters ----

KalValue WResetFilter(int, Items items, KalContext& ctx) {
  const int filter = KalEvalInt(items[1], ctx, -1, 2);
  const int include = KalEvalInt(items[2], ctx, -32768, 32767);
  if (CTrkEvtSelection* sel = ctx.Selection()) {
    sel->DeselectAll();
    sel->SelectTrack(ctx.startTrack, TRUE);
    CXTime f;
    CXTime t;
    f.SetUTicks(ctx.startFrom * 65536);
    t.SetUTicks(ctx.startThru * 65536);
    sel->SetTimeRange(&f, &t, FALSE);
  }
  ResetEventFilters(filter, include != 0 ? 1 : 0);
  return {};
}

KalValue WSetFilterKind(int, Items items, KalContext& ctx) {
  const int filter = KalEvalInt(items[1], ctx, -1, 2);
  const int kind = KalEvalInt(items[2], ctx, 0, 255);
  const int include = KalEvalInt(items[3], ctx, -32768, 32767);
  SetEventFilterKind(filter, kind, include != 0 ? 1 : 0);
  if (CTrkEvtSelection* sel = ctx.Selection()) sel->ApplyEventFilter();
  return {};
}

KalValue WSetFilterRange(int, Items items, KalContext& ctx) {
  const int filter = KalEvalInt(items[1], ctx, -1, 2);
  const int range = KalEvalInt(items[2], ctx, -32768, 32767);
  const int inside = KalEvalInt(items[3], ctx, -32768, 32767);
  const auto first = static_cast<int>(KalEvalWord(items[4], ctx, 0, 65535));
  const auto second = static_cast<int>(KalEvalWord(items[5], ctx, 0, 65535));
  SetEventFilterRange(filter, range, inside == 0 ? 1 : 0, first, second);
  return {};
}

KalValue WGotoSearch(int count, Items items, KalContext& ctx) {
  if (count > 2) KalThrowError(kErrArgCount, items[0]);
  // The bare word shows the sheet; cancelled, it answers nothing and searches nothing.
  if (count == 1 && !RunSearchSheet(ctx.doc)) return {};
  return MakeValue(kLong, static_cast<std::uint32_t>(GotoSearch(ctx.doc, FALSE)));
}

KalValue WGotoSearchNext(int count, Items items, KalContext& ctx) {
  if (count != 1) KalThrowError(kErrArgCount, items[0]);
  return MakeValue(kLong, static_cast<std::uint32_t>(GotoSearchNext(ctx.doc)));
}

// Without arguments the word runs the duplicate command (through the menu); a statement with
// arguments names no index to duplicate into, so it is refused rather than passed as done.
[[noreturn]] KalValue WTrackClone(int, Items items, KalContext&) { KalThrowError(kErrArgCount, items[0]); }

}  // namespace

void KalRunForEachEvent(std::string_view body, KalContext& ctx) {
  CTrkEvtSelection* sel = ctx.Selection();
  if (sel == nullptr) return;
  auto command = std::make_unique<CCmdKalForEachEvent>(body, ctx);
  command->Execute(sel);
  if (const KalError* error = command->GetError()) {
    const KalError copy = *error;
    command.reset();
    throw copy;
  }
  if (command->CanUndo() && ctx.doc != nullptr && ctx.doc->GetUndoHistory().Add(command.get())) command.release();
}

KalValue KalRunCommand(CUndoAction* action, const std::string& word, int count, Items items, KalContext& ctx) {
  if (action == nullptr) KalThrowError(kErrMemory, items[0]);
  std::unique_ptr<CUndoAction> owned(action);
  const std::vector<kv::script::KalItem> args = ScriptItems(word, count, items);
  ctx.error = 0;
  ctx.errorItem.clear();
  ctx.word = word;
  owned->ExecuteScript(ctx.Selection(), count, args.data(), &ctx);
  if (ctx.error != 0) {
    const int code = ctx.error;
    std::string item = ctx.errorItem;
    ctx.error = 0;
    KalThrowError(code, item);
  }
  if (owned->GetState() == CUndoAction::kDone && ctx.doc != nullptr && ctx.doc->GetUndoHistory().Add(owned.get())) {
    owned.release();
  }
  return MakeValue(kInt, 0);
}

void InstallCommandFactory(std::function<CUndoAction*(const std::string&, CKorvantaDoc*)> factory) {
  FactoryOverride() = std::move(factory);
}
void InstallClipboardProbe(std::function<bool(TIME*)> probe) { ClipboardProbe() = std::move(probe); }

void AppendEditWords(std::vector<KalWord>& t) {
  const KalWord rows[] = {
      {"forEachEvent", 1, WForEachEvent, 0},
      {"index", 0, WIndex, 0},
      {"delete", 0, WDelete, 0},
      {"insert", -1, WInsert, 0},
      {"EditCopy", -1, WOldCopyCut, 0},
      {"EditCopy40", -1, WCommand, 57634},
      {"EditCut", -1, WOldCopyCut, 0},
      {"EditCut40", -1, WCommand, 57635},
      {"EditDelete40", -1, WCommand, 32800},
      {"EditPaste", -1, WOldPaste, 0},
      {"EditPaste40", -1, WCommand, 57637},
      {"EditPasteToTrack", -1, WOldPaste, 0},
      {"EditQuantize", -1, WOldCommand, 0},
      {"EditQuantize40", -1, WCommand, 32865},
      {"EditSlide", -1, WOldCommand, 0},
      {"EditSlide40", -1, WCommand, 32835},
      {"EditTranspose", -1, WOldCommand, 0},
      {"EditTranspose40", -1, WCommand, 32870},
      {"EditLength", -1, WOldCommand, 0},
      {"EditLength40", -1, WCommand, 32868},
      {"EditControlFill", -1, WCommand, 32897},
      {"GotoSearch", -1, WGotoSearch, 32912, true},
      {"GotoSearchNext", -1, WGotoSearchNext, 32913, true},
      {"TrackName", -1, WCommand, 32915},
      {"TrackActive", -1, WCommand, 32916},
      {"TrackArchive", -1, WCommand, 32917},
      {"TrackPort", -1, WCommand, 32918},
      {"TrackChannel", -1, WCommand, 32919},
      {"TrackKey+", -1, WCommand, 32920},
      {"TrackVel+", -1, WCommand, 32921},
      {"TrackTime+", -1, WCommand, 32922},
      {"TrackBank", -1, WCommand, 32923},
      {"TrackPatch", -1, WCommand, 32924},
      {"TrackVolume", -1, WCommand, 32925},
      {"TrackPan", -1, WCommand, 32926},
      {"TrackClone", -1, WTrackClone, 32929},
      {"ResetFilter", 2, WResetFilter, 0},
      {"SetFilterKind", 3, WSetFilterKind, 0},
      {"SetFilterRange", 5, WSetFilterRange, 0},
      // Script forms of commands outside the table's rows.
      {"EditRetrograde40", -1, WCommand, 0},
      {"EditVelocityScale40", -1, WCommand, 0},
      {"EditGrooveQuantize40", -1, WCommand, 0},
      {"EditFitToTime40", -1, WCommand, 0},
      {"EditFitImprov40", -1, WCommand, 0},
      {"EditInterpolate", -1, WCommand, 0},
  };
  t.insert(t.end(), std::begin(rows), std::end(rows));
}

}  // namespace kv::kal
