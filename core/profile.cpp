// profile.cpp - opening the user profile "QVXPM.INI".
//
// The profile keeps window placement and a few choices between runs. Its
// version entry guards against entries of an older layout: a profile that
// is older than 102, or has no version, is thrown away and begun anew.
#include "core/core.h"
#include "platform/platform.h"

namespace qvx {

Profile* openUserProfile(const char* path, int* layout) {
    *layout = LAYOUT_LIST;
    Profile* profile = openProfile(path);
    std::int16_t version = 0;
    if (profile && (!readProfileWord(profile, "INIVER", "INIVER", &version) || version < PROFILE_VERSION)) {
        closeProfile(profile);
        profile = nullptr;
    }
    std::int16_t stored = 0;
    if (readProfileWord(profile, "OPEN.", "OPEN.", &stored) && (stored == LAYOUT_LIST || stored == LAYOUT_DIRECTORIES))
        *layout = stored;
    if (!profile) {
        deleteFile(path);
        profile = openProfile(path);
        if (profile) writeProfileWord(profile, "INIVER", "INIVER", PROFILE_VERSION);
    }
    return profile;
}
}  // namespace qvx
