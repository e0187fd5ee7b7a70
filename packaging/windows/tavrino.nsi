; The per-user setup program. scripts/package-windows builds it with makensis and these definitions:
;   VERSION          the program's version, as the installed programs list shows it
;   VERSION_NUMBERS  the same as four numbers joined by dots, for the setup program's version resource
;   STAGE            the folder holding tavrino.exe and web\ exactly as they are installed
;   ICON             the program's icon
;   PUBLISHER        the name the installed programs list shows as the publisher
;   OUTFILE          the setup program to write
;   SIGN             (optional) a command that signs, in place, the program named after it
;
; It installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tavrino. The records in %LOCALAPPDATA%\Tavrino are the user's and are left
; alone, but for the uninstaller's "기록도 지우기".

Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define PRODUCT "타브리노"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrino"
; The class of the program's hidden top-level window; WM_CLOSE to it ends the program cleanly.
!define PROGRAM_WINDOW "TavrinoMain"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tavrino"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!ifdef SIGN
  !finalize '${SIGN} "%1"'
  !uninstfinalize '${SIGN} "%1"'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "${PRODUCT} ${VERSION}을(를) 설치해요.$\r$\n$\r$\n\
  실행 중인 ${PRODUCT}는 설치하는 동안 끝나요. 입찰 표시와 직접 입력한 공고 같은 기록은 그대로 남아요.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavrino.exe"
!define MUI_FINISHPAGE_RUN_TEXT "${PRODUCT} 실행"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT} 프로그램을 지워요. 기록 폴더($LOCALAPPDATA\Tavrino)의 \
  입찰 표시와 직접 입력한 공고, 설정은 남겨 둬요. 기록까지 지우려면 '기록도 지우기'를 고르세요."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Korean"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${PRODUCT} 설치"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "© ${PUBLISHER}"

; Asks a running copy to end and waits up to 10 s for it: for its window to go and for its program
; file to be free (on Windows an executable that runs cannot be opened for writing, which also catches
; a copy too old to have the window). When it does not end, the user may retry or cancel; a silent
; run cancels. Cancelling aborts the run (exit status 2) before anything was changed.
!macro DEFINE_END_RUNNING_COPY prefix
Function ${prefix}end_running_copy
  retry:
    FindWindow $0 "${PROGRAM_WINDOW}"
    ${If} $0 <> 0
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${EndIf}
    StrCpy $1 0
    ${Do}
      FindWindow $0 "${PROGRAM_WINDOW}"
      ${If} $0 = 0
        Call ${prefix}program_file_free
        Pop $2
        ${IfThen} $2 = 1 ${|} Return ${|}
      ${EndIf}
      ${If} $1 >= 100
        ${ExitDo}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 1
    ${Loop}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT}가 아직 실행 중이에요.$\r$\n$\r$\n\
      작업 관리자(Ctrl+Shift+Esc)의 세부 정보 탭에서 tavrino.exe를 끝낸 뒤 [다시 시도]를 누르세요." \
      /SD IDCANCEL IDRETRY retry
    Abort "${PRODUCT}가 실행 중이라 멈췄어요."
FunctionEnd

; Pushes 1 when the installed program file is missing or may be written, 0 while it runs.
Function ${prefix}program_file_free
  ${IfNot} ${FileExists} "$INSTDIR\tavrino.exe"
    Push 1
    Return
  ${EndIf}
  ; GENERIC_WRITE, sharing everything, OPEN_EXISTING: nothing is created or changed.
  System::Call 'kernel32::CreateFileW(w "$INSTDIR\tavrino.exe", i 0x40000000, i 7, p 0, i 3, i 0, p 0) p .r3'
  ${If} $3 P= -1
    Push 0
    Return
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r3)'
  Push 1
FunctionEnd
!macroend
!insertmacro DEFINE_END_RUNNING_COPY ""
!insertmacro DEFINE_END_RUNNING_COPY "un."

Function .onInit
  ; The program folder is always this one: the swap below replaces the folder whole, which must never
  ; happen to a folder that /D named and that holds anything else.
  StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Tavrino"
FunctionEnd

; Puts the complete new folder in place of the old one by two renames, so that the program folder is
; never a mix of old and new files: an install that fails before the swap leaves the old one whole.
Function swap_in_new_folder
  ; The current directory must not lie inside a folder being renamed.
  SetOutPath "$LOCALAPPDATA\Programs"
  ${If} ${FileExists} "$INSTDIR\*.*"
    retry_rename:
    ClearErrors
    Rename "$INSTDIR" "$INSTDIR.old"
    ${If} ${Errors}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "설치 폴더($INSTDIR)를 바꾸지 못했어요.$\r$\n$\r$\n\
        그 폴더의 파일을 열어 둔 프로그램을 닫은 뒤 [다시 시도]를 누르세요." /SD IDCANCEL IDRETRY retry_rename
      Goto failed
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR.new" "$INSTDIR"
  ${If} ${Errors}
    Rename "$INSTDIR.old" "$INSTDIR"
    Goto failed
  ${EndIf}
  RMDir /r "$INSTDIR.old"
  Return
  failed:
    RMDir /r "$INSTDIR.new"
    Abort "설치 폴더를 바꾸지 못해 멈췄어요."
FunctionEnd

Section "${PRODUCT}" section_program
  SectionIn RO
  Call end_running_copy
  ; Leftovers of an install that was cut off.
  RMDir /r "$INSTDIR.new"
  RMDir /r "$INSTDIR.old"
  SetOutPath "$INSTDIR.new"
  File "${STAGE}/tavrino.exe"
  File /r "${STAGE}/web"
  WriteUninstaller "$INSTDIR.new\uninstall.exe"
  Call swap_in_new_folder
  SetOutPath "$INSTDIR"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavrino.exe" "" "$INSTDIR\tavrino.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrino.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "바탕 화면 바로 가기" section_desktop
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\tavrino.exe" "" "$INSTDIR\tavrino.exe" 0
SectionEnd

Section "un.${PRODUCT}" section_uninstall_program
  SectionIn RO
  Call un.end_running_copy
  SetOutPath "$TEMP"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only what the installer put there: a folder holding anything else is left with it.
  Delete "$INSTDIR\tavrino.exe"
  RMDir /r "$INSTDIR\web"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.기록도 지우기" section_uninstall_records
  RMDir /r "$LOCALAPPDATA\Tavrino"
SectionEnd
