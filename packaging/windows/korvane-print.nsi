; The Windows installer: the program and its WebView2 loader in Program Files, a Start-menu
; shortcut, an uninstaller and an entry in the list of installed programs.
; makensis -INPUTCHARSET UTF8 -DBIN_DIR=<folder with the .exe and the DLL> -DICON=<app.ico>
;          -DOUTFILE=<setup.exe> korvane-print.nsi
; A 64-bit installer for a 64-bit program (and it runs under Debian's 64-bit Wine alone), in
; Unicode, so that its pages speak Simplified Chinese whatever the system's code page.
Target amd64-unicode
Unicode true
!include x64.nsh

!define PRODUCT "korvane-print"
!define TITLE "岚朔物联RFID标签打印程序"
!define VERSION "1.0.0"
!define PUBLISHER "岚朔物联"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"
Name "${TITLE}"
; The company instead of "Nullsoft Install System" at the foot of every page.
BrandingText "${PUBLISHER}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${TITLE}需要 64 位 Windows。"
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\korvane-print.exe"
  File "${BIN_DIR}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program serves the "file" folder of its working folder. Program Files is read-only for
  ; operators, so the shortcut starts it in a folder under Public Documents that every user of
  ; the PC may write to.
  CreateDirectory "$DOCUMENTS\${PRODUCT}\file"
  nsExec::Exec '"$SYSDIR\icacls.exe" "$DOCUMENTS\${PRODUCT}" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  SetOutPath "$DOCUMENTS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\korvane-print.exe" "" "$INSTDIR\korvane-print.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvane-print.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The working folder and its "file" folder hold the operator's files and stay.
Section "Uninstall"
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  Delete "$INSTDIR\korvane-print.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
