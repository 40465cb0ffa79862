// Menu texts as plain command names.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace kv::undo {
// A menu text as a plain name: cut at "...", else at the tab, else at a backspace; in Japanese
// mode "(&X)" goes; every '&' goes.
std::string CleanMenuText(std::string_view text, bool japanese);
// The text of a command in the main window's menu, searched through its sub-menus; empty when
// there is none.
std::string MainMenuText(UINT commandId);
}  // namespace kv::undo
