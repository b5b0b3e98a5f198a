// ui.h - the screens: dialog templates and the common dialogs (and, as they
// arrive, the message window, conference list, index and thread windows,
// address book and folders).
//
// Files:
//   templates.cpp  every dialog template of the program, as data
//   dialogs.cpp    yes/no questions, progress dialogs, search and file-name
//                  entries, the board list
//
// Uses core/ (GlobalState, placement), msgbase/ and platform/.
#pragma once

#include <string>

#include "core/core.h"
#include "platform/platform.h"

// Dialog template ids.
enum : int {
    DLG_PACKET_LIST = 3,         // packet selection, list layout
    DLG_PACKET_DIRECTORIES = 39, // packet selection, directory layout
    DLG_SAVE_FILE = 920,         // save file selection
    DLG_KEEP_REPLIES = 40,
    DLG_PACKET_OPEN = 41,
    DLG_PACKET_WITH_REPLIES_OPEN = 411,
    DLG_DELETE_PACKET = 43,
    DLG_FILE_NAME = 44,
    DLG_KILL_REPLY = 45,
    DLG_KILL_DEFERRED = 451,
    DLG_SEARCH = 700,
    DLG_EXIT_NOW = 710,
    DLG_UNPACKING = 711,
    DLG_BUILDING_INDEX = 712,
    DLG_BOARD_LIST = 930,
    DLG_QUESTION = 950,          // two lines given by the caller
};

// Private messages (WM_USER + n).
enum : unsigned {
    WM_STARTWORK = WM_USER + 2,
};

// Registers every template with the window layer (once at start).
void registerTemplates();

// Runs a yes/no template (40, 41, 411, 45, 451, 710, or 950 with the two
// lines) owned by owner; the answer (1 yes, 2 no) goes to g.confirmAnswer
// and is returned.
int askConfirm(HWND owner, int templateId, const char* firstLine = nullptr, const char* secondLine = nullptr);
// The shared procedure of the yes/no dialogs.
MRESULT confirmProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2);
// "Delete this mail packet?" for the name in g.packetSelection (template 43).
int askDeletePacket(HWND owner);
// Runs a progress dialog (711 or 712) whose work starts after it is on
// screen: 1 when work returned 0, else 0.
int runProgress(HWND owner, int templateId, ProgressWork work);
// The search entry (700) and the file-name entry (44): 1 with g.searchText
// set, 0 with it emptied.
int askSearchText(HWND owner);
int askFileName(HWND owner, const std::string& proposal);
// "BBS's on Record" (930): 1 with g.packetSelection the chosen saved
// control file, 0 with it emptied.
int chooseBoard(HWND owner);
