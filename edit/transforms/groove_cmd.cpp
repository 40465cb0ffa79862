#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/framework/userpath.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/plugins/presetaudition.h"
#include "edit/script/kal.h"
#include "edit/transforms/groovequantize.h"
#include "edit/transforms/quantize.h"
#include "edit/transforms/transformcmds.h"
#include "midi/transportedit.h"
#include "platform/com/stream.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr LONGLONG kLastTick = 2147483647;
constexpr std::uint32_t kGrooveTimebase = 960;

LONGLONG Blend(LONGLONG a, LONGLONG b, LONGLONG strength) {
  if (strength == 0) return a;
  if (strength == 100) return b;
  return a + (b - a) * strength / 100;
}

LONGLONG ClampTick(LONGLONG v) { return std::clamp<LONGLONG>(v, 0, kLastTick); }

std::unique_ptr<CGroove, void (*)(CGroove*)>& GrooveSlot() {
  static std::unique_ptr<CGroove, void (*)(CGroove*)> slot(nullptr, &CGroove::Free);
  return slot;
}

void WarnNoGroove() {
  // Nothing to apply is a groove that could not be read, not a lack of memory.
  AfxMessageBox(kv::FindStringResource(nullptr, 16419).value_or("Datei kann nicht gelesen werden.").c_str(),
                MB_OK | MB_ICONEXCLAMATION);
}

bool HasExtent(int kind) { return kind == CEvent::kNote || kind == CEvent::kHairpin; }

}  // namespace

GrooveQuantizeParamBlock& GrooveQuantizeParams() {
  static GrooveQuantizeParamBlock params;
  return params;
}

CGroove* CurrentGroove() { return GrooveSlot().get(); }

void SetCurrentGroove(CGroove* groove) { GrooveSlot().reset(groove); }

// ---- the groove map -----------------------------------------------------------------------------

void GrooveMap(CSeq* seq, const CGroove* g, LONGLONG* time, LONGLONG* duration, int* velocity) {
  if (g == nullptr || time == nullptr || g->m_stepCount <= 0 || g->m_steps.empty()) return;
  const std::int64_t n = std::min<std::int64_t>(g->m_stepCount, static_cast<std::int64_t>(g->m_steps.size()));
  const std::uint32_t unit = g->m_beatUnit != 0 ? g->m_beatUnit : 4;
  const int period = std::max<int>(1, static_cast<int>(g->m_beats / unit));
  const LONGLONG t = *time;
  LONGLONG start = 0;
  if (const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr) {
    int measure = 1, beat = 1, tick = 0;
    meters->TicksToMBT(static_cast<TIME>(std::clamp<LONGLONG>(t, INT32_MIN, INT32_MAX)), &measure, &beat, &tick);
    const int first = ((std::max(measure, 1) - 1) / period) * period + 1;
    TIME at = 0;
    meters->MBTToTicks(&at, first, 1, 0);
    start = at;
  }
  auto step = [&](std::int64_t k) -> const SGrooveStep& { return g->m_steps[static_cast<std::size_t>(k % n)]; };
  LONGLONG p = start - step(n - 1).delta;
  std::uint32_t pDuration = step(n - 1).duration;
  std::uint8_t pVelocity = step(n - 1).velocity;
  LONGLONG c = start + step(0).delta;
  std::uint32_t cDuration = step(0).duration;
  std::uint8_t cVelocity = step(1).velocity;
  std::int64_t k = 1;
  // A groove whose steps add up to nothing would never pass the time.
  LONGLONG total = 0;
  for (std::int64_t i = 0; i < n; ++i) total += step(i).delta;
  while (t > c && total > 0) {
    p = c;
    pDuration = cDuration;
    pVelocity = cVelocity;
    c += step(k).delta;
    cDuration = step(k).duration;
    ++k;
    // The point the last step reaches starts the next repetition: the walk goes on at its first.
    if (k >= n) {
      if (n > 1) c += step(0).delta;
      k = 1;
      cDuration = step(0).duration;
    }
    cVelocity = step(k).velocity;
  }
  const bool previous = (p > t ? p - t : t - p) < (c > t ? c - t : t - c);
  *time = std::max<LONGLONG>(previous ? p : c, 0);
  if (duration != nullptr) {
    const std::uint32_t own = previous ? pDuration : cDuration;
    if (own != 0) {
      *duration = own;
    } else {
      *duration = previous ? c - p : std::max<LONGLONG>(static_cast<LONGLONG>(step(k).delta) - 1, 0);
    }
  }
  if (velocity != nullptr) {
    const std::uint8_t own = previous ? pVelocity : cVelocity;
    *velocity = (g->m_flags & CGroove::kVelocityOffsets) != 0 ? static_cast<std::uint8_t>(own + *velocity) : own;
  }
}

// ---- grooves from the clipboard -----------------------------------------------------------------

CStream* ClipboardGrooveStream(LONG* length) {
  CSeqClipboard& board = CSeqClipboard::Get();
  board.ImportFromSystem();
  if (!board.HasData() || board.GetSeq() == nullptr) return nullptr;
  CSeq* seq = board.GetSeq();
  for (int t = 0; t < seq->GetChildren()->GetCount(); ++t) {
    KVArray<CStream*>* streams = seq->GetChildren()->GetItem(t)->GetStreams();
    for (int s = 0; streams != nullptr && s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      bool note = false;
      LONGLONG last = 0;
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* e = stream->GetChildAt(i);
        if (e->GetKind() == CEvent::kNote) note = true;
      }
      if (!note) continue;
      const LONGLONG start = UTicksToTicks(stream->GetStart().GetUTicks());
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent e = stream->GetEventCopy(i);
        const LONGLONG at = UTicksToTicks(e.GetTimeUTicks());
        const LONGLONG held = HasExtent(e.GetKind()) && e.GetDuration() > 0 ? at + e.GetDuration() - 1 : at;
        last = std::max(last, held);
      }
      if (length != nullptr) *length = static_cast<LONG>(std::clamp<LONGLONG>(last - start + 1, 0, kLastTick));
      return stream;
    }
  }
  return nullptr;
}

bool ClipboardHasGroove() {
  LONG length = 0;
  return ClipboardGrooveStream(&length) != nullptr && length > 0;
}

CGroove* GrooveFromClipboard(LONG resolution, const char* name) {
  LONG length = 0;
  CStream* stream = ClipboardGrooveStream(&length);
  if (stream == nullptr || length <= 0) return nullptr;
  const LONGLONG r = resolution > 0 ? resolution : 1;
  const LONGLONG pattern = (length + r - 1) / r * r;
  const LONGLONG start = UTicksToTicks(stream->GetStart().GetUTicks());
  std::vector<CEvent> events;
  events.reserve(static_cast<std::size_t>(stream->GetEventCount()));
  for (int i = 0; i < stream->GetEventCount(); ++i) events.push_back(stream->GetEventCopy(i));
  auto offset = [&](const CEvent& e) { return std::max<LONGLONG>(UTicksToTicks(e.GetTimeUTicks()) - start, 0); };
  std::int32_t count = 0;
  LONGLONG last = -1;
  for (const CEvent& e : events) {
    if (offset(e) != last) ++count;
    last = offset(e);
  }
  const bool closing = last < pattern;
  if (closing) ++count;
  CGroove* g = CGroove::Create(kGrooveTimebase, static_cast<std::uint32_t>(pattern / r),
                               static_cast<std::uint32_t>(3840 / r), count, name, nullptr);
  if (g == nullptr) {
    GrooveFileError = 3;
    return nullptr;
  }
  std::int32_t k = -1;
  LONGLONG point = 0;
  std::uint8_t remembered = 0;
  last = -1;
  for (const CEvent& e : events) {
    const LONGLONG at = offset(e);
    const bool note = e.GetKind() == CEvent::kNote;
    if (at != last) {
      if (++k >= count) break;
      SGrooveStep& step = g->m_steps[static_cast<std::size_t>(k)];
      step.delta = static_cast<std::uint32_t>(at - point);
      step.duration = note ? static_cast<std::uint32_t>(e.GetDuration()) : 0;
      step.velocity = remembered;
      remembered = note ? static_cast<std::uint8_t>(e.GetDataByte(1) & 0x7F) : 0;
      point = at;
      last = at;
    } else if (note && k >= 0 && g->m_steps[static_cast<std::size_t>(k)].duration == 0) {
      g->m_steps[static_cast<std::size_t>(k)].duration = static_cast<std::uint32_t>(e.GetDuration());
    }
  }
  if (closing && count > 0) {
    SGrooveStep& step = g->m_steps[static_cast<std::size_t>(count - 1)];
    step.delta = static_cast<std::uint32_t>(pattern - std::max<LONGLONG>(last, 0));
    step.duration = 0;
    step.velocity = remembered;
  }
  return g;
}

int GrvListFiles(HWND combo, bool withClipboard) {
  char keep[261] = {};
  ::GetWindowTextA(combo, keep, sizeof keep);
  ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  int count = 0;
  if (withClipboard && ClipboardHasGroove()) {
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(GrooveClipboardEntry().GetString()));
    ++count;
  }
  for (const std::string& file : GrvFindFiles(GrooveFolder().GetWorkingPath().GetString())) {
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(file.c_str()));
    ++count;
  }
  const LRESULT at = ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(keep));
  ::SendMessageA(combo, CB_SETCURSEL, at >= 0 ? static_cast<WPARAM>(at) : 0, 0);
  return count;
}

// ---- the command --------------------------------------------------------------------------------

BOOL CCmdGrooveQuantize::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_pSeq = selection->GetSeq();
  m_bAudition = kv::transport::Control().IsPlaying() ? FALSE : TRUE;
  SetCurrentGroove(nullptr);
  CEditGrooveQuantizeDlg page(&GrooveQuantizeParams(), m_bAudition != FALSE);
  CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsGrooveQuantize, this,
                                     "Groove-Quantisierung", nullptr, 0);
  sheet.AddPage(&page);
  const INT_PTR answer = sheet.DoModal();
  SetCurrentGroove(nullptr);
  if (answer != IDOK) return FALSE;
  return ExecuteWithGroove(selection);
}

BOOL CCmdGrooveQuantize::ExecuteWithGroove(CSelection* selection) {
  const RememberedGroove& remembered = GrooveRemembered();
  CGroove* groove = nullptr;
  if (!remembered.file.empty() || !remembered.name.empty()) {
    CString path;
    GrvMakePath(path, remembered.file.c_str());
    groove = GrvFindGroove(path.GetString(), remembered.name.c_str(), kGrooveTimebase);
  } else if (ClipboardHasGroove()) {
    groove = GrooveFromClipboard(GrooveQuantizeParams().resolution.m_value, nullptr);
    GrvReportError();
  }
  if (groove == nullptr) {
    WarnNoGroove();
    return FALSE;
  }
  SetCurrentGroove(groove);
  const BOOL done = Execute(selection);
  SetCurrentGroove(nullptr);
  return done;
}

kv::undo::ScriptValue CCmdGrooveQuantize::ExecuteScript(CSelection* selection, int argc, const void* argv,
                                                        void* context) {
  GrooveQuantizeParamBlock& p = GrooveQuantizeParams();
  CPropText name("", 128);
  BOOL bound = FALSE;
  switch (argc - 1) {
    case 7:
      bound = KalArgsToProps(argc, argv, context,
                             {&p.resolution, &p.window, &p.timeStrength, &p.durationStrength, &p.velocityStrength,
                              &p.mode, &name});
      break;
    case 9:
      bound = KalArgsToProps(argc, argv, context,
                             {&p.resolution, &p.window, &p.timeStrength, &p.durationStrength, &p.velocityStrength,
                              &p.mode, &p.fileName, &name, &p.notesOnly});
      break;
    case 10:
      bound = KalArgsToProps(argc, argv, context,
                             {&p.resolution, &p.window, &p.timeStrength, &p.durationStrength, &p.velocityStrength,
                              &p.mode, &p.fileName, &name, &p.notesOnly, &p.second});
      break;
    default: KalErrorWrongArgCount(context); return {};
  }
  if (!bound) return {};
  m_pSeq = selection != nullptr ? selection->GetSeq() : nullptr;
  RememberedGroove& remembered = GrooveRemembered();
  remembered.name = name.m_text.GetString();
  // The longer forms name the file the groove is looked up in.
  if (argc - 1 >= 9) remembered.file = p.fileName.m_text.GetString();
  p.grooveName.m_text = name.m_text;
  ExecuteWithGroove(selection);
  return {};
}

BOOL CCmdGrooveQuantize::DoIt(CSelection* working) {
  m_writer.Forget();
  m_bChanged = false;
  const CGroove* groove = CurrentGroove();
  if (working == nullptr || groove == nullptr) return FALSE;
  if (m_pSeq == nullptr) m_pSeq = working->GetSeq();
  const GrooveQuantizeParamBlock& p = GrooveQuantizeParams();
  m_mode = p.mode.m_value;
  if (m_mode < 0 || m_mode > 3 || (m_mode == 1 && p.resolution.m_value < 1)) m_mode = 0;
  if (p.timeStrength.m_value == 0 && p.durationStrength.m_value == 0 && p.velocityStrength.m_value == 0) return TRUE;
  const LONGLONG window = static_cast<LONGLONG>(p.resolution.m_value / 2) * p.window.m_value / 100;
  CXTime from, thru;
  m_words[0] = static_cast<std::uint32_t>(UTicksToTicks(working->GetStartTime(from).GetUTicks()));
  m_words[1] = static_cast<std::uint32_t>(UTicksToTicks(working->GetEndTime(thru).GetUTicks()));
  m_words[2] = static_cast<std::uint32_t>(std::clamp<LONGLONG>(window, 0, kLastTick));
  if (!working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
  return working->ForEachSelectedStream(this, FALSE, kKindAll);
}

int CCmdGrooveQuantize::Visit(CSelection* selection, CStream* stream, int index) {
  if (stream->IsGrooveClip() || stream->GetContentType() == CStream::kContentAudio) return kVisitNextStream;
  const GrooveQuantizeParamBlock& p = GrooveQuantizeParams();
  const CGroove* groove = CurrentGroove();
  CSeq* seq = m_pSeq != nullptr ? m_pSeq : selection->GetSeq();
  CEvent event = stream->GetEventCopy(index);
  const int kind = event.GetKind();
  const bool note = kind == CEvent::kNote;
  if (p.notesOnly.m_value != 0 && !note && kind != CEvent::kLyric && kind != CEvent::kAudio) return kVisitNext;
  const bool extent = HasExtent(kind);
  const LONGLONG t = UTicksToTicks(event.GetTimeUTicks());
  const LONGLONG d = extent ? event.GetDuration() : 0;
  const int v = note ? event.GetDataByte(1) & 0x7F : 0;
  LONGLONG tTarget = t, dTarget = d;
  int vTarget = v;
  GrooveMap(seq, groove, &tTarget, &dTarget, &vTarget);
  const LONG timeStrength = p.timeStrength.m_value, durationStrength = p.durationStrength.m_value;
  if (durationStrength != 0 && extent && d > 0 &&
      !((groove->m_flags & CGroove::kDurations) != 0 && dTarget != 0)) {
    LONGLONG end = t + d;
    GrooveMap(seq, groove, &end);
    if (tTarget < end) dTarget = end - tTarget;
  }
  LONGLONG newTime = t, newDuration = d;
  int newVelocity = v;
  bool gridded = false;
  if ((tTarget > t ? tTarget - t : t - tTarget) > static_cast<LONGLONG>(m_words[2])) {
    if (m_mode == 0) return kVisitNext;
    if (m_mode == 1) {
      // Outside the window the event keeps to the plain grid: its start at the time strength,
      // its end at the duration strength, its velocity as it was.
      gridded = true;
      LONG start = static_cast<LONG>(ClampTick(t));
      if (timeStrength != 0) QuantizeToResolution(seq, &start, p.resolution.m_value, timeStrength, nullptr);
      newTime = start;
      if (durationStrength != 0 && extent && d > 0) {
        LONG end = static_cast<LONG>(ClampTick(t + d));
        QuantizeToResolution(seq, &end, p.resolution.m_value, durationStrength, nullptr);
        if (end > newTime) newDuration = end - newTime;
      }
    }
  }
  if (!gridded) {
    if (timeStrength != 0) newTime = std::max<LONGLONG>(Blend(t, tTarget, timeStrength), 0);
    if (durationStrength != 0 && extent && d > 0 && dTarget > 0) {
      newDuration = std::max<LONGLONG>(Blend(d, dTarget, durationStrength), 0);
    }
    if (p.velocityStrength.m_value != 0 && note && v > 0 && vTarget != 0) {
      newVelocity = static_cast<int>(std::clamp<LONGLONG>(Blend(v, vTarget, p.velocityStrength.m_value), 0, 127));
    }
  }
  if (newTime == t && newDuration == d && newVelocity == v) return kVisitNext;
  event.SetTimeUTicks(ClampTick(newTime) * kUTicksPerTick);
  if (extent) event.SetDuration(static_cast<LONG>(ClampTick(newDuration)));
  if (note) event.SetDataByte(1, static_cast<BYTE>((event.GetDataByte(1) & 0x80) | newVelocity));
  m_writer.Write(stream, index, &event);
  m_bChanged = true;
  return kVisitNext;
}

int CCmdGrooveQuantize::Visit(CSelection*, CStream* stream) {
  if (m_bChanged && stream->GetContentType() == CStream::kContentMidi && !stream->IsGrooveClip()) stream->Sort();
  return kVisitNext;
}

int CCmdGrooveQuantize::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  constexpr std::size_t kEntries = 10, kEntrySize = 20;
  const auto* data = reinterpret_cast<const unsigned char*>(block);
  const std::size_t size = block != 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  GrooveQuantizeParamBlock& p = GrooveQuantizeParams();
  auto value = [&](std::size_t entry, std::int32_t fallback) {
    std::int32_t v = fallback;
    const std::size_t at = entry * kEntrySize + 8;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    return v;
  };
  p.resolution.m_value = value(0, p.resolution.m_value);
  p.window.m_value = value(1, p.window.m_value);
  p.timeStrength.m_value = value(2, p.timeStrength.m_value);
  p.durationStrength.m_value = value(3, p.durationStrength.m_value);
  p.velocityStrength.m_value = value(4, p.velocityStrength.m_value);
  p.mode.m_value = value(5, p.mode.m_value);
  p.fileIndex.m_value = value(6, p.fileIndex.m_value);
  p.grooveIndex.m_value = value(7, p.grooveIndex.m_value);
  p.notesOnly.m_value = value(8, p.notesOnly.m_value) != 0 ? 1 : 0;
  p.second.m_value = value(9, p.second.m_value) != 0 ? 1 : 0;
  // The two names, each a length and its characters, bounded by the block.
  std::size_t at = kEntries * kEntrySize;
  for (CPropText* text : {&p.fileName, &p.grooveName}) {
    std::int32_t length = 0;
    if (at + 4 > size) break;
    std::memcpy(&length, data + at, 4);
    at += 4;
    if (length < 0 || static_cast<std::size_t>(length) > size - at) break;
    text->m_text = std::string(reinterpret_cast<const char*>(data + at), static_cast<std::size_t>(length)).c_str();
    at += static_cast<std::size_t>(length);
  }
  CPropBool second(0);
  GrooveQuantizeParamBlock copy;
  CEditGrooveQuantizeDlg page(&copy);
  page.m_properties = {&p.resolution, &p.window,    &p.timeStrength, &p.durationStrength,
                       &p.velocityStrength, &p.mode, &p.fileIndex,   &p.grooveIndex,
                       &p.notesOnly,  &second,      &p.fileName,     &p.grooveName};
  return stream != nullptr && SUCCEEDED(page.Save(static_cast<IStream*>(stream), FALSE)) ? TRUE : FALSE;
}
