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

}  // namespace

std::string describeCommandFailure(const std::string& commandText, int code, const std::string& target) {
    if (code == 0) return "";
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
