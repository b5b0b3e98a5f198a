// state.cpp - the program's state and the directories it works in.
//
// The process's current directory is never program state: it stays where
// the program started. Files of the open packet are reached through the
// work directory's path, and the packet chooser browses a directory it
// holds, so that a background thread never depends on where the window
// thread happens to be.
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"

namespace qvx {

GlobalState g;

std::string workDirName() {
    return g.config && !g.config->workDir.empty() ? g.config->workDir : std::string(kDefaultWorkDir);
}

std::string workDirectory() { return withSlash(joinPath(g.homePath, workDirName())); }

std::string configFilePath() { return g.configFile.empty() ? std::string() : joinPath(g.homePath, g.configFile); }

std::string inWorkDirectory(const std::string& path) { return joinPath(workDirectory(), path); }

std::string boardConfigPath(const std::string& bbsId) { return joinPath(g.homePath, safeFileNamePart(bbsId) + ".ini"); }

void readBoardConfig(const std::string& bbsId) {
    const std::string path = boardConfigPath(bbsId);
    if (fileLength(path.c_str()) < 0) return;
    g.visit.perBbsIniLoaded = 1;
    readConfigFile(path.c_str(), 0, g.config);
}

int changeToPath(std::string& directory, std::string& out, const std::string& typed) {
    std::string path = typed;
    if (path.empty()) return 1;
    if (path[0] == '~' && (path.size() == 1 || path[1] == '/')) path = homeDirectory() + path.substr(1);
    // A path that names a directory is entered, wherever its last "/" is.
    if (std::string entered = resolveDirectory(directory, path); !entered.empty()) {
        directory = entered;
        out = withSlash(directory);
        return 1;
    }
    std::string fileDirectory = directory;
    std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        fileDirectory = resolveDirectory(directory, slash == 0 ? "/" : path.substr(0, slash));
        if (fileDirectory.empty()) return 0;
        path.erase(0, slash + 1);
    }
    directory = fileDirectory;
    out = withSlash(directory);
    if (path.empty()) return 1;
    out += path;
    return 2;
}
}  // namespace qvx
