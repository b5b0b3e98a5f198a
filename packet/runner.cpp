// runner.cpp - running the archivers and the user's editor.
//
// A command text comes from the user's configuration: optional prefixes
// "$" (a DOS program) and "!" (full screen) that mean nothing here but are
// stripped and noted, a program name, and fixed arguments after the first
// space (words split at blanks; "double quotes" keep blanks inside a word).
// The caller's arguments follow as separate words, so a packet's name with
// blanks or quotes in it stays one argument and is never seen by a shell.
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

int editFile(const AppConfig& config, const std::string& fileName, LogFn log) {
    // The built-in editor window arrives with the editor work; until then
    // there is nothing to open here.
    if (config.editorMode == EDITOR_INTERNAL || config.editorMode == EDITOR_NONE) return -1;
    CommandParts parts = parseCommandText(config.editorCommand, {fileName});
    if (log) log(("\nedit: " + commandForLog(parts) + "\n").c_str());
    if (parts.argv.empty()) return -1;
    return startDetached(parts.argv);
}
}  // namespace qvx
