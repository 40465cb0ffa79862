// Inside the wave interface: one open device of a back end, and the JACK back end's entry points.
#pragma once

#include <memory>

#include "platform/media/waveapi.h"
#include "platform/win/sync.h"

namespace kv::media {

class WaveStream {
 public:
  WaveStream(bool output, UINT device, const WAVEFORMATEX& format, DWORD_PTR callback, DWORD_PTR instance, DWORD flags)
      : output_(output), device_(device), format_(format), callback_(callback), instance_(instance),
        callbackKind_(flags & 0x70000) {}
  virtual ~WaveStream() = default;

  // After the stream is listed as open: starts it and sends the open message.
  virtual MMRESULT Start() = 0;
  // Stops its own threads; no callback comes after it.
  virtual void StopThread() = 0;
  virtual bool HasQueue() = 0;
  virtual MMRESULT Queue(WAVEHDR* header) = 0;
  virtual void SetPlaying(bool on) = 0;
  // Every queued buffer comes back done; the position goes back to 0.
  virtual void Reset() = 0;
  virtual DWORD Position() = 0;
  // Stepped devices only.
  virtual bool Transfer(DWORD) { return false; }

  bool IsOutput() const { return output_; }
  UINT Device() const { return device_; }
  const WAVEFORMATEX& Format() const { return format_; }

  void Notify(UINT message, WAVEHDR* header) {
    if (callbackKind_ == CALLBACK_FUNCTION && callback_ != 0) {
      reinterpret_cast<WAVECALLBACK>(callback_)(this, message, instance_, reinterpret_cast<DWORD_PTR>(header), 0);
    } else if (callbackKind_ == CALLBACK_EVENT && callback_ != 0) {
      SetEvent(reinterpret_cast<HANDLE>(callback_));
    }
  }

 protected:
  const bool output_;
  const UINT device_;
  const WAVEFORMATEX format_;
  const DWORD_PTR callback_;
  const DWORD_PTR instance_;
  const DWORD callbackKind_;
};

// Frames between a device buffer in `format` and a pair of float ports (a mono buffer feeds both
// ports and takes the left one). The JACK process callback's only work; no allocation.
void MoveToPorts(const BYTE* data, const WAVEFORMATEX& format, DWORD frames, float* left, float* right);
void MoveFromPorts(const float* left, const float* right, const WAVEFORMATEX& format, DWORD frames, BYTE* data);

// The JACK back end: one client on the named server whose port pairs are the devices.
// Connects (true) or drops the client; false when no server answers.
bool SelectJack(const WaveBackendSetup& setup);
void DropJack();
UINT JackDeviceCount(bool output);
// The server's rate and period in frames (0 without a client).
DWORD JackRate();
DWORD JackPeriod();
// The thread that runs the client's process callback (0 without a client).
unsigned long JackProcessThread();
std::unique_ptr<WaveStream> MakeJackStream(bool output, UINT device, const WAVEFORMATEX& format, DWORD_PTR callback,
                                           DWORD_PTR instance, DWORD flags);

}  // namespace kv::media
