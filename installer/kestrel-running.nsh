; What setup and the uninstaller do to a Kestrel that runs, and to its start at logon.

; Ends a running Kestrel the way its tray menu's Exit does: the Exit command (32772) goes to
; its main window (a dialog captioned "Kestrel"), which saves the waiting files and ends
; the program. Waits for the process itself, so its files can be replaced. OUT := 1 when a
; Kestrel was running. When it does not end within a minute, the person may try again or
; give up (a silent setup gives up).
!macro EndRunningKestrel OUT
  StrCpy ${OUT} 0
  FindWindow $0 "#32770" "Kestrel"
  ${If} $0 <> 0
    StrCpy ${OUT} 1
    DetailPrint "Asking the running Kestrel to exit (its waiting files are saved)"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'  ; SYNCHRONIZE
    System::Call 'user32::PostMessageW(p r0, i ${WM_COMMAND}, p 32772, p 0) i'
    ${Do}
      ${If} $2 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r2, i 60000) i .r3'
      ${Else}
        ; No handle to wait on: watch the window instead.
        StrCpy $3 258
        ${For} $4 1 120
          Sleep 500
          FindWindow $5 "#32770" "Kestrel"
          ${If} $5 = 0
            StrCpy $3 0
            ${Break}
          ${EndIf}
        ${Next}
      ${EndIf}
      ${If} $3 <> 258  ; not WAIT_TIMEOUT: it ended
        ${Break}
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Kestrel has not ended yet.$\r$\n$\r$\nEnd it with Exit in the menu of its icon in the notification area, then choose Retry." /SD IDCANCEL IDRETRY +3
      System::Call 'kernel32::CloseHandle(p r2)'
      Abort "Kestrel is still running."
    ${Loop}
    System::Call 'kernel32::CloseHandle(p r2)'
    DetailPrint "Kestrel has ended"
  ${EndIf}
!macroend

; Turns the start at logon on (FLAG 1) or off (0) with the program's own command, which
; prints what it did to the pipe nsExec gives it (shown in the details) and tells by its
; exit status whether it was done. A failure to turn it on is reported but does not undo
; the setup; turning off a start at logon that was never set up may fail, and only the
; details say so.
!macro SetAutostart FLAG
  ${If} ${FLAG} == 1
    DetailPrint "Setting up the start at logon"
    nsExec::ExecToLog '"$INSTDIR\kestrel.exe" /autostart on'
  ${Else}
    DetailPrint "Turning the start at logon off"
    nsExec::ExecToLog '"$INSTDIR\kestrel.exe" /autostart off'
  ${EndIf}
  Pop $0
  ${If} $0 != 0
  ${AndIf} ${FLAG} == 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "Kestrel could not change its start at logon (status $0; the details say why).$\r$\n$\r$\nYou can try again later with $\"kestrel.exe /autostart on$\" from a command prompt started as administrator." /SD IDOK
  ${EndIf}
!macroend

; The uninstaller's part: off, while the program is still there to do it.
!macro RemoveAutostart
  ${If} ${FileExists} "$INSTDIR\kestrel.exe"
    DetailPrint "Removing the start at logon"
    nsExec::ExecToLog '"$INSTDIR\kestrel.exe" /autostart off'
    Pop $0
    ${If} $0 != 0
      DetailPrint "The start at logon could not be removed (status $0)"
    ${EndIf}
  ${EndIf}
!macroend
