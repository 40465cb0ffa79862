// A real automation document for the chain tests, in a file of its own: the automation server's
// headers and the streaming-filter layer's do not meet.
#include <deque>

#include "automation/automation_doc.h"
#include "automation/tests/group_fakes.h"
#include "platform/com/comobject.h"

namespace fxtest {

IAutomationDoc* NewAutomationDoc() {
  static std::deque<grouptest::FakeTimeServer> clocks;
  IAutomationDoc* doc = nullptr;
  if (FAILED(kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc)))) {
    return nullptr;
  }
  doc->SetTimeServer(&clocks.emplace_back());
  return doc;
}

}  // namespace fxtest
