; SPDX-License-Identifier: MIT
; The Windows installer. scripts/windows.sh passes:
;   VERSION   the tool's version          STAGE  the folder `cmake --install` filled
;   OUTFILE   the installer to write      FILES  the generated list of File/Delete lines
; 64-bit stub: the programs are 64-bit, and so is the registry view it writes.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define PRODUCT "Trellane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trellane"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!include "${FILES}"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\French.nlf"
LicenseData "${STAGE}\LICENSE"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Trellane"
    SetShellVarContext all
    !insertmacro TRELLANE_INSTALL_FILES
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\Trellane.lnk" "$INSTDIR\trellane.exe"
    CreateShortcut "$SMPROGRAMS\Trellane (démonstration).lnk" "$INSTDIR\trellane-demo.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trellane.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what was installed is removed, one file at a time: an install folder chosen with /D=
; may hold other things, which stay.
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Trellane.lnk"
    Delete "$SMPROGRAMS\Trellane (démonstration).lnk"
    !insertmacro TRELLANE_UNINSTALL_FILES
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
