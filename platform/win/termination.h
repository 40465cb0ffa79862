// SIGTERM and SIGINT as a request to end, which the program answers in its own time instead of
// being ended by the signal at once.
//
// While started, a handler of either signal only writes the signal's number to a pipe (all that a
// handler may do); a small thread of its own reads it and calls `request` there, with the number,
// once per signal received. `request` must not block: it posts to the UI thread, which ends the
// program the way its own exit command does. Before the start and after the stop both signals keep
// the action they had (the default one ends the process).
#pragma once

#include <functional>

namespace kv {

// False when already started or the pipe or the thread cannot be made (the signals keep their
// action then).
[[nodiscard]] bool StartTerminationRequests(std::function<void(int signal)> request);
// Gives both signals back their former action and ends the thread; not from `request`.
void StopTerminationRequests();

}  // namespace kv
