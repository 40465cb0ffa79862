// Starting an outside program the way the program's tools run: an argument vector without a
// shell, only the standard descriptors handed on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kv {
// Starts `exe` with the arguments (argv[0] is the program itself), in `folder` when it is not
// empty; the process id, or -1.
pid_t SpawnProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& folder = {});
}  // namespace kv
