// Prints the application manifest of a program as the system reads it when it starts the program:
//   manifest_settings PROGRAM.exe
// One "name=value" line each for the run level, the supported systems and the window settings; a
// setting the manifest does not hold, or the system does not know, prints as "name=".
#include <stdio.h>
#include <windows.h>

static void print_line(const char* name, const wchar_t* value) {
    char text[512] = "";
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, NULL, NULL);
    printf("%s=%s\n", name, text);
}

static void print_setting(HANDLE context, const wchar_t* name_space, const char* name, const wchar_t* wide_name) {
    wchar_t value[256] = L"";
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, name_space, wide_name, value, 256, &written)) value[0] = 0;
    print_line(name, value);
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: manifest_settings PROGRAM.exe\n");
        return 2;
    }
    ACTCTXW request;
    ZeroMemory(&request, sizeof request);
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = argv[1];
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "no application manifest could be read: error %lu\n", GetLastError());
        return 1;
    }

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level = {0};
    if (QueryActCtxW(0, context, NULL, RunlevelInformationInActivationContext, &run_level, sizeof run_level, NULL))
        printf("runLevel=%s\n", run_level.RunLevel == ACTCTX_RUN_LEVEL_AS_INVOKER ? "asInvoker" : "other");

    // The layout of Windows 10 1903 and later (and of Wine): each entry also holds the highest version
    // tested, which older headers leave out.
    struct {
        DWORD count;
        struct {
            GUID id;
            ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
            ULONGLONG max_version_tested;
        } elements[16];
    } compatibility = {0};
    if (QueryActCtxW(0, context, NULL, CompatibilityInformationInActivationContext, &compatibility,
                     sizeof compatibility, NULL)) {
        for (DWORD index = 0; index < compatibility.count && index < 16; ++index) {
            if (compatibility.elements[index].type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS) continue;
            wchar_t id[64];
            StringFromGUID2(&compatibility.elements[index].id, id, 64);
            print_line("supportedOS", id);
        }
    }

    print_setting(context, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", "dpiAware", L"dpiAware");
    print_setting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", "dpiAwareness", L"dpiAwareness");
    print_setting(context, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", "activeCodePage",
                  L"activeCodePage");
    ReleaseActCtx(context);
    return 0;
}
