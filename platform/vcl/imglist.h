// A list of images of one size (toolbar glyphs, list view icons, the tray icon's frames).
#pragma once

#include "platform/ui/commctrl.h"
#include "platform/vcl/classes.h"

namespace vcl {

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* owner, int width = 16, int height = 16);
  ~TImageList() override;
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int Count() const;
  // Adds the images side by side in `bitmap`, the pixels of `maskColour` transparent; the index
  // of the first, -1 on failure.
  int AddMasked(HBITMAP bitmap, COLORREF maskColour);
  void Delete(int index);
  void Clear();
  void Draw(HDC dc, int x, int y, int index) const;
  HIMAGELIST Handle() const { return fList; }

 private:
  int fWidth, fHeight;
  HIMAGELIST fList = nullptr;
};

}  // namespace vcl
