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

; Turns the start at logon on (FLAG 1) or off (0).
!macro SetAutostart FLAG
!macroend

!macro RemoveAutostart
!macroend
