// Ids of the small resource script the desktop tests run against.
#pragma once

#define IDD_FIXTURE 200
#define IDC_SORTED 201
#define IDC_UNSORTED 202
#define IDC_PUSH 203
#define IDC_CHECK 204
#define IDC_FIELD 205
#define IDC_LABEL 206
#define IDD_EXTENDED 210
#define IDM_FIXTURE 300
#define IDM_SHOW 301
#define IDM_EXIT 302
#define IDM_ABOUT 303
#define IDI_FIXTURE 400
#define IDS_FIRST 500
#define IDS_SECOND 517
