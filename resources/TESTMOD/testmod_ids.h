// Ids of the test module's resources, shared by its script and the C++ tests.
#pragma once

#define IDS_TITLE        1
#define IDS_GREETING     2
#define IDS_ESCAPES      17
#define IDS_LONG         18
#define IDS_EMPTY_SLOT   19   /* no string has this id */
#define IDS_EXPR         (IDS_BASE + 5)
#define IDS_BASE         200
#define IDS_ACCENTS      300

#define IDM_MAIN         100
#define IDM_OPEN         101
#define IDM_SAVE         102
#define IDM_EXIT         103
#define IDM_GRAY         104
#define IDM_CHECK        105
#define IDM_INACTIVE     106
#define IDM_BARBREAK     107
#define IDM_BREAK        108
#define IDM_HELP         109
#define IDM_DEEP         110

#define IDA_MAIN         1
#define IDD_ABOUT        200
#define IDC_NAME         300
#define IDC_LIST         301
#define IDC_COMBO        302
#define IDC_CHECK        303
#define IDC_AUTOCHECK    304
#define IDC_RADIO        305
#define IDC_AUTORADIO    306
#define IDC_SCROLL       307
#define IDC_CUSTOM       308
#define IDC_ICON         309

#define IDR_TABLE        100
#define IDB_PICTURE      1
#define IDI_APP          1
#define IDC_POINTER      1

/* C++ text beside the ids is skipped by the resource compiler. */
#ifdef __cplusplus
inline constexpr int TESTMOD_ID_COUNT = 3;
#define TESTMOD_SCALE 1.5
#endif
