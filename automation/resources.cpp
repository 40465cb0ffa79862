#include "automation/resources.h"

#include <algorithm>
#include <iterator>

namespace {

struct StringResource {
  UINT id;
  const char* text;
};

// Sorted by id.
constexpr StringResource kStrings[] = {
    {100, "Automation"},
    {101, "Filter"},
    {102, "Send ein/aus"},
    {103, "Effektanteil"},
    {104, "Originalanteil"},
    {105, "Effekt-/Originalanteil"},
    {106, "Feedback-Pegel"},
    {107, "LFO-Rate"},
    {108, "LFO-Stärke"},
    {109, "LFO-Form"},
    {110, "Frequenz"},
    {111, "Gain"},
    {112, "Pan"},
    {113, "Automatisierte Stummschaltung"},
    {114, "Solo"},
    {115, "Q-Faktor für Peak/Notch-EQ"},
    {116, "Art des EQ-Bands"},
    {117, "Zeitwert"},
    {118, "Bedienelement"},
    {119, "Regler-Bedienelement"},
    {120, "Knopf-Bedienelement"},
    {121, "Tasten-Bedienelement"},
    {122, "MIDI-Nachricht von externer Quelle"},
    {123, "Externe MIDI-CC-Nachricht"},
    {124, "Externe MIDI-RPN-Nachricht"},
    {125, "Externe MIDI-NRPN-Nachricht"},
    {126, "Externe MIDI-Sysex-Nachricht"},
    {127, "Eine Hüllkurve in der Hauptanwendung"},
    {128, "Eine Pro-Spur-Hüllkurve in der Hauptanwendung"},
    {129, "Eine Pro-Clip-Hüllkurve in der Hauptanwendung"},
    {130, "In Spur"},
    {131, "In Aux-Bus"},
    {132, "In Summenbus"},
    {133, "Parameter für einen Mixer in der Mix-Engine"},
    {134, "Parameter für einen Abzweig in der Mix-Engine"},
    {135, "Parameter für den Filter eines grafischen Equalizers"},
    {136, "Parameter für den Filter eines parametrischen Equalizers"},
    {137, "Parameter für ein Delay"},
    {138, "Parameter für einen Chorus"},
    {139, "Parameter für einen Flanger"},
    {140, "Parameter für einen Phaser"},
    {141, "Parameter für einen Hall"},
    {142, "Parameter für einen Pitch-Shift-Filter"},
    {143, "Parameter für einen Time-Stretch-Filter"},
    {144, "Parameter für einen Dynamikprozessor"},
    {145, "Parameter für einen Kompressor"},
    {146, "Parameter für einen Expander"},
    {147, "Parameter für ein Noise-Gate"},
    {148, "Parameter für einen Kompander"},
    {149, "Parameter für ein Noise-Filter"},
    {150, "Parameter für ein nicht kategorsiertes Filter"},
    {151, "Externe MIDI-Wheel-Nachricht"},
    {152, "Externe MIDI-Note-Nachricht"},
    {153, "Fernbedienung"},
    {154, "Unbekannt"},
    {155, "In Clip"},
    {156, "In externem Container"},
    {157, "Ein unbekannter Parameter"},
    {158, "Aux-Send-Gain"},
    {159, "Aufnahme"},
    {160, "Manualle Stummschaltung"},
    {161, "Deaktivierte Verbindung"},
    {162, "Eingangs-Gain"},
    {163, "Eingangs-Pan"},
    {164, "Aux-Send-Pan"},
    {165, "Phase"},
    {166, "Interleave"},
    {167, "Ein DirectX-Plug-In"},
    {168, "Send Pre/Post"},
    {169, "Taste"},
    {170, "Bank"},
    {171, "Patch"},
    {172, "Eingang"},
    {173, "Ausgang"},
    {174, "Tonstärke"},
    {175, "Zeit-Offset"},
    {176, "Kanal"},
    {177, "Verbindungspunkt"},
    {178, "Lautstärke-Trimmung"},
    {179, "Stereo/Mono-Schaltung der Hauptsumme"},
    {180, "Send-Stummschaltung"},
    {181, "Absenkung"},
    {182, "In Quadex-Bus"},
    {183, "In Quadex-Kanal"},
    {184, "Parameter für eine Quadex-Mixer-Console"},};

}  // namespace

const char* LoadAutomationString(UINT id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringResource& s, UINT v) { return s.id < v; });
  return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}
