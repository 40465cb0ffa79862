// Stand-ins until the real services are linked: nothing runs, nothing is switched.
#include "app/shell/shellservices.h"

__attribute__((weak)) bool StartDdeServer() { return false; }
__attribute__((weak)) void StopDdeServer() {}
__attribute__((weak)) void StartActivityMonitorAtStartup() {}
__attribute__((weak)) void StopActivityMonitor() {}
__attribute__((weak)) void ToggleMidiActivityMonitor() {}
__attribute__((weak)) void SetActiveHardwareDoc(CKorvantaDoc*) {}
__attribute__((weak)) void OnHardwareTimerEvent(UINT) {}
