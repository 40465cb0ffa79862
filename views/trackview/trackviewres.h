// The track view's own pictures and cursors, drawn in code and registered under their resource
// ids and names: the "+" and "-" faces of the zoom buttons (504, 506), the zoom tool (507), the
// bus toggle (807, checked 806), the strip buttons' faces (717-790), and the cursors "WAVE_SCALE",
// "WAVE_SCALE_ADJ" and "SPINCTRL_DRAG". Registering twice changes nothing.
#pragma once

void RegisterTrackViewResources();
