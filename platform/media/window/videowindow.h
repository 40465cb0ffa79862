// The window layer's part of the video renderer: the window it draws into and the posting of the
// graph's event messages; with them the property frame (propertyframe.h) of ShowPropertyFrame.
#pragma once

namespace kv::media {
// Installs them into the media layer (SetWindowServices); once is enough, twice is harmless.
void InstallVideoWindows();
}  // namespace kv::media
