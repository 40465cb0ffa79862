// Offline mixdown: the play document rendered faster than real time into wave files, one file or
// a left and a right file per chosen bus, instead of through the hardware.
//
// COfflineRender is the offline part of a document's filter graph: whether it renders offline,
// the buses it renders to files (virtual main buses or hardware buses), the file format and one
// file renderer per rendered bus. The graph owns one and answers its own offline calls through it;
// graph building makes the renderers it keeps (MakeFileRenderer).
//
// COfflineMixdown is the device object's IOfflineMixdown: it runs the play document's graph
// through pre-roll, start and stop, drives the track source block by block on the calling thread,
// pumps the sequencer's soft synths and sends automation ahead, then hands the files back as names
// or clips. A failed or cancelled mixdown deletes what it wrote.
//
// Everything runs on the caller's thread (the user-interface thread); the graph's lock guards the
// offline part where the graph calls it.
#pragma once

#include <map>
#include <set>

#include "audio/engine/wavedevapi.h"
#include "platform/media/baseclasses.h"

class CAudDocument;
class CAudioFileRenderer;
class CFilterGraph;
class CSoftSynthPump;
class CTrackSource;

class COfflineRender {
 public:
  // What the offline part needs of its graph.
  class IGraph {
   public:
    virtual CAudDocument* GetDocument() = 0;
    // The run state is not 0.
    virtual BOOL IsStarted() = 0;
    // Stops the graph for good (the final stop of the run control).
    virtual HRESULT FinalStop() = 0;
    virtual HRESULT Invalidate() = 0;
    virtual HRESULT TearDown() = 0;
    // Creates the filters the document needs (before the renderers get their format).
    virtual HRESULT Prepare() = 0;
    // Stops and releases the virtual main bus mixer of the bus and forgets it.
    virtual void ReleaseVirtualMainBusMixer(int bus) = 0;
    // The playback devices and the configured one (DriverID); the defaults ask the engine.
    virtual int GetPlaybackDeviceCount();
    virtual int GetDriverID();

   protected:
    ~IGraph() = default;
  };

  explicit COfflineRender(IGraph* graph);
  ~COfflineRender();
  COfflineRender(const COfflineRender&) = delete;
  COfflineRender& operator=(const COfflineRender&) = delete;

  // The graph's real-time switch. FALSE also brings back the offline format of a new graph:
  // 2 channels at 44100, mode 1, one file per virtual bus.
  HRESULT SetOfflineRender(BOOL offline);
  BOOL IsRealTime() const { return m_bOffline ? FALSE : TRUE; }

  // All fail with E_ACCESSDENIED while the graph is started.
  HRESULT EnableOfflineBus(int bus, BOOL on, BOOL virtualMains);
  // The bus's renderer (no reference added), null and S_OK when the bus renders nothing.
  // E_POINTER, E_INVALIDARG.
  HRESULT GetFileRenderer(int bus, CAudioFileRenderer** out);
  HRESULT SetOfflineFormat(const WAVEFORMATEX* format, int flag);
  // 0x8CA00106 when a rendered bus's renderer has an unfinished or failed file.
  HRESULT CheckRenderers();
  // Moves the files of every rendered bus into place (a render that ended well).
  HRESULT CommitRenderers();
  HRESULT AbortOffline();

  // Graph building: the renderer of a rendered bus, made on first use with the graph's allocator,
  // the document and the offline format (a reference for the caller).
  HRESULT MakeFileRenderer(int bus, CFilterGraph* graph, IMemAllocator* allocator, IBaseFilter** out);
  // Drops every renderer (the graph's Terminate).
  void ReleaseFileRenderers();

  const std::set<int>& GetRenderSet() const { return m_renderSet; }
  BOOL IsRenderPerVirtualBus() const { return m_bPerVirtualBus; }
  int GetOfflineMode() const { return m_nMode; }
  unsigned short GetOfflineChannels() const { return m_nChannels; }
  LONG GetOfflineSampleRate() const { return m_lSampleRate; }

 private:
  // The rendered bus of a bus number (negative hardware buses: the configured device), or
  // E_INVALIDARG.
  HRESULT MapBus(int bus, BOOL virtualMains, int* mapped);

  IGraph* m_pGraph;
  std::set<int> m_renderSet;
  std::map<int, CAudioFileRenderer*> m_renderers;  // counted
  WAVEFORMATEX m_format{};
  BOOL m_bHaveFormat = FALSE;
  int m_nMode = 1;
  BOOL m_bPerVirtualBus = TRUE;
  unsigned short m_nChannels = 2;
  LONG m_lSampleRate = 44100;
  BOOL m_bOffline = FALSE;
};

class COfflineMixdown final : public IOfflineMixdown {
 public:
  // What a mixdown drives: the device object's transport over the play document's graph and
  // its track source.
  class IHost {
   public:
    virtual CAudDocument* GetPlayDocument() = 0;
    // The play document graph's offline part; the default asks the graph (null: none).
    virtual COfflineRender* GetOfflineRender();
    // The transport's position (samples).
    virtual LONG GetTransportPosition() = 0;
    virtual HRESULT PreRoll(LONG position, BOOL flag) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop(BOOL flag) = 0;
    // The device's position.
    virtual HRESULT GetPosition(LONG* position) = 0;
    // The device set's buffer length in samples.
    virtual LONG GetBufferLength() = 0;
    // The play document's track source; the defaults below drive it on the calling thread.
    virtual CTrackSource* GetTrackSource() { return nullptr; }
    // Reads happen on the calling thread: the disk thread rests.
    virtual HRESULT PrepareSyncRead();
    virtual BOOL IsBeforeEnd(LONG* position, LONG* end);
    // One block of that many samples through the graph, not in real time.
    virtual HRESULT RenderBlock(LONG samples);
    // The track source's pending cache fills, at once.
    virtual HRESULT DoPendingReads();
    virtual HRESULT EndAllStreams();

   protected:
    ~IHost() = default;
  };

  explicit COfflineMixdown(IHost* host) : m_pHost(host) {}

  HRESULT EnableOfflineMixdown(int bus, int on, int virtualMains) override;
  HRESULT IsOfflineMixdownEnabled() override;
  HRESULT SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flag) override;
  // length in samples; lead: automation sent ahead (100 ns units); drain: end of stream at the end.
  HRESULT DoOfflineMixdown(LONG length, CSoftSynthPump* pump, LONGLONG lead, int drain) override;
  HRESULT AbortOfflineMixdown() override;
  HRESULT SetOfflineMixdownFiles(int bus, const char* left, const char* right) override;
  HRESULT GetOfflineMixdownFiles(int bus, char** left, char** right) override;
  HRESULT GetOfflineMixdownEvents(int bus, CAudEvent** left, CAudEvent** right) override;

 private:
  // The offline part, or E_UNEXPECTED without a play document graph that has one.
  HRESULT Offline(COfflineRender** out);
  // The renderer of the bus (null: the bus renders nothing).
  HRESULT BusRenderer(int bus, CAudioFileRenderer** out);

  IHost* m_pHost;
};
