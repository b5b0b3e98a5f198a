// log.cpp - the diagnostic log "qvxpm.log" and the window-message tracer.
//
// Written only when the user asks for it (the L switch); every write is
// flushed at once so that the log is complete when the program ends
// abnormally. A log that cannot be opened means no logging.
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "core/core.h"
#include "platform/platform.h"

namespace {

std::FILE* g_log = nullptr;

struct MessageName {
    unsigned number;
    const char* name;
};

// Searched in order; the first match wins, so a number that has two names
// (113 is WM_BUTTONCLICKFIRST and WM_BUTTON1DOWN) reports the one listed.
const MessageName kMessageNames[] = {
    {0, "WM_NULL"}, {1, "WM_CREATE"}, {2, "WM_DESTROY"}, {3, "WM_OTHERWINDOWDESTROYED"},
    {4, "WM_ENABLE"}, {5, "WM_SHOW"}, {6, "WM_MOVE"}, {7, "WM_SIZE"}, {8, "WM_ADJUSTWINDOWPOS"},
    {9, "WM_CALCVALIDRECTS"}, {10, "WM_SETWINDOWPARAMS"}, {11, "WM_QUERYWINDOWPARAMS"},
    {12, "WM_HITTEST"}, {13, "WM_ACTIVATE"}, {15, "WM_SETFOCUS"}, {16, "WM_SETSELECTION"},
    {17, "WM_PPAINT"}, {18, "WM_PSETFOCUS"}, {19, "WM_PSYSCOLORCHANGE"}, {20, "WM_PSIZE"},
    {21, "WM_PACTIVATE"}, {22, "WM_PCONTROL"}, {32, "WM_COMMAND"}, {33, "WM_SYSCOMMAND"},
    {34, "WM_HELP"}, {35, "WM_PAINT"}, {36, "WM_TIMER"}, {37, "WM_SEM1"}, {38, "WM_SEM2"},
    {39, "WM_SEM3"}, {40, "WM_SEM4"}, {41, "WM_CLOSE"}, {42, "WM_QUIT"}, {43, "WM_SYSCOLORCHANGE"},
    {45, "WM_SYSVALUECHANGED"}, {46, "WM_APPTERMINATENOTIFY"}, {47, "WM_PRESPARAMCHANGED"},
    {48, "WM_CONTROL"}, {49, "WM_VSCROLL"}, {50, "WM_HSCROLL"}, {51, "WM_INITMENU"},
    {52, "WM_MENUSELECT"}, {53, "WM_MENUEND"}, {54, "WM_DRAWITEM"}, {55, "WM_MEASUREITEM"},
    {56, "WM_CONTROLPOINTER"}, {57, "WM_CONTROLHEAP"}, {58, "WM_QUERYDLGCODE"}, {59, "WM_INITDLG"},
    {60, "WM_SUBSTITUTESTRING"}, {61, "WM_MATCHMNEMONIC"}, {62, "WM_SAVEAPPLICATION"},
    {3840, "WM_HELPBASE"}, {4095, "WM_HELPTOP"}, {112, "WM_MOUSEFIRST"}, {121, "WM_MOUSELAST"},
    {113, "WM_BUTTONCLICKFIRST"}, {114, "WM_BUTTON1UP"}, {115, "WM_BUTTON1DBLCLK"},
    {116, "WM_BUTTON2DOWN"}, {117, "WM_BUTTON2UP"}, {118, "WM_BUTTON2DBLCLK"},
    {119, "WM_BUTTON3DOWN"}, {120, "WM_BUTTON3UP"}, {122, "WM_CHAR"}, {123, "WM_VIOCHAR"},
    {124, "WM_JOURNALNOTIFY"}, {64, "WM_FLASHWINDOW"}, {65, "WM_FORMATFRAME"},
    {66, "WM_UPDATEFRAME"}, {67, "WM_FOCUSCHANGE"}, {68, "WM_SETBORDERSIZE"},
    {69, "WM_TRACKFRAME"}, {70, "WM_MINMAXFRAME"}, {71, "WM_SETICON"}, {72, "WM_QUERYICON"},
    {73, "WM_SETACCELTABLE"}, {74, "WM_QUERYACCELTABLE"}, {75, "WM_TRANSLATEACCEL"},
    {76, "WM_QUERYTRACKINFO"}, {77, "WM_QUERYBORDERSIZE"}, {78, "WM_NEXTMENU"},
    {79, "WM_ERASEBACKGROUND"}, {80, "WM_QUERYFRAMEINFO"}, {81, "WM_QUERYFOCUSCHAIN"},
    {83, "WM_CALCFRAMERECT"}, {85, "WM_WINDOWPOSCHANGED"}, {89, "WM_QUERYFRAMECTLCOUNT"},
    {91, "WM_QUERYHELPINFO"}, {92, "WM_SETHELPINFO"}, {93, "WM_ERROR"}, {96, "WM_RENDERFMT"},
    {97, "WM_RENDERALLFMTS"}, {98, "WM_DESTROYCLIPBOARD"}, {99, "WM_PAINTCLIPBOARD"},
    {100, "WM_SIZECLIPBOARD"}, {101, "WM_HSCROLLCLIPBOARD"}, {102, "WM_VSCROLLCLIPBOARD"},
    {103, "WM_DRAWCLIPBOARD"}, {160, "WM_DDE_FIRST"}, {161, "WM_DDE_REQUEST"}, {162, "WM_DDE_ACK"},
    {163, "WM_DDE_DATA"}, {164, "WM_DDE_ADVISE"}, {165, "WM_DDE_UNADVISE"}, {166, "WM_DDE_POKE"},
    {167, "WM_DDE_EXECUTE"}, {168, "WM_DDE_TERMINATE"}, {169, "WM_DDE_INITIATEACK"},
    {175, "WM_DDE_LAST"}, {176, "WM_QUERYCONVERTPOS"},
};
static_assert(std::size(kMessageNames) == 111);

void vwrite(std::FILE* stream, const char* format, va_list args) {
    if (!g_log || !stream) return;
    std::vfprintf(stream, format, args);
    std::fflush(stream);
}

// Warnings about odd input reach the user's terminal and the log.
void warnToLog(const char* text) {
    std::fputs(text, stderr);
    logPrintf("%s", text);
}

}  // namespace

void openLog(const char* path) {
    closeLog();
    g_log = openFile(path, "wt");
    if (g_log) setWarningSink(warnToLog);
}

void closeLog() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
    setWarningSink(nullptr);
}

bool logEnabled() { return g_log != nullptr; }

void logPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwrite(g_log, format, args);
    va_end(args);
}

void logPrintfTo(std::FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwrite(stream, format, args);
    va_end(args);
}

const char* messageName(unsigned message) {
    for (const MessageName& m : kMessageNames)
        if (m.number == message) return m.name;
    return "Unknown";
}

void traceMessage(const char* tag, unsigned message) {
    logPrintf("\n%s Msg (0x%X): %s", tag, message, messageName(message));
}
