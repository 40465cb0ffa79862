// The fader taper: fader positions 0..1 in 127ths, unity gain at 101/127 and +6 dB at 1.0.
#pragma once

// The linear gain of a fader position: exactly 1.0 in a small window around 101/127, 2.0 at 1.0,
// 0.0 at 0 and below.
double FaderPosToGain(float position);
// The fader position of a linear gain (the inverse taper): 0.0 for a gain of 0 or less, the float
// nearest 101/127 for unity gain, at most 1.0.
float GainToFaderPos(float gain);
