// pipe.cpp - the pipe-driven external editor (JWE). The editor runs as a
// program of its own and listens on the message pipe "JWEcom.pip" in the
// user's runtime directory. The reader starts it in the background, hands it
// files through the pipe and tells it to exit at the end, unless it was
// running before the reader started.
//
// Every hand-over is one connection; each command is one message, without
// terminator:
//   "/+"              a hand-over begins
//   "/:<pid>,<ppid>"  the reader's process id and its parent's
//   words             the editor command's words after the program, with the
//                     file in place of "%s" (else the file last)
//   "/X"              alone, at the reader's end: exit
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "editor/editor.h"
#include "platform/platform.h"

namespace qvx {

namespace {

int g_pipeEditorState = PIPE_EDITOR_NOT_LOOKED;

// Words separated by spaces; blanks and control characters in front of a
// word are skipped, so that no empty word comes out.
std::vector<std::string> commandWords(const std::string& command) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < command.size()) {
        while (at < command.size() && static_cast<unsigned char>(command[at]) <= ' ') ++at;
        const std::size_t end = std::min(command.find(' ', at), command.size());
        if (end > at) words.push_back(command.substr(at, end - at));
        at = end;
    }
    return words;
}

// The quote file lies beside the work file, under the name it was written
// with; the editor runs in another directory, so it gets the path, not the
// bare name.
std::string besideFile(const std::string& fileName, const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? name : fileName.substr(0, slash + 1) + name;
}

// The program word without the runner's "$" and "!" prefixes.
std::string programOf(const std::string& command) {
    const std::vector<std::string> words = commandWords(command);
    if (words.empty()) return "";
    const std::size_t start = words[0].find_first_not_of("$!");
    return start == std::string::npos ? std::string() : words[0].substr(start);
}

}  // namespace

std::string editorPipePath() { return joinPath(runtimeDirectory(), "JWEcom.pip"); }

int openEditorPipe(int* handle) {
    const int rc = openMessagePipe(editorPipePath());
    if (rc < 0) return -rc;
    *handle = rc;
    return 0;
}

int writeEditorPipe(int handle, const std::string& text) { return writeMessagePipe(handle, text); }

int pipeEditorState() { return g_pipeEditorState; }
void setPipeEditorState(int state) { g_pipeEditorState = state; }

int startPipeEditor(const std::string& command) {
    const int remembered = g_pipeEditorState;
    g_pipeEditorState = PIPE_EDITOR_STARTED;
    int pipe = -1;
    if (openEditorPipe(&pipe) == 0) {
        closeMessagePipe(pipe);
        if (remembered == PIPE_EDITOR_NOT_LOOKED) g_pipeEditorState = PIPE_EDITOR_WAS_RUNNING;
        logPrintf("\nedit: the editor is running already (%s)\n", editorPipePath().c_str());
        return -1;
    }
    // The program alone, as its own process: the command never passes
    // through a shell.
    const std::string program = programOf(command);
    if (program.empty() || startDetached({program, "/P", "/-"}) != 0) {
        logPrintf("\nedit: cannot start the editor \"%s\"\n", program.c_str());
        return -2;
    }
    logPrintf("\nedit: started %s /P /-\n", program.c_str());
    return 0;
}

int stopPipeEditor() {
    if (g_pipeEditorState == PIPE_EDITOR_WAS_RUNNING) return 0;
    int pipe = -1;
    if (openEditorPipe(&pipe) != 0) return 0;
    if (writeEditorPipe(pipe, "/X") != 0) logPrintf("\nedit: the editor did not take /X\n");
    closeMessagePipe(pipe);
    return 0;
}

int pipeEditFile(const std::string& fileName, const std::string& command, const std::string& quoteFile) {
    int pipe = -1;
    if (const int error = openEditorPipe(&pipe); error != 0) {
        logPrintf("\nedit: the editor's pipe %s cannot be opened: %s\n", editorPipePath().c_str(),
                  std::strerror(error));
        return -1;
    }
    bringProgramToFront("JWE");
    // Each message goes once; a failed one is only logged, as the user has
    // the editor in front of them and sees what arrived.
    int failed = 0;
    auto send = [&](const std::string& text) {
        if (writeEditorPipe(pipe, text) != 0) ++failed;
    };
    send("/+");
    char ids[40];
    std::snprintf(ids, sizeof ids, "/:%d,%d", processId(), parentProcessId());
    send(ids);
    const std::vector<std::string> words = commandWords(command);
    bool fileSent = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "%s" || word == "%S") {
            send(fileName);
            fileSent = true;
        } else if (!quoteFile.empty() && equalsIgnoringCase(word, quoteFile)) {
            const std::string path = besideFile(fileName, quoteFile);
            if (fileLength(path.c_str()) != -1) send(path);
        } else {
            send(word);
        }
    }
    if (!fileSent) send(fileName);
    if (failed) logPrintf("\nedit: %d message(s) to the editor's pipe failed for %s\n", failed, fileName.c_str());
    else logPrintf("\nedit: %s handed to the editor\n", fileName.c_str());
    // The messages wait in the socket for the editor: closing loses none.
    return closeMessagePipe(pipe);
}
}  // namespace qvx
