// config.h - AppConfig, the one record of user settings, and its file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "msgbase/msgbase.h"

namespace qvx {

// One folder area's name (areaNames).
struct AreaName {
    int number;        // 0 for the first area defined, then 1, 2, ...
    std::string name;  // at most 39 characters
};

// One folder area's filter (areaFilters).
struct AreaFilter {
    int area = 0;               // area number
    std::string searchText;     // prepared search expression, CP437, at most 256
    int fieldMask = -1;         // header-field mask (AREA_FIELD_*), -1 = default
    std::int32_t messageCount = 0;  // filled by the folder sorter
    int confMatch = 0;          // sorter's cached conference test
    std::string filterText;     // conference selection list, CP437; "*" is stored empty
};

// Bits of the header-field mask of an area filter (key C-H).
enum : int {
    AREA_FIELD_TO = 1,
    AREA_FIELD_FROM = 2,
    AREA_FIELD_SUBJECT = 4,
    AREA_FIELD_MESSAGE = 8,
    AREA_FIELD_BEFORE = 16,
    AREA_FIELD_ORIGIN = 32,
};

// The work directory's name when the configuration names none.
inline constexpr const char* kDefaultWorkDir = "tmp$$";

// editorMode values.
enum : int { EDITOR_EXTERNAL = 0, EDITOR_NONE = 1, EDITOR_INTERNAL = 2 };

// The settings. Texts are UTF-8 unless marked CP437 (those become message
// data). Paths are not cut to a fixed width; names that go into fixed QWK
// fields keep their limits.
struct AppConfig {
    std::string bbsBaseDir = "../";       // per-BBS directories live below; ends in "/"
    std::string workDir = kDefaultWorkDir;  // work directory, relative to home
    std::string packetDir;                // where packets are; ends in "/" when set
    std::string replyDir = "?";           // prefix of "%s%s.rep"; "?" = follow packetDir
    std::string editorCommand = "INTERNAL";
    std::string textNW;
    std::string textQT = "reply";
    std::string textRF = "reply";         // the reply work file
    std::string saveFileName = "../save.txt";
    std::string quotePrefix = "%i>";      // "%s" after reading (format of the initials)
    std::string tagline;                  // a tagline, or "@" and a tagline file
    int taglinePickMode = 1;              // 0 sequential, 1 random
    int tearLineStyle = 11;
    std::string packetPattern = "*.qw?";  // at most 19 characters
    int quoteMode = 1;
    std::string packCommand = "PKZip";
    std::string unpackCommand = "PKUnZip -o";
    std::int64_t unpackLimitMB = 4096;    // UNPACKLIMIT: most a packet may unpack to
    int keepMarksWithPacket = 0;
    int editorMode = EDITOR_EXTERNAL;     // derived from editorCommand
    int optA = 0;
    int optHE = 3;
    int optHI = 0;
    int optO = 0;
    int optSP = 1;
    int optAL = 1;
    int lineWidth = 80;
    int sortConferencesByName = 0;
    int exitAfterPacket = 0;
    int optTH1 = 0, optTH2 = 0;
    int messageSortOrder = 1;             // 0 none, 1 subject, 2 from, 3 to, 4 date
    int optBE = 1;
    int optG = 0;
    int optBA = 1;
    int optMOM = 2, optMOC = 500, optMOS = 1;
    int optSU = 0;
    std::array<int, 4> optPM = {-47, -1000, -1000, -1000};  // -1000 = not set
    int keepReplyCopies = 0;              // -1, 0, 1
    int internetConference = -1;
    int netmailConference = -1;
    std::array<std::string, 10> vTexts;   // @V0@ ... @V9@
    int optSMW = 1, optSMQ = 1, optRS = 1, optRM = 1;
    std::string textTE;
    std::string textFIV;
    int optPAS = 1;
    int optSHR = 1;
    int optAUF = 0;                       // a character code
    int autoKeepReplies = 0;
    std::string textPR;
    std::string textPOT;
    int optRA = -1;
    int optSHB = 1;
    int optPAR = 240;
    int optSAP = 1;
    int optRMR = 0;
    int optPUD = 0, optPUC = 0;
    std::string hiddenConferences;        // "n,n,..." of every H-I value
    std::string textDO;                   // door name, CP437, at most 25 characters
    int optBAD = -1;
    std::array<std::string, 12> functionKeyTexts;  // slots 1..11 used
    std::string aliasName;                // CP437, at most 25 characters
    std::string textSOU;
    int internalEditorFull = 0;           // derived from editorCommand
    int internalEditorNumber = 0;         // derived from editorCommand
    int externalEditorIsJwe = 0;          // derived from editorCommand
    int optFOO = -1;
    int optSK = 0;                        // bit 0
    int optVI = -1;
    int showEmptyAreas = 0;
    int areaSeparator = 1;
    int optD = 1;
    int optPO = 1;
    int optHEextra = 0;
    std::unique_ptr<LineFile> taglineList;  // when tagline begins with "@"
    int areaCount = 0;
    std::unique_ptr<PooledList<AreaName>> areaNames;      // owning; made on first use
    std::unique_ptr<PooledList<AreaFilter>> areaFilters;  // owning; made on first use
};

// Creates a record with the defaults, or resets the one passed to them.
AppConfig* createAppConfig(AppConfig* config = nullptr);
// Reads a configuration file over config. rereading is 1 for the read after
// a packet is closed (packetDir and key V-I are then left alone), else 0.
// Returns 0; a file that cannot be opened leaves config untouched.
int readConfigFile(const char* path, int rereading, AppConfig* config);
// Before the re-read: drops areas and filters, V texts, hidden conferences
// and the alias; Internet and netmail conferences back to -1.
void clearConfigLists(AppConfig* config);
void destroyAppConfig(AppConfig* config);
// The folder areas as the message base's sorter takes them: a copy of the
// filter records, the names in CP437, the two list settings, and this
// layer's text tests (matchSelectionList, trailerStart).
AreaRules areaRules(const AppConfig& config);
}  // namespace qvx
