; The per-user setup program. scripts/package-windows builds it with makensis and these definitions:
;   VERSION          the program's version, as the installed programs list shows it
;   VERSION_NUMBERS  the same as four numbers joined by dots, for the setup program's version resource
;   STAGE            the folder holding tavrino.exe and web\ exactly as they are installed
;   ICON             the program's icon
;   WELCOME_BITMAP   the picture of the welcome and finish pages (164x314, BMP)
;   PUBLISHER        (optional) the name the installed programs list shows as the publisher
;   OUTFILE          the setup program to write
;   SIGN             (optional) a command that signs, in place, the program named after it
;
; It installs for the current user only, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tavrino. The records in %LOCALAPPDATA%\Tavrino are the user's and are left
; alone, but for the uninstaller's "기록도 지우기". Every run appends what it did, and why it stopped
; when it did, to %LOCALAPPDATA%\Tavrino\setup.log.
;
; Exit status (the README lists it for administrators): 0 done; 1 cancelled by the user; 2 stopped with
; nothing changed (the old version stays installed, running again if it was running).

Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS Win10
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include Sections.nsh

!define PRODUCT "타브리노"
!ifndef PUBLISHER
  !define PUBLISHER "${PRODUCT}"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrino"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Tavrino"
; The class of the program's hidden top-level window; WM_CLOSE to it ends the program cleanly.
!define PROGRAM_WINDOW "TavrinoMain"
; Held by the setup program and the uninstaller's working copy for their whole run: one at a time.
!define SETUP_MUTEX "Local\TavrinoSetup"
; The quiet uninstall runs a copy of the uninstaller from here, so that it can remove the program folder
; whole and its caller can wait for it. The copy cannot remove itself: one such file stays in %TEMP%, the
; next quiet uninstall's copy replacing it (removing it here could race a quiet uninstall just started).
!define UNINSTALL_COPY "tavrino-uninstall.exe"
!define RECORDS "$LOCALAPPDATA\Tavrino"
!define SETUP_LOG "${RECORDS}\setup.log"
!define SHORTCUT_DESCRIPTION "공공 입찰 공고와 내 입찰을 한 화면에서 봐요"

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

Var previous_version
Var welcome_title
Var welcome_text
Var was_running

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
; The list takes the page's width, so that "Windows에 로그인하면 타브리노 열기" shows whole; the description
; goes below it.
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_CUSTOMFUNCTION_ABORT log_user_abort
!define MUI_CUSTOMFUNCTION_UNABORT un.log_user_abort

!define MUI_WELCOMEPAGE_TITLE "$welcome_title"
!define MUI_WELCOMEPAGE_TEXT "$welcome_text"
!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_TEXT_TOP "설치할 항목을 고르세요. 타브리노 프로그램은 꼭 설치해요."
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "설치할 항목:"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "타브리노를 설치했어요"
!define MUI_FINISHPAGE_TEXT "이제 시작 메뉴에서 타브리노를 열 수 있어요. 입찰 공고 화면은 브라우저에서 열려요.$\r$\n$\r$\n[마침]을 누르면 설치 프로그램이 닫혀요."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "타브리노 실행"
!define MUI_FINISHPAGE_RUN_FUNCTION start_installed_program
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "타브리노 프로그램을 지워요. 기록 폴더(${RECORDS})의 \
  입찰 표시와 직접 입력한 공고, 설정은 남겨 둬요. 기록까지 지우려면 '기록도 지우기'를 고르세요."
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "지울 항목:"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.hide_space_required
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The stock Korean texts speak formally ("…합니다", "(을)를"); the program speaks 해요체, and so does its
; setup program. These take the place of every stock text its pages show.
!define MUI_TEXT_COMPONENTS_TITLE "설치할 항목"
!define MUI_TEXT_COMPONENTS_SUBTITLE "함께 설치할 것을 골라요."
!define MUI_UNTEXT_COMPONENTS_TITLE "지울 항목"
!define MUI_UNTEXT_COMPONENTS_SUBTITLE "타브리노와 함께 지울 것을 골라요."
!define MUI_INNERTEXT_COMPONENTS_DESCRIPTION_TITLE "설명"
!define MUI_INNERTEXT_COMPONENTS_DESCRIPTION_INFO "항목 위에 마우스를 올리면 설명이 나와요."
!define MUI_TEXT_INSTALLING_TITLE "설치하는 중"
!define MUI_TEXT_INSTALLING_SUBTITLE "타브리노를 설치하고 있어요. 잠시 기다려 주세요."
!define MUI_TEXT_FINISH_TITLE "설치 완료"
!define MUI_TEXT_FINISH_SUBTITLE "설치를 마쳤어요."
!define MUI_TEXT_ABORT_TITLE "설치 멈춤"
!define MUI_TEXT_ABORT_SUBTITLE "설치를 끝내지 못했어요. 전에 쓰던 타브리노는 그대로예요."
!define MUI_UNTEXT_UNINSTALLING_TITLE "지우는 중"
!define MUI_UNTEXT_UNINSTALLING_SUBTITLE "타브리노를 지우고 있어요. 잠시 기다려 주세요."
!define MUI_UNTEXT_FINISH_TITLE "지우기 완료"
!define MUI_UNTEXT_FINISH_SUBTITLE "타브리노를 지웠어요."
!define MUI_UNTEXT_ABORT_TITLE "지우기 멈춤"
!define MUI_UNTEXT_ABORT_SUBTITLE "타브리노를 지우지 못했어요."
!define MUI_TEXT_ABORTWARNING "타브리노 설치를 그만할까요?"
!define MUI_UNTEXT_ABORTWARNING "타브리노 지우기를 그만할까요?"
!define MUI_BUTTONTEXT_FINISH "마침"

!insertmacro MUI_LANGUAGE "Korean"

LangString ^SetupCaption ${LANG_KOREAN} "타브리노 설치"
LangString ^UninstallCaption ${LANG_KOREAN} "타브리노 지우기"
LangString ^ComponentsSubCaption ${LANG_KOREAN} ": 설치할 항목"
LangString ^InstallingSubCaption ${LANG_KOREAN} ": 설치하는 중"
LangString ^CompletedSubCaption ${LANG_KOREAN} ": 설치 완료"
LangString ^UnComponentsSubCaption ${LANG_KOREAN} ": 지울 항목"
LangString ^UninstallingSubCaption ${LANG_KOREAN} ": 지우는 중"
LangString ^UnCompletedSubCaption ${LANG_KOREAN} ": 지우기 완료"
LangString ^UninstallBtn ${LANG_KOREAN} "지우기"
LangString ^CloseBtn ${LANG_KOREAN} "닫기"
LangString ^SpaceRequired ${LANG_KOREAN} "필요한 공간: "
LangString ^SpaceAvailable ${LANG_KOREAN} "남은 공간: "
LangString ^ClickNext ${LANG_KOREAN} "계속하려면 [다음]을 누르세요."
LangString ^ClickInstall ${LANG_KOREAN} "[설치]를 누르면 설치를 시작해요."
LangString ^ClickUninstall ${LANG_KOREAN} "[지우기]를 누르면 지우기 시작해요."
LangString ^FileError ${LANG_KOREAN} "이 파일을 쓸 수 없어요:$\r$\n$\r$\n$0$\r$\n$\r$\n[중단]은 설치를 멈추고, [다시 시도]는 한 번 더 해 보고, [무시]는 이 파일을 건너뛰어요."
LangString ^FileError_NoIgnore ${LANG_KOREAN} "이 파일을 쓸 수 없어요:$\r$\n$\r$\n$0$\r$\n$\r$\n[다시 시도]는 한 번 더 해 보고, [취소]는 설치를 멈춰요."
LangString ^ErrorDecompressing ${LANG_KOREAN} "설치 파일이 손상됐어요. 설치 프로그램을 다시 내려받아 주세요."

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${PRODUCT} 설치"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "© ${PUBLISHER}"

!macro DEFINE_SHARED_FUNCTIONS prefix
; Appends "date time text" to setup.log: Push the text, then Call log. UTF-16 with a byte-order mark, so
; that Korean reads right in Notepad whatever the system's code page. The uninstaller never makes the
; records folder again (it may just have removed it).
Function ${prefix}log
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  !ifndef __UNINSTALL__
    CreateDirectory "${RECORDS}"
  !endif
  ClearErrors
  FileOpen $1 "${SETUP_LOG}" a
  ${IfNot} ${Errors}
    FileSeek $1 0 END
    ${GetTime} "" "L" $2 $3 $4 $5 $6 $7 $8
    FileWriteUTF16LE /BOM $1 "$4-$3-$2 $6:$7:$8 $0$\r$\n"
    FileClose $1
  ${EndIf}
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Says why the run stops, in a message box unless silent and in the log, and stops with status 2.
; Push the text, then Call stop.
Function ${prefix}stop
  Exch $0
  Push "멈췄어요 (상태 2): $0"
  Call ${prefix}log
  MessageBox MB_OK|MB_ICONEXCLAMATION "$0" /SD IDOK
  SetErrorLevel 2
  Quit
FunctionEnd

; Waits for any other setup or uninstall of the session to finish, then holds the mutex until this run
; ends (Windows releases it with the process). A silent run waits up to 2 minutes; a user is asked.
Function ${prefix}take_setup_turn
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0'
  StrCpy $1 0
  ${Do}
    ; WAIT_OBJECT_0, or WAIT_ABANDONED when the other run was ended: the turn is ours either way.
    System::Call 'kernel32::WaitForSingleObject(p r0, i 1000) i .r2'
    ${If} $2 = 0
    ${OrIf} $2 = 0x80
      Return
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} ${Silent}
      ${If} $1 >= 120
        Push "다른 타브리노 설치나 지우기가 2분 넘게 끝나지 않았어요."
        Call ${prefix}stop
      ${EndIf}
    ${ElseIf} $1 >= 3
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "다른 타브리노 설치나 지우기가 아직 진행 중이에요.$\r$\n$\r$\n\
        그 창이 닫힌 뒤 [다시 시도]를 누르세요." IDRETRY +3
      Push "다른 타브리노 설치나 지우기가 진행 중이라 기다리지 않았어요."
      Call ${prefix}stop
      StrCpy $1 0
    ${EndIf}
  ${Loop}
FunctionEnd

; Asks a running copy to end and waits up to 10 s for it: for its window to go and for its program
; file to be free (on Windows an executable that runs cannot be opened for writing, which also catches
; a copy too old to have the window). When it does not end, the user may retry or cancel; a silent
; run cancels. Cancelling stops the run (status 2) before anything was changed. Sets $was_running.
Function ${prefix}end_running_copy
  StrCpy $was_running 0
  retry:
    FindWindow $0 "${PROGRAM_WINDOW}"
    ${If} $0 <> 0
      StrCpy $was_running 1
      SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${EndIf}
    StrCpy $1 0
    ${Do}
      FindWindow $0 "${PROGRAM_WINDOW}"
      ${If} $0 = 0
        Call ${prefix}program_file_free
        Pop $2
        ${IfThen} $2 = 1 ${|} Return ${|}
        StrCpy $was_running 1
      ${EndIf}
      ${If} $1 >= 100
        ${ExitDo}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 1
    ${Loop}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "타브리노가 아직 실행 중이에요.$\r$\n$\r$\n\
      작업 관리자(Ctrl+Shift+Esc)의 세부 정보 탭에서 tavrino.exe를 끝낸 뒤 [다시 시도]를 누르세요." \
      /SD IDCANCEL IDRETRY retry
    Push "타브리노가 끝나지 않아 멈췄어요. 전에 쓰던 타브리노는 그대로예요."
    Call ${prefix}stop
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
!insertmacro DEFINE_SHARED_FUNCTIONS ""
!insertmacro DEFINE_SHARED_FUNCTIONS "un."

Function .onInstSuccess
  Push "설치를 마쳤어요: ${VERSION}"
  Call log
FunctionEnd

Function log_user_abort
  Push "사용자가 설치를 그만뒀어요 (상태 1)."
  Call log
FunctionEnd

; Starts the installed program as its shortcut does: from a folder no update renames, so that neither it
; nor anything it starts holds the program folder.
Function start_installed_program
  SetOutPath "$LOCALAPPDATA"
  Exec '"$INSTDIR\tavrino.exe"'
FunctionEnd

; Names, where Windows can tell (Restart Manager), the programs that have files of the program folder
; open, joined by ", "; pushes "" when it cannot tell. A folder that is some program's current folder
; shows here as nothing: that is most often a browser that the program started.
Function programs_holding_folder
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $5 ""
  ; The session key takes CCH_RM_SESSION_KEY + 1 characters; the output buffer holds more.
  System::Call 'rstrtmgr::RmStartSession(*i .r0, i 0, w .r1) i .r2'
  ${If} $2 != 0
    Goto done
  ${EndIf}
  ${ForEach} $3 0 2 + 1
    ${If} $3 = 0
      StrCpy $4 "$INSTDIR\tavrino.exe"
    ${ElseIf} $3 = 1
      StrCpy $4 "$INSTDIR\uninstall.exe"
    ${Else}
      StrCpy $4 "$INSTDIR\web\index.html"
    ${EndIf}
    ; An array of one string pointer.
    System::Call '*(&w${NSIS_MAX_STRLEN} r4) p .r1'
    System::Call '*(p r1) p .r2'
    System::Call 'rstrtmgr::RmRegisterResources(i r0, i 1, p r2, i 0, p 0, i 0, p 0) i .r4'
    System::Free $2
    System::Free $1
  ${Next}
  ; Room for 16 RM_PROCESS_INFO records of 668 bytes each.
  System::Alloc 10688
  Pop $1
  System::Call 'rstrtmgr::RmGetList(i r0, *i .r2, *i 16 .r3, p r1, *i 0) i .r4'
  ${If} $4 = 0
    ${For} $2 0 15
      ${IfThen} $2 >= $3 ${|} ${ExitFor} ${|}
      IntOp $4 $2 * 668
      IntPtrOp $4 $1 + $4
      ; Skip the process id and its start time (three DWORDs) to strAppName.
      System::Call '*$4(i, i, i, &w256 .r4)'
      ${If} $5 == ""
        StrCpy $5 "$4"
      ${Else}
        StrCpy $5 "$5, $4"
      ${EndIf}
    ${Next}
  ${EndIf}
  System::Free $1
  System::Call 'rstrtmgr::RmEndSession(i r0)'
  done:
  StrCpy $0 $5
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Renames $INSTDIR to $INSTDIR.old, trying for 10 s: virus scanners and indexers hold files briefly.
; Pushes 1 when renamed, 0 when not.
Function rename_program_folder
  ${ForEach} $0 1 40 + 1
    ClearErrors
    Rename "$INSTDIR" "$INSTDIR.old"
    ${IfNot} ${Errors}
      Push 1
      Return
    ${EndIf}
    Sleep 250
  ${Next}
  Push 0
FunctionEnd

; Puts back what ran before a failed update: the old folder is whole, and a copy that ran runs again,
; without opening another browser page (the user's page reconnects to it).
Function restore_old_copy
  RMDir /r "$INSTDIR.new"
  ${If} $was_running = 1
    SetOutPath "$LOCALAPPDATA"
    Exec '"$INSTDIR\tavrino.exe" --no-browser'
  ${EndIf}
FunctionEnd

; Puts the complete new folder in place of the old one by two renames, so that the program folder is
; never a mix of old and new files. When the old one cannot be moved aside, the old copy is put back and
; the user told what holds the folder.
Function swap_in_new_folder
  ; The current directory must not lie inside a folder being renamed.
  SetOutPath "$LOCALAPPDATA\Programs"
  ${If} ${FileExists} "$INSTDIR\*.*"
    retry_rename:
    Call rename_program_folder
    Pop $0
    ${If} $0 = 0
      Call programs_holding_folder
      Pop $1
      ${If} $1 != ""
        StrCpy $1 "이 프로그램이 폴더의 파일을 쓰고 있어요: $1. 그 프로그램을 닫은 뒤"
      ${Else}
        StrCpy $1 "타브리노에서 연 브라우저가 폴더를 잡고 있을 수 있어요. 브라우저 창을 모두 닫은 뒤"
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "타브리노 폴더($INSTDIR)를 새 버전으로 바꾸지 못했어요.$\r$\n$\r$\n\
        $1 [다시 시도]를 누르세요." /SD IDCANCEL IDRETRY retry_rename
      Call restore_old_copy
      Push "타브리노 폴더($INSTDIR)를 새 버전으로 바꾸지 못했어요. $1 설치 프로그램을 다시 실행하세요. \
        전에 쓰던 타브리노는 그대로예요."
      Call stop
    ${EndIf}
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR.new" "$INSTDIR"
  ${If} ${Errors}
    Rename "$INSTDIR.old" "$INSTDIR"
    Call restore_old_copy
    Push "새 버전을 타브리노 폴더($INSTDIR)에 놓지 못했어요. 전에 쓰던 타브리노는 그대로예요."
    Call stop
  ${EndIf}
  RMDir /r "$INSTDIR.old"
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

  ; Shortcuts start the program from a folder no update renames (a shortcut's working folder becomes the
  ; program's current folder); the program then moves to its records folder.
  SetOutPath "$LOCALAPPDATA"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavrino.exe" "" "$INSTDIR\tavrino.exe" 0 \
    SW_SHOWNORMAL "" "${SHORTCUT_DESCRIPTION}"
  ; The optional parts below put these back when chosen.
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrino.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  ; Run in place, the uninstaller could not remove itself, and run as it is, it would return at once and
  ; go on from a copy: a copy outside the folder, run with _?= and waited for, returns when all is gone.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$SYSDIR\cmd.exe" /d /c copy /y \
    "$INSTDIR\uninstall.exe" "%TEMP%\${UNINSTALL_COPY}" >nul && "%TEMP%\${UNINSTALL_COPY}" /S _?=$INSTDIR'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "바탕 화면 바로 가기" section_desktop
  SetOutPath "$LOCALAPPDATA"
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\tavrino.exe" "" "$INSTDIR\tavrino.exe" 0 \
    SW_SHOWNORMAL "" "${SHORTCUT_DESCRIPTION}"
SectionEnd

Section /o "Windows에 로그인하면 타브리노 열기" section_login
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\tavrino.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${section_program} "타브리노 프로그램과 입찰 공고 화면, 시작 메뉴의 \
    바로 가기예요. 기록은 따로 두어서 새 버전으로 바꿔도 그대로예요."
  !insertmacro MUI_DESCRIPTION_TEXT ${section_desktop} "바탕 화면에 타브리노 바로 가기를 만들어요."
  !insertmacro MUI_DESCRIPTION_TEXT ${section_login} "Windows에 로그인할 때마다 타브리노가 열려요. \
    나중에 바꾸려면 설치 프로그램을 다시 실행하세요."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ; The program folder is always this one: the swap below replaces the folder whole, which must never
  ; happen to a folder that /D named and that holds anything else.
  StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Tavrino"
  Call take_setup_turn
  ClearErrors
  ReadRegStr $previous_version HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\tavrino.exe"
    StrCpy $previous_version ""
  ${EndIf}
  ${If} $previous_version == ""
    Push "설치 시작: ${VERSION}"
    Call log
    StrCpy $welcome_title "타브리노 설치를 시작해요"
    StrCpy $welcome_text "타브리노 ${VERSION} 버전을 이 컴퓨터에 설치해요. 관리자 권한은 필요 없어요.$\r$\n$\r$\n\
      [다음]을 누르세요."
    Return
  ${EndIf}
  Push "설치 시작: $previous_version → ${VERSION}"
  Call log
  StrCpy $welcome_title "타브리노를 새 버전으로 바꿔요"
  StrCpy $welcome_text "$previous_version → ${VERSION}$\r$\n$\r$\n\
    실행 중인 타브리노는 바꾸는 동안 잠시 끝나요. 입찰 표시와 직접 입력한 공고 같은 기록, \
    전에 고른 바로 가기와 로그인 설정은 그대로 남아요.$\r$\n$\r$\n[다음]을 누르세요."
  ; The earlier choices stand: a desktop shortcut the user removed stays removed, a login start stays.
  ${IfNot} ${FileExists} "$DESKTOP\${PRODUCT}.lnk"
    !insertmacro UnselectSection ${section_desktop}
  ${EndIf}
  ClearErrors
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${section_login}
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.take_setup_turn
  Push "지우기 시작"
  Call un.log
FunctionEnd

Function un.onUninstSuccess
  Push "지우기를 마쳤어요."
  Call un.log
FunctionEnd

Function un.log_user_abort
  Push "사용자가 지우기를 그만뒀어요 (상태 1)."
  Call un.log
FunctionEnd

; The uninstaller removes nothing of the disk the way a setup program adds to it: its line on the space
; needed would read "0.0 KB".
Function un.hide_space_required
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $0 1023
  ShowWindow $1 ${SW_HIDE}
  GetDlgItem $1 $0 1024
  ShowWindow $1 ${SW_HIDE}
FunctionEnd

Section "un.${PRODUCT}" section_uninstall_program
  SectionIn RO
  Call un.end_running_copy
  SetOutPath "$TEMP"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only what the installer put there: a folder holding anything else is left with it.
  Delete "$INSTDIR\tavrino.exe"
  RMDir /r "$INSTDIR\web"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; What an update that was cut off or could not clean up left beside it.
  RMDir /r "$INSTDIR.new"
  RMDir /r "$INSTDIR.old"
SectionEnd

Section /o "un.기록도 지우기" section_uninstall_records
  RMDir /r "${RECORDS}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${section_uninstall_program} "타브리노 프로그램과 바로 가기, 로그인할 때 \
    여는 설정을 지워요."
  !insertmacro MUI_DESCRIPTION_TEXT ${section_uninstall_records} "입찰 표시, 직접 입력한 공고, 계정과 설정, \
    기록 파일까지 모두 지워요. 되돌릴 수 없어요."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
