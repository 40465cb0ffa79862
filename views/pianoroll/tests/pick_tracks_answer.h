// Answers the pick-tracks dialog in a modal script: notes the rows shown chosen, chooses `rows`
// and closes with `answer`.
#pragma once

#include <functional>
#include <vector>

#include "edit/dialogs/trackdlgs.h"
#include "platform/ui/wndapi.h"

namespace kvtest {

inline std::function<void(HWND)> AnswerPickTracks(std::vector<int>* shown, std::vector<int> rows, int answer) {
  return [shown, rows, answer](HWND d) {
    const HWND list = ::GetDlgItem(d, CTrackPickerDlg::kListId);
    for (int row = 0; row < static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0)); ++row) {
      if (::SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0) shown->push_back(row);
    }
    ::SendMessageA(list, LB_SETSEL, FALSE, -1);
    for (int row : rows) ::SendMessageA(list, LB_SETSEL, TRUE, row);
    ::SendMessageA(d, WM_COMMAND, static_cast<WPARAM>(answer), 0);
  };
}

}  // namespace kvtest
