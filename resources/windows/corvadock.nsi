; The Windows installer of the CorvaDock+ / Meridox Upgrader (makensis; tools/windows-package.sh
; passes VERSION, STAGE, the folder of the files to install, and OUTFILE).
; A 64-bit installer for the 64-bit programs (and for wine64, which runs no 32-bit code).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "path_entry.nsh"
!insertmacro PATH_ENTRY_FUNCTIONS "" Add
!insertmacro PATH_ENTRY_FUNCTIONS "un." Remove

!define PRODUCT "CorvaDock+ Meridox Upgrader"
!define COMPANY "ULVO"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvaDockUpgrader"
; The machine's environment: its Path value (REG_EXPAND_SZ) is every new process's PATH.
; A string this long may have been cut by NSIS (NSIS_MAX_STRLEN with its terminator).
!define /math PATH_LONGEST ${NSIS_MAX_STRLEN} - 1
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\CorvaDock Upgrader"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Korean"

Section "CorvaDock Upgrader and command line" SectionProgram
  SectionIn RO
  SetShellVarContext all
  ; Which folders this installation makes (the uninstaller removes those alone, and only when
  ; empty): 1 the program folder, 2 the folder above it. An upgrade keeps what the first
  ; installation recorded; the settings (HKCU\Software\ULVO) and the logs
  ; (%LOCALAPPDATA%\corvadock-upgrader) are the user's and never touched.
  ${GetParent} "$INSTDIR" $2
  ClearErrors
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedFolders"
  ${If} ${Errors}
    StrCpy $0 0
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 == $INSTDIR
      ; Over an older version, which recorded nothing: it made the program folder, and the
      ; company folder when it installed to the default place.
      StrCpy $0 1
      ${If} $INSTDIR == "$PROGRAMFILES64\${COMPANY}\CorvaDock Upgrader"
        IntOp $0 $0 | 2
      ${EndIf}
    ${Else}
      ${IfNot} ${FileExists} "$INSTDIR\*.*"
        IntOp $0 $0 | 1
      ${EndIf}
      ${IfNot} ${FileExists} "$2\*.*"
        IntOp $0 $0 | 2
      ${EndIf}
    ${EndIf}
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedFolders" $0
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The machine's trusted-key folder, empty: a site trusts the maker's key by copying its
  ; maker.pub here (%PROGRAMDATA%\ULVO\CorvaDock Upgrader\trusted-keys).
  CreateDirectory "$APPDATA\${COMPANY}\CorvaDock Upgrader\trusted-keys"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  !ifdef WITH_WINDOW
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\corvadock-upgrader.exe"
  !endif
  ; The command line in a console of its own, its help shown first.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\CorvaDock command line.lnk" "$SYSDIR\cmd.exe" \
    '/k "cd /d "$INSTDIR" && corvadock-cli.exe --help"'
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The program folder on the machine's PATH, so that corvadock-cli is found in a new terminal. The
; entry is added once (an installation over this one finds it there), and the uninstaller removes
; it only when this installer added it ("AddedToPath"). A PATH longer than this installer's strings
; (NSIS_MAX_STRLEN) is left as it is rather than cut.
Section "Add the command line to PATH" SectionPath
  ClearErrors
  ReadRegStr $PathValue HKLM "${ENVIRONMENT_KEY}" "Path"
  StrLen $0 $PathValue
  ${If} ${Errors}
  ${OrIf} $0 >= ${PATH_LONGEST}
    DetailPrint "PATH could not be read whole: add $INSTDIR to PATH by hand"
    Return
  ${EndIf}
  StrCpy $PathFolder "$INSTDIR"
  Call PathAddEntry
  StrLen $0 $PathValue
  ${If} $PathChanged = 0
    DetailPrint "PATH holds $INSTDIR already"
  ${ElseIf} $0 >= ${PATH_LONGEST}
    DetailPrint "PATH would be too long for this installer: add $INSTDIR to PATH by hand"
  ${Else}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $PathValue
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    DetailPrint "PATH: $INSTDIR added"
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "The window, corvadock-cli and the Start-menu entries."
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} "corvadock-cli in every new terminal: the program folder on the machine's PATH."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  SetShellVarContext all
  ; The PATH entry this installer added, and no other.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 = 1
    ClearErrors
    ReadRegStr $PathValue HKLM "${ENVIRONMENT_KEY}" "Path"
    StrLen $0 $PathValue
    ${IfNot} ${Errors}
    ${AndIf} $0 < ${PATH_LONGEST}
      StrCpy $PathFolder "$INSTDIR"
      Call un.PathRemoveEntry
      ${If} $PathChanged = 1
        WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $PathValue
        SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
      ${EndIf}
    ${Else}
      DetailPrint "PATH could not be read whole: remove $INSTDIR from PATH by hand"
    ${EndIf}
  ${EndIf}
  ; Only the files this installer put there; the user's settings (HKCU\Software\ULVO) stay.
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; The folders the installation made, when nothing else is left in them; never a folder the
  ; user chose that was there before.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CreatedFolders"
  ${GetParent} "$INSTDIR" $2
  IntOp $1 $0 & 1
  ${If} $1 <> 0
    RMDir "$INSTDIR"
  ${EndIf}
  IntOp $1 $0 & 2
  ${If} $1 <> 0
    RMDir "$2"
  ${EndIf}
  RMDir /r "$SMPROGRAMS\${PRODUCT}"
  ; The trusted-key folder goes only while empty: the site's keys are the site's.
  RMDir "$APPDATA\${COMPANY}\CorvaDock Upgrader\trusted-keys"
  RMDir "$APPDATA\${COMPANY}\CorvaDock Upgrader"
  RMDir "$APPDATA\${COMPANY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
