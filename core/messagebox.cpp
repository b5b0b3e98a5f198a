// messagebox.cpp - the program's error and warning boxes.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/core.h"
#include "platform/platform.h"

namespace qvx {

namespace {

// Formats a printf-style message, cuts it to kMaxBoxText characters, then writes it to the log
// before showing it in a box.
constexpr std::size_t kMaxBoxText = 80;  // characters shown in an error box

std::string formatText(const char* format, va_list args) {
    va_list copy;
    // The measuring call uses up its argument list, so it works on a copy and leaves args for the
    // real write.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    // The extra byte holds vsnprintf's terminator: "abc" needs 4 bytes, and the resize brings it
    // back to 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

void showError(const char* format, ...) {
    const bool warning = format[0] == '~';
    va_list args;
    va_start(args, format);
    const std::string text = firstCharacters(formatText(warning ? format + 1 : format, args), kMaxBoxText);
    va_end(args);
    const char* title = warning ? "WARNING" : "ERROR";
    logPrintf("\n%s: %s", title, text.c_str());
    messageBox(nullptr, text, title, MB_OK);
}

void showConfigReloadBox(HWND owner) {
    messageBox(owner, "Press OK to load QVX PM with the newly edited INI file", "QVX PM INI EDIT", MB_OK);
}
}  // namespace qvx
