// A project on the selection fixture's sequence with its selection holder, and a run that keeps
// what the script showed: warnings, error boxes, the status line, the result text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "edit/kal/kal.h"
#include "edit/kal/kalrun.h"

namespace kvtest {

class KalTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    holder = std::make_unique<CDocSelection>(doc.get());
    doc->holder = holder.get();
    doc->RebuildTrackMap();
    kv::kal::KalLoadSettings({});
    kv::kal::KalUi ui;
    ui.warning = [this](UINT id, const std::string&) { warnings.push_back(id); };
    ui.errorBox = [this](const std::string& text) { errors.push_back(text); };
    ui.statusText = [this](const std::string& text) { status.push_back(text); };
    kv::kal::InstallKalUi(std::move(ui));
  }
  void TearDown() override {
    kv::kal::InstallKalUi({});
    kv::kal::KalLoadSettings({});
    doc->holder = nullptr;
    holder.reset();
    SelectionTest::TearDown();
  }

  CTrkEvtSelection& Sel() { return *holder->GetSelection(); }

  // The result text of the script ("#ERROR#" after an error).
  std::string Run(const std::string& script, kv::kal::KalSourceKind source = kv::kal::KalSourceKind::kUser) {
    char result[256] = "";
    EXPECT_TRUE(kv::kal::KalRun(doc.get(), script, result, sizeof result, nullptr, nullptr, source));
    return result;
  }
  int ErrorOf(const std::string& script) {
    Run(script);
    return kv::kal::KalLastError();
  }

  // One expression evaluated in a context of its own (no predefined names).
  kv::kal::KalValue Eval(const std::string& text, int* error = nullptr) {
    kv::kal::KalHeap heap(4096);
    kv::kal::KalContext ctx(doc.get(), heap, 32);
    try {
      kv::kal::KalValue v = kv::kal::KalEval(text, ctx);
      v.text = nullptr;
      if (error != nullptr) *error = 0;
      return v;
    } catch (const kv::kal::KalError& e) {
      if (error != nullptr) *error = e.code;
      return {};
    }
  }

  std::unique_ptr<CDocSelection> holder;
  std::vector<UINT> warnings;
  std::vector<std::string> errors;
  std::vector<std::string> status;
};

}  // namespace kvtest
