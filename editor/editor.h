// editor.h - the built-in editor: a frame window with a menu whose client
// is one multi-line edit control, for the reply work file and the board's
// news, bulletins and new-files lists.
//
// Files:
//   editor.cpp      runEditor, the window procedure, loading and saving,
//                   find and replace, the editor's templates
//
// Uses core/ (the profile, the log) and platform/. Nothing below reaches
// it by name: the program hands runEditor to packet/ (setInternalEditor).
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
}  // namespace qvx
