; The console program on Explorer's menu of files, folders and drives: "Analyse with
; Kestrel" in a command prompt that stays open with the result, "Defragment with Kestrel" in
; a console window of its own that waits for Enter (from Vista on it goes on elevated, after
; the consent prompt). And App Paths, so that Start > Run finds kestrel-cli.
;
; A drive's root ("C:\") is passed unquoted: quoted, its backslash would escape the quote.

!macro ExplorerVerb CLASS VERB TEXT COMMAND
  WriteRegStr HKLM "Software\Classes\${CLASS}\shell\${VERB}" "" "${TEXT}"
  WriteRegStr HKLM "Software\Classes\${CLASS}\shell\${VERB}\command" "" '${COMMAND}'
!macroend

!macro AddExplorerMenu
  !define CLI '"$INSTDIR\kestrel-cli.exe"'
  !define ANALYSE '"$SYSDIR\cmd.exe" /k "${CLI} analyse'
  !insertmacro ExplorerVerb "*" KestrelAnalyse "Analyse with Kestrel" '${ANALYSE} /v "%1""'
  !insertmacro ExplorerVerb "Directory" KestrelAnalyse "Analyse with Kestrel" '${ANALYSE} /s "%1""'
  !insertmacro ExplorerVerb "Drive" KestrelAnalyse "Analyse with Kestrel" '${ANALYSE} %1"'
  !insertmacro ExplorerVerb "*" KestrelDefragment "Defragment with Kestrel" \
    '${CLI} /elevate /pause defragment "%1"'
  !insertmacro ExplorerVerb "Directory" KestrelDefragment "Defragment with Kestrel" \
    '${CLI} /elevate /pause defragment /s "%1"'
  !insertmacro ExplorerVerb "Drive" KestrelDefragment "Defragment with Kestrel" \
    '${CLI} /elevate /pause defragment %1'
  !undef ANALYSE
  !undef CLI
  WriteRegStr HKLM "Software\Microsoft\Windows\CurrentVersion\App Paths\kestrel-cli.exe" "" \
    "$INSTDIR\kestrel-cli.exe"
  DetailPrint "The console program is $INSTDIR\kestrel-cli.exe (kestrel-cli /? tells how to use it)"
!macroend

!macro RemoveExplorerMenu
  DeleteRegKey HKLM "Software\Classes\*\shell\KestrelAnalyse"
  DeleteRegKey HKLM "Software\Classes\*\shell\KestrelDefragment"
  DeleteRegKey HKLM "Software\Classes\Directory\shell\KestrelAnalyse"
  DeleteRegKey HKLM "Software\Classes\Directory\shell\KestrelDefragment"
  DeleteRegKey HKLM "Software\Classes\Drive\shell\KestrelAnalyse"
  DeleteRegKey HKLM "Software\Classes\Drive\shell\KestrelDefragment"
  DeleteRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\App Paths\kestrel-cli.exe"
!macroend
