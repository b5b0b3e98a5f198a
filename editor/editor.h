// editor.h - the built-in editor: a frame window with a menu whose client
// is one multi-line edit control, for the reply work file and the board's
// news, bulletins and new-files lists.
//
// Files:
//   editor.cpp      runEditor, the window procedure, loading and saving,
//                   find and replace, the editor's templates
//   pipe.cpp        the pipe-driven external editor (JWE): start, hand-over
//                   of files through its message pipe, stop
//
// Uses core/ (the profile, the log) and platform/. Nothing below reaches
// it by name: the program hands runEditor to packet/ (setInternalEditor)
// and pipeEditFile likewise (setPipeEditor).
#pragma once

#include <string>

#include "platform/platform.h"

namespace qvx {

// Template and control ids of the editor.
enum : int {
    DLG_EDITOR = 1010,           // the frame; menu and accelerators carry the same number
    DLG_EDITOR_FIND = 1700,      // "Search Criteria Entry", the editor's own
    DLG_EDITOR_REPLACE = 1800,   // "Search/Replace"
    ID_EDITOR_MLE = 13,
    ID_EDITOR_FIND_ENTRY = 701,
    ID_REPLACE_FIND = 1801,
    ID_REPLACE_WITH = 1802,
    ID_REPLACE_ONE = 1803,
    ID_REPLACE_REST = 1804,
    // Menu
    IDM_EDITOR_FILE = 1100,
    IDM_SAVE_EXIT = 1103,
    IDM_SAVE = 1104,
    IDM_EXIT = 1105,
    IDM_EDITOR_EDIT = 1200,
    IDM_CUT = 1202,
    IDM_COPY = 1203,
    IDM_PASTE = 1204,
    IDM_CLEAR = 1205,
    IDM_FIND = 1206,
    IDM_REPLACE = 1207,
    IDM_EDITOR_OPTIONS = 1850,
    IDM_SET_COLOR = 1851,
    IDM_SET_FONT = 1852,
    IDM_WORD_WRAP = 1853,
};

// The largest file the editor loads (bytes).
inline constexpr long long kEditorMaxFileSize = 16LL * 1024 * 1024;

// Edits fileName (empty: an untitled text that cannot be saved) in the
// editor window over owner. Runs its own loop and returns 0 when the user
// has closed the window. Font, word wrap and the window's place are kept
// in the profile (".Editor").
int runEditor(HWND owner, const std::string& fileName);

// What a file's bytes look like in the editor: UTF-8 as it is, anything
// else read as CP437 (cut at a DOS end-of-file mark); ANSI colour
// sequences removed, line ends as "\n". *crlf tells whether the file's
// lines ended in CR LF, so that saving keeps them so.
std::string editorTextOfFile(const std::string& bytes, bool* crlf);

// ---------------------------------------------------------------------------
// The pipe-driven external editor (pipe.cpp)

// What start-up found (pipeEditorState).
enum : int {
    PIPE_EDITOR_NOT_LOOKED = 0,   // start-up did not look for the editor
    PIPE_EDITOR_STARTED = 1,      // not running at start-up: the reader started it
    PIPE_EDITOR_WAS_RUNNING = 2,  // running before the reader: it is left running
};
int pipeEditorState();
void setPipeEditorState(int state);  // tests start afresh with it

// The editor's pipe: "JWEcom.pip" in the runtime directory.
std::string editorPipePath();
// Connects to the editor's pipe. 0 with *handle set, or the system's error
// code (ENOENT, ECONNREFUSED: the editor is not running).
int openEditorPipe(int* handle);
// Sends text as one message. 0, or -1 when it did not go through.
int writeEditorPipe(int handle, const std::string& text);

// At start-up, with the editor command: when the editor's pipe is there,
// the editor was running already (-1; it is then left running at the end);
// otherwise its program, the command's first word, is started detached with
// the arguments "/P" and "/-" (0), or could not be started (-2, logged).
int startPipeEditor(const std::string& command);
// At the end: tells the editor to exit ("/X") unless it was running before
// the reader started. Always 0.
int stopPipeEditor();
// Hands fileName to the running editor: its window is brought to the
// front, then "/+", "/:<pid>,<parent pid>" and the command's words after
// the program are sent, each as one message; a word "%s" or "%S" becomes
// fileName (else fileName is sent last), a word naming the quote file
// (quoteFile, letters in either case) is sent as that file's path beside
// fileName, and only while it exists. -1 when the editor's pipe cannot be
// opened (nothing is sent), else 0. A message that fails is logged.
int pipeEditFile(const std::string& fileName, const std::string& command, const std::string& quoteFile);
}  // namespace qvx
