#include "platform/vcl/imglist.h"

namespace vcl {

TImageList::TImageList(TComponent* owner, int width, int height) : TComponent(owner), fWidth(width), fHeight(height) {
  fList = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 4, 4);
  if (!fList) throw Exception("cannot create an image list");
}

TImageList::~TImageList() { ImageList_Destroy(fList); }

int TImageList::Count() const { return ImageList_GetImageCount(fList); }

int TImageList::AddMasked(HBITMAP bitmap, COLORREF maskColour) { return ImageList_AddMasked(fList, bitmap, maskColour); }

void TImageList::Delete(int index) {
  if (index < 0 || index >= Count()) throw Exception("Image index out of bounds (" + IntToStr(index) + ")");
  ImageList_Remove(fList, index);
}

void TImageList::Clear() { ImageList_Remove(fList, -1); }

void TImageList::Draw(HDC dc, int x, int y, int index) const { ImageList_Draw(fList, index, dc, x, y, ILD_TRANSPARENT); }

}  // namespace vcl
