// Shared fixture of the engine's tests: a panel, a clean change queue and error state, and a
// stand-in node for the kinds built later (actions, widgets).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panels/engine/dependent.h"
#include "panels/engine/expr.h"
#include "panels/engine/variable.h"
#include "panels/library/panel.h"

// Records its recompute and update steps in a shared log.
class TestNode : public CDependent {
 public:
  TestNode(CPanel* panel, int kind, std::string name, std::vector<std::string>* log)
      : CDependent(panel), m_kind(kind), m_name(std::move(name)), m_log(log) {}
  int GetKind() override { return m_kind; }
  int BeginUpdate() override {
    if (m_log) m_log->push_back("begin " + m_name);
    CDependent::BeginUpdate();
    if (onBegin) onBegin();
    return failBegin ? 0 : 1;
  }
  int Update(TIME now) override {
    if (m_log) m_log->push_back("update " + m_name);
    lastNow = now;
    return CDependent::Update(now);
  }
  std::function<void()> onBegin;
  bool failBegin = false;
  TIME lastNow = -1;

 private:
  int m_kind;
  std::string m_name;
  std::vector<std::string>* m_log;
};

// A widget as a variable sees it: bound through its link node, or enabled by its track node.
class TestWidget : public TestNode, public IWidgetBinding {
 public:
  using TestNode::TestNode;
  CVariable* GetVariable() override { return link && link->IsVariable() ? static_cast<CVariable*>(link) : nullptr; }
  CDependent* GetLinkNode() override { return link; }
  CDependent* GetTrackNode() override { return track; }
  int RefreshEnabled() override { return ++refreshes; }
  int SetValue(std::int32_t value, int notify, CDependent* source, int force) override {
    ++setValues;
    return TestNode::SetValue(value, notify, source, force);
  }
  CDependent* link = nullptr;
  CDependent* track = nullptr;
  int refreshes = 0;
  int setValues = 0;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::panels::ResetChangeQueueForTesting();
    ResetExprError();
  }
  void TearDown() override {
    EXPECT_EQ(kv::panels::ChangeQueueLength(), 0);
    EXPECT_FALSE(kv::panels::IsFlushing());
    EXPECT_EQ(kv::panels::CompileBufferCount(), 0);
    kv::panels::ResetChangeQueueForTesting();
  }

  CExpression* Expr(const char* text) {
    ResetExprError();
    CExpression* e = nullptr;
    EXPECT_EQ(CExpression::Compile(&panel, text, &e), 1) << text;
    return e;
  }
  CFormula* Formula(const char* text) {
    ResetExprError();
    CFormula* f = nullptr;
    EXPECT_EQ(CFormula::Compile(&panel, text, &f), 1) << text;
    return f;
  }
  // A variable held by the test (released in the test).
  CVariable* Hold(const char* name) {
    CVariable* v = panel.GetVariable(name);
    v->AddRef();
    return v;
  }

  CPanel panel;
};
