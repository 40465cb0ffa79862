#include "edit/audio/audiocmds.h"

#include "app/selection/selection.h"
#include "core/event.h"
#include "core/stream.h"
#include "platform/ui/commdlg.h"

namespace {

class CountAudio final : public IForEachEvent {
 public:
  int Visit(CSelection*, CStream* stream, int index) override {
    LONGLONG time = 0;
    const CEvent* event = stream != nullptr ? stream->GetEventAtUTicks(index, &time) : nullptr;
    if (event != nullptr && event->GetKind() == CEvent::kAudio) ++count;
    return kVisitNext;
  }
  int count = 0;
};

}  // namespace

BOOL CountSelectedAudioEvents(CSelection* selection, int* count) {
  CountAudio visitor;
  if (selection != nullptr) selection->ForEachSelectedEvent(&visitor, FALSE, FALSE, kKindAudio);
  if (count != nullptr) *count = visitor.count;
  return visitor.count > 0 ? TRUE : FALSE;
}

const char* AudStatusText(AudStatus status) {
  switch (status) {
    case kAudOk: return "";
    case kAudNoHardware: return "Die Audio-Hardware ist nicht verfügbar.";
    case kAudAborted: return "Abgebrochen.";
    case kAudNotImplemented: return "Diese Funktion wird nicht unterstützt.";
    case kAudNoInterface: return "Eine benötigte Schnittstelle fehlt.";
    case kAudNotOpen: return "Die Audio-Engine konnte nicht geöffnet werden.";
    case kAudOutOfMemory: return "Kein Arbeitsspeicher verfügbar.";
    case kAudBadArgument: return "Ungültiger Parameter.";
    case kAudFileNotFound: return "Die Datei wurde nicht gefunden.";
    case kAudFileUnreadable: return "Die Datei kann nicht gelesen werden.";
    case kAudFormatUnsupported: return "Das Dateiformat wird nicht unterstützt.";
    case kAudEngineFailure:
    case kAudEngineFailure2: return "Fehler in der Audio-Engine.";
    default: return "Ein Audio-Fehler ist aufgetreten.";
  }
}

void ReportAudError(AudStatus fallback) {
  AudStatus status = AudGetLastError(nullptr, nullptr);
  if (status == kAudOk) status = fallback;
  if (status == kAudOk || status == kAudAborted) return;
  AfxMessageBox(AudStatusText(status), MB_OK | MB_ICONEXCLAMATION);
}
