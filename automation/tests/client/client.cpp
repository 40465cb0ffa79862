// A library of the build that creates the automation document by class id, as the audio engine
// does, without linking the server.
#include "automation/automation.h"
#include "platform/com/runtime.h"

extern "C" __attribute__((visibility("default"))) HRESULT CreateAutomationDocFromClient(REFIID iid, void** ppv) {
  // The library cannot know whether its host initialised the object runtime on this thread.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const HRESULT hr = CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, iid, ppv);
  if (SUCCEEDED(init)) CoUninitialize();
  return hr;
}
