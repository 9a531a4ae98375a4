// Resource and control ids of the Windows window, shared by resources.rc and the code (plain
// macros, so the resource compiler reads them too). The numbers are the dialog templates' own.
#pragma once

#define IDD_MAIN 102
#define IDD_PORT_SETUP 129
#define IDD_LOG 130
#define IDR_LOG_MENU 131
#define IDB_BACKGROUND 147
#define IDR_ACCELERATORS 148
#define IDI_APP 152
#define IDD_ABOUT 153
#define IDD_HISTORY 154

// Main window controls.
#define IDC_START_HIDDEN 1003
#define IDC_OPEN_HIDDEN 1004
#define IDC_EXIT_HIDDEN 1005
#define IDC_FILE_PATH 1006
#define IDC_PROGRESS 1007
#define IDC_FOOTER 1008
#define IDC_LOGO 1009
#define IDC_STATUS 1010
#define IDC_START 1011
#define IDC_OPEN 1012
#define IDC_EXIT 1013
#define IDC_PORT_SETUP 1014
#define IDC_SPARE_STATIC 1015
#define IDC_PORT_SETUP_HIDDEN 1016
#define IDC_FORCE_BOOT 1017
#define IDC_FORCE_BT_WIFI 1018
#define IDC_FORCE_STACK 1019
#define IDC_SPARE_EDIT 1020
#define IDC_NO_VERSION_QUESTION 1021
// Beside the template's: the menu button on the panel (ui_common/accessible_names.h).
#define IDC_MENU 1023

// Port setup dialog.
#define IDC_PORT_LIST 1001
#define IDC_BAUD_LIST 1002
#define IDC_BAUD_LABEL 1003

// About box.
#define IDC_ABOUT_HEADING 1015
#define IDC_ABOUT_OWNER 1016
#define IDC_ABOUT_LOGS 1017

// Log window.
#define IDC_LOG_VIEW 1002

// History dialog.
#define IDC_HISTORY_FILTER 1101
#define IDC_HISTORY_APPLY 1102
#define IDC_HISTORY_LIST 1103
#define IDC_HISTORY_STATUS 1104
#define IDC_HISTORY_EXPORT 1105

// Commands.
#define IDM_ABOUT 16
#define IDM_OPEN_LOG_FOLDER 32
#define IDM_HISTORY 48
#define IDM_COPY_LOG 64
#define ID_LOG_CLEAN 32771
#define ID_DEV_STEP_1 32772
#define ID_DEV_STEP_2 32773
#define ID_DEV_STEP_3 32774
#define ID_DEV_STEP_4 32775
#define ID_LOG_WINDOW_HIDE 32777
#define ID_LOG_EXIT 32779
#define ID_LOG_WINDOW_SHOW 57603

// Button bitmaps: the caption, then U (normal), D (pressed), F (focused), X (disabled). These
// ids and IDB_BACKGROUND are the 100 % artwork; the 150 % set is each id + 1000, the 200 % set
// each id + 2000 (dpi.h).
#define IDB_START_U 201
#define IDB_START_D 202
#define IDB_START_F 203
#define IDB_START_X 204
#define IDB_OPEN_U 211
#define IDB_OPEN_D 212
#define IDB_OPEN_F 213
#define IDB_OPEN_X 214
#define IDB_EXIT_U 221
#define IDB_EXIT_D 222
#define IDB_EXIT_F 223
#define IDB_EXIT_X 224
