// runner.cpp - running the archivers and the user's editor.
//
// A command text comes from the user's configuration: optional prefixes
// "$" (a DOS program) and "!" (full screen) that mean nothing here but are
// stripped and noted, a program name, and fixed arguments after the first
// space (words split at blanks; "double quotes" keep blanks inside a word).
// The caller's arguments follow as separate words, so a packet's name with
// blanks or quotes in it stays one argument and is never seen by a shell.
#include <cctype>
#include <cstdint>
#include <cstdio>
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

// The program a command text starts, without its directory.
static std::string programBaseName(const std::string& commandText);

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

static std::string programBaseName(const std::string& commandText) {
    CommandParts parts = parseCommandText(commandText, {});
    return fileNameOf(parts.program);
}

std::string archiveArgument(const std::string& commandText, const std::string& path) {
    std::string argument = !path.empty() && path[0] == '-' ? "./" + path : path;
    // unzip takes the archive's name as a pattern: "*", "?" and "[" are
    // matched against other files ("../*.rep" would unpack every reply
    // packet). In brackets each stands for itself.
    if (programBaseName(commandText) != "unzip") return argument;
    std::string escaped;
    for (char c : argument) {
        if (c == '*' || c == '?' || c == '[') escaped += std::string("[") + c + "]";
        else escaped += c;
    }
    return escaped;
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

// What Info-ZIP's exit codes mean, in words; "" for one without a meaning
// here. Other archivers' codes are given as numbers.
const char* unzipCodeText(int code) {
    switch (code) {
    case 2:
    case 3:
    case 51: return "the archive is damaged";
    case 5: return "the archive is encrypted: no password can be asked for";
    case 9: return "the archive is damaged or no zip archive";
    case 11: return "the archive holds none of the files asked for";
    case 50: return "the disk is full";
    case 80: return "it was cancelled";
    case 81:
    case 82: return "the archive is encrypted or packed in a way unzip cannot read";
    default: return "";
    }
}
const char* zipCodeText(int code) {
    switch (code) {
    case 2:
    case 3: return "the reply packet is damaged";
    case 12: return "there was nothing to pack";
    case 14:
    case 15: return "the reply packet could not be written (is the disk full?)";
    case 18: return "the reply file could not be read";
    default: return "";
    }
}

InternalEditorFn g_internalEditor = nullptr;
PipeEditorFn g_pipeEditor = nullptr;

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

std::string describeCommandFailure(const std::string& commandText, int code, const std::string& target) {
    if (code == 0) return "";
    if (isInternalArchiver(commandText)) {
        const std::string said = lastArchiveError();
        return said.empty() ? "the built-in archiver failed" : said;
    }
    const std::string program = programBaseName(commandText);
    // A name that is no executable runs through the shell, which answers
    // 127 when it knows no such command either.
    const CommandParts parts = parseCommandText(commandText, {});
    const bool missing = parts.program.empty() ||
                         (findExecutable(parts.program).empty() &&
                          !(parts.program.find('/') != std::string::npos && isRegularFile(parts.program)));
    if (code == -1 || (code == 127 && missing)) {
        return missing ? "the program " + (parts.program.empty() ? std::string("(none)") : parts.program) +
                             " was not found"
                       : "the program " + parts.program + " could not be started";
    }
    // A full disk is what matters most, whatever the archiver made of it.
    std::string where = target.empty() ? std::string(".") : target;
    std::size_t slash = where.rfind('/');
    if (!isDirectory(where)) where = slash == std::string::npos ? "." : where.substr(0, slash + 1);
    const std::int64_t free = freeSpace(where);
    if (free >= 0 && free < 64 * 1024) return "the disk is full";
    std::string text = program == "unzip" ? unzipCodeText(code) : program == "zip" ? zipCodeText(code) : "";
    if (!text.empty()) return text;
    if (code > 128 && code < 128 + 65) return "it was stopped (signal " + std::to_string(code - 128) + ")";
    return "it ended with code " + std::to_string(code);
}

std::string commandFailureText(const std::string& commandText, int code, const std::string& arguments,
                               const std::string& target) {
    // The words first: a box shows the first 80 characters only, and a
    // long path must not push them out.
    std::string words = describeCommandFailure(commandText, code, target);
    if (!words.empty()) words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    char line[64];
    std::snprintf(line, sizeof line, "Command failed (erc=%d):\n", code);
    return words + ".\n" + line + "\"" + commandText + " " + arguments + "\"";
}

void setInternalEditor(InternalEditorFn editor) { g_internalEditor = editor; }
void setPipeEditor(PipeEditorFn editor) { g_pipeEditor = editor; }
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
    if (config.externalEditorIsJwe) {
        if (log) log(("\nedit: through the editor's pipe " + fileName + "\n").c_str());
        return g_pipeEditor && g_pipeEditor(fileName, config.editorCommand, config.textSOU) == 0 ? 0 : -1;
    }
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
