// The filter graph manager: the filters of a graph, direct connections, run states, an event
// queue and a sync source.
//
// It has no thread of its own: whoever pushes samples drives streaming. State changes reach the
// filters from the sinks upstream, so a filter never delivers into a filter that is not ready.
// A connection agrees the media type, then the allocator (the output pin decides). Connect goes
// through a filter the filter mapper names when the pins do not agree directly; sources are the
// media-file source, and rendering puts sound into a renderer that plays nothing.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/media/baseclasses.h"
#include "platform/media/videowindow.h"

class CFilterGraphManager final : public CUnknown,
                                  public IGraphBuilder,
                                  public IMediaControl,
                                  public IMediaEventEx,
                                  public IMediaEventSink {
 public:
  CFilterGraphManager();
  ~CFilterGraphManager() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override;

  // IFilterGraph. A filter is held with one reference while it is in the graph; a name already
  // used gets a number appended.
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  // Disconnects the filter's pins, lets it leave and releases it; VFW_E_NOT_FOUND.
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** out) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  // VFW_E_NOT_IN_GRAPH for a pin of another graph's filter; VFW_E_NOT_STOPPED while running.
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
  // Disconnects the pin and its peer and connects them again with the same type.
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  // A clock on the system's monotonic time for every filter.
  HRESULT SetDefaultSyncSource() override;

  // IGraphBuilder. Connect: directly, else through the first filter registered with the mapper
  // (above MERIT_DO_NOT_USE, highest merit first) that takes one of the output's types and
  // connects on both sides, named as registered; VFW_E_CANNOT_CONNECT. Render: pictures into a video
  // renderer, sound into "Default DirectSound Device" (one for each stream); VFW_E_CANNOT_RENDER.
  // RenderFile: S_OK, VFW_S_PARTIAL_RENDER or VFW_S_AUDIO_NOT_RENDERED when some streams were left, VFW_E_CANNOT_RENDER (source removed) when none could be rendered.
  HRESULT Connect(IPin* output, IPin* input) override;
  HRESULT Render(IPin* output) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  HRESULT SetLogFile(DWORD_PTR file) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;

  // IMediaControl: Run pauses first when stopped; the first failing filter's result is returned
  // after all were told.
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG milliseconds, LONG* state) override;

  // IMediaEvent
  HRESULT GetEventHandle(HANDLE* event) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) override;
  HRESULT WaitForCompletion(LONG milliseconds, LONG* code) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  // IMediaEventEx: messages through the window layer's services.
  HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instance) override;
  HRESULT SetNotifyFlags(long flags) override;
  HRESULT GetNotifyFlags(long* flags) override;

  // IMediaEventSink: filters post here.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // The clock every filter is given (null: none); with a reference.
  HRESULT SetSyncSource(IReferenceClock* clock);
  HRESULT GetSyncSource(IReferenceClock** clock);

 private:
  struct Entry {
    IBaseFilter* filter;
    std::u16string name;
  };
  struct Event {
    LONG code;
    LONG_PTR param1, param2;
  };
  int FindEntry(IBaseFilter* filter) const;
  bool Contains(IPin* pin) const;
  // The filters, each after every filter its outputs feed (sinks first).
  std::vector<IBaseFilter*> SinksFirst() const;
  int CountRenderers() const;
  HRESULT ForEachFilter(HRESULT (*step)(IBaseFilter*, REFERENCE_TIME), REFERENCE_TIME start);

  CCritSec m_lock;
  std::vector<Entry> m_filters;
  FILTER_STATE m_state = State_Stopped;
  IReferenceClock* m_pClock = nullptr;
  std::mutex m_eventMutex;
  std::condition_variable m_eventArrived;
  std::deque<Event> m_events;
  HANDLE m_hEvent;
  int m_nCompletes = 0;
  OAHWND m_notifyWindow = 0;
  long m_notifyMessage = 0;
  LONG_PTR m_notifyInstance = 0;
  long m_notifyFlags = 0;
};

// The graph manager as an IGraphBuilder with one reference; E_POINTER, E_OUTOFMEMORY.
HRESULT CreateFilterGraphManager(IGraphBuilder** out);
