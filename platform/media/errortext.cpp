// German texts of the layer's result codes.
#include <cstring>

#include "platform/media/mediaapi.h"

namespace {

struct ErrorText {
  HRESULT code;
  const char* text;
};

constexpr ErrorText kTexts[] = {
    {S_OK, "Kein Fehler."},
    {S_FALSE, "Der Vorgang wurde ausgeführt, das Ergebnis ist aber nicht vollständig."},
    {E_FAIL, "Nicht näher bezeichneter Fehler."},
    {E_OUTOFMEMORY, "Nicht genügend Arbeitsspeicher."},
    {E_INVALIDARG, "Ein Argument ist ungültig."},
    {E_POINTER, "Ein Zeiger ist ungültig."},
    {E_NOTIMPL, "Diese Funktion ist nicht verfügbar."},
    {E_NOINTERFACE, "Die Schnittstelle wird nicht unterstützt."},
    {E_UNEXPECTED, "Unerwarteter Fehler."},
    {E_ACCESSDENIED, "Zugriff verweigert."},
    {E_ABORT, "Der Vorgang wurde abgebrochen."},
    {VFW_E_INVALIDMEDIATYPE, "Der Medientyp ist ungültig."},
    {VFW_E_INVALIDSUBTYPE, "Der Medienuntertyp ist ungültig."},
    {VFW_E_NEED_OWNER, "Dieses Objekt kann nur als Teil eines anderen Objekts erstellt werden."},
    {VFW_E_ENUM_OUT_OF_SYNC, "Der Zustand hat sich seit dem Beginn der Aufzählung geändert."},
    {VFW_E_ALREADY_CONNECTED, "Mindestens ein Anschluss ist bereits verbunden."},
    {VFW_E_FILTER_ACTIVE, "Der Vorgang ist bei laufendem Filter nicht möglich."},
    {VFW_E_NO_TYPES, "Der Anschluss bietet keine Medientypen an."},
    {VFW_E_NO_ACCEPTABLE_TYPES, "Die Anschlüsse haben keinen gemeinsamen Medientyp."},
    {VFW_E_INVALID_DIRECTION, "Zwei Anschlüsse derselben Richtung können nicht verbunden werden."},
    {VFW_E_NOT_CONNECTED, "Der Anschluss ist nicht verbunden."},
    {VFW_E_NO_ALLOCATOR, "Es ist kein Puffer-Zuteiler vorhanden."},
    {VFW_E_RUNTIME_ERROR, "Während der Wiedergabe ist ein Fehler aufgetreten."},
    {VFW_E_BUFFER_NOTSET, "Es wurde kein Puffer festgelegt."},
    {VFW_E_BUFFER_OVERFLOW, "Der Puffer ist zu klein."},
    {VFW_E_BADALIGN, "Die Pufferausrichtung ist ungültig."},
    {VFW_E_ALREADY_COMMITTED, "Die Puffer sind bereits angelegt; die Eigenschaften können nicht mehr geändert werden."},
    {VFW_E_BUFFERS_OUTSTANDING, "Es sind noch Puffer in Gebrauch."},
    {VFW_E_NOT_COMMITTED, "Die Puffer sind nicht angelegt."},
    {VFW_E_SIZENOTSET, "Die Puffergröße wurde nicht festgelegt."},
    {VFW_E_NO_CLOCK, "Es ist keine Referenzuhr vorhanden."},
    {VFW_E_NO_SINK, "Es ist kein Ereignisempfänger vorhanden."},
    {VFW_E_NO_INTERFACE, "Eine benötigte Schnittstelle fehlt."},
    {VFW_E_NOT_FOUND, "Das Objekt wurde nicht gefunden."},
    {VFW_E_CANNOT_CONNECT, "Es wurde keine Verbindung zwischen den Filtern gefunden."},
    {VFW_E_CANNOT_RENDER, "Der Datenstrom kann nicht wiedergegeben werden."},
    {VFW_E_CHANGING_FORMAT, "Der Formatwechsel ist fehlgeschlagen."},
    {VFW_E_NOT_STOPPED, "Der Vorgang ist nur bei angehaltenem Filter möglich."},
    {VFW_E_WRONG_STATE, "Der Vorgang ist in diesem Zustand nicht möglich."},
    {VFW_E_START_TIME_AFTER_END, "Die Startzeit liegt nach der Endzeit."},
    {VFW_E_TIMEOUT, "Die Zeit ist abgelaufen."},
    {VFW_E_TYPE_NOT_ACCEPTED, "Der Medientyp wird nicht angenommen."},
    {VFW_E_SAMPLE_REJECTED, "Der Datenblock wurde abgewiesen."},
    {VFW_E_SAMPLE_TIME_NOT_SET, "Der Datenblock trägt keine Zeitangabe."},
    {VFW_E_UNKNOWN_FILE_TYPE, "Der Dateityp ist unbekannt."},
    {VFW_E_NOT_FOUND_FILE, "Die Datei wurde nicht gefunden."},
    {VFW_E_NOT_IN_GRAPH, "Der Filter gehört zu keinem Filtergraphen."},
};

}  // namespace

DWORD AMGetErrorTextA(HRESULT hr, char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return 0;
  for (const ErrorText& entry : kTexts) {
    if (entry.code != hr) continue;
    // Cut at a character boundary so the text stays valid UTF-8.
    std::size_t n = std::strlen(entry.text);
    if (n >= size) {
      n = size - 1;
      while (n > 0 && (static_cast<unsigned char>(entry.text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, entry.text, n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
  }
  return 0;
}
