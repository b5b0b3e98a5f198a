// startup.cpp - the program's start-up and shutdown.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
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

namespace {

// A first start has no configuration: make one from the template, found in
// the home directory or else beside the program. 0, or -1 without template.
int makeConfigFromTemplate(const std::string& home) {
    std::string templ = home + "/QVXINI.ORG";
    if (fileLength(templ.c_str()) < 0) templ = executableDirectory() + "/QVXINI.ORG";
    return copyFile(templ, home + "/QVX.INI");
}

void logText(const char* text) { logPrintf("%s", text); }

}  // namespace

int qvxMain(int argc, char** argv) {
    g = GlobalState{};
    g.config = createAppConfig();
    CommandLine cl = parseCommandLine(argc, argv);
    g.configFile = cl.configFile;

    // Only the program name goes to the window system: the reader's own
    // switches are no business of Qt's.
    bool ownWindowSystem = !windowSystemRunning();
    char* programName[] = {argc > 0 ? argv[0] : const_cast<char*>("qvxpm"), nullptr};
    if (!initWindowSystem(1, programName)) {
        std::fprintf(stderr, "qvxpm: no display to show the reader on (is DISPLAY set?)\n");
        destroyAppConfig(g.config);
        return 1;
    }
    g.homePath = currentDirectory();
    if (!cl.noProfile) g.profile = openUserProfile(joinPath(g.homePath, "QVXPM.INI").c_str(), &g.selectionTemplate);
    setPlacementProfile(g.profile);
    registerTemplates();

    const std::string configPath = configFilePath();
    if (fileLength(configPath.c_str()) < 0 && makeConfigFromTemplate(g.homePath) == 0) {
        // The new configuration opens in the built-in editor (the system
        // has no editor of its own to name here); until that editor exists
        // the step is passed over and the box still tells the user.
        g.config->editorCommand = "INTERNAL";
        g.config->editorMode = EDITOR_INTERNAL;
        editFile(*g.config, g.homePath + "/QVX.INI", logText);
        showConfigReloadBox(nullptr);
    }
    if (fileLength(configPath.c_str()) >= 0) readConfigFile(configPath.c_str(), 0, g.config);

    g.visit.openPacketState = probeOpenPacket();
    if (cl.log) {
        openLog(joinPath(g.homePath, "qvxpm.log").c_str());
        logPrintf("Base dir = \"%s\"\n", g.homePath.c_str());
        logPrintf("fpacket_exists = %d\n", g.visit.openPacketState);
        logPrintf("\nDrive: %d, Home = '%s'\n", 0, g.homePath.c_str());
    }
    // A packet named relative to where the program started; a directory
    // named there is where the packet selection starts (else the packet
    // directory).
    std::string browse;
    std::string packet = cl.packet.empty() ? std::string() : joinPath(g.homePath, cl.packet);
    if (!packet.empty() && isDirectory(packet)) {
        browse = resolveDirectory(g.homePath, packet);
        packet.clear();
    }
    runMainLoop(packet.empty() ? nullptr : packet.c_str(), 0, browse);

    setPlacementProfile(nullptr);
    closeProfile(g.profile);
    g.profile = nullptr;
    destroyHeaderIndex(g.visit.headerIndex, 1);
    g.visit.headerIndex = nullptr;
    if (ownWindowSystem) closeWindowSystem();
    logPrintf("\nerc = %d\n\n", 0);
    closeLog();
    destroyAppConfig(g.config);
    g.config = nullptr;
    return 0;
}
}  // namespace qvx
