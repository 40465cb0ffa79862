#include "edit/audio/audiocmds.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/selection/selection.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "platform/media/mediaapi.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsFormatIncompatible = 16886;
constexpr UINT kIdsCannotWrite = 16884;
constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kIdsInvalidArgument = 17047;
constexpr UINT kIdsCodeError = 17049;
constexpr UINT kIdsFormatUnsupported = 17046;
constexpr UINT kIdsUnknownError = 17048;
constexpr UINT kIdsTooManyEffects = 17334;
constexpr UINT kIdsOutOfRange = 16440;
constexpr unsigned kDetailCannotWrite = 262;
// Shorter stretches use the engine's algorithm for short material.
constexpr LONG kShortStretch = 12000;
constexpr int kShortAlgorithm = 13;

// The string table's text, or the built-in one where the table has none.
CString Fallback(UINT id, const char* builtIn) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(builtIn) : text;
}

CString Text(UINT id) {
  switch (id) {
    case kIdsFormatIncompatible:
      return Fallback(id, "Kann Wave-Datei nicht importieren. Das Audioformat der Datei ist mit dem aktuellen "
                               "Projekt nicht kompatibel.");
    case kIdsCannotWrite:
      return Fallback(id, "Kann Ausgabedatei nicht schrieben. Eventuell ist die Audio-Festplatte voll.");
    case kIdsInvalidArgument: return Fallback(id, "Diesem Befehl wurde ein ungültiger Parameter übergeben.");
    case kIdsCodeError: return Fallback(id, "%s Fehler [0x%08lX]\r\n\n");
    case kIdsFormatUnsupported:
      return Fallback(id, "Dieses Filter unterstützt das aktuelle Audioformat nicht. Eventuell werden eine andere "
                               "Kanalzahl (z. B. Stereo statt Mono) oder eine andere Abtastrate benötigt.");
    case kIdsUnknownError:
      return Fallback(id, "Bei der Ausführung ist ein unbekannter Fehler aufgetreten, vermutlich wegen eines "
                               "ungültigen Parameters.");
    case kIdsTooManyEffects:
      return Fallback(id, "Die Anzahl der möglichen Audioeffekte wurde überschritten.\n\nBitte entfernen Sie "
                               "zunächst einen anderen.");
    case kIdsOutOfRange: return Fallback(id, "Wert liegt außerhalb des Bereichs. Verwende %1");
    default: return Fallback(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar.");
  }
}

void Warn(UINT id) { ::AfxMessageBox(Text(id).GetString(), MB_OK | MB_ICONEXCLAMATION); }

// The message text of a code from the program's own table; empty when it has none.
CString CodeText(HRESULT hr) {
  char buffer[1024] = {};
  if (AMGetErrorTextA(hr, buffer, sizeof buffer) == 0) buffer[0] = '\0';
  return CString(buffer);
}

CString CodeHeading(const char* facility, HRESULT hr) {
  CString heading;
  heading.Format(Text(kIdsCodeError).GetString(), facility, static_cast<unsigned long>(static_cast<ULONG>(hr)));
  return heading;
}

void ReportCode(HRESULT hr) {
  const ULONG code = static_cast<ULONG>(hr);
  if (code == 0x80070057u) return Warn(kIdsInvalidArgument);
  if (code >= 0x80040200u && code < 0x80040266u) {
    CString text = CodeHeading("DirectShow", hr);
    text += code == 0x8004022Au || code == 0x80040207u ? Text(kIdsFormatUnsupported) : CodeText(hr);
    return static_cast<void>(::AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION));
  }
  if (((code >> 16) & 0x1FFFu) == 7u) {
    CString text = CodeHeading("Win32", hr);
    text += code == 0x80070005u ? Text(kIdsTooManyEffects) : CodeText(hr);
    return static_cast<void>(::AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION));
  }
  if (code == 0x80004001u) return Warn(kIdsFormatUnsupported);
  if (code == 0x80004005u) return Warn(kIdsUnknownError);
  Warn(kIdsNoMemory);
}

LONG SamplesOf(const CXTime& t) { return static_cast<LONG>(t.GetSamples(nullptr, 0)); }

}  // namespace

int CAudEventSniffer::Visit(CSelection*, CStream* stream, int index) {
  if ((m_nCount > 0 && !m_bCountAll) || stream->GetAudioEventCount() == 0) return kVisitNextStream;
  int start = 0, end = 0;
  const CEvent* event = stream->GetEventSampleRange(index, &start, &end);
  if (event == nullptr || event->GetKind() != CEvent::kAudio) return kVisitNext;
  if (start < m_thru && end > m_from) ++m_nCount;
  return m_bCountAll ? kVisitNext : kVisitNextStream;
}

BOOL CAudEventSniffer::Sniff(CSelection* selection, int* count) {
  if (!m_bDone) {
    if (selection == nullptr) return FALSE;
    CXTime from, thru;
    m_from = SamplesOf(selection->GetStartTime(from));
    m_thru = SamplesOf(selection->GetEndTime(thru));
    m_nCount = 0;
    if (!selection->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
    m_bDone = TRUE;
  }
  if (count != nullptr) *count = m_nCount;
  return m_nCount > 0 ? TRUE : FALSE;
}

BOOL CountSelectedAudioEvents(CSelection* selection, int* count) {
  if (count != nullptr) {
    *count = 0;
    CAudEventSniffer sniffer(TRUE);
    return sniffer.Sniff(selection, count);
  }
  return selection != nullptr ? selection->HasSelectedAudioEvents() : FALSE;
}

int ReportAudError(AudStatus fallback) {
  unsigned detail = 0;
  LONG hr = 0;
  AudStatus status = AudGetLastError(&detail, &hr);
  if (status == kAudOk) status = fallback;
  switch (status) {
    case kAudOk:
    case kAudAborted: return 0;
    case kAudFormatUnsupported: Warn(kIdsFormatIncompatible); return 0;
    case kAudEngineFailure: Warn(detail == kDetailCannotWrite ? kIdsCannotWrite : kIdsNoMemory); return 0;
    default: ReportCode(hr); return 0;
  }
}

int StretchAudioEvent(CStream* stream, int index, CSelection* selection, double factor, double semitones) {
  if (stream == nullptr || selection == nullptr) return 0;
  CEvent event = stream->GetEventCopy(index);
  CAudEvent* clip = event.GetAudEvent();
  if (clip == nullptr || clip->GetStretchable()) return 1;
  int start = 0, end = 0;
  stream->GetEventSampleRange(index, &start, &end);
  CXTime from, thru;
  const LONG partStart = std::max<LONG>(SamplesOf(selection->GetStartTime(from)), start);
  const LONG partEnd = std::min<LONG>(SamplesOf(selection->GetEndTime(thru)), end);
  if (partEnd <= partStart) return 1;

  if (factor < 0.25 || factor > 4.0) {
    const bool low = factor < 0.25;
    factor = low ? 0.25 : 4.0;
    CString text = Text(kIdsOutOfRange);
    text.Replace("%1", low ? "25%" : "400%");
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONINFORMATION);
  }
  while (semitones < -12.0) semitones += 12.0;
  while (semitones > 12.0) semitones -= 12.0;

  CEvent stretched(event);
  CAudEvent* target = stretched.GetAudEvent();
  if (target == nullptr) return 0;
  const LONG length = end - start;
  const int algorithm = length < kShortStretch || partEnd - partStart < kShortStretch ? kShortAlgorithm : 0;
  const LONG keep = partEnd - start;
  std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> rest(nullptr, CAudEvent::Destroy);
  if (partEnd < end) {
    rest.reset(target->CreateClone());
    if (rest == nullptr || !rest->Delete(0, keep) || !target->Delete(keep, target->GetDuration())) return 0;
  }
  CAudDocument* document = stream->GetSeq() != nullptr ? stream->GetSeq()->m_pAudDoc : nullptr;
  const int result = target->Stretch(document, partStart - start, keep, factor, semitones, algorithm, nullptr);
  if (!result) return result;
  if (rest != nullptr && !target->Paste(target->GetDuration(), rest.get())) return 0;
  stream->ReplaceEvent(index, &stretched);
  return result;
}
