#include "app/shell/activitymonitor.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "midi/seqengine.h"
#include "platform/ui/gdiapi.h"
#include "platform/win/registry.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

constexpr const char* kKey = "Software\\Korvanta Music Software\\Korvanta ZARVO Start\\1.0\\MIDI Activity Monitor";
constexpr const char* kTip = "Aktivität der MIDI-Ein-/Ausgabe";
constexpr UINT kShowState = WM_APP + 1;  // on the icon's owner window; wParam: the state
constexpr int kIconSize = 16;

struct Monitor {
  ActivityMonitorHooks hooks;
  HWND owner = nullptr;
  HANDLE thread = nullptr;
  HICON icons[4] = {};
  HIMAGELIST drawn = nullptr;  // the pictures drawn when a resource is missing
  int residue = 200;
  // Written by the user-interface thread, read by the worker.
  std::atomic<bool> stop{false};
  // The state the icon shows, written when a change took (user-interface thread).
  std::atomic<int> shown{-1};
  // A change the worker has posted and the user-interface thread has not yet taken.
  std::atomic<int> posted{-1};
};

ActivityMonitorHooks& InstalledHooks() {
  static ActivityMonitorHooks hooks;
  return hooks;
}

Monitor*& Running() {
  static Monitor* monitor = nullptr;
  return monitor;
}

DWORD ReadSetting(const char* name, DWORD fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fallback;
  DWORD value = 0, type = 0, size = sizeof value;
  const bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                  type == REG_DWORD && size == sizeof value;
  RegCloseKey(key);
  return ok ? value : fallback;
}

void WriteEnabled(DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CURRENT_USER, kKey, &key) != ERROR_SUCCESS) return;
  RegSetValueExA(key, "Enabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// Two lamps on a dark square: input on the left, output on the right.
HIMAGELIST DrawIcons() {
  HIMAGELIST list = ImageList_Create(kIconSize, kIconSize, ILC_COLOR32, 4, 0);
  if (!list) return nullptr;
  for (int state = 0; state < 4; ++state) {
    std::uint32_t px[kIconSize * kIconSize];
    for (int y = 0; y < kIconSize; ++y)
      for (int x = 0; x < kIconSize; ++x) {
        std::uint32_t c = 0x303030;
        const bool lamp = y >= 5 && y < 11 && ((x >= 2 && x < 7) || (x >= 9 && x < 14));
        if (lamp) {
          const bool input = x < 8;
          const bool lit = (state & (input ? 1 : 2)) != 0;
          c = lit ? (input ? 0x20E020 : 0xF03020) : 0x606060;
        }
        px[y * kIconSize + x] = c;
      }
    HBITMAP picture = CreateBitmap(kIconSize, kIconSize, 1, 32, px);
    ImageList_Add(list, picture, nullptr);
    DeleteObject(picture);
  }
  return list;
}

void FreeIcons(Monitor& m) {
  for (HICON& icon : m.icons) {
    if (icon) kv::ui::DestroyIcon(icon);
    icon = nullptr;
  }
  if (m.drawn) ImageList_Destroy(m.drawn);
  m.drawn = nullptr;
}

bool LoadIcons(Monitor& m) {
  for (int state = 0; state < 4; ++state) {
    m.icons[state] = m.hooks.loadIcon(state);
    if (!m.icons[state]) {
      if (!m.drawn) m.drawn = DrawIcons();
      m.icons[state] = kv::ui::CreateImageListIcon(m.drawn, state);
    }
    if (!m.icons[state]) return false;
  }
  return true;
}

NOTIFYICONDATAA IconData(const Monitor& m, int state) {
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = m.owner;
  data.uID = kActivityTrayId;
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = m.icons[state];
  kv::ui::SetNotifyTip(data, kTip);
  return data;
}

LRESULT CALLBACK OwnerProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  Monitor* m = Running();
  if (msg == kShowState && m && m->owner == h && w < 4) {
    const int state = static_cast<int>(w);
    NOTIFYICONDATAA data = IconData(*m, state);
    if (Shell_NotifyIconA(NIM_MODIFY, &data)) m->shown = state;
    int expected = state;
    m->posted.compare_exchange_strong(expected, -1);
    return 0;
  }
  return DefWindowProcA(h, msg, w, l);
}

DWORD Worker(LPVOID parameter) {
  auto* m = static_cast<Monitor*>(parameter);
  while (!m->stop.load()) {
    const int state = m->hooks.activityState(m->residue) & 0xFFFF;
    // Values from 4 up are not states the icon knows.
    if (state < 4 && state != m->shown.load() && state != m->posted.load()) {
      m->posted = state;
      PostMessageA(m->owner, kShowState, static_cast<WPARAM>(state), 0);
    }
    Sleep(kActivityPollMs);
  }
  return 0;
}

bool RegisterOwnerClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "KvMidiActivity";
    return RegisterClassA(&wc) != 0;
  }();
  return registered;
}

}  // namespace

void SetActivityMonitorHooks(ActivityMonitorHooks hooks) { InstalledHooks() = std::move(hooks); }

void StartActivityMonitorAtStartup() {
  if (ReadSetting("Enabled", 1) != 0) StartActivityMonitor();
}

bool StartActivityMonitor() {
  if (Running()) return true;
  if (!RegisterOwnerClass()) return false;
  auto* m = new Monitor;
  m->hooks = InstalledHooks();
  if (!m->hooks.activityState) m->hooks.activityState = [](int residue) { return GetMidiActivityState(residue); };
  if (!m->hooks.loadIcon) m->hooks.loadIcon = [](int state) {
      return kv::ui::LoadIconResource(nullptr, MAKEINTRESOURCE(kActivityIconIds[state]), kIconSize, kIconSize);
    };
  m->residue = static_cast<int>(ReadSetting("Residue", 200));
  // The icon's owner: a hidden window of this thread, which takes the worker's changes.
  m->owner = CreateWindowExA(0, "KvMidiActivity", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  auto fail = [m] {
    FreeIcons(*m);
    if (m->owner) DestroyWindow(m->owner);
    delete m;
    return false;
  };
  if (!m->owner || !LoadIcons(*m)) return fail();
  NOTIFYICONDATAA data = IconData(*m, 0);
  if (!Shell_NotifyIconA(NIM_ADD, &data) && !Shell_NotifyIconA(NIM_MODIFY, &data)) return fail();
  m->shown = 0;
  Running() = m;
  DWORD id = 0;
  m->thread = CreateThread(nullptr, 0, Worker, m, 0, &id);
  if (!m->thread) {
    Running() = nullptr;
    Shell_NotifyIconA(NIM_DELETE, &data);
    return fail();
  }
  // Never in the way of the MIDI and audio threads.
  const bool realtime = GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS;
  SetThreadPriority(m->thread, realtime ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_BELOW_NORMAL);
  return true;
}

void StopActivityMonitor() {
  Monitor* m = Running();
  if (!m) return;
  m->stop = true;
  // The worker only sleeps 20 ms between polls; once it has ended no change can follow the
  // removal of the icon.
  WaitForSingleObject(m->thread, INFINITE);
  CloseHandle(m->thread);
  Running() = nullptr;
  NOTIFYICONDATAA data{};
  data.cbSize = sizeof data;
  data.hWnd = m->owner;
  data.uID = kActivityTrayId;
  Shell_NotifyIconA(NIM_DELETE, &data);
  DestroyWindow(m->owner);  // drops changes still queued
  FreeIcons(*m);
  delete m;
}

bool IsActivityMonitorRunning() { return Running() != nullptr; }

void ToggleMidiActivityMonitor() {
  const bool wasRunning = IsActivityMonitorRunning();
  if (wasRunning) StopActivityMonitor();
  else StartActivityMonitor();
  WriteEnabled(wasRunning ? 0 : 1);
}

void ExitActivityMonitor() { StopActivityMonitor(); }

int ShownActivityState() {
  const Monitor* m = Running();
  return m ? m->shown.load() : -1;
}
