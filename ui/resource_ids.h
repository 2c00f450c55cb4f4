// Numbers of the program's resources, controls and commands. Shared by the resource
// script and the program, so it holds nothing but plain definitions.
#pragma once

// Dialog templates.
#define IDD_ABOUTBOX 100
#define IDD_KESTREL_DIALOG 102

// Icons: the application picture (also the main icon 128) and the same picture marked
// with a red cross, shown until the first drive is found.
#define IDI_KESTREL 103
#define IDI_KESTREL_NO_DRIVE 104
#define IDR_MAINFRAME 128

// Menus of the tray icon (the same menu under both numbers); only the number of the
// icon identifier is loaded.
#define IDR_TRAY_MENU 103
#define IDR_TRAY_MENU_NO_DRIVE 104

// Strings.
#define IDS_ABOUTBOX 101
#define IDS_TRAY_TIP 103

// Main window controls.
#define IDC_ADD_EXCLUSION 1006
#define IDC_REMOVE_EXCLUSION 1007
#define IDC_FILES_LEFT 1008
#define IDC_FRAGMENTS_SAVED 1009
#define IDC_TOTAL_FILES_LEFT 1010
#define IDC_TOTAL_FRAGMENTS 1011
#define IDC_LARGEST_FRAGMENT 1012
#define IDC_FRAGMENTS_SAVED_LABEL 1013
#define IDC_FILES_LEFT_LABEL 1014
#define IDC_LARGEST_FRAGMENT_LABEL 1015
#define IDC_PERCENT_FREE 1016
#define IDC_AVAILABLE_DRIVES 1018
#define IDC_WATCHING_DRIVES 1019
#define IDC_EXCLUDE_EDIT 1020
#define IDC_EXCLUDE_LIST 1021
#define IDC_ADD_DRIVE 1022
#define IDC_REMOVE_DRIVE 1023
#define IDC_DEFRAGMENT_ONLY 1025
#define IDC_ABOUT 1027
#define IDC_RESCAN 1028
#define IDC_DISK_NOTES 1030

// Commands of the tray menu, the system menu's about item and the help command.
// Setup and the uninstaller end a running copy by posting ID_EXIT to the top-level dialog
// captioned "Kestrel" (installer/kestrel-running.nsh): the number, the caption and the
// dialog class are an interface to them.
#define ID_EXIT 32772
#define ID_DISPLAY 32774
#define IDM_ABOUTBOX 0x0010
#define ID_HELP 57670

#define IDC_STATIC (-1)
