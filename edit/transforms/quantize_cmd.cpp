#include <algorithm>
#include <cstring>

#include "app/document/korvantadoc.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "edit/plugins/presetaudition.h"
#include "edit/script/kal.h"
#include "edit/transforms/quantize.h"
#include "edit/transforms/transformcmds.h"
#include "midi/transportedit.h"
#include "platform/com/stream.h"

namespace {

constexpr LONGLONG kMaxTick = 2147483647;

LONG Clamp(LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, 0, kMaxTick)); }

LONG WholeTicks(LONGLONG uticks) { return UTicksToTicks(uticks); }

}  // namespace

BOOL CCmdQuantize::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_bAudition = kv::transport::Control().IsPlaying() ? FALSE : TRUE;
  CEditQuantizeDlg page(&QuantizeParams());
  CPresetAuditionPropertySheet sheet(selection->GetDocument(), &kv::edit::kPresetsQuantize, this, "Quantisieren",
                                     nullptr, 0);
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return FALSE;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdQuantize::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  QuantizeParamBlock& p = QuantizeParams();
  p.swing.m_value = 50;
  p.window.m_value = 100;
  p.offset.m_value = 0;
  p.notesOnly.m_value = 1;
  p.spare.m_value = 0;
  // The grid needs at least one tick: a smaller script value is refused like any out of range.
  CPropInt resolution(p.resolution.m_value < 1 ? 1 : p.resolution.m_value, 1, INT32_MAX);
  BOOL bound = FALSE;
  switch (argc) {
    case 5: bound = KalArgsToProps(argc, argv, context, {&resolution, &p.strength, &p.startTimes, &p.durations}); break;
    case 6:
      bound = KalArgsToProps(argc, argv, context, {&resolution, &p.strength, &p.startTimes, &p.durations, &p.notesOnly});
      break;
    case 7:
      bound = KalArgsToProps(argc, argv, context,
                             {&resolution, &p.strength, &p.startTimes, &p.durations, &p.notesOnly, &p.spare});
      break;
    default: KalErrorWrongArgCount(context); return {};
  }
  if (!bound) return {};
  p.resolution.m_value = resolution.m_value;
  Execute(selection);
  return {};
}

BOOL CCmdQuantize::DoIt(CSelection* working) {
  m_writer.Forget();
  if (working == nullptr) return FALSE;
  if (!working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
  return working->ForEachSelectedStream(this, FALSE, kKindAll);
}

int CCmdQuantize::Visit(CSelection* selection, CStream* stream, int index) {
  const QuantizeParamBlock& p = QuantizeParams();
  CSeq* seq = selection->GetSeq();
  const LONG resolution = std::max<LONG>(p.resolution.m_value, 1);
  const LONG strength = p.strength.m_value;
  if (stream->GetContentType() == CStream::kContentAudio) {
    if (stream->IsGrooveClip()) return kVisitNext;
    const LONGLONG startUT = stream->GetStart().GetUTicks();
    const LONGLONG offsetUT = stream->GetOffsetStart().GetUTicks() - startUT;
    LONG audio = WholeTicks(stream->GetOffsetStart().GetUTicks());
    QuantizeToResolution(seq, &audio, resolution, strength, nullptr);
    const LONGLONG target = static_cast<LONGLONG>(audio) * kUTicksPerTick;
    ITimeConvert* converter = stream->GetStart().GetConverter();
    if (FAILED(stream->SetStart(CXTime(converter, XTimeUTicks{target - offsetUT})))) return kVisitStop;
    // An offset held in seconds spans another tick count at the new place: one correction.
    const LONGLONG miss = target - stream->GetOffsetStart().GetUTicks();
    if (miss != 0) stream->SetStart(CXTime(converter, XTimeUTicks{stream->GetStart().GetUTicks() + miss}));
    return kVisitNext;
  }
  CEvent event = stream->GetEventCopy(index);
  const int kind = event.GetKind();
  const bool hasDuration = kind == CEvent::kNote || kind == CEvent::kHairpin;
  if (p.notesOnly.m_value != 0 && kind != CEvent::kNote && kind != CEvent::kLyric && kind != CEvent::kAudio) {
    return kVisitNext;
  }
  const LONG t = WholeTicks(event.GetTimeUTicks());
  LONG quantized = t, next = 0;
  QuantizeToResolution(seq, &quantized, resolution, strength, &next);
  const LONGLONG duration = hasDuration ? event.GetDuration() : 0;
  const LONGLONG end = t + duration;
  if (p.startTimes.m_value != 0) event.SetTimeUTicks(static_cast<LONGLONG>(quantized) * kUTicksPerTick);
  if (p.durations.m_value != 0 && hasDuration && duration > 0) {
    LONG endQ = Clamp(end);
    QuantizeToResolution(seq, &endQ, resolution, strength, nullptr);
    const LONGLONG held = std::max<LONGLONG>(endQ, Clamp(next));
    const LONGLONG start = p.startTimes.m_value != 0 ? quantized : t;
    LONGLONG length = duration;
    if (strength >= 100) {
      length = held - start;
    } else if (strength != 0) {
      length = duration + ((held - start) - duration) * strength / 100;
    }
    event.SetDuration(Clamp(length));
  }
  m_writer.Write(stream, index, &event);
  return kVisitNext;
}

int CCmdQuantize::Visit(CSelection*, CStream* stream) {
  if (stream->GetContentType() != CStream::kContentAudio) stream->Sort();
  return kVisitNext;
}

int CCmdQuantize::WriteDefaultPresets(LONG_PTR block, LONG_PTR bytes, void* stream) {
  // Rows of control id, kind, value, minimum, maximum, by position.
  std::int32_t rows[6][5] = {{1252, 21, 0, 0, 0},   {1485, 1, 100, 1, 100}, {1481, 17, 1, 0, 1},
                             {1482, 17, 1, 0, 1},   {1483, 17, 1, 0, 1},    {1484, 17, 1, 0, 1}};
  if (block != 0 && bytes > 0) {
    std::memcpy(rows, reinterpret_cast<const void*>(block), std::min<std::size_t>(static_cast<std::size_t>(bytes), sizeof rows));
  }
  QuantizeParamBlock& p = QuantizeParams();
  p.resolution.m_value = rows[0][2];
  p.strength.m_value = rows[1][2];
  p.startTimes.m_value = rows[2][2] != 0 ? 1 : 0;
  p.durations.m_value = rows[3][2] != 0 ? 1 : 0;
  p.notesOnly.m_value = rows[4][2] != 0 ? 1 : 0;
  p.spare.m_value = rows[5][2] != 0 ? 1 : 0;
  // The stored form holds a false spare flag whatever the older block said.
  CPropBool spare(0);
  QuantizeParamBlock copy;
  CEditQuantizeDlg page(&copy);
  page.m_properties = {&p.resolution, &p.strength, &p.startTimes, &p.durations, &p.swing,
                       &p.window,     &p.offset,   &p.notesOnly,  &spare};
  return stream != nullptr && SUCCEEDED(page.Save(static_cast<IStream*>(stream), FALSE)) ? TRUE : FALSE;
}
