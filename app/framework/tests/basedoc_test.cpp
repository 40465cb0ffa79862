#include "app/framework/basedoc.h"

#include <gtest/gtest.h>

#include "platform/ui/mdi.h"

namespace {

class Doc final : public CBaseDocument {
 public:
  CSeq* GetSeq() override { return nullptr; }
};

TEST(BaseDocumentTest, DefaultsAndChildFrameList) {
  Doc doc;
  EXPECT_EQ(doc.m_nViewUpdate, 1);
  EXPECT_EQ(doc.GetCurrentTrack(), -1);
  EXPECT_EQ(doc.GetDocTemplate(), nullptr);
  doc.BringChildFramesToFront(nullptr);  // empty list: nothing to do
  CMDIChildWnd a;
  CMDIChildWnd b;
  doc.AddChildFrame(&a);
  doc.AddChildFrame(&b);
  ASSERT_EQ(doc.GetChildFrames().size(), 2u);
  EXPECT_EQ(doc.GetChildFrames().back(), &b);
  doc.BringChildFramesToFront(nullptr);
  EXPECT_TRUE(doc.GetChildFrames().empty());
}

TEST(BaseDocumentTest, TemplateSwapsItsFrameAndViewClasses) {
  CBaseDocTemplate tpl(1, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CView));
  const CRuntimeClass* oldFrame = nullptr;
  const CRuntimeClass* oldView = nullptr;
  EXPECT_EQ(tpl.ExchangeCreateParams(RUNTIME_CLASS(CFrameWnd), RUNTIME_CLASS(CWnd), &oldFrame, &oldView),
            RUNTIME_CLASS(CWnd));
  EXPECT_EQ(oldFrame, RUNTIME_CLASS(CMDIChildWnd));
  EXPECT_EQ(oldView, RUNTIME_CLASS(CView));
  EXPECT_EQ(tpl.ExchangeCreateParams(RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CView), nullptr, nullptr),
            RUNTIME_CLASS(CView));
  EXPECT_EQ(tpl.ExchangeCreateParams(RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CView), &oldFrame, nullptr),
            RUNTIME_CLASS(CView));
  EXPECT_EQ(oldFrame, RUNTIME_CLASS(CMDIChildWnd));
}

// A framework document that is also the document interface, as the project document is.
class BothDoc final : public CDocument, public CBaseDocument {
 public:
  CSeq* GetSeq() override { return nullptr; }
};

TEST(BaseDocumentTest, AFrameworkDocumentIsItsOwnDocumentAndItsTemplateServesTheViews) {
  BothDoc doc;
  EXPECT_EQ(doc.GetDocument(), &doc);
  EXPECT_EQ(doc.CBaseDocument::GetDocTemplate(), nullptr);
  CBaseDocTemplate tpl(1, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CView));
  tpl.AddDocument(&doc);
  EXPECT_EQ(doc.CBaseDocument::GetDocTemplate(), &tpl);
  tpl.RemoveDocument(&doc);
  CMultiDocTemplate plain(1, RUNTIME_CLASS(CDocument), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CView));
  plain.AddDocument(&doc);
  EXPECT_EQ(doc.CBaseDocument::GetDocTemplate(), nullptr);  // not one that swaps its classes
  plain.RemoveDocument(&doc);
}

TEST(BaseDocumentTest, ActiveObjectsAreNullWithoutAMainFrame) {
  EXPECT_EQ(GetActiveView(), nullptr);
  EXPECT_EQ(GetActiveDocument(), nullptr);
  Doc doc;
  SetActiveBaseDocument(&doc);
  EXPECT_EQ(GetActiveBaseDocument(), &doc);
  SetActiveBaseDocument(nullptr);
  EXPECT_EQ(GetActiveBaseDocument(), nullptr);
}

}  // namespace
