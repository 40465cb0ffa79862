// A hardware mixing system as an in-process server, for tests that find it the way the program
// does: registered under HKEY_CLASSES_ROOT "Quadex" by its class id and created by the object
// runtime. One system has two channels (mono and stereo), a mono and a stereo bus, a fixed and a
// movable effect on its first channel, two clock sources (the second refuses activation) and two patchable
// outputs; the other fails every creation.
#include <memory>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/reg_util.h"
#include "platform/com/server.h"
#include "testing/quadex/quadex_ids.h"
#include "testing/quadex/quadex_fake.h"

namespace {

using kvtest::quadex::System;

kv::ComModule& Module();

// The system lives with the library: every creation hands out the same one.
System& TheSystem() {
  static System* system = [] {
    auto* s = new System;
    kvtest::quadex::Channel* mono = s->AddChannel("Kanal 1");
    s->AddChannel("Kanal 2/3", 2);
    mono->chain.Append("Kompressor", "Dyn", 1);
    mono->chain.Append("Hall", "Raum");
    s->AddBus("Bus 1", 1);
    kvtest::quadex::Item* main = s->AddBus("Main", 2);
    s->AddClock("Intern")->active = true;
    s->AddClock("Word Clock")->refuses = true;
    for (const char* name : {"Out 1/2", "Out 3/4"}) {
      kvtest::quadex::Output* out = s->AddOutput(name);
      out->carries = {s->buses.front(), main};
    }
    s->outputs.front()->current = main;
    return s;
  }();
  return *system;
}

HRESULT CreateSystem(IUnknown* outer, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return static_cast<IQuaxSystem*>(&TheSystem())->QueryInterface(iid, ppv);
}

HRESULT CreateFailing(IUnknown*, REFIID, void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return E_FAIL;
}

const kv::ServerClass kClasses[] = {
    {&kvtest::quadex::CLSID_FakeQuadex, &CreateSystem, "Quadex Testsystem", nullptr, nullptr, "Both", nullptr},
    {&kvtest::quadex::CLSID_FakeQuadexFailing, &CreateFailing, "Quadex Fehlsystem", nullptr, nullptr, "Both", nullptr},
};

kv::ComModule& Module() {
  static kv::ComModule module(kClasses);
  return module;
}

std::string SystemKey(const GUID& clsid) { return "Quadex\\" + kv::GuidToString(clsid); }

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) { return Module().GetClassObject(clsid, iid, ppv); }
// The system never goes: the library stays loaded.
extern "C" HRESULT DllCanUnloadNow() { return S_FALSE; }
extern "C" HRESULT DllRegisterServer() {
  HRESULT hr = Module().RegisterServer();
  for (const kv::ServerClass& c : kClasses) {
    if (FAILED(hr)) break;
    if (kv::detail::WriteRegString(HKEY_CLASSES_ROOT, SystemKey(*c.clsid), nullptr, "") != ERROR_SUCCESS) hr = E_FAIL;
  }
  return hr;
}
extern "C" HRESULT DllUnregisterServer() {
  for (const kv::ServerClass& c : kClasses) kv::detail::DeleteRegTree(HKEY_CLASSES_ROOT, SystemKey(*c.clsid));
  return Module().UnregisterServer();
}
