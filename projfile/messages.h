// The string-table texts of the project files, by id. RegisterProjectFileStrings enters them into
// the program's table (the installation call does it).
#pragma once

#include "platform/win/types.h"

constexpr UINT kMsgMainsOverConfigured = 26801;
constexpr UINT kMsgAuxOverConfigured = 26802;
constexpr UINT kMsgPreReleaseVersion = 26803;
constexpr UINT kMsgRaiseBusCount = 26804;
constexpr UINT kMsgConvertTimebase = 26805;
constexpr UINT kMsgConvertOlderData = 26807;
constexpr UINT kMsgMainsOverMaximum = 26809;
constexpr UINT kMsgAuxOverMaximum = 26810;
constexpr UINT kMsgReconfigureElsewhere = 26811;

namespace kv::projfile {
void RegisterProjectFileStrings();
}  // namespace kv::projfile
