// The fader taper: fader positions 0..1 in 127ths, unity gain at 101/127 and +6 dB at 1.0.
#pragma once

// The linear gain of a fader position: exactly 1.0 in a small window around 101/127, 2.0 at 1.0,
// 0.0 at 0 and below.
double FaderPosToGain(float position);
// The fader position of a linear gain (the inverse taper): 0.0 for a gain of 0 or less, the float
// nearest 101/127 for unity gain, at most 1.0.
float GainToFaderPos(float gain);

// The fader position of a send or aux level stored by older files (0..127, squared to a gain);
// a level outside 0..127 gives unity, 101/127.
float LegacySendLevelToFaderPos(int level);
// A send pan stored by older files (0..127, 64 centre) as 0..1; stored values outside 0..127 are
// clamped, as the parameters take nothing else.
float LegacySendPanToValue(int pan);

// A main bus level stored by older files (0..127) as a linear gain under the engine's volume
// method: 0 steps of eight values that halve the gain down from 8.0 at 127 (103 is unity), any
// other a square law with unity at 103. A level outside 0..127 gives unity.
float LevelToGain(int level, int volMethod);
// The volume fader position and balance (0..1, 0.5 centre) of a stored left and right level.
struct VolumeBalance {
  float volume = 1.0f;
  float balance = 0.5f;
};
VolumeBalance LevelPairToVolumeBalance(int left, int right, int volMethod);
