// The recording back end: a DrawRecorder attached to a device context lists every drawing call
// made on it, in order, with its arguments in logical coordinates, so tests can check the exact
// output of owner-drawn code. Recording does not stop the drawing: a recorded memory DC still
// fills its bitmap, a recorded window DC still paints the window.
//
// Each call is a name and its arguments as text: "LineTo(10,0)", "FillSolidRect(0,0,20,10,#C0C0C0)",
// "SelectObject(pen solid 1 #FF0000)". Helpers of the class layer that are built from
// several calls (FillSolidRect, Draw3dRect) are recorded once under their own name.
// A recorder belongs to the thread that draws; it must outlive the DCs it is attached to.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/gdi.h"

namespace kv::ui {

struct DrawCall {
  std::string name;
  std::string args;
  std::string ToString() const { return name + "(" + args + ")"; }
};

class DrawRecorder {
 public:
  const std::vector<DrawCall>& Calls() const { return calls_; }
  // Every call as "Name(args)".
  std::vector<std::string> Lines() const;
  // Only the calls with one of these names, as "Name(args)".
  std::vector<std::string> Lines(const std::vector<std::string>& names) const;
  void Clear() { calls_.clear(); }
  void Add(DrawCall call) { calls_.push_back(std::move(call)); }

 private:
  std::vector<DrawCall> calls_;
};

// Attaches (or with null detaches) a recorder to a DC. FALSE for a bad DC.
BOOL SetDcRecorder(HDC dc, DrawRecorder* recorder);
// The recorder attached to a DC, or null.
DrawRecorder* GetDcRecorder(HDC dc);

// A memory DC with a colour bitmap of the given size that records what is drawn on it.
class CRecordingDC : public CDC {
 public:
  CRecordingDC(int width, int height);
  ~CRecordingDC() override;
  DrawRecorder& Recorder() { return recorder_; }
  std::vector<std::string> Lines() const { return recorder_.Lines(); }
  CBitmap& Bitmap() { return bitmap_; }

 private:
  DrawRecorder recorder_;
  CBitmap bitmap_;
  HGDIOBJ oldBitmap_ = nullptr;
};

}  // namespace kv::ui
