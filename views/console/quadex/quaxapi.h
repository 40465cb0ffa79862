// The interfaces of the outside hardware mixing system as the hardware console calls them. The
// slot order of each interface is the hardware's; slots the console never calls keep their
// place with a neutral name. Every call answers an HRESULT, a negative one is a failure.
#pragma once

#include "platform/com/unknown.h"
#include "platform/win/types.h"
#include "views/console/controls/quax.h"

// The standard enumerator of the system's objects: Next(1, out, null) answers S_OK while it
// yields one, with a reference for the caller.
KV_GUID(IID_IQuaxEnum, 0x50A10903, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxEnum : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IQuaxEnum** out) = 0;

 protected:
  ~IQuaxEnum() = default;
};
KV_DEFINE_IID(IQuaxEnum, IID_IQuaxEnum)

// A bus of the system: what a channel sends to, what a bus strip shows, and the meter source of
// both buses and channels (a channel answers it for its levels). Levels, volumes and
// attenuations are linear factors.
KV_GUID(IID_IQuaxBus, 0x50A1090B, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxBus : public IUnknown {
 public:
  // Only its success counts to the console.
  virtual HRESULT GetState(DWORD* state) = 0;                                // 3
  virtual HRESULT Reserved4() = 0;                                           // 4
  virtual HRESULT Reserved5() = 0;                                           // 5
  // 2 for a stereo bus.
  virtual HRESULT GetChannelCount(int* count) = 0;                           // 6
  virtual HRESULT Reserved7() = 0;                                           // 7
  virtual HRESULT Reserved8() = 0;                                           // 8
  virtual HRESULT GetVolumeRange(float* minimum, float* maximum) = 0;        // 9
  virtual HRESULT GetVolume(float* gain) = 0;                                // 10
  virtual HRESULT SetVolume(float gain) = 0;                                 // 11
  virtual HRESULT GetMute(BOOL* mute) = 0;                                   // 12
  virtual HRESULT SetMute(BOOL mute) = 0;                                    // 13
  virtual HRESULT GetPhase(BOOL* inverted) = 0;                              // 14
  virtual HRESULT SetPhase(BOOL inverted) = 0;                               // 15
  virtual HRESULT GetAttenuationRange(float* minimum, float* maximum) = 0;   // 16
  virtual HRESULT GetAttenuation(float* gain) = 0;                           // 17
  virtual HRESULT SetAttenuation(float gain) = 0;                            // 18
  virtual HRESULT Reserved19() = 0;                                          // 19
  virtual HRESULT Reserved20() = 0;                                          // 20
  // The first `count` channels' current linear levels.
  virtual HRESULT GetLevels(int count, float* levels, DWORD* unused) = 0;  // 21

 protected:
  ~IQuaxBus() = default;
};
KV_DEFINE_IID(IQuaxBus, IID_IQuaxBus)
// What the level meter reads: a bus, or a channel asked for the bus interface.
using IQuaxMeterSource = IQuaxBus;
inline constexpr const GUID& IID_IQuaxMeterSource = IID_IQuaxBus;

// The balance of a stereo bus: -1 left .. 0 .. +1 right.
KV_GUID(IID_IQuaxPan, 0x50A10902, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxPan : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;          // 3
  virtual HRESULT Reserved4() = 0;          // 4
  virtual HRESULT Reserved5() = 0;          // 5
  virtual HRESULT Reserved6() = 0;          // 6
  virtual HRESULT SetPan(float pan) = 0;    // 7
  virtual HRESULT GetPan(float* pan) = 0;   // 8

 protected:
  ~IQuaxPan() = default;
};
KV_DEFINE_IID(IQuaxPan, IID_IQuaxPan)

// One input channel. Gains are linear factors (1.0 = 0 dB), pans run from -1 (left) to +1.
KV_GUID(IID_IQuaxChannel, 0x50A10905, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxChannel : public IUnknown {
 public:
  virtual HRESULT GetState(DWORD* state) = 0;                                          // 3
  virtual HRESULT Reserved4() = 0;                                                      // 4
  virtual HRESULT GetGuid(GUID* guid) = 0;                                              // 5
  virtual HRESULT Reserved6() = 0;                                                      // 6
  virtual HRESULT SetPan(float pan) = 0;                                                // 7
  virtual HRESULT GetPan(float* pan) = 0;                                               // 8
  virtual HRESULT GetVolumeRange(float* minimum, float* maximum) = 0;                   // 9
  virtual HRESULT GetVolume(float* gain) = 0;                                           // 10
  virtual HRESULT SetVolume(float gain) = 0;                                            // 11
  virtual HRESULT GetMute(BOOL* mute) = 0;                                              // 12
  virtual HRESULT SetMute(BOOL mute) = 0;                                               // 13
  virtual HRESULT GetPhase(BOOL* inverted) = 0;                                         // 14
  virtual HRESULT SetPhase(BOOL inverted) = 0;                                          // 15
  virtual HRESULT GetTrimRange(float* minimum, float* maximum) = 0;                     // 16
  virtual HRESULT GetTrim(float* gain) = 0;                                             // 17
  virtual HRESULT SetTrim(float gain) = 0;                                              // 18
  virtual HRESULT Reserved19() = 0;                                                     // 19
  virtual HRESULT Reserved20() = 0;                                                     // 20
  virtual HRESULT Reserved21() = 0;                                                     // 21
  virtual HRESULT GetSendLevelRange(IQuaxBus* bus, float* minimum, float* maximum) = 0;  // 22
  virtual HRESULT GetSendLevel(IQuaxBus* bus, float* gain) = 0;                         // 23
  virtual HRESULT SetSendLevel(IQuaxBus* bus, float gain) = 0;                          // 24
  virtual HRESULT GetSendMute(IQuaxBus* bus, BOOL* mute) = 0;                           // 25
  virtual HRESULT SetSendMute(IQuaxBus* bus, BOOL mute) = 0;                            // 26
  virtual HRESULT GetSendPan(IQuaxBus* bus, float* pan) = 0;                            // 27
  virtual HRESULT SetSendPan(IQuaxBus* bus, float pan) = 0;                             // 28
  virtual HRESULT GetSendPrePost(IQuaxBus* bus, BOOL* pre) = 0;                         // 29
  virtual HRESULT SetSendPrePost(IQuaxBus* bus, BOOL pre) = 0;                          // 30
  virtual HRESULT EnumSendBuses(IQuaxEnum** buses) = 0;                                 // 31
  // 2 for a stereo channel, anything else is mono.
  virtual HRESULT GetChannelCount(int* count) = 0;  // 32

 protected:
  ~IQuaxChannel() = default;
};
KV_DEFINE_IID(IQuaxChannel, IID_IQuaxChannel)

// What a channel's input or an output carries: a patch group (an IUnknown compared by identity
// that may answer IQuaxNamed). A channel answers it for its input, each of the system's outputs
// for what it sends out.
KV_GUID(IID_IQuaxInputSelect, 0x50A1090A, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxInputSelect : public IUnknown {
 public:
  virtual HRESULT EnumInputs(IQuaxEnum** inputs) = 0;  // 3: the patch groups it can carry
  // S_OK when it can carry the group.
  virtual HRESULT CanPatch(IUnknown* group) = 0;   // 4
  virtual HRESULT Reserved5() = 0;                 // 5
  virtual HRESULT GetInput(IUnknown** input) = 0;  // 6: the group it carries now
  // A failure means the patch was refused.
  virtual HRESULT SetInput(IUnknown* input) = 0;  // 7

 protected:
  ~IQuaxInputSelect() = default;
};
KV_DEFINE_IID(IQuaxInputSelect, IID_IQuaxInputSelect)
using IQuaxIO = IQuaxInputSelect;
inline constexpr const GUID& IID_IQuaxIO = IID_IQuaxInputSelect;
using IQuaxPatchGroup = IUnknown;

// The description of one effect as the hardware hands it out and takes it: both texts are
// zero-terminated wide strings of the task allocator, as is the record itself.
struct PatchEffectInfo {
  GUID id;
  LPWSTR qualifier;  // shown only in the row's tip, before the name
  LPWSTR name;
  DWORD fixed;  // non-zero: the entry cannot be deleted
};

// The effects chain of a channel or bus (a patch point of the hardware).
KV_GUID(IID_IQuaxEffects, 0x50A10900, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxEffects : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;  // 3
  // The effect object at the index, with a reference for the caller.
  virtual HRESULT GetEffect(int index, IUnknown** effect) = 0;  // 4
  // `flags` is 1.
  virtual HRESULT RemoveEffect(int index, int flags) = 0;  // 5
  virtual HRESULT GetEffectCount(int* count) = 0;          // 6
  // Creates the described effect before the index (the count appends); the record stays the
  // caller's. A typed slot of its own: the hardware's slot 4 would take either pointer.
  virtual HRESULT InsertEffect(int index, const PatchEffectInfo* info) = 0;  // 7
  // A new record for the effect at the index; the caller frees its texts and the record.
  virtual HRESULT GetEffectInfo(int index, PatchEffectInfo** info) = 0;  // 8
  // Asked before a delete: a failure refuses it; the value means nothing to the console.
  virtual HRESULT CanRemoveEffect(int index, DWORD* value) = 0;  // 9

 protected:
  ~IQuaxEffects() = default;
};
KV_DEFINE_IID(IQuaxEffects, IID_IQuaxEffects)
// What a patch point lists and edits.
using IQuaxPatchSource = IQuaxEffects;


// A clock source of the system; varispeed is a speed factor (1.0 = nominal), the sample rate in
// samples per second. A failing GetVarispeedRange means the source has no varispeed.
class IQuaxClockSource : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;                                      // 3
  virtual HRESULT Reserved4() = 0;                                      // 4
  virtual HRESULT Reserved5() = 0;                                      // 5
  virtual HRESULT IsActive(BOOL* active) = 0;                           // 6
  virtual HRESULT SetActive(BOOL active) = 0;                           // 7
  virtual HRESULT GetVarispeedRange(float* minimum, float* maximum) = 0;  // 8
  virtual HRESULT GetVarispeed(float* speed) = 0;                       // 9
  virtual HRESULT SetVarispeed(float speed) = 0;                        // 10
  virtual HRESULT GetSampleRate(DWORD* rate) = 0;                       // 11

 protected:
  ~IQuaxClockSource() = default;
};

// The system's clock sources: Next(1, out, null) answers S_OK while it yields one, with a
// reference for the caller.
class IQuaxEnumClockSources : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IQuaxClockSource** out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IQuaxEnumClockSources() = default;
};


// The system: its buses and channels.
KV_GUID(IID_IQuaxSystem, 0x50A10901, 0x4BF4, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxSystem : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;                        // 3
  virtual HRESULT EnumBuses(IQuaxEnum** buses) = 0;        // 4
  virtual HRESULT EnumChannels(IQuaxEnum** channels) = 0;  // 5
  // The clock sources, for the clock dialog.
  virtual HRESULT EnumClockSources(IQuaxEnumClockSources** sources) = 0;  // 6
  virtual HRESULT Reserved7() = 0;                                         // 7
  virtual HRESULT Reserved8() = 0;                                         // 8
  virtual HRESULT Reserved9() = 0;                                         // 9
  virtual HRESULT Reserved10() = 0;                                        // 10
  virtual HRESULT Reserved11() = 0;                                        // 11
  // The outputs (each answers IQuaxIO), for the output dialog.
  virtual HRESULT EnumOutputs(IQuaxEnum** outputs) = 0;  // 12

 protected:
  ~IQuaxSystem() = default;
};
KV_DEFINE_IID(IQuaxSystem, IID_IQuaxSystem)


// A second interface of the system that the MIDI engine asks for; the console does not use it.
KV_GUID(IID_IQuaxSystem2, 0xAAF3DBC0, 0xC683, 0x11D3, 0xAB, 0x94, 0x84, 0xED, 0x52, 0x90, 0xA3, 0x7B);

// The property object of the system; the level meter reads the sample rate from it (set
// QUAXPROPSETID_Device, id 0: the first 32 bits of the answer).
KV_GUID(IID_IQuaxPropertySet, 0x6A82F980, 0xBB72, 0x11D2, 0xB5, 0xCD, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03);
KV_GUID(QUAXPROPSETID_Device, 0x40490120, 0x4E42, 0x11D2, 0x9A, 0x72, 0x00, 0xA0, 0xC9, 0x8A, 0xC0, 0x18);
class IQuaxPropertySet : public IUnknown {
 public:
  virtual HRESULT Set(REFGUID set, ULONG id, void* instance, ULONG instanceSize, void* data, ULONG dataSize) = 0;
  virtual HRESULT Get(REFGUID set, ULONG id, void* instance, ULONG instanceSize, void* data, ULONG dataSize,
                      ULONG* returned) = 0;
  virtual HRESULT QuerySupported(REFGUID set, ULONG id, ULONG* support) = 0;

 protected:
  ~IQuaxPropertySet() = default;
};
KV_DEFINE_IID(IQuaxPropertySet, IID_IQuaxPropertySet)
