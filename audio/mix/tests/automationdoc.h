// A real automation document with a time server for the tests of this folder; made apart from
// the filter layer's headers, which clash with the server's own.
#pragma once

#include <vector>

#include "audio/base/auddocument.h"
#include "automation/automation.h"

namespace mixtest {

// A new document (one reference) whose time server lives as long as the test program.
IAutomationDoc* NewAutomationDoc();

// An engine document whose automation is a real document.
class TestDocument final : public CAudDocument {
 public:
  explicit TestDocument(int rate = 44100) : rate(rate) {}
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return automation; }
  int GetSampleRate() const override { return rate; }
  int GetVirtualBusInterleave(int bus) override { return Known(bus) ? interleave[static_cast<size_t>(bus)] : 2; }
  void SetVirtualBusInterleave(int bus, int value) override {
    if (!Known(bus)) return;
    interleave[static_cast<size_t>(bus)] = value;
    ++interleaveWrites;
  }
  bool Known(int bus) const { return bus >= 0 && bus < static_cast<int>(interleave.size()); }
  KVComPtr<IAutomationDoc> automation;
  int rate;
  std::vector<int> interleave{2, 2};
  int interleaveWrites = 0;
};

}  // namespace mixtest
