// The value texts and the fader taper of the hardware console's strips: a piecewise-linear curve
// between decibels and fader positions (0 at the bottom, 0 dB at 104), gain and decibel
// conversions, the decibel and pan texts and the names of the hardware objects.
#pragma once

#include "platform/mfc/cstring.h"

class IQuaxNamed;

float DbToTaperPos(float db);
float TaperPosToDb(float position);
// -120 for every gain that is not above 0, and for not-a-number.
float GainToDb(float gain);
float DbToGain(float db);
float GainToTaperPos(float gain);
float TaperPosToGain(float position);

// "%1.1fdB"; compact drops a leading zero (".5dB", "-.5dB") and a ".0" ("3dB"), and 0 is "0dB".
void FormatDb(CString& out, float db, BOOL compact);
// The signed percentage of the way from the centre of [minimum, maximum] to its end, value
// clamped into it; "  C" at the centre.
void FormatPanPercent(CString& out, float value, float minimum, float maximum);
// The object's name; FALSE and out unchanged when it gives none.
BOOL FormatObjectName(CString& out, IQuaxNamed* object);
