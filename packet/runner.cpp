// runner.cpp - running the archivers and the user's editor.
//
// A command text comes from the user's configuration: optional prefixes
// "$" (a DOS program) and "!" (full screen) that mean nothing here but are
// stripped and noted, a program name, and fixed arguments after the first
// space (words split at blanks; "double quotes" keep blanks inside a word).
// The caller's arguments follow as separate words, so a packet's name with
// blanks or quotes in it stays one argument and is never seen by a shell.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core.h"
#include "packet/packet.h"
#include "platform/platform.h"

namespace qvx {

namespace {

// Splits the fixed part of a command text into words.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

CommandParts parseCommandText(const std::string& commandText, const std::vector<std::string>& arguments) {
    CommandParts parts;
    std::string text = commandText;
    if (!text.empty() && text[0] == '$') {
        parts.dosProgram = true;
        text.erase(0, 1);
    }
    if (!text.empty() && text[0] == '!') {
        parts.fullScreen = true;
        text.erase(0, 1);
    }
    std::vector<std::string> words = splitWords(text);
    words.insert(words.end(), arguments.begin(), arguments.end());
    if (words.empty()) return parts;
    parts.program = words[0];
    if (!findExecutable(words[0]).empty()) {
        parts.argv = words;
    } else if (words[0].find('/') != std::string::npos && isRegularFile(words[0])) {
        // A script without its run bit, named by its path: the shell reads
        // it. A bare name is never taken from the current directory, which
        // holds what a packet brought.
        parts.argv = words;
        parts.argv.insert(parts.argv.begin(), "/bin/sh");
        parts.viaShell = true;
    } else {
        // A shell builtin or something else the shell may know: every word
        // quoted, so that none is read as shell syntax, and the shell's
        // search path without the current directory.
        std::string script = "PATH=" + shellQuote(searchPath()) + ";";
        for (const std::string& w : words) script += " " + shellQuote(w);
        parts.argv = {"/bin/sh", "-c", script};
        parts.viaShell = true;
    }
    return parts;
}

std::string commandForLog(const CommandParts& parts) {
    std::string s;
    for (const std::string& a : parts.argv) s += (s.empty() ? "" : " ") + a;
    return s;
}

int runProgram(const std::string& commandText, const std::vector<std::string>& arguments, LogFn log,
               const std::string& directory) {
    CommandParts parts = parseCommandText(commandText, arguments);
    if (log) log(("\ncommand: " + commandForLog(parts) + "\n").c_str());
    if (parts.argv.empty()) return -1;
    return runAndWait(parts.argv, directory);
}

namespace {

InternalEditorFn g_internalEditor = nullptr;

// Editors that draw on a terminal and cannot open a window of their own.
constexpr const char* kConsoleEditors[] = {
    "vi", "vim", "nvim", "view", "vim.tiny", "vim.basic", "nano", "pico", "mcedit", "joe", "jstar", "jmacs",
    "jed", "micro", "ne", "mg", "hx", "helix", "kak", "ed", "ex", "elvis", "vile", "jove", "emacs-nox", "zile",
};

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string withoutPrefixes(std::string text) {
    while (!text.empty() && (text[0] == '$' || text[0] == '!' || text[0] == ' ')) text.erase(0, 1);
    return text;
}

// The terminal emulator's words, or none.
std::vector<std::string> terminalWords() {
    const char* configured = std::getenv("TERMINAL");
    std::vector<std::string> words = splitWords(configured ? configured : "");
    if (!words.empty() && !findExecutable(words[0]).empty()) return words;
    if (!findExecutable("x-terminal-emulator").empty()) return {"x-terminal-emulator"};
    return {};
}

bool usesInternalEditor(const AppConfig& config) {
    if (config.editorMode == EDITOR_INTERNAL) return true;
    if (config.editorMode != EDITOR_EXTERNAL) return false;
    // The mode is derived when the configuration is read; before that the
    // command text itself says it.
    const std::vector<std::string> words = splitWords(withoutPrefixes(config.editorCommand));
    if (words.empty()) return true;
    std::string first = words[0].substr(0, 8);
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return first == "INTERNAL";
}

int runInternalEditor(HWND owner, const std::string& fileName, LogFn log) {
    if (log) log(("\nedit: built-in editor " + fileName + "\n").c_str());
    return g_internalEditor ? g_internalEditor(owner, fileName) : -1;
}

}  // namespace

void setInternalEditor(InternalEditorFn editor) { g_internalEditor = editor; }
InternalEditorFn internalEditor() { return g_internalEditor; }

bool isConsoleEditor(const std::string& commandText) {
    std::string text = commandText;
    if (!text.empty() && text[0] == '$') text.erase(0, 1);
    if (!text.empty() && text[0] == '!') return true;
    const std::vector<std::string> words = splitWords(text);
    if (words.empty()) return false;
    const std::string name = baseName(words[0]);
    for (const char* editor : kConsoleEditors)
        if (name == editor) return true;
    if (name == "emacs" || name == "emacsclient")
        for (const std::string& w : words)
            if (w == "-nw" || w == "-t" || w == "--tty" || w == "--no-window-system") return true;
    return false;
}

CommandParts editorCommandParts(const std::string& commandText, const std::string& fileName, bool* console) {
    // "%s" in a word takes the file's place; the file never becomes text
    // that a shell or the word splitter reads.
    std::string text = commandText;
    std::string prefix;
    while (!text.empty() && (text[0] == '$' || text[0] == '!')) {
        prefix += text[0];
        text.erase(0, 1);
    }
    std::vector<std::string> words = splitWords(text);
    bool placed = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string& w = words[i];
        for (std::size_t at = 0; (at = w.find('%', at)) != std::string::npos;) {
            if (at + 1 < w.size() && (w[at + 1] == 's' || w[at + 1] == 'S')) {
                w.replace(at, 2, fileName);
                at += fileName.size();
                placed = true;
            } else {
                ++at;
            }
        }
    }
    if (!placed) words.push_back(fileName);
    CommandParts parts;
    if (words.size() < 2) return parts;  // no program named
    // The words go through as arguments: parseCommandText gets none of
    // them as text to split again.
    std::vector<std::string> rest(words.begin() + 1, words.end());
    parts = parseCommandText(prefix + "\"" + words[0] + "\"", rest);
    const bool needsTerminal = isConsoleEditor(commandText);
    if (console) *console = needsTerminal;
    if (needsTerminal && !parts.argv.empty()) {
        std::vector<std::string> terminal = terminalWords();
        if (terminal.empty()) {
            parts.argv.clear();
            return parts;
        }
        terminal.push_back("-e");
        parts.argv.insert(parts.argv.begin(), terminal.begin(), terminal.end());
    }
    return parts;
}

int editFile(const AppConfig& config, const std::string& fileName, LogFn log, HWND owner, EditWait wait) {
    if (config.editorMode == EDITOR_NONE) return -1;
    if (usesInternalEditor(config)) return runInternalEditor(owner, fileName, log);
    bool console = false;
    CommandParts parts = editorCommandParts(config.editorCommand, fileName, &console);
    if (parts.argv.empty()) {
        if (log) log(("\nedit: cannot start \"" + config.editorCommand + "\"" +
                      (console ? " (no terminal emulator: set TERMINAL)" : "") + "\n").c_str());
        // A console editor without a terminal: the file is still edited.
        return console ? runInternalEditor(owner, fileName, log) : -1;
    }
    if (log) log(("\nedit: " + commandForLog(parts) + "\n").c_str());
    if (wait == EditWait::Wait) return runAndWait(parts.argv);
    return startDetached(parts.argv);
}
}  // namespace qvx
