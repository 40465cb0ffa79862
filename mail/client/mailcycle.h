// The receive run's worker thread and the pieces of the receive and process cycle that are
// decided apart from the data module: the header notice, the bare address of a from text and a
// message's place in a server's listing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mail/client/datamodule.h"
#include "platform/vcl/threads.h"

namespace mail {

// Runs one receive run. The network work happens here; the run hands every change of tables and
// windows to the main thread.
class TMyThread : public vcl::TThread {
 public:
  explicit TMyThread(TDM& dm) : vcl::TThread(true), fDM(dm) {}

 protected:
  void Execute() override { fDM.ReceiveMail(this); }

 private:
  TDM& fDM;
};

// Whether the text is one plain address (no blank, line break, angle bracket; one "@" with a
// dotted domain).
bool IsPlainAddress(std::string_view address);

// The lines of a header notice for a filtered message.
std::vector<std::string> HeaderNotice(const std::string& from, const std::string& subject, const std::string& to,
                                      const std::string& token, const std::string& headerText);
// Whether a parsed header is a notice of this installation (both marks, the right token).
bool IsOwnNotice(const std::string& filteredValue, const std::string& tokenValue, const std::string& token);

// "number id" lines of a UIDL listing as id -> number.
std::map<std::string, int> ParseIdListing(const std::vector<std::string>& lines);

}  // namespace mail
