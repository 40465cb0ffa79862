// The program's local conversation service, service "WINKORV", topic "System": other programs of
// the same user ask whether the program is busy or playing and send script text that runs on the
// active project; a second start hands its file argument to the running program.
//
// Transport: an AF_UNIX stream socket (mode 0600) in $XDG_RUNTIME_DIR, named "ZARVO Start 1.0".
// Every message is a frame: a 4-byte length (big-endian) and that many bytes, at most 64 KiB; a
// longer frame ends the connection unread. Peers of another user are refused at accept
// (SO_PEERCRED).
//
// A conversation opens with one frame naming the topic. "System" (any case) is answered "ACK";
// any other topic closes the connection. Then, frame by frame:
//   "REQUEST <item>"   the item's text with its terminating zero; an empty frame for no data
//   "EXECUTE <text>"   script text for the active project: "ACK", "BUSY" or "NOTPROCESSED"
//   "ACTIVATE"         bring the main window forward: "ACK"
//   "OPEN <path>"      open a file in the running program (WM_APP+0x71 to the main window): "ACK"
//   "INVOKE <call>"    a method of the active project's automation: its reply frame
//   anything else      "NOTPROCESSED"
// Items: "Status", "Playing", "ReturnMessage", "Topics", "SysItems", "Formats", "TopicItemList".
// With "DdeServer" = 0 in [WINKORV] of KORVANTA.INI every EXECUTE is "NOTPROCESSED".
//
// The socket is served by a thread of its own; every transaction runs on the thread that started
// the server (the user-interface thread), from its message loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/wndapi.h"

// The main frame's message that opens a file; lParam is a heap std::string the receiver owns
// (TakeOpenPath).
constexpr UINT WM_KV_OPENFILE = WM_APP + 0x71;

// What the server asks of the application. Unset members keep their defaults.
struct DdeServerHooks {
  // Default: the application's transport flag.
  std::function<bool()> isPlaying;
  // Default: no script runs.
  std::function<bool()> isScriptRunning;
  // Default: no project is open.
  std::function<bool()> hasActiveDocument;
  // Runs `text` on the active project; writes at most `size` bytes (with the zero) of its return
  // message. Default: every run fails.
  std::function<bool(const std::string& text, char* returnMessage, std::size_t size)> runScript;
  // Default: the application's main window.
  std::function<HWND()> mainWindow;
  // Default: restores the main window when it is minimised and activates it.
  std::function<void()> bringToFront;
  // Calls a method of the active project's automation ("INVOKE <bytes>") and gives the reply
  // frame. Default: "NOTPROCESSED".
  std::function<std::string(const std::string& request)> invoke;
};

// Installs the hooks for the next start (defaults for every unset member).
void SetDdeServerHooks(DdeServerHooks hooks);

// The socket's path: "ZARVO Start 1.0" in the runtime folder (kv::dde::RuntimeFolder); empty
// when there is none.
std::string DdeSocketPath();

// Starts serving at `path` (default DdeSocketPath()). False when the server cannot start: no
// runtime folder, a live server already answers there, or the socket cannot be made. A stale
// socket of this user at the path is replaced. Nothing when it already runs (true).
bool StartDdeServer(const std::string& path = {});
// Stops the thread, closes every connection and removes the socket. Nothing when not running.
void StopDdeServer();

// The path that a WM_KV_OPENFILE message carries, taken over by the receiver.
std::unique_ptr<std::string> TakeOpenPath(LPARAM lParam);

// Client side, for a second start and for tests.
namespace kv::dde {

// $XDG_RUNTIME_DIR, else a folder of this user's own under /tmp (made 0700; refused when it is
// someone else's, a link or open to others); empty when neither can be had.
std::string RuntimeFolder();

constexpr std::size_t kMaxFrame = 64 * 1024;

// The length a frame's 4-byte head gives.
std::size_t LengthOf(const char* head);

// Splits a byte stream into frames, as the bytes come in pieces of any size.
class FrameReader {
 public:
  // Takes the next bytes; false once a frame's head gives a length above kMaxFrame (the stream
  // is then to be dropped: nothing more is read from it).
  bool Feed(const char* data, std::size_t size);
  // The next whole frame, if one is complete (none after a refusal).
  std::optional<std::string> Next();
  // Whether a frame's head gave a length above kMaxFrame.
  bool Refused() const { return bad_; }

 private:
  std::string buffer_;
  bool bad_ = false;
};

// Whole frames on a blocking socket. False on a short write or read, end of stream, or a frame
// above kMaxFrame.
bool WriteFrame(int fd, const std::string& payload);
std::optional<std::string> ReadFrame(int fd);

// Connects to `path` and opens a conversation on `topic`; the socket, or -1 when refused. Reads
// and writes on it give up after 20 seconds.
int Connect(const std::string& path, const std::string& topic = "System");

// Asks the program serving at `path` to come forward and, when `file` is not empty, to open it.
bool HandOff(const std::string& path, const std::string& file);

}  // namespace kv::dde
