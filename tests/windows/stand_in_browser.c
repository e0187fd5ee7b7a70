// stand_in_browser: a browser for the setup program's tests, registered as the handler of http
// addresses. Like a real browser it stays open after the program hands it the page, with the current
// folder it was given, which is what keeps a folder from being renamed on Windows.
//   stand_in_browser RECORD ADDRESS
//       writes "<current folder>\n<address>\n" to RECORD (UTF-8), then stays open for 10 minutes
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fputs("usage: stand_in_browser RECORD ADDRESS\n", stderr);
        return 2;
    }
    wchar_t folder[MAX_PATH];
    if (!GetCurrentDirectoryW(MAX_PATH, folder)) return 1;
    FILE* record = _wfopen(argv[1], L"wb");
    if (!record) return 1;
    for (int i = 0; i < 2; ++i) {
        const wchar_t* text = i == 0 ? folder : argv[2];
        char utf8[4 * MAX_PATH];
        int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
        if (length == 0) return 1;
        fprintf(record, "%s\n", utf8);
    }
    fclose(record);
    // Bounded, so that a test that fails does not leave it for ever; the test's Wine server ends it first.
    Sleep(10 * 60 * 1000);
    return 0;
}
