// config.cpp - reading the configuration file into AppConfig.
//
// A line is "key=value". Keys are not looked up by name: the first letter
// and a few letters at fixed positions select the setting, so any key text
// with those letters there selects the same setting (QVXINI.ORG documents
// one name for each). Positions count from 1 for the line's first
// character; the key is upper-cased, the value keeps its case, and a
// position past the key falls on the "=" or the value, exactly as the
// characters lie in the line. The rules sit in one table, in the order in
// which they are tried; the first rule whose letters match decides.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "platform/platform.h"

namespace qvx {

namespace {

constexpr int kLineMax = 300;       // longer lines are cut by the line reader
constexpr size_t kAreaNameMax = 39;
constexpr size_t kSearchTextMax = 255;
constexpr size_t kNameFieldMax = 25; // QWK name fields

// What one line offers to the rule that handles it, and the state that
// lives for the reading of one file.
struct LineReader {
    AppConfig& c;
    int rereading;
    const char* line = nullptr;
    const char* value = nullptr;
    int num = 0;  // decimal value (0 when none)
    int yes = 0;  // 1 when the value begins with Y
    int tri = 0;  // 1 for Y, 0 for N, -1 otherwise
    // A rule may name a text field; the value is copied into it afterwards.
    std::string* text = nullptr;
    size_t textMax = 0;    // 0 = no limit
    bool textCp437 = false;
    // File state.
    AreaFilter* pendingFilter = nullptr;
    int rememberedMask = -1;
    bool taglineSet = false;

    // The character at 1-based position n of the line; 0 past its end.
    char at(size_t n) const {
        size_t len = std::strlen(line);
        return n >= 1 && n <= len ? line[n - 1] : '\0';
    }
    // The value's first character, upper-cased.
    char first() const { return static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))); }
    void setText(std::string& field, size_t max = 0, bool cp437 = false) {
        text = &field;
        textMax = max;
        textCp437 = cp437;
    }
};

int parseNumber(const char* s) {
    long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// S 1, F 2, T 3, D 4, other 0: the sort orders of messages and folders.
int sortCode(char c) {
    switch (c) {
    case 'S': return 1;
    case 'F': return 2;
    case 'T': return 3;
    case 'D': return 4;
    default: return 0;
    }
}

// Header-field mask of a C-H value: the first letter of each comma-separated
// word adds its bit.
int fieldMask(const char* value) {
    int mask = 0;
    for (const char* p = value; *p;) {
        while (*p == ' ' || *p == '\t') ++p;
        switch (std::toupper(static_cast<unsigned char>(*p))) {
        case 'T': mask |= AREA_FIELD_TO; break;
        case 'F': mask |= AREA_FIELD_FROM; break;
        case 'S': mask |= AREA_FIELD_SUBJECT; break;
        case 'M': mask |= AREA_FIELD_MESSAGE; break;
        case 'B': mask |= AREA_FIELD_BEFORE; break;
        case 'O': mask |= AREA_FIELD_ORIGIN; break;
        default: break;
        }
        p = std::strchr(p, ',');
        if (!p) break;
        ++p;
    }
    return mask;
}

// The pending filter of the current area goes into the list.
void finishPendingFilter(LineReader& r) {
    if (!r.pendingFilter) return;
    AppConfig& c = r.c;
    if (!c.areaFilters) c.areaFilters = std::make_unique<PooledList<AreaFilter>>(true);
    r.pendingFilter->messageCount = 0;
    c.areaFilters->last();
    if (c.areaFilters->insertAfter(r.pendingFilter) != LIST_OK) delete r.pendingFilter;
    r.pendingFilter = nullptr;
}

AreaFilter* newFilter(LineReader& r, std::string filterText) {
    auto* f = new AreaFilter;
    f->area = r.c.areaCount - 1;
    f->fieldMask = r.rememberedMask;
    f->filterText = std::move(filterText);
    return f;
}

void newArea(LineReader& r) {
    finishPendingFilter(r);
    AppConfig& c = r.c;
    if (!c.areaNames) c.areaNames = std::make_unique<PooledList<AreaName>>(true);
    std::string name(r.value);
    // The name field holds 39 characters; a 40-character name would not fit either.
    if (name.size() > kAreaNameMax) name.resize(kAreaNameMax);
    c.areaNames->last();
    if (c.areaNames->insertAfter(new AreaName{c.areaCount, name}) != LIST_OK) return;
    ++c.areaCount;
    r.rememberedMask = -1;
}

void areaConferences(LineReader& r) {
    if (r.c.areaCount == 0) return;
    std::string text = std::strcmp(r.value, "*") == 0 ? std::string() : utf8ToCp437(r.value);
    AreaFilter* f = newFilter(r, std::move(text));
    if (r.pendingFilter) {
        f->searchText = std::move(r.pendingFilter->searchText);
        delete r.pendingFilter;
    }
    r.pendingFilter = f;
}

void areaSearchText(LineReader& r) {
    if (r.c.areaCount == 0) return;
    if (!r.pendingFilter) r.pendingFilter = newFilter(r, std::string());
    std::string text = utf8ToCp437(r.value);
    if (text.size() > kSearchTextMax) text.resize(kSearchTextMax);
    prepareExpression(text.data());
    r.pendingFilter->searchText = text;
}

void areaFields(LineReader& r) {
    r.rememberedMask = fieldMask(r.value);
    if (r.pendingFilter) r.pendingFilter->fieldMask = r.rememberedMask;
}

// QUOTEBEGIN=" %i> ",P: a comma in the line sets the quote mode from the
// letter after it and ends the prefix; a prefix in double quotes keeps its
// spaces.
void quotePrefix(LineReader& r) {
    std::string value(r.value);
    if (const char* comma = std::strchr(r.line, ',')) {
        switch (std::toupper(static_cast<unsigned char>(comma[1]))) {
        case 'E': r.c.quoteMode = 1; break;
        case 'F': r.c.quoteMode = 2; break;
        case 'P': r.c.quoteMode = 3; break;
        default: break;
        }
        // Cut at the comma; one that stands in the key leaves no value.
        size_t cut = comma >= r.value ? static_cast<size_t>(comma - r.value) : 0;
        value.resize(cut);
        if (cut > 0 && value[cut - 1] == '"') {
            value.pop_back();
            value.erase(0, 1);
        }
    }
    r.c.quotePrefix = value;
}

void tearLineStyle(LineReader& r) {
    int style = r.first() == 'P' ? 1 : r.first() == 'T' ? 2 : 0;
    if (const char* comma = std::strchr(r.value, ',')) {
        ++comma;
        while (*comma == ' ') ++comma;
        if (std::toupper(static_cast<unsigned char>(*comma)) == 'A') style += 10;
    }
    r.c.tearLineStyle = style;
}

// PMCOLORS=quoted,text,background,highlight: the numbers in order set the
// second, third, first and fourth colour; empty places keep theirs.
void colours(LineReader& r) {
    static const int slot[4] = {1, 2, 0, 3};
    const char* p = r.value;
    for (int i = 0; i < 4 && *p; ++i) {
        const char* comma = std::strchr(p, ',');
        std::string item(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
        if (item.find_first_not_of(" \t") != std::string::npos) r.c.optPM[slot[i]] = parseNumber(item.c_str());
        if (!comma) break;
        p = comma + 1;
    }
}

void functionKey(LineReader& r) {
    int n = parseNumber(r.line + 1);
    if (n >= 1 && n <= 11) r.c.functionKeyTexts[n] = r.value;
}

void hiddenConference(LineReader& r) {
    std::string& h = r.c.hiddenConferences;
    if (!h.empty()) h += ',';
    h += r.value;
}

// One rule of the dispatch: the line's first letter, the letters that must
// stand at given positions ("2L3I": 2nd L and 3rd I; "2#": a digit 1-9 at
// position 2; "2%": any digit; "" always), and what it does.
struct KeyRule {
    char letter;
    const char* positions;
    void (*apply)(LineReader& r);
};

bool rulePositionsMatch(const LineReader& r, const char* positions) {
    for (const char* p = positions; *p;) {
        size_t pos = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) pos = pos * 10 + static_cast<size_t>(*p++ - '0');
        char want = *p++;
        char have = r.at(pos);
        bool ok = want == '#'   ? have >= '1' && have <= '9'
                  : want == '%' ? have >= '0' && have <= '9'
                                : have == want;
        if (!ok) return false;
    }
    return true;
}

using R = LineReader;
const KeyRule kRules[] = {
    {'A', "2L3I", [](R& r) { r.setText(r.c.aliasName, kNameFieldMax, true); }},
    {'A', "2L", [](R& r) { r.c.optAL = r.yes; }},
    {'A', "2U5F", [](R& r) { r.c.optAUF = static_cast<unsigned char>(r.first()); }},
    {'A', "2U", [](R& r) { r.c.autoKeepReplies = r.yes; }},
    {'A', "", [](R& r) { r.c.optA = r.first() == 'E'; }},
    {'B', "2E", [](R& r) { r.c.optBE = r.yes; }},
    {'B', "2A5D", [](R& r) { r.c.optBAD = r.num; }},
    {'B', "2A", [](R& r) { r.c.optBA = r.yes; }},
    {'C', "2U", [](R&) {}},
    {'C', "2H", areaFields},
    {'C', "3N", areaConferences},
    {'D', "2O", [](R& r) { r.setText(r.c.textDO, kNameFieldMax, true); }},
    {'D', "", [](R& r) { r.c.optD = r.yes; }},
    {'E', "2D", [](R& r) { r.setText(r.c.editorCommand); }},
    {'E', "2X", [](R& r) { r.c.exitAfterPacket = r.yes; }},
    {'F', "2I5V", [](R& r) { r.setText(r.c.textFIV); }},
    {'F', "2I", [](R& r) { r.setText(r.c.packetPattern, 19); }},
    {'F', "2O7O", [](R& r) { r.c.optFOO = sortCode(r.first()); }},
    {'F', "2O", [](R& r) { r.setText(r.c.bbsBaseDir); }},
    {'F', "2#", functionKey},
    {'G', "", [](R& r) { r.c.optG = r.yes; }},
    {'H', "2I", hiddenConference},
    {'H', "7E",
     [](R& r) {
         char c2 = static_cast<char>(std::toupper(static_cast<unsigned char>(r.value[0] ? r.value[1] : 0)));
         if (r.first() == 'A') r.c.optHE = 2;
         else if (r.first() == 'B' && c2 == 'E') r.c.optHE = 1;
         else if (r.first() == 'B' && c2 == 'O') r.c.optHE = 3;
     }},
    {'H', "7I", [](R& r) { r.c.optHI = r.yes; }},
    {'I', "", [](R& r) { r.c.internetConference = r.num; }},
    {'K', "", [](R& r) { r.c.keepMarksWithPacket = r.yes; }},
    {'L', "", [](R& r) { r.c.keepReplyCopies = r.tri; }},
    {'M', "2A", newArea},
    {'M', "2O",
     [](R& r) {
         switch (r.at(6)) {
         case 'M':
             if (r.first() == 'S') r.c.optMOM = 1;
             else if (r.first() == 'D') r.c.optMOM = 2;
             else if (r.first() == 'O') r.c.optMOM = 0;
             break;
         case 'C': if (r.num) r.c.optMOC = r.num; break;
         case 'S': if (r.num) r.c.optMOS = r.num; break;
         default: break;
         }
     }},
    {'M', "", [](R& r) { r.c.messageSortOrder = sortCode(r.first()); }},
    {'N', "3W", [](R& r) { r.setText(r.c.textNW); }},
    {'N', "3T", [](R& r) { r.c.netmailConference = r.num; }},
    {'O', "", [](R& r) { r.c.optO = r.yes; }},
    {'P', "2R", [](R& r) { r.setText(r.c.textPR); }},
    {'P', "2O4T", [](R& r) { r.setText(r.c.textPOT); }},
    {'P', "2O", [](R& r) { r.c.optPO = r.yes; }},
    {'P', "2M", colours},
    {'P', "2A7R", [](R& r) { r.c.optPAR = r.num * 4; }},
    {'P', "2A7S", [](R& r) { r.c.optPAS = r.first() == 'N' ? 0 : r.first() == 'A' ? 2 : 1; }},
    {'P', "2A", [](R& r) { if (!r.rereading) r.setText(r.c.packetDir); }},
    {'P', "2U",
     [](R& r) {
         if (r.at(11) == 'D') r.c.optPUD = r.num;
         else if (r.at(11) == 'C') r.c.optPUC = r.num;
     }},
    {'Q', "6T", [](R& r) { r.setText(r.c.textQT); }},
    {'Q', "6B", quotePrefix},
    {'R', "3M12R", [](R& r) { r.c.optRMR = r.yes; }},
    {'R', "3M", [](R& r) { r.c.optRM = r.yes; }},
    {'R', "3A", [](R& r) { r.c.optRA = r.tri; }},
    {'R', "6P", [](R& r) { r.setText(r.c.replyDir); }},
    {'R', "6F", [](R& r) { r.setText(r.c.textRF); }},
    {'R', "6S", [](R& r) { r.c.optRS = r.yes; }},
    {'S', "2T", areaSearchText},
    {'S', "2A5P", [](R& r) { r.c.optSAP = r.yes; }},
    {'S', "2A", [](R& r) { r.setText(r.c.saveFileName); }},
    {'S', "2K", [](R& r) { r.c.optSK = (r.c.optSK & ~1) | r.yes; }},
    {'S', "2E3P", [](R& r) { r.c.areaSeparator = r.yes; }},
    {'S', "2P", [](R& r) { r.c.optSP = r.num ? r.num : r.yes; }},
    {'S', "2O3U", [](R& r) { r.setText(r.c.textSOU); }},
    {'S', "2O", [](R& r) { r.c.sortConferencesByName = r.yes; }},
    {'S', "2H5B",
     [](R& r) {
         size_t n = std::strlen(r.value);
         char c4 = n >= 4 ? static_cast<char>(std::toupper(static_cast<unsigned char>(r.value[3]))) : 0;
         r.c.optSHB = r.first() == 'T' ? 1 : r.first() == 'B' ? (c4 == 'H' ? 3 : 2) : 0;
     }},
    {'S', "2H5R", [](R& r) { r.c.optSHR = r.yes; }},
    {'S', "2H", [](R& r) { r.c.showEmptyAreas = r.yes; }},
    {'S', "2U", [](R& r) { r.c.optSU = r.yes; }},
    {'S', "2M",
     [](R& r) {
         int v = r.first() == 'F' ? 2 : r.yes;
         if (r.at(6) == 'Q') r.c.optSMQ = v;
         else if (r.at(6) == 'W') r.c.optSMW = v;
     }},
    {'T', "2A4L",
     [](R& r) {
         r.setText(r.c.tagline);
         r.taglineSet = true;
     }},
    {'T', "2A4S", tearLineStyle},
    {'T', "2A", [](R& r) { r.c.taglinePickMode = r.first() == 'S' ? 0 : 1; }},
    {'T', "2E", [](R& r) { r.setText(r.c.textTE); }},
    {'T', "2H",
     [](R& r) {
         r.c.optTH1 = r.num;
         if (const char* comma = std::strchr(r.value, ',')) r.c.optTH2 = parseNumber(comma + 1);
     }},
    {'U', "7L8I", [](R& r) { if (r.num > 0) r.c.unpackLimitMB = r.num; }},
    {'U', "", [](R& r) { r.setText(r.c.unpackCommand); }},
    {'V', "2I", [](R& r) { if (!r.rereading) r.c.optVI = r.num; }},
    {'V', "2%", [](R& r) { r.c.vTexts[static_cast<size_t>(r.at(2) - '0')] = r.value; }},
    {'W', "2O", [](R& r) { r.setText(r.c.workDir); }},
    {'W', "", [](R& r) { r.c.lineWidth = r.num; }},
    {'Z', "", [](R& r) { r.setText(r.c.packCommand); }},
};

void dispatchLine(LineReader& r, char* line) {
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    if (line[0] < 'A' || line[0] > 'Z') return;  // comments begin with anything else
    char* equals = std::strchr(line, '=');
    if (!equals) return;
    for (char* p = line + 1; p < equals; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    const char* value = equals + 1;
    while (*value == ' ' || *value == '\t') ++value;

    r.line = line;
    r.value = value;
    r.num = parseNumber(value);
    r.yes = r.first() == 'Y';
    r.tri = r.first() == 'Y' ? 1 : r.first() == 'N' ? 0 : -1;
    r.text = nullptr;
    for (const KeyRule& rule : kRules) {
        if (rule.letter != line[0] || !rulePositionsMatch(r, rule.positions)) continue;
        rule.apply(r);
        break;
    }
    if (r.text) {
        std::string v = r.textCp437 ? utf8ToCp437(value) : std::string(value);
        if (r.textMax && v.size() > r.textMax) v.resize(r.textMax);
        *r.text = v;
    }
}

void postProcess(LineReader& r) {
    AppConfig& c = r.c;
    std::string editor = c.editorCommand;
    for (char& ch : editor) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    c.externalEditorIsJwe = 0;
    if (editor.compare(0, 8, "INTERNAL") != 0) {
        c.editorMode = editor == "NONE" ? EDITOR_NONE : EDITOR_EXTERNAL;
    } else {
        c.editorMode = EDITOR_INTERNAL;
        c.internalEditorFull = 0;
        c.internalEditorNumber = 0;
        size_t comma = editor.find(',');
        if (comma != std::string::npos) {
            c.internalEditorFull = editor.find("FULL", comma) != std::string::npos;
            size_t second = editor.find(',', comma + 1);
            if (second != std::string::npos) c.internalEditorNumber = parseNumber(editor.c_str() + second + 1);
        }
    }
    // The pipe-driven editor is known by its program's name: a directory
    // such as "/home/jwest/bin" in front of another editor does not make it one.
    if (c.editorMode == EDITOR_EXTERNAL) {
        const std::size_t start = editor.find_first_not_of(" $!");
        std::string program = start == std::string::npos ? std::string() : editor.substr(start);
        program = program.substr(0, program.find(' '));
        const std::size_t slash = program.rfind('/');
        if (slash != std::string::npos) program.erase(0, slash + 1);
        if (program.find("JWE") != std::string::npos) c.externalEditorIsJwe = 1;
    }

    // The prefix becomes a format with the initials as its argument.
    size_t percent = c.quotePrefix.find('%');
    if (percent != std::string::npos && percent + 1 < c.quotePrefix.size() &&
        (c.quotePrefix[percent + 1] == 'i' || c.quotePrefix[percent + 1] == 'I'))
        c.quotePrefix[percent + 1] = 's';

    if (c.replyDir == "?") c.replyDir = c.packetDir.empty() ? "../" : c.packetDir;
    c.packetDir = withSlash(c.packetDir);
    c.replyDir = withSlash(c.replyDir);
    c.bbsBaseDir = withSlash(c.bbsBaseDir);

    if (c.optHE == 2 && (c.netmailConference != -1 || c.internetConference != -1)) {
        c.optHE = 3;
        if (c.optHEextra == 0) c.optHEextra = 1;
    }
    if (r.taglineSet && !c.tagline.empty() && c.tagline[0] == '@') c.taglineList = std::make_unique<LineFile>(c.tagline.c_str() + 1);
}

}  // namespace

AppConfig* createAppConfig(AppConfig* config) {
    if (!config) return new AppConfig;
    *config = AppConfig{};
    return config;
}

int readConfigFile(const char* path, int rereading, AppConfig* config) {
    std::FILE* f = openFile(path, "rt");
    if (!f) return 0;
    LineReader r{*config, rereading};
    char line[kLineMax + 1];
    while (readLimitedLine(f, line, sizeof line) == 0) dispatchLine(r, line);
    std::fclose(f);
    finishPendingFilter(r);
    postProcess(r);
    return 0;
}

void clearConfigLists(AppConfig* config) {
    config->areaNames.reset();
    config->areaFilters.reset();
    config->areaCount = 0;
    for (std::string& v : config->vTexts) v.clear();
    config->internetConference = -1;
    config->netmailConference = -1;
    config->hiddenConferences.clear();
    config->aliasName.clear();
}

void destroyAppConfig(AppConfig* config) { delete config; }

AreaRules areaRules(const AppConfig& config) {
    AreaRules rules;
    if (config.areaFilters) {
        for (const AreaFilter* f : *config.areaFilters) {
            AreaRule rule;
            rule.area = f->area;
            rule.searchText = f->searchText;
            rule.fieldMask = f->fieldMask;
            rule.filterText = f->filterText;
            rules.filters.push_back(std::move(rule));
        }
    }
    if (config.areaNames) {
        for (const AreaName* n : *config.areaNames) {
            if (n->number < 0) continue;
            if (rules.names.size() <= static_cast<std::size_t>(n->number))
                rules.names.resize(static_cast<std::size_t>(n->number) + 1);
            rules.names[static_cast<std::size_t>(n->number)] = utf8ToCp437(n->name);
        }
    }
    rules.showEmpty = config.showEmptyAreas != 0;
    rules.separator = config.areaSeparator != 0;
    rules.selectionTest = matchSelectionList;
    rules.trailerStart = trailerStart;
    return rules;
}
}  // namespace qvx
