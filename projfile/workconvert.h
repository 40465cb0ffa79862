// The conversion of a loaded older work file (revision below 10) into the shape of a project, and
// the level helpers it uses: old levels are 0..127 values whose gain depends on the engine's
// volume method.
#pragma once

class CSeq;

namespace kv::projfile {

// The engine's volume method (IAudConfig), 0 without a configuration.
int WorkVolumeMethod();
// The linear gain of an old level: method 0 halves the gain every 8 steps below 127 (103 is 1.0,
// 127 is 8.0, 0 is silence); any other method is a curve through 1.0 at 103. 1.0 outside 0..127.
double VelocityToGain(int velocity, int method);
double VelocityToGain(int velocity);  // under the engine's method
// The fader position of an old volume level (a squared taper), unity outside 0..127.
float VelocityToFaderPos(int velocity);
// A level pair (left, right) as a fader position of the louder side and a pan (0 left, 1 right).
void VelocityPairToFaderPan(int a, int b, float* level, float* pan);
// A stored trim (0..1) as the new trim: the old level's gain in dB within +-18, 0.5 at 0 dB.
double ConvertWorkTrim(double stored, int method);
// A stored volume (0..1, the old level / 127) as a fader position.
float ConvertWorkVolume(double stored);

// Drops the tracks beyond index 255; converts the audio tracks' trims and volumes, the hidden
// track's bus controllers into main and aux bus envelopes, every audio event into a clip of its
// own with its velocity as clip gain, and the audio tracks' volume, pan and send controllers into
// track envelopes. Sets status 2 when the user cancels, 0 when an audio event lacks its clip;
// either way the pending clip envelopes are dropped and the engine's tracks synchronised.
void ConvertWorkFileData(CSeq* seq, int* status);

}  // namespace kv::projfile
