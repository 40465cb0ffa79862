#include "app/selection/envelopemanager.h"

#include "app/shell/screencolor.h"
#include "app/shell/valuehelpers.h"

#include "app/framework/appsettings.h"

std::vector<CStream*> CEnvelopeManager::GetTrackEnvelopes(CTrack*) { return {}; }

bool GetMidiPanEnvelopeLeftOnTop() { return kv::app::Settings().midiPanEnvelopeLeftOnTop; }

namespace {

// Parameter type, number (-1: any) and screen colour entry; the first matching row counts.
struct EnvelopeColourRow {
  const GUID* type;
  LONG number;
  int entry;
};
const EnvelopeColourRow kEnvelopeColours[16] = {
    {&kv::param::kGainA, -1, 33},        {&kv::param::kMidiController, 7, 33}, {&kv::param::kPanA, -1, 34},
    {&kv::param::kMidiController, 10, 34}, {&kv::param::kMidiController, 91, 44}, {&kv::param::kMidiController, 93, 43},
    {&kv::param::kSwitchA, -1, 40},      {&kv::param::kSwitchB, -1, 40},      {&kv::param::kGainC, 0, 36},
    {&kv::param::kGainC, 1, 37},         {&kv::param::kGainC, 8, 36},         {&kv::param::kGainC, 9, 37},
    {&kv::param::kPanC, 0, 38},          {&kv::param::kPanC, 1, 39},          {&kv::param::kPanC, 8, 38},
    {&kv::param::kPanC, 9, 39},
};

}  // namespace

COLORREF CEnvelopeManager::GetEnvelopeColor(const GUID& type, LONG number) {
  for (const EnvelopeColourRow& row : kEnvelopeColours) {
    if (*row.type == type && (row.number == -1 || row.number == number))
      return DarkenColor(GetScreenColor(row.entry), 0.15);
  }
  // Any other parameter takes a colour by the last digit of its number, read unsigned.
  const unsigned digit = static_cast<unsigned>(static_cast<ULONG>(number) % 10u);
  return GetScreenColor(kEnvelopeColours[5 + digit].entry);
}
