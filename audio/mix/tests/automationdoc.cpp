#include "automationdoc.h"

#include <gtest/gtest.h>

#include <deque>

#include "automation/automation_doc.h"
#include "automation/tests/group_fakes.h"
#include "platform/com/runtime.h"

namespace mixtest {

IAutomationDoc* NewAutomationDoc() {
  static std::deque<grouptest::FakeTimeServer> clocks;
  IAutomationDoc* doc = nullptr;
  if (FAILED(kv::CreateComInstance<CAutomationDoc>(nullptr, IID_IAutomationDoc, reinterpret_cast<void**>(&doc)))) {
    return nullptr;
  }
  doc->SetTimeServer(&clocks.emplace_back());
  return doc;
}

}  // namespace mixtest
