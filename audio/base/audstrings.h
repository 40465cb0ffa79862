// Ids of the engine's own strings (registered under the engine's module when the library loads).
#pragma once

constexpr unsigned IDS_AUD_MIXDOWN = 124;
constexpr unsigned IDS_AUD_AUX_NAME = 149;  // a new aux loop's name, with the bus number
constexpr unsigned IDS_AUD_PROCESSING = 27002;
constexpr unsigned IDS_AUD_LOADING = 27003;
constexpr unsigned IDS_AUD_LOADING_STEREO = 27004;
constexpr unsigned IDS_AUD_COMPACT_MONO = 27005;
constexpr unsigned IDS_AUD_COMPACT_STEREO = 27006;
constexpr unsigned IDS_AUD_EXCEPTION_CODE = 27027;
constexpr unsigned IDS_AUD_EXCEPTION_ADDRESS = 27028;
constexpr unsigned IDS_AUD_EXCEPTION_UNSTABLE = 27029;
constexpr unsigned IDS_AUD_EXCEPTION_NAME_FIRST = 27030;  // 27030..27048, then 27049 for any other
constexpr unsigned IDS_AUD_EXCEPTION_UNKNOWN = 27049;
constexpr unsigned IDS_AUD_EXCEPTION_CHOICE = 27050;
constexpr unsigned IDS_AUD_IMPORTING = 27051;
constexpr unsigned IDS_AUD_EXPORT_AVI = 27052;
constexpr unsigned IDS_AUD_FIND_MISSING_TITLE = 27053;
constexpr unsigned IDS_AUD_FIND_MISSING_FILTER = 27054;
constexpr unsigned IDS_AUD_MISSING_BEFORE_BUNDLE = 27055;
constexpr unsigned IDS_AUD_WRONG_FILE = 27056;
constexpr unsigned IDS_AUD_FIND_DATADIR = 27057;
constexpr unsigned IDS_AUD_UPDATING_EVENTS = 27059;
constexpr unsigned IDS_AUD_TRANSFER_FAILED = 27061;
constexpr unsigned IDS_AUD_COPY_FILE = 27062;
constexpr unsigned IDS_AUD_WRONG_FILE_CAPTION = 27063;
constexpr unsigned IDS_AUD_FIND_PICTUREDIR = 27064;
constexpr unsigned IDS_AUD_DIR_SET_TO = 27065;
constexpr unsigned IDS_AUD_NONE = 27066;
constexpr unsigned IDS_AUD_BITDEPTHS = 27067;
constexpr unsigned IDS_AUD_UNITS = 27068;
