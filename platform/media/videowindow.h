// The video renderer's window as the graph's users see it: its place in a window of theirs, the
// native picture size, full screen, and graph events as window messages. The renderer answers
// IVideoWindow, IBasicVideo and IFullScreenVideo; the graph manager answers IMediaEventEx.
//
// The media layer links no window code: the window layer installs the window that the renderer
// draws into and the posting of messages (SetWindowServices). Without it the renderer has no
// window (E_NOINTERFACE) and event windows are never told.
#pragma once

#include "platform/media/mediaapi.h"

using OAHWND = LONG_PTR;
constexpr long OATRUE = -1;
constexpr long OAFALSE = 0;

// Graph events of the renderer's window.
constexpr LONG EC_REPAINT = 0x05;
constexpr LONG EC_FULLSCREEN_LOST = 0x12;

KV_GUID(IID_IVideoWindow, 0x3A6E5B30, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IVideoWindow : public IUnknown {
 public:
  // The window that holds the picture as its child; null gives the picture window up (hidden).
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  // Where the picture's mouse and key messages go (client coordinates of the drain); null: nowhere.
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
  virtual HRESULT put_WindowStyle(long style) = 0;
  virtual HRESULT get_WindowStyle(long* style) = 0;
  virtual HRESULT put_Visible(long visible) = 0;
  virtual HRESULT get_Visible(long* visible) = 0;
  // In the owner's client coordinates; the size starts as the native picture size.
  virtual HRESULT put_Width(long width) = 0;
  virtual HRESULT get_Width(long* width) = 0;
  virtual HRESULT put_Height(long height) = 0;
  virtual HRESULT get_Height(long* height) = 0;
  virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;
  virtual HRESULT GetWindowPosition(long* left, long* top, long* width, long* height) = 0;
  // Full screen: the picture covers the screen of its monitor in a window of its own.
  virtual HRESULT put_FullScreenMode(long on) = 0;
  virtual HRESULT get_FullScreenMode(long* on) = 0;
  // Every display here has true colour: accepted and changes nothing.
  virtual HRESULT put_BackgroundPalette(long on) = 0;

 protected:
  ~IVideoWindow() = default;
};
KV_DEFINE_IID(IVideoWindow, IID_IVideoWindow)

KV_GUID(IID_IBasicVideo, 0x3A6E5B31, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IBasicVideo : public IUnknown {
 public:
  // The pictures' own size; VFW_E_NOT_CONNECTED before the renderer takes pictures.
  virtual HRESULT GetVideoSize(long* width, long* height) = 0;

 protected:
  ~IBasicVideo() = default;
};
KV_DEFINE_IID(IBasicVideo, IID_IBasicVideo)

KV_GUID(IID_IFullScreenVideo, 0x3A6E5B32, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IFullScreenVideo : public IUnknown {
 public:
  // Monitors are numbered from 0; E_INVALIDARG for one the display does not have.
  virtual HRESULT SetMonitor(long monitor) = 0;
  virtual HRESULT GetMonitor(long* monitor) = 0;
  virtual HRESULT SetMessageDrain(HWND drain) = 0;
  virtual HRESULT GetMessageDrain(HWND* drain) = 0;
  // The full-screen window's title.
  virtual HRESULT SetCaption(const char* caption) = 0;

 protected:
  ~IFullScreenVideo() = default;
};
KV_DEFINE_IID(IFullScreenVideo, IID_IFullScreenVideo)

KV_GUID(IID_IMediaEventEx, 0x3A6E5B33, 0x8C0E, 0x4C5F, 0x9F, 0x52, 0x1E, 0x0B, 0x21, 0x6D, 0x47, 0x01);
class IMediaEventEx : public IMediaEvent {
 public:
  // Each event that arrives posts message(0, instance) to the window (null: none); the events
  // themselves stay in the queue for GetEvent.
  virtual HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) = 0;
  // 1: no messages.
  virtual HRESULT SetNotifyFlags(long flags) = 0;
  virtual HRESULT GetNotifyFlags(long* flags) = 0;

 protected:
  ~IMediaEventEx() = default;
};
KV_DEFINE_IID(IMediaEventEx, IID_IMediaEventEx)

namespace kv::media {

// The window a renderer draws into, made by the window layer for one renderer.
class IRendererWindow {
 public:
  // The object that answers IVideoWindow, IBasicVideo and IFullScreenVideo; the renderer holds
  // one reference on it.
  virtual IUnknown* Unknown() = 0;
  // A new picture is there (CurrentVideoFrame); any thread, never blocks.
  virtual void PictureChanged() = 0;
  // The renderer is going away: the window no longer reads its pictures.
  virtual void RendererGone() = 0;

 protected:
  ~IRendererWindow() = default;
};

struct WindowServices {
  // A window for the renderer, null when none can be made.
  IRendererWindow* (*makeWindow)(IBaseFilter* renderer);
  BOOL (*post)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // On the thread that owns the window its handler runs before this returns; from any other
  // thread the message is posted, so a graph taken apart there never waits for the window's loop.
  void (*notify)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
// Null removes them; the object must outlive its installation.
void SetWindowServices(const WindowServices* services);
const WindowServices* GetWindowServices();

// The size of the pictures the renderer takes; false before it is connected (or another filter).
bool VideoRendererSize(IBaseFilter* renderer, long* width, long* height);

}  // namespace kv::media
