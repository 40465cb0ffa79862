#include "app/undo/composite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "platform/ui/resource.h"

namespace {

// A done action that writes what it does into a shared log.
class Logged final : public CUndoAction {
 public:
  Logged(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) { m_state = kDone; }
  std::string GetName() override { return m_name; }
  BOOL Undo() override {
    m_log.push_back("undo " + m_name);
    return FALSE;  // the composite succeeds whatever its children say
  }
  BOOL Redo() override {
    m_log.push_back("redo " + m_name);
    return TRUE;
  }
  ~Logged() override { m_log.push_back("delete " + m_name); }

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

TEST(CompositeTest, UndoesLastFirstAndRedoesFirstFirst) {
  std::vector<std::string> log;
  {
    CUndoComposite composite(std::string("Spur\nSpur löschen"));
    for (const char* name : {"1", "2", "3"}) EXPECT_TRUE(composite.Add(new Logged(log, name)));
    EXPECT_FALSE(composite.Add(nullptr));
    EXPECT_EQ(composite.GetName(), "Spur löschen");
    EXPECT_TRUE(composite.CanUndo());
    EXPECT_FALSE(composite.CanRedo());
    EXPECT_TRUE(composite.Undo());
    EXPECT_EQ(composite.GetState(), 1);
    EXPECT_TRUE(composite.CanRedo());
    EXPECT_TRUE(composite.Redo());
    EXPECT_EQ(composite.GetState(), 0);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"undo 3", "undo 2", "undo 1", "redo 1", "redo 2", "redo 3", "delete 1",
                                           "delete 2", "delete 3"}));
}

TEST(CompositeTest, NamesAreOwnedByEachComposite) {
  kv::ui::SetStringSource([](HMODULE, UINT id) -> std::optional<std::string> {
    if (id == 16549) return std::string("Spur einfügen");
    if (id == 16550) return std::string("Spur löschen");
    return std::nullopt;
  });
  CUndoComposite insert(16549);
  CUndoComposite remove(16550);
  const std::string first = insert.GetName();
  EXPECT_EQ(remove.GetName(), "Spur löschen");
  EXPECT_EQ(first, "Spur einfügen");
  kv::ui::SetStringSource(nullptr);
}

TEST(CompositeTest, RollBackUndoesAndDeletesTheChildren) {
  std::vector<std::string> log;
  CUndoComposite composite(std::string("x"));
  composite.Add(new Logged(log, "a"));
  composite.Add(new Logged(log, "b"));
  composite.UndoAndClear();
  EXPECT_EQ(composite.GetCount(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"undo b", "delete b", "undo a", "delete a"}));
}

class Listening final : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnUpdate(CView*, LPARAM hint, CObject* object) override {
    auto* payload = dynamic_cast<CHintObject*>(object);
    const LONG* value = payload != nullptr ? std::get_if<LONG>(&payload->GetPayload()) : nullptr;
    if (hint == 14 && value != nullptr) tracks.push_back(*value);
  }
  std::vector<LONG> tracks;
};

TEST(CompositeTest, NotifyingCompositeSendsHint14ForItsTracks) {
  CKorvantaDoc doc;
  Listening view;
  doc.AddView(&view);
  std::vector<std::string> log;
  CUndoCompositeNotify composite(16549, doc.GetSeq(), {2, 5});
  composite.Add(new Logged(log, "a"));
  composite.Undo();
  composite.Redo();
  EXPECT_EQ(view.tracks, (std::vector<LONG>{2, 5, 2, 5}));
  doc.RemoveView(&view);
}

}  // namespace
