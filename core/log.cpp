// log.cpp - the diagnostic log "qvxpm.log".
//
// Written only when the user asks for it (the L switch); every write is
// flushed at once so that the log is complete when the program ends
// abnormally. A log that cannot be opened means no logging. While it is
// open, the window layer's trace (messages, commands, placement) and the
// message base's warnings about odd input go to it too.
#include <cstdarg>
#include <cstdio>

#include "core/core.h"
#include "platform/platform.h"

namespace qvx {

namespace {

std::FILE* g_log = nullptr;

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

void traceToLog(const char* text) { logPrintf("%s", text); }

}  // namespace

void openLog(const char* path) {
    closeLog();
    g_log = openFile(path, "wt");
    if (!g_log) return;
    setWarningSink(warnToLog);
    setTraceSink(traceToLog);
}

void closeLog() {
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
    setWarningSink(nullptr);
    setTraceSink(nullptr);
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
}  // namespace qvx

