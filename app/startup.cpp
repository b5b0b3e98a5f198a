// startup.cpp - the program's start-up and shutdown.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/core.h"
#include "editor/editor.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            cl.help = true;
            continue;
        }
        if (std::strcmp(arg, "--version") == 0) {
            cl.version = true;
            continue;
        }
        // "-x" is always a switch; "/x" only where it names no file or
        // directory, so that an absolute packet path is a packet.
        const bool isSwitch =
            arg[0] == '-' || (arg[0] == '/' && arg[1] != '\0' && fileLength(arg) < 0 && !isDirectory(arg));
        if (isSwitch) {
            switch (arg[1]) {
            case 'I': case 'i': cl.configFile = arg + 2; break;
            case 'D': case 'd': cl.noProfile = true; break;
            case 'L': case 'l': cl.log = true; break;
            default: break;  // unknown switches are ignored
            }
        } else if (cl.packet.empty()) {
            cl.packet = arg;
        }
    }
    return cl;
}

std::string userHomeDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is to be ignored, says the XDG base directory rule.
    if (data && data[0] == '/') return joinPath(data, "qvxpm");
    const std::string home = homeDirectory();
    return home.empty() ? std::string() : joinPath(home, ".local/share/qvxpm");
}

std::string chooseHomeDirectory(const std::string& startDirectory, const std::string& configFile) {
    const bool namesFileHere = !configFile.empty() && configFile[0] != '/';
    if (namesFileHere && fileLength(joinPath(startDirectory, configFile).c_str()) >= 0) return startDirectory;
    for (const char* name : {"QVX.INI", "QVXINI.ORG"})
        if (fileLength(joinPath(startDirectory, name).c_str()) >= 0) return startDirectory;
    const std::string user = userHomeDirectory();
    return user.empty() ? startDirectory : user;
}

namespace {

// "dir/../x" as "x": the path a program in <prefix>/bin names its data by,
// written plainly for messages and the log.
std::string withoutParentSteps(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

}  // namespace

std::string findConfigTemplate(const std::string& home, const std::string& programDirectory) {
    const std::string candidates[] = {
        joinPath(home, "QVXINI.ORG"),
        joinPath(programDirectory, "QVXINI.ORG"),
        withoutParentSteps(joinPath(joinPath(programDirectory, QVX_DATA_FROM_BIN), "QVXINI.ORG")),
    };
    for (const std::string& path : candidates)
        if (fileLength(path.c_str()) >= 0) return path;
    return "";
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (!isDirectory(path.substr(0, slash))) makeDirectory(path.substr(0, slash));
    return makeDirectory(path);
}

namespace {

// A first start has no configuration: make one from the template. 0, or
// -1 without template.
int makeConfigFromTemplate(const std::string& home) {
    const std::string templ = findConfigTemplate(home, executableDirectory());
    if (templ.empty()) return -1;
    return copyFile(templ, home + "/QVX.INI");
}

void printUsage(const std::string& startDirectory, const CommandLine& cl) {
    const std::string home = chooseHomeDirectory(startDirectory, cl.configFile);
    const std::string templ = findConfigTemplate(home, executableDirectory());
    std::printf(
        "Usage: qvxpm [switch...] [packet]\n"
        "An offline mail reader for QWK packets.\n"
        "\n"
        "  packet       a QWK packet (*.qw?) to open, or a reply packet (*.rep) to\n"
        "               add replies to; a directory: the packet list starts there\n"
        "  -Ifile       read the configuration from file (default QVX.INI in the home\n"
        "               directory)\n"
        "  -D           use no profile (no saved window positions)\n"
        "  -L           write the diagnostic log qvxpm.log in the home directory\n"
        "  --help       show this help and leave\n"
        "  --version    show the version and leave\n"
        "Switch letters may be upper or lower case, and may follow \"/\" instead of \"-\"\n"
        "when no file or directory of that name exists.\n"
        "\n"
        "The home directory holds the configuration QVX.INI, the profile QVXPM.INI,\n"
        "the work directory and the boards' files. It is the directory qvxpm starts\n"
        "in when that holds QVX.INI, the file named with -I or the template\n"
        "QVXINI.ORG; else $XDG_DATA_HOME/qvxpm (~/.local/share/qvxpm when that is\n"
        "unset). A first start copies the template there as QVX.INI.\n"
        "\n"
        "Started here:\n"
        "  home directory  %s\n"
        "  template        %s\n",
        home.c_str(), templ.empty() ? "(none found)" : templ.c_str());
}

void logText(const char* text) { logPrintf("%s", text); }

// A packet named on the command line is unpacked by the built-in unpacker
// while the window system starts: the two take about as long and run side
// by side on a machine of two cores. The open takes the files when it
// comes to this packet; anything else discards them.
void beginEarlyUnpack(const CommandLine& cl, const std::string& startDirectory) {
    if (cl.packet.empty()) return;
    const std::string packet = joinPath(startDirectory, cl.packet);
    if (isReplyPacketName(packet) || !namesRegularFile(packet)) return;
    const std::string configPath = configFilePath();
    if (configPath.empty() || fileLength(configPath.c_str()) < 0) return;
    std::unique_ptr<AppConfig> config(createAppConfig());
    readConfigFile(configPath.c_str(), 0, config.get());
    const std::string name = config->workDir.empty() ? std::string(kDefaultWorkDir) : config->workDir;
    if (!isInternalArchiver(config->unpackCommand) || name.find('/') != std::string::npos || name == "." ||
        name == "..")
        return;
    // A packet left open is offered first: nothing is unpacked before the
    // user has answered.
    if (!findFileCaseless(joinPath(joinPath(g.homePath, name), "Control.Dat")).empty()) return;
    constexpr std::int64_t MB = 1024 * 1024;
    startEarlyUnpack(packet, joinPath(g.homePath, name + ".unpack"),
                     std::max<std::int64_t>(config->unpackLimitMB, 1) * MB);
}

}  // namespace

int qvxMain(int argc, char** argv) {
    // Asked for help or the version, nothing else starts: no display needed.
    const CommandLine cl = parseCommandLine(argc, argv);
    const std::string startDirectory = currentDirectory();
    if (cl.help || cl.version) {
        if (cl.help)
            printUsage(startDirectory, cl);
        else
            std::printf("qvxpm %s\n", QVX_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string home = chooseHomeDirectory(startDirectory, cl.configFile);
    if (home.empty() || !makeDirectories(home)) {
        std::fprintf(stderr, "qvxpm: cannot make the home directory \"%s\"\n", home.c_str());
        return 1;
    }

    g = GlobalState{};
    g.config = createAppConfig();
    g.configFile = cl.configFile;
    g.homePath = home;
    beginEarlyUnpack(cl, startDirectory);

    // Only the program name goes to the window system: the reader's own
    // switches are no business of Qt's.
    bool ownWindowSystem = !windowSystemRunning();
    char* programName[] = {argc > 0 ? argv[0] : const_cast<char*>("qvxpm"), nullptr};
    if (!initWindowSystem(1, programName)) {
        std::fprintf(stderr, "qvxpm: no display to show the reader on (is DISPLAY set?)\n");
        discardEarlyUnpack();
        destroyAppConfig(g.config);
        return 1;
    }
    g.homePath = home;
    if (!cl.noProfile) g.profile = openUserProfile(joinPath(g.homePath, "QVXPM.INI").c_str(), &g.selectionTemplate);
    setPlacementProfile(g.profile);
    registerTemplates();
    // packet/ opens files in the built-in editor without knowing editor/.
    setInternalEditor(runEditor);
    setPipeEditor(pipeEditFile);

    const std::string configPath = configFilePath();
    if (fileLength(configPath.c_str()) < 0 && makeConfigFromTemplate(g.homePath) == 0) {
        // The new configuration opens in the built-in editor (the system
        // has no editor of its own to name here), and is read once the
        // user has closed it.
        g.config->editorCommand = "INTERNAL";
        g.config->editorMode = EDITOR_INTERNAL;
        editFile(*g.config, g.homePath + "/QVX.INI", logText, nullptr, EditWait::Wait);
        showConfigReloadBox(nullptr);
    }
    if (fileLength(configPath.c_str()) >= 0) readConfigFile(configPath.c_str(), 0, g.config);
    if (g.config->externalEditorIsJwe) startPipeEditor(g.config->editorCommand);

    g.visit.openPacketState = probeOpenPacket();
    if (cl.log) {
        openLog(joinPath(g.homePath, "qvxpm.log").c_str());
        logPrintf("Base dir = \"%s\"\n", g.homePath.c_str());
        logPrintf("fpacket_exists = %d\n", g.visit.openPacketState);
        logPrintf("\nDrive: %d, Home = '%s'\n", 0, g.homePath.c_str());
    }
    // A packet named relative to where the program started; a directory
    // named there is where the packet selection starts (else the packet
    // directory). A reader whose home is its own directory, with no packet
    // directory set, browses where the user is: the named packet's
    // directory, else the start directory; its home holds no packets.
    std::string browse;
    std::string packet = cl.packet.empty() ? std::string() : joinPath(startDirectory, cl.packet);
    if (!packet.empty() && isDirectory(packet)) {
        browse = resolveDirectory(startDirectory, packet);
        packet.clear();
    } else if (g.homePath != startDirectory && g.config->packetDir.empty()) {
        const std::size_t slash = packet.rfind('/');
        if (slash != std::string::npos) browse = resolveDirectory(startDirectory, packet.substr(0, slash + 1));
        if (browse.empty()) browse = startDirectory;
    }
    runMainLoop(packet.empty() ? nullptr : packet.c_str(), 0, browse);
    discardEarlyUnpack();  // a packet left open was used instead

    setPlacementProfile(nullptr);
    closeProfile(g.profile);
    g.profile = nullptr;
    destroyHeaderIndex(g.visit.headerIndex, 1);
    g.visit.headerIndex = nullptr;
    if (ownWindowSystem) closeWindowSystem();
    logPrintf("\nerc = %d\n\n", 0);
    closeLog();
    if (g.config->externalEditorIsJwe) stopPipeEditor();
    destroyAppConfig(g.config);
    g.config = nullptr;
    return 0;
}
}  // namespace qvx
