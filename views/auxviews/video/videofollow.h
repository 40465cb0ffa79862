// What a scrub asks of a project's open video view, for callers that do not link the view's
// library: the picture at a time while the scrub moves, and the view connected again after it.
#pragma once

#include "app/framework/commandids.h"
#include "app/views/appviews.h"
#include "core/xtime.h"
#include "platform/ui/docview.h"

class IVideoFollower {
 public:
  // The picture and the time read-out at `ticks` (when the view has a video).
  virtual void ShowFrameAt(TIME ticks) = 0;
  // Connects the view's window to the video player again and redraws the view.
  virtual void Refresh(BOOL erase) = 0;

 protected:
  ~IVideoFollower() = default;
};

namespace kv::video {

// The document's open video view, found through the view registry, or null.
inline IVideoFollower* FindVideoFollower(CBaseDocument* document) {
  CBaseAppViewFactory* factory = nullptr;
  if (document == nullptr || !ViewFactoryRegistry().Lookup(static_cast<int>(ID_VIEW_VIDEO), &factory) || factory == nullptr) return nullptr;
  // The registry holds the view's frame; the view is its pane.
  auto* frame = dynamic_cast<CWnd*>(factory->LookupView(document));
  if (frame == nullptr || frame->GetSafeHwnd() == nullptr) return nullptr;
  return dynamic_cast<IVideoFollower*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
}

}  // namespace kv::video
