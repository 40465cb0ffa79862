// The window layer's property frame for objects and their pages, and the media layer's own page:
// the video compressors' settings.
#pragma once

#include "platform/media/mediaapi.h"

namespace kv::media {

// A modal frame owned by `owner`, placed at (x, y) of its client area: one tab per page (no tabs
// for a single page), "OK", "Abbrechen" and "Ü&bernehmen". Pages of the media layer are made here,
// others through the class registry; pages that cannot be made are left out. OK and
// "Übernehmen" apply every changed page; a page that refuses keeps the frame open on it.
HRESULT ShowPropertyFrameWindow(HWND owner, UINT x, UINT y, LPCSTR caption, ULONG objectCount, IUnknown** objects,
                                ULONG pageCount, const CLSID* pages);

// The page of CLSID_VideoCompressorPage, with one reference.
HRESULT CreateVideoCompressorPage(IPropertyPage** out);

// The page's fields, for tests.
constexpr int kKeyFramesField = 1001;
constexpr int kDataRateField = 1002;
constexpr int kQualityField = 1003;
// The frame's apply button.
constexpr int kApplyButton = 0x3021;

}  // namespace kv::media
