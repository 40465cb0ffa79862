// The properties of the video track's active clip: where it starts on the time line and which
// part of its file plays (one undoable step "Video-Eigenschaften"), and what the file and the
// playing video are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/properties/gendialog.h"
#include "app/properties/timeprops.h"
#include "app/undo/undoaction.h"
#include "platform/win/types.h"

class CAudDocument;
class CKorvantaDoc;
class CVideoClip;
class CVideoView;

class CVideoSettingsPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 145;
  enum : int { kStartId = 1792, kTrimInId = 1793, kTrimOutId = 1794, kDecoderId = 1816 };
  CVideoSettingsPropPage(CKorvantaDoc* doc, const CVideoClip* clip, int* activePage);
  BOOL OnSetActive() override;

  CPropTime m_start{0, 0, INT32_MAX};
  CPropFrames m_trimIn;
  CPropFrames m_trimOut;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CKorvantaDoc* m_pDoc;
  const CVideoClip* m_pClip;
  int* m_pActivePage;
};

class CVideoInfoPropPage : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 576;
  enum : int {
    kDurationId = 1795, kFramesId = 1796, kFileId = 1798, kFormatId = 1259, kAttributesId = 1260, kLengthId = 1187,
    kCurrentFrameId = 1802, kRateId = 1803, kNativeSizeId = 1804, kCurrentSizeId = 1805, kMoreId = 1808
  };
  CVideoInfoPropPage(CKorvantaDoc* doc, const CVideoClip* clip, int* activePage);
  BOOL OnSetActive() override;

  std::string m_duration;
  long m_nFrames = 0;
  LONGLONG m_currentFrame = 0;
  double m_frameRate = 0;
  long m_nativeWidth = 0, m_nativeHeight = 0, m_width = 0, m_height = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CKorvantaDoc* m_pDoc;
  const CVideoClip* m_pClip;
  int* m_pActivePage;
  bool m_bTextsStored = false;
  std::string m_format, m_attributes, m_length;
};

namespace kv::video {

// A clip's start on the time line and its trim, in reference time.
struct ClipPlacement {
  LONGLONG position = 0;
  LONGLONG trimIn = 0;
  LONGLONG trimOut = 0;
  bool operator==(const ClipPlacement&) const = default;
};

// What the properties ask of the user and the engine; tests install their own, empty members
// keep the built-in ones.
struct PropsUser {
  // Shows the sheet; true on OK.
  std::function<bool(CGenPropertySheet&)> runSheet;
  std::function<void(UINT stringId)> warnId;
  // The graph rebuilt over the changed clip.
  std::function<HRESULT(CAudDocument*)> rebuild;
};
void InstallPropsUser(PropsUser user);

// Shows the sheet for the active clip and applies a change as one undoable step; TRUE when a
// change was applied. The view (may be null) gives the picture's sizes and is re-attached;
// lastPage is the page to open and becomes the page shown last.
BOOL ShowVideoClipProperties(CKorvantaDoc* doc, CVideoView* view, int* lastPage);

}  // namespace kv::video

// A change of the active clip's start and trim; undo puts the earlier ones back. The clip is the
// track's active one at each run: a move in or out of time zero adds or drops the gap before it,
// which shifts its index.
class CVideoCmdClipProps : public CUndoAction {
 public:
  CVideoCmdClipProps(CKorvantaDoc* doc, const kv::video::ClipPlacement& before, const kv::video::ClipPlacement& after);
  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;
  // Places the clip and rebuilds the graph; on any failure the clip is put back where it was
  // (and the graph rebuilt over it) and the failure returned.
  HRESULT Apply(const kv::video::ClipPlacement& to, const kv::video::ClipPlacement& from);
  void MarkDone() { m_state = kDone; }
  const kv::video::ClipPlacement& Before() const { return m_before; }
  const kv::video::ClipPlacement& After() const { return m_after; }

 private:
  CKorvantaDoc* m_pDoc;
  kv::video::ClipPlacement m_before, m_after;
};
