// startup.cpp - the program's start-up and shutdown.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/core.h"
#include "platform/platform.h"

CommandLine parseCommandLine(int argc, char** argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '/' || arg[0] == '-') {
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

// A first start has no configuration: make one from the template, found in
// the home directory or else beside the program. 0, or -1 without template.
int makeConfigFromTemplate(const std::string& home) {
    std::string templ = home + "/QVXINI.ORG";
    if (fileLength(templ.c_str()) < 0) templ = executableDirectory() + "/QVXINI.ORG";
    return copyFile(templ, home + "/QVX.INI");
}

int qvxMain(int argc, char** argv) {
    AppConfig* config = createAppConfig();
    CommandLine cl = parseCommandLine(argc, argv);

    int layout = LAYOUT_LIST;
    Profile* profile = cl.noProfile ? nullptr : openUserProfile("QVXPM.INI", &layout);
    std::string home = currentDirectory();

    if (fileLength(cl.configFile.c_str()) < 0) {
        if (makeConfigFromTemplate(home) == 0)
            std::fprintf(stderr, "qvxpm: a new configuration %s/QVX.INI was made from QVXINI.ORG; edit it to taste.\n",
                         home.c_str());
    }
    if (fileLength(cl.configFile.c_str()) >= 0) readConfigFile(cl.configFile.c_str(), 0, config);

    if (cl.log) {
        openLog("qvxpm.log");
        logPrintf("Base dir = \"%s\"\n", home.c_str());
        logPrintf("\nDrive: %d, Home = '%s'\n", 0, home.c_str());
    }

    // The screens come with the window layer; until then the program stops
    // after its start-up.
    if (!cl.packet.empty()) std::fprintf(stderr, "qvxpm: packet %s: the reading screens are not built yet.\n", cl.packet.c_str());

    closeProfile(profile);
    logPrintf("\nerc = %d\n\n", 0);
    closeLog();
    destroyAppConfig(config);
    return 0;
}
