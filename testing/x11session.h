// A test's own X server with the window layer switched onto it and xdotool found, for tests
// driven by real X input. The caller skips the test when Start gives a reason.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/ui/capture.h"
#include "testing/xvfb.h"

namespace kvtest {

class X11Session {
 public:
  // Empty when the session runs; else why the test cannot (nothing installed, no X11 back end).
  // A server that does not come up is a failure, not a reason to skip.
  std::string Start(const std::string& screen = "1024x768x24") {
    xdotool_ = XvfbServer::FindProgram("xdotool");
    if (XvfbServer::FindProgram("Xvfb").empty() || xdotool_.empty()) return "Xvfb or xdotool is not installed";
    if (!server_.Start(XvfbServer::FindProgram("Xvfb"), screen)) {
      failed_ = true;
      return "Xvfb did not start";
    }
    setenv("DISPLAY", server_.Name().c_str(), 1);
    if (!kv::ui::SelectBackendForTesting("x11")) return "no X11 back end in this build";
    running_ = true;
    return "";
  }
  bool Failed() const { return failed_; }
  bool Running() const { return running_; }
  // Back to the headless layer (the server stops with the session).
  void Stop() {
    if (running_) kv::ui::SelectBackendForTesting("headless");
    running_ = false;
  }
  const std::string& Xdotool() const { return xdotool_; }
  XvfbServer& Server() { return server_; }

 private:
  XvfbServer server_;
  std::string xdotool_;
  bool running_ = false;
  bool failed_ = false;
};

}  // namespace kvtest
