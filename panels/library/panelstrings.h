// The panel library's string table.
#pragma once

#include "platform/win/types.h"

constexpr UINT kIdsPanelError = 29172;
constexpr UINT kIdsExprNoMemory = 29207;
constexpr UINT kIdsExprBadChar = 29208;
constexpr UINT kIdsExprMissingParam = 29209;
constexpr UINT kIdsExprNoTrueBranch = 29210;
constexpr UINT kIdsExprNoFalseBranch = 29212;
constexpr UINT kIdsExprNoCompareOperand = 29215;
constexpr UINT kIdsExprNoOperand = 29216;
constexpr UINT kIdsExprNoUnaryOperand = 29217;
constexpr UINT kIdsExprCloseParen = 29219;
constexpr UINT kIdsSysxNotHex = 29256;
constexpr UINT kIdsSysxDataTooBig = 29257;
constexpr UINT kIdsSysxNoF0 = 29258;
constexpr UINT kIdsSysxNoF7 = 29259;
constexpr UINT kIdsSysxOneMessage = 29260;

// Registers the texts under the program's module; safe to call any number of times.
void RegisterPanelStrings();
