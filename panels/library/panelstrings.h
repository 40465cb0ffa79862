// The panel library's string table.
#pragma once

#include "platform/win/types.h"

constexpr UINT kIdsPanelError = 29172;
constexpr UINT kIdsPanelNoMemory = 29001;
constexpr UINT kIdsCannotLoadFile = 29003;
constexpr UINT kIdsBitmapTitle = 29133;
constexpr UINT kIdsBitmapFilter = 29134;
constexpr UINT kIdsRangeSigned = 29023;
constexpr UINT kIdsRangeUnsigned = 29024;
constexpr UINT kIdsBadPitch = 29025;
constexpr UINT kIdsTryAgain = 29026;
constexpr UINT kIdsBadValue = 29030;
constexpr UINT kIdsBoxOk = 29073;
constexpr UINT kIdsBoxCancel = 29074;
constexpr UINT kIdsBoxIgnore = 29075;
constexpr UINT kIdsBoxRetry = 29076;
constexpr UINT kIdsBoxAbort = 29077;
constexpr UINT kIdsBoxHelp = 29078;
constexpr UINT kIdsBoxYes = 29079;
constexpr UINT kIdsBoxNo = 29080;
constexpr UINT kIdsBoxCaption = 29081;
constexpr UINT kIdsBoxFont = 29082;
constexpr UINT kIdsBoxYesAll = 29084;
constexpr UINT kIdsBoxNoAll = 29085;
constexpr UINT kIdsTrackEmpty = 29083;
constexpr UINT kIdsTrackNone = 29086;
constexpr UINT kIdsFromAfterTo = 29255;
constexpr UINT kIdsUndoMenu = 29053;
constexpr UINT kIdsUndoKey = 29054;
constexpr UINT kIdsRedoMenu = 29055;
constexpr UINT kIdsRedoKey = 29056;
constexpr UINT kIdsUndoStart = 29057;
constexpr UINT kIdsUndoClearAsk = 29061;
constexpr UINT kIdsUndoInsert = 29239;
constexpr UINT kIdsUndoDelete = 29240;
constexpr UINT kIdsUndoCut = 29241;
constexpr UINT kIdsUndoPaste = 29242;
constexpr UINT kIdsUndoDragMove = 29243;
constexpr UINT kIdsUndoDragCopy = 29244;
constexpr UINT kIdsUndoDragSize = 29245;
constexpr UINT kIdsUndoEditProperties = 29246;
constexpr UINT kIdsUndoForegroundBitmap = 29247;
constexpr UINT kIdsUndoBackgroundBitmap = 29248;
constexpr UINT kIdsUndoForegroundColor = 29249;
constexpr UINT kIdsUndoBackgroundColor = 29250;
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
