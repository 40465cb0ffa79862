// KVDXPX1: what an effect plug-in library includes and links. The plug-in hands one factory per
// effect or property page to CActiveMovieManager::AddFactory at its start-up and forwards its four
// Dll... exports to the manager; KVDXPX1 makes the factories' objects creatable by class id as
// transform filters or property pages.
//
// The position of every virtual function below is part of the library's binary interface: the
// interfaces are abstract classes without virtual destructors, their slots in this order, and only
// they, GUIDs, plain records and HRESULTs cross between a plug-in and KVDXPX1.
#pragma once

#include "platform/media/mediaapi.h"
#include "platform/media/plugin/plugin.h"
#include "platform/win/types.h"

#define KVDXPX1_API __attribute__((visibility("default")))

// ---- factories ------------------------------------------------------------------------------

// Every effect factory's second base: what the category key tells about the effect.
class IPlugInInfo {
 public:
  virtual const char* GetDescription() = 0;  // null: none
  virtual const char* GetHelpFile() = 0;     // null: none
  virtual LONG GetHelpTopic() = 0;

 protected:
  ~IPlugInInfo() = default;
};

// Slots 0 to 2 of every factory. CreateObject gives an object that carries no reference yet; the
// proxy's first reference keeps it alive.
class IPlugInFactory {
 public:
  virtual const CLSID* GetClassID() = 0;
  virtual const WCHAR* GetName() = 0;
  virtual IUnknown* CreateObject() = 0;

 protected:
  ~IPlugInFactory() = default;
};

// The four effect kinds: the factory's slots first, IPlugInInfo as the second base.
class IInPlaceFactory : public IPlugInFactory, public IPlugInInfo {
 protected:
  ~IInPlaceFactory() = default;
};
class IBufToBufFactory : public IPlugInFactory, public IPlugInInfo {
 protected:
  ~IBufToBufFactory() = default;
};
class IAsyncFactory : public IPlugInFactory, public IPlugInInfo {
 protected:
  ~IAsyncFactory() = default;
};
class ISynthFactory : public IPlugInFactory, public IPlugInInfo {
 protected:
  ~ISynthFactory() = default;
};

// A page factory: the page's title at slot 1, its object at slot 2, and where its dialog template
// lives.
class IPropPageFactory : public IPlugInFactory {
 public:
  virtual HINSTANCE GetInstance() = 0;
  virtual UINT GetTemplateId() = 0;  // low 16 bits used

 protected:
  ~IPropPageFactory() = default;
};

// ---- processing -----------------------------------------------------------------------------

// The processing object's interface (slots 3 to 13 common to every kind; the kinds' own slots
// follow in the interfaces below, all answered under this id). Slots 4 and 5 are those of
// IOfflinePasses, whose id this is: offline passes reach the plug-in through the filter.
inline constexpr const GUID& IID_IPlugInProcess = IID_IOfflinePasses;
class IPlugInProcess : public IOfflinePasses {
 public:
  // 3 GetPages (CAUUID*), 4 GetPassCount, 5 BeginPass: IOfflinePasses'.
  virtual int GetStateSize() = 0;                                       // 6
  virtual BOOL SaveState(BYTE* buffer, int size) = 0;                   // 7
  virtual BOOL LoadState(const BYTE* buffer, int size) = 0;             // 8
  virtual BOOL AcceptsInput(const WAVEFORMATEX* format) = 0;           // 9
  virtual BOOL SetInputFormat(const WAVEFORMATEX* format) = 0;         // 10
  virtual BOOL BeginProcessing() = 0;                                   // 11
  // The tail after the input ended; true when it filled the buffer (written in/out, in frames).
  virtual BOOL RenderTail(BYTE* buffer, LONG capacity, LONG* written) = 0;  // 12
  virtual BOOL EndProcessing() = 0;                                     // 13

 protected:
  ~IPlugInProcess() = default;
};
KV_DEFINE_IID(IPlugInProcess, IID_IPlugInProcess)

// In-place and synth kinds.
class IPlugInProcessInPlace : public IPlugInProcess {
 public:
  virtual BOOL Process(BYTE* buffer, LONG frames) = 0;  // 14

 protected:
  ~IPlugInProcessInPlace() = default;
};

// In-place kind, optional: processing that knows the position of the block in samples.
KV_GUID(IID_IPlugInProcessTimed, 0xF22EA93E, 0x1F81, 0x4D97, 0x8A, 0xB3, 0x1D, 0xFD, 0x6F, 0xA7, 0xF9, 0xA6);
class IPlugInProcessTimed : public IPlugInProcessInPlace {
 public:
  virtual BOOL ProcessTimed(LONGLONG position, BYTE* buffer, LONG frames) = 0;  // 15

 protected:
  ~IPlugInProcessTimed() = default;
};
KV_DEFINE_IID(IPlugInProcessTimed, IID_IPlugInProcessTimed)

// Buffer-to-buffer and async kinds: their output format is their own.
class IPlugInProcessFormats : public IPlugInProcess {
 public:
  virtual BOOL AcceptsOutput(const WAVEFORMATEX* format) = 0;                          // 14
  virtual BOOL AcceptsPair(const WAVEFORMATEX* input, const WAVEFORMATEX* output) = 0;  // 15
  virtual BOOL SetOutputFormat(const WAVEFORMATEX* format) = 0;                        // 16
  virtual BOOL OutputFrames(LONG inputFrames, LONG* outputFrames) = 0;                 // 17

 protected:
  ~IPlugInProcessFormats() = default;
};

class IPlugInProcessBufToBuf : public IPlugInProcessFormats {
 public:
  virtual BOOL ProcessBuffers(const BYTE* input, LONG inputFrames, BYTE* output, LONG capacity,
                              LONG* written) = 0;  // 18

 protected:
  ~IPlugInProcessBufToBuf() = default;
};

// The async kind's way out: buffers from the filter's output pin, delivered by the plug-in.
class IPlugInOutputPin {
 public:
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample) = 0;
  virtual HRESULT Deliver(IMediaSample* sample) = 0;
  virtual HRESULT DeliverEndOfStream() = 0;

 protected:
  ~IPlugInOutputPin() = default;
};

class IPlugInProcessAsync : public IPlugInProcessFormats {
 public:
  virtual void SetOutputPin(IPlugInOutputPin* pin) = 0;  // 18
  virtual BOOL Receive(IMediaSample* sample) = 0;        // 19
  virtual BOOL EndOfStream() = 0;                        // 20

 protected:
  ~IPlugInProcessAsync() = default;
};

// Offered by every proxy filter: the share of real time that processing takes.
KV_GUID(IID_IPlugInTiming, 0x71118260, 0x89D4, 0x11D1, 0xB2, 0xDE, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
class IPlugInTiming : public IUnknown {
 public:
  virtual BOOL EnableTiming(BOOL on) = 0;  // the new state
  virtual void ResetTiming() = 0;
  virtual double GetLoad() = 0;

 protected:
  ~IPlugInTiming() = default;
};
KV_DEFINE_IID(IPlugInTiming, IID_IPlugInTiming)

// ---- property pages -------------------------------------------------------------------------

// The page's callback into its proxy: the page was edited.
class IPlugInPageDirty {
 public:
  virtual HRESULT SetDirty() = 0;

 protected:
  ~IPlugInPageDirty() = default;
};

KV_GUID(IID_IPlugInPage, 0xB801CE21, 0x67D7, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);
class IPlugInPage : public IUnknown {
 public:
  virtual BOOL SetObject(IUnknown* object) = 0;                                // 3
  virtual BOOL ClearObject() = 0;                                              // 4
  virtual INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;  // 5
  virtual void Activated() = 0;                                                // 6
  virtual BOOL MayDeactivate() = 0;                                            // 7
  virtual BOOL Shown(UINT cmdShow) = 0;                                        // 8
  virtual BOOL Apply() = 0;                                                    // 9
  virtual BOOL ObjectSet() = 0;                                                // 10
  virtual void SetDirtyCallback(IPlugInPageDirty* callback) = 0;               // 11

 protected:
  ~IPlugInPage() = default;
};
KV_DEFINE_IID(IPlugInPage, IID_IPlugInPage)

// Optional: a page that makes its window itself rather than from a dialog template.
KV_GUID(IID_IPlugInPageWindow, 0xB27846C0, 0x2F49, 0x11D1, 0x9A, 0x70, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);
class IPlugInPageWindow : public IPlugInPage {
 public:
  virtual HWND CreatePageWindow(HWND parent) = 0;     // 12; null on failure
  virtual void DestroyPageWindow(HWND window) = 0;    // 13

 protected:
  ~IPlugInPageWindow() = default;
};
KV_DEFINE_IID(IPlugInPageWindow, IID_IPlugInPageWindow)

// ---- the manager ----------------------------------------------------------------------------

namespace kv::dxpx {
// One per library that includes this header (hidden, so never shared with another library): its
// address tells the manager which library calls. A return address could not: a call in tail
// position returns straight to the caller's caller, which may lie in another library.
inline __attribute__((visibility("hidden"))) const char kThisLibrary = 0;
}  // namespace kv::dxpx

#define KVDXPX1_LOCAL __attribute__((visibility("hidden"), always_inline)) inline

// Static functions only. Each factory belongs to the library whose code added it: registration,
// class objects and the unload test of a library act on its own factories.
class KVDXPX1_API CActiveMovieManager {
 public:
  KVDXPX1_LOCAL static HRESULT AddFactory(IInPlaceFactory* factory) { return AddFactoryOf(&kv::dxpx::kThisLibrary, factory); }
  KVDXPX1_LOCAL static HRESULT AddFactory(IBufToBufFactory* factory) { return AddFactoryOf(&kv::dxpx::kThisLibrary, factory); }
  KVDXPX1_LOCAL static HRESULT AddFactory(IAsyncFactory* factory) { return AddFactoryOf(&kv::dxpx::kThisLibrary, factory); }
  KVDXPX1_LOCAL static HRESULT AddFactory(ISynthFactory* factory) { return AddFactoryOf(&kv::dxpx::kThisLibrary, factory); }
  KVDXPX1_LOCAL static HRESULT AddFactory(IPropPageFactory* factory) { return AddFactoryOf(&kv::dxpx::kThisLibrary, factory); }
  KVDXPX1_LOCAL static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv) {
    return GetClassObjectOf(&kv::dxpx::kThisLibrary, clsid, iid, ppv);
  }
  // S_OK when no object of the calling library is alive and none of its class factories is locked.
  KVDXPX1_LOCAL static HRESULT CanUnloadNow() { return CanUnloadNowOf(&kv::dxpx::kThisLibrary); }
  static HRESULT RegisterServer(HMODULE module);
  // The calling library's effects.
  KVDXPX1_LOCAL static HRESULT UnregisterServer() { return UnregisterServerOf(&kv::dxpx::kThisLibrary); }

  // The same for the library that holds the address `library`.
  static HRESULT AddFactoryOf(const void* library, IInPlaceFactory* factory);
  static HRESULT AddFactoryOf(const void* library, IBufToBufFactory* factory);
  static HRESULT AddFactoryOf(const void* library, IAsyncFactory* factory);
  static HRESULT AddFactoryOf(const void* library, ISynthFactory* factory);
  static HRESULT AddFactoryOf(const void* library, IPropPageFactory* factory);
  static HRESULT GetClassObjectOf(const void* library, REFCLSID clsid, REFIID iid, LPVOID* ppv);
  static HRESULT CanUnloadNowOf(const void* library);
  static HRESULT UnregisterServerOf(const void* library);
};

// Registers the library at path from outside (its DllRegisterServer); 1 on success, 0 on failure.
extern "C" KVDXPX1_API int RegisterAX(const char* path);
extern "C" KVDXPX1_API HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* ppv);
extern "C" KVDXPX1_API HRESULT DllCanUnloadNow();
