// Factories with constant answers, and the MDI frame that stands for a view kind whose own view
// comes later: it is the kind's application view and holds an empty pane with the kind's name.
#pragma once

#include "app/shell/frames.h"
#include "app/views/appviews.h"

// View categories: the frames of a kind take theirs as frame-part identity.
KV_GUID(GUID_ViewCategoryA, 0x8BB28001, 0x0C82, 0x11D4, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);
KV_GUID(GUID_ViewCategoryB, 0x8BB28003, 0x0C82, 0x11D4, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1);

struct ViewFactoryInfo {
  GUID classId;
  GUID category;
  UINT iconId;
  UINT nameStringId;
  UINT acceleratorId;
  BOOL singleInstance;
  const CRuntimeClass* frameClass;  // the same for every frame kind
  const CRuntimeClass* viewClass;
};

class CFixedViewFactory : public CAppViewFactory {
 public:
  explicit CFixedViewFactory(const ViewFactoryInfo& info) : m_info(info) {}
  void GetClassID(GUID* out) override { *out = m_info.classId; }
  const CRuntimeClass* GetFrameClass(const GUID*) override { return m_info.frameClass; }
  const CRuntimeClass* GetViewClass() override { return m_info.viewClass; }
  GUID* GetCategoryID(GUID* out) override {
    *out = m_info.category;
    return out;
  }
  UINT GetIconID() override { return m_info.iconId; }
  UINT GetNameStringID() override { return m_info.nameStringId; }
  UINT GetAcceleratorID() override { return m_info.acceleratorId; }
  BOOL IsSingleInstance() override { return m_info.singleInstance; }

 private:
  ViewFactoryInfo m_info;
};

class CEmptyViewFrame : public CLockingChildFrame, public CAppView {
  DECLARE_DYNAMIC(CEmptyViewFrame)
 public:
  // lockable: the kind follows the track selection and can be fixed to its content. canFloat:
  // the system menu offers to float it into the factory's floating frame.
  CEmptyViewFrame(UINT commandId, BOOL lockable, const char* paneName, BOOL canFloat = FALSE);

  BOOL CanLock() override { return m_bLockable; }
  void GetTitle(CString& title) override;
  // Floating moves the view into the factory's frame of the floating kind.
  void OnFloatRequest(const RECT& rect) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  CBaseDocument* m_pDocument = nullptr;
  BOOL m_bLockable;
  const char* m_pszPaneName;
};
