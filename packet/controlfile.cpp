// controlfile.cpp - saved copies of a board's control file.
//
// The control file ("Control.Dat", text, read in headerindex.cpp) is copied
// byte for byte into the home directory per board, so that replies can be
// written for that board later without its packet. The board's identifier
// names the copy, so it goes through safeFileNamePart first: a packet never
// chooses where the copy lands.

#include "packet/packet.h"

#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

namespace {

const char CONTROL_FILE[] = "Control.Dat";
const char OWN_BOARD[] = "QVX";  // the reader's own pseudo board keeps no copy

}  // namespace

int saveControlFile(const std::string& workDir, const std::string& homeDir, const std::string& bbsId) {
    if (bbsId == OWN_BOARD) return 0;
    std::string control = findFileCaseless(joinPath(workDir, CONTROL_FILE));
    if (control.empty()) return -1;
    return copyFile(control, joinPath(homeDir, safeFileNamePart(bbsId) + ".Cfg"));
}

int restoreControlFile(const std::string& savedPath, const std::string& workDir) {
    std::string target = findFileCaseless(joinPath(workDir, CONTROL_FILE));
    if (target.empty()) target = joinPath(workDir, CONTROL_FILE);
    return copyFile(savedPath, target);
}
}  // namespace qvx
