; The Kestrel setup program, built by scripts/build release with makensis:
;   makensis -DVERSION=2.0.0.2 -DBIN32=build/win32/bin -DBIN64=build/win64/bin
;            -DOUTFILE=build/release/kestrel-setup-2.0.0.2.exe installer/kestrel.nsi
; One setup for every Windows from 2000 to 11: it installs the x86_64 program on 64-bit
; Windows and the i686 program otherwise.
;
; Command line, besides the usual /S (silent) and /D=folder (last, unquoted):
;   /AUTOSTART=yes|no  start Kestrel at logon (default yes); the page of the same name sets it
;   /START=yes|no      start Kestrel when setup ends (default: yes from the pages; in a
;                      silent setup only when a running Kestrel was ended for the upgrade)
; The uninstaller takes /S too; a silent uninstall keeps the settings, /KEEPSETTINGS=no
; removes them as well.

Unicode true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh
!include x64.nsh
!addincludedir "${__FILEDIR__}"
!include kestrel-running.nsh
!include explorer-menu.nsh

!ifndef VERSION | BIN32 | BIN64 | OUTFILE | ROOT
  !error "VERSION, BIN32, BIN64, ROOT and OUTFILE must be defined"
!endif

!define PRODUCT "Kestrel"
!define PUBLISHER "Ostermark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrel"
!define SETTINGS_KEY "Software\Ostermark\Kestrel"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} ${VERSION} Uninstall"
OutFile "${OUTFILE}"
; No InstallDir: $INSTDIR stays empty unless /D= gave it, and .onInit picks the default.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2007 Ostermark"

!define MUI_ICON "${ROOT}/ui/icons/kestrel.ico"
!define MUI_UNICON "${ROOT}/ui/icons/kestrel.ico"
!define MUI_ABORTWARNING

Var Autostart      ; 1: start at logon
Var StartAtEnd     ; 1: start Kestrel when setup ends
Var WasRunning     ; 1: a running Kestrel was ended for this setup
Var AutostartBox
Var KeepSettings   ; uninstaller: 1 keeps the settings
Var KeepSettingsBox

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION}, the on-the-fly defragmenter, on this computer.$\r$\n$\r$\nKestrel runs in the notification area of the taskbar and defragments the files that change on the drives you choose, while their disk is idle.$\r$\n$\r$\nIf Kestrel is running, Setup ends it (its waiting files are saved) and starts it again afterwards. Your settings are kept.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
Page custom AutostartPage AutostartPageLeave
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "&Start Kestrel now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartKestrelFromFinishPage
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\kestrel.html"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the &help"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.KeepSettingsPage un.KeepSettingsPageLeave
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; ---- options --------------------------------------------------------------------------

; $R0 := 1 when the command line has OPTION=yes, 0 for OPTION=no, DEFAULT otherwise.
!macro YesNoOption OPTION DEFAULT OUT
  Push $R1
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/${OPTION}=" $R1
  ${If} ${Errors}
    StrCpy ${OUT} ${DEFAULT}
  ${ElseIf} $R1 == "no"
    StrCpy ${OUT} 0
  ${Else}
    StrCpy ${OUT} 1
  ${EndIf}
  Pop $R1
!macroend

!macro ChooseView
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
!macroend

Function .onInit
  !insertmacro ChooseView
  SetShellVarContext all
  ${If} $INSTDIR == ""
    ; An upgrade goes where the last setup put Kestrel.
    ReadRegStr $INSTDIR HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} ${RunningX64}
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\${PRODUCT}"
    ${EndIf}
  ${EndIf}
  !insertmacro YesNoOption AUTOSTART 1 $Autostart
  StrCpy $WasRunning 0
FunctionEnd

; ---- the start-at-logon page -----------------------------------------------------------

Function AutostartPage
  !insertmacro MUI_HEADER_TEXT "Start at Logon" "Choose whether Kestrel starts when you log on."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 48u "Kestrel works unseen, from the notification area of the taskbar, and needs administrator rights to move files. Started at logon, it gets those rights without asking: on Windows Vista and later through a task of its own in the Task Scheduler, on Windows 2000 and XP through the programs started at logon."
  Pop $0
  ${NSD_CreateCheckbox} 0 56u 100% 12u "Start Kestrel &automatically when I log on"
  Pop $AutostartBox
  ${If} $Autostart == 1
    ${NSD_Check} $AutostartBox
  ${EndIf}
  ${NSD_CreateLabel} 0 76u 100% 24u "You can change this later with $\"kestrel.exe /autostart on$\" or $\"off$\"; the help explains how."
  Pop $0
  nsDialogs::Show
FunctionEnd

Function AutostartPageLeave
  ${NSD_GetState} $AutostartBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Autostart 1
  ${Else}
    StrCpy $Autostart 0
  ${EndIf}
FunctionEnd

; ---- installing ------------------------------------------------------------------------

Section "Kestrel" SecMain
  SectionIn RO
  SetShellVarContext all
  !insertmacro EndRunningKestrel $WasRunning
  SetOutPath "$INSTDIR"
  ${If} ${RunningX64}
    DetailPrint "Installing the 64-bit programs"
    File "${BIN64}/kestrel.exe"
    File "${BIN64}/kestrel-cli.exe"
  ${Else}
    DetailPrint "Installing the 32-bit programs"
    File "${BIN32}/kestrel.exe"
    File "${BIN32}/kestrel-cli.exe"
  ${EndIf}
  File "${ROOT}/ui/help/kestrel.html"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kestrel.exe" "" "$INSTDIR\kestrel.exe" 0 \
    SW_SHOWNORMAL "" "Kestrel - On the Fly Defragger"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\kestrel.exe$\",0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\kestrel.html"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  !insertmacro AddExplorerMenu
  !insertmacro SetAutostart $Autostart

  ; Who starts Kestrel at the end: the finish page's box, or a silent setup's choice.
  ${If} ${Silent}
    !insertmacro YesNoOption START $WasRunning $StartAtEnd
    ${If} $StartAtEnd == 1
      Call StartKestrel
    ${EndIf}
  ${EndIf}
SectionEnd

Function StartKestrel
  DetailPrint "Starting Kestrel"
  Exec '"$INSTDIR\kestrel.exe"'
FunctionEnd

Function StartKestrelFromFinishPage
  Call StartKestrel
FunctionEnd

; ---- uninstalling ----------------------------------------------------------------------

Function un.onInit
  !insertmacro ChooseView
  SetShellVarContext all
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/KEEPSETTINGS=" $R1
  ${If} $R1 == "no"
    StrCpy $KeepSettings 0
  ${Else}
    StrCpy $KeepSettings 1
  ${EndIf}
FunctionEnd

Function un.KeepSettingsPage
  !insertmacro MUI_HEADER_TEXT "Your Settings" "Choose whether to keep your Kestrel settings."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 36u "Kestrel keeps the drives you watch, their exclusions and Defragment Only settings, and the files still waiting to be defragmented. Kept, they are there again if you install Kestrel later."
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "&Keep my Kestrel settings"
  Pop $KeepSettingsBox
  ${If} $KeepSettings == 1
    ${NSD_Check} $KeepSettingsBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.KeepSettingsPageLeave
  ${NSD_GetState} $KeepSettingsBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $KeepSettings 1
  ${Else}
    StrCpy $KeepSettings 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Var /GLOBAL unused
  !insertmacro EndRunningKestrel $unused
  !insertmacro RemoveAutostart
  !insertmacro RemoveExplorerMenu
  Delete "$INSTDIR\kestrel.exe"
  Delete "$INSTDIR\kestrel-cli.exe"
  Delete "$INSTDIR\kestrel.html"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} $KeepSettings == 1
    DetailPrint "Settings kept in HKEY_CURRENT_USER\${SETTINGS_KEY}"
  ${Else}
    DetailPrint "Removing the settings"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Ostermark"
  ${EndIf}
SectionEnd
