// The automation document of the benchmark's engine document, with a time server, made apart
// from the filter layer's headers, which clash with the server's own.
#include "automation/automation_doc.h"
#include "automation/tests/group_fakes.h"
#include "platform/com/comobject.h"

IAutomationDoc* NewBenchAutomationDoc() {
  static grouptest::FakeTimeServer clock;
  IAutomationDoc* automation = nullptr;
  if (FAILED(kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&automation)))) {
    return nullptr;
  }
  automation->SetTimeServer(&clock);
  return automation;
}
