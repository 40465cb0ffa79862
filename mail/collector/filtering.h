// The collector's filter: the client's filter tables, friends list and black list read from the
// client's folder, and the decision whether a fetched message is kept (AcceptMessage).
//
// The collector only reads the client's files: a missing or unusable reference file gives the
// built-in rows in memory, an unusable file is left as it is, and nothing is ever written (hit
// counts stay in memory). Rules and categories are read again when expr.dat changes, so an edit in
// the client counts from the next message. Used by the collector thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mail/common/clienttables.h"
#include "mail/common/filtercore.h"
#include "platform/vcl/dbclient.h"

namespace mail::collector {

class TFilterDM {
 public:
  // folder: the client's folder, with a final '/'.
  explicit TFilterDM(std::string folder);

  vcl::TClientDataSet cdsFriends{nullptr};
  vcl::TClientDataSet cdsBlackList{nullptr};
  vcl::TClientDataSet cdsAction{nullptr};
  vcl::TClientDataSet cdsFilterCategory{nullptr};
  vcl::TClientDataSet cdsRules{nullptr};
  vcl::TClientDataSet cdsFields{nullptr};
  vcl::TClientDataSet cdsExpr{nullptr};
  const std::string& Folder() const { return fFolder; }

  // The same check as the client's, without repairing: true when the file exists and its fields
  // are the table's; the table is then loaded. Otherwise the table is open and empty.
  bool OpenDataSetFile(vcl::TClientDataSet& table);

 private:
  std::string fFolder;
};

class TFilter {
 public:
  explicit TFilter(std::string folder);

  int MatchedCategory = -1;
  int MatchedRule = -1;
  std::string MatchDescription;
  int MatchAction = -1;
  bool Changed = false;
  std::int32_t ExprAge = 0;
  bool BlackListed = false;
  bool Friend = false;

  void ReloadIfChanged();
  int Match(std::string_view headerText);
  bool IsBlackListed(std::string_view headerText);
  bool IsFriend(std::string_view headerText);
  // False when the message is larger than maxBytes (when maxBytes > 0), its sender is on the black
  // list, or a category catches it whose action is not "accept"; true for friends whatever the
  // rules say.
  bool AcceptMessage(std::string_view headerText, std::int64_t size, std::int64_t maxBytes);

  std::string RegExprMatches(std::string_view text, std::string_view expression, std::string_view modifiers) {
    return fCore.RegExprMatches(text, expression, modifiers);
  }
  TFilterDM& DM() { return fDM; }
  TFilterCore& Core() { return fCore; }

 private:
  std::string FromText(std::string_view headerText);
  TFilterDM fDM;
  TFilterCore fCore{TBlankRule::AsItStands};
  TFileStamp fExprStamp;
};

}  // namespace mail::collector
