// Reading the configuration file: the letter-position dispatch, folder
// areas, post-processing, the re-read, and the shipped template.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/core.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

// Reads text as a configuration file into a fresh record.
std::unique_ptr<AppConfig> readText(const std::string& text, int rereading = 0, AppConfig* base = nullptr) {
    TempDir dir;
    // The text goes through a real file, so the tests cover line splitting and line ends as well
    // as the handling of keys.
    std::string path = dir.write("QVX.INI", text);
    std::unique_ptr<AppConfig> fresh;
    // Without a base the function makes a record with the defaults and hands it to the caller.
    // With a base it reads over the caller's record and returns null, so the caller must go on
    // using its own pointer and not the result.
    if (!base) {
        fresh.reset(createAppConfig());
        base = fresh.get();
    }
    EXPECT_EQ(0, readConfigFile(path.c_str(), rereading, base));
    return fresh;
}

// Lets number fields share the string comparison of the table. A field that holds a letter shows
// up as its character code: AUTOFKEY=x gives 88, the code of the upper-case X.
std::string str(int v) { return std::to_string(v); }

// One row of the dispatch table: a configuration line, a function that picks the field to look at,
// and the text expected from it. A row for a line that selects nothing expects the default, as
// "WIDTH 10" does with 80.
struct DispatchCase {
    const char* line;
    // May join several fields into one string when a line touches more than one or when a rule
    // must leave a neighbour alone. THREAD=4 gives "4/0", which shows that the missing second
    // number reads as 0.
    std::function<std::string(const AppConfig&)> field;
    const char* expected;
};

// One line each; the expected value of the field it should set. Grouped by
// what the case shows.
const DispatchCase kDispatch[] = {
    // Documented names select their settings.
    {"ALIAS=Pat Reader", [](const AppConfig& c) { return c.aliasName; }, "Pat Reader"},
    {"ALLCAPSHEADER=Y", [](const AppConfig& c) { return str(c.optAL); }, "1"},
    {"ALLCAPSHEADER=N", [](const AppConfig& c) { return str(c.optAL); }, "0"},
    {"AUTOFKEY=x", [](const AppConfig& c) { return str(c.optAUF); }, "88"},
    {"AUTOKEEPREPLIES=yes", [](const AppConfig& c) { return str(c.autoKeepReplies); }, "1"},
    {"ASSOCIATE=edit", [](const AppConfig& c) { return str(c.optA); }, "1"},
    {"BEEPPERSONAL=N", [](const AppConfig& c) { return str(c.optBE); }, "0"},
    {"BACKDROP=7", [](const AppConfig& c) { return str(c.optBAD); }, "7"},
    {"BANNER=N", [](const AppConfig& c) { return str(c.optBA); }, "0"},
    {"DOORNAME=QMAIL", [](const AppConfig& c) { return c.textDO; }, "QMAIL"},
    {"DISPLAYSORTPROGRESS=N", [](const AppConfig& c) { return str(c.optD); }, "0"},
    {"EDITOR=xterm -e vi", [](const AppConfig& c) { return c.editorCommand; }, "xterm -e vi"},
    {"EXITAFTERPACKET=Y", [](const AppConfig& c) { return str(c.exitAfterPacket); }, "1"},
    {"FILEVIEWER=less", [](const AppConfig& c) { return c.textFIV; }, "less"},
    {"FILEPATTERN=*.QWK", [](const AppConfig& c) { return c.packetPattern; }, "*.QWK"},
    {"FOLDERORDER=From", [](const AppConfig& c) { return str(c.optFOO); }, "2"},
    {"FOLDERBASE=/srv/bbs", [](const AppConfig& c) { return c.bbsBaseDir; }, "/srv/bbs/"},
    {"F3=hello", [](const AppConfig& c) { return c.functionKeyTexts[3]; }, "hello"},
    {"F11=eleven", [](const AppConfig& c) { return c.functionKeyTexts[11]; }, "eleven"},
    {"GOTOLASTREAD=Y", [](const AppConfig& c) { return str(c.optG); }, "1"},
    {"HEADEREDIT=After", [](const AppConfig& c) { return str(c.optHE); }, "2"},
    {"HEADEREDIT=Before", [](const AppConfig& c) { return str(c.optHE); }, "1"},
    {"HEADEREDIT=Both", [](const AppConfig& c) { return str(c.optHE); }, "3"},
    {"HEADEREDIT=Never", [](const AppConfig& c) { return str(c.optHE); }, "3"},  // unchanged
    {"HEADERINQUOTE=Y", [](const AppConfig& c) { return str(c.optHI); }, "1"},
    {"INTERNETCONF=17", [](const AppConfig& c) { return str(c.internetConference); }, "17"},
    {"KEEPMARKS=Y", [](const AppConfig& c) { return str(c.keepMarksWithPacket); }, "1"},
    {"LOGREPLIES=Y", [](const AppConfig& c) { return str(c.keepReplyCopies); }, "1"},
    {"LOGREPLIES=N", [](const AppConfig& c) { return str(c.keepReplyCopies); }, "0"},
    {"LOGREPLIES=?", [](const AppConfig& c) { return str(c.keepReplyCopies); }, "-1"},
    {"MOUSEMODE=Single", [](const AppConfig& c) { return str(c.optMOM); }, "1"},
    {"MOUSEMODE=Off", [](const AppConfig& c) { return str(c.optMOM); }, "0"},
    {"MOUSECLICK=0", [](const AppConfig& c) { return str(c.optMOC); }, "500"},  // 0 keeps the old value
    {"MOUSESPEED=4", [](const AppConfig& c) { return str(c.optMOS); }, "4"},
    {"MESSAGESORT=Date", [](const AppConfig& c) { return str(c.messageSortOrder); }, "4"},
    {"MESSAGESORT=None", [](const AppConfig& c) { return str(c.messageSortOrder); }, "0"},
    {"NEWSWATCH=x", [](const AppConfig& c) { return c.textNW; }, "x"},
    {"NETMAILCONF=3", [](const AppConfig& c) { return str(c.netmailConference); }, "3"},
    {"OMITREQUOTE=Y", [](const AppConfig& c) { return str(c.optO); }, "1"},
    {"PRINTER=lpr -Pdesk", [](const AppConfig& c) { return c.textPR; }, "lpr -Pdesk"},
    {"POSTCOMMAND=sync", [](const AppConfig& c) { return c.textPOT; }, "sync"},
    {"POINTOUTHITS=N", [](const AppConfig& c) { return str(c.optPO); }, "0"},
    {"PANELSREFRESH=15", [](const AppConfig& c) { return str(c.optPAR); }, "60"},
    {"PACKETSAVE=Ask", [](const AppConfig& c) { return str(c.optPAS); }, "2"},
    {"PACKETDIR=/home/pat/qwk", [](const AppConfig& c) { return c.packetDir; }, "/home/pat/qwk/"},
    {"PURGEOLDERDAYS=9", [](const AppConfig& c) { return str(c.optPUD); }, "9"},
    {"PURGEOLDERCOUNT=8", [](const AppConfig& c) { return str(c.optPUC); }, "8"},
    {"QUOTETEMP=qt", [](const AppConfig& c) { return c.textQT; }, "qt"},
    {"REMOVETAGSFROMREPLIES=Y", [](const AppConfig& c) { return str(c.optRMR); }, "1"},
    {"REMOVETAGS=N", [](const AppConfig& c) { return str(c.optRM); }, "0"},
    {"REALNAME=N", [](const AppConfig& c) { return str(c.optRA); }, "0"},
    {"REPLYPATH=/tmp/up", [](const AppConfig& c) { return c.replyDir; }, "/tmp/up/"},
    {"REPLYFILE=draft", [](const AppConfig& c) { return c.textRF; }, "draft"},
    {"REPLYSTRIPSIG=N", [](const AppConfig& c) { return str(c.optRS); }, "0"},
    {"SAVEPROMPT=N", [](const AppConfig& c) { return str(c.optSAP); }, "0"},
    {"SAVEFILE=/tmp/s.txt", [](const AppConfig& c) { return c.saveFileName; }, "/tmp/s.txt"},
    {"SKIPREAD=Y", [](const AppConfig& c) { return str(c.optSK); }, "1"},
    {"SEPARATOR=N", [](const AppConfig& c) { return str(c.areaSeparator); }, "0"},
    {"SPLIT=50", [](const AppConfig& c) { return str(c.optSP); }, "50"},
    {"SPLIT=N", [](const AppConfig& c) { return str(c.optSP); }, "0"},
    {"SOURCEQUOTEFILE=q.txt", [](const AppConfig& c) { return c.textSOU; }, "q.txt"},
    {"SORTCONFERENCES=Y", [](const AppConfig& c) { return str(c.sortConferencesByName); }, "1"},
    {"SHOWBUTTONS=Text", [](const AppConfig& c) { return str(c.optSHB); }, "1"},
    {"SHOWBUTTONS=Both", [](const AppConfig& c) { return str(c.optSHB); }, "3"},
    {"SHOWBUTTONS=Bitmap", [](const AppConfig& c) { return str(c.optSHB); }, "2"},
    {"SHOWREAD=N", [](const AppConfig& c) { return str(c.optSHR); }, "0"},
    {"SHOWEMPTYAREAS=Y", [](const AppConfig& c) { return str(c.showEmptyAreas); }, "1"},
    {"SUPPRESSVERSION=Y", [](const AppConfig& c) { return str(c.optSU); }, "1"},
    {"SMARTQUOTE=Full", [](const AppConfig& c) { return str(c.optSMQ); }, "2"},
    {"SMARTWRAP=N", [](const AppConfig& c) { return str(c.optSMW); }, "0"},
    {"TAGLINE=Carpe diem", [](const AppConfig& c) { return c.tagline; }, "Carpe diem"},
    {"TAGSTYLE=Tagline", [](const AppConfig& c) { return str(c.tearLineStyle); }, "2"},
    {"TAGSTYLE=Plain,  a", [](const AppConfig& c) { return str(c.tearLineStyle); }, "11"},
    {"TAGSTYLE=Other", [](const AppConfig& c) { return str(c.tearLineStyle); }, "0"},
    {"TAGPICK=Sequence", [](const AppConfig& c) { return str(c.taglinePickMode); }, "0"},
    {"TEMPLATE=my.tpl", [](const AppConfig& c) { return c.textTE; }, "my.tpl"},
    {"THREAD=4,5", [](const AppConfig& c) { return str(c.optTH1) + "/" + str(c.optTH2); }, "4/5"},
    {"THREAD=4", [](const AppConfig& c) { return str(c.optTH1) + "/" + str(c.optTH2); }, "4/0"},
    {"UNZIPPER=unzip -o", [](const AppConfig& c) { return c.unpackCommand; }, "unzip -o"},
    {"VIEWMODE=2", [](const AppConfig& c) { return str(c.optVI); }, "2"},
    {"V7=seven", [](const AppConfig& c) { return c.vTexts[7]; }, "seven"},
    {"WORKDIR=work", [](const AppConfig& c) { return c.workDir; }, "work"},
    {"WIDTH=72", [](const AppConfig& c) { return str(c.lineWidth); }, "72"},
    {"ZIPPER=zip -j -q", [](const AppConfig& c) { return c.packCommand; }, "zip -j -q"},

    // Only the letters at their positions count, not the rest of the key.
    {"anything=Q", [](const AppConfig& c) { return str(c.optA); }, "0"},
    {"WXYZ=66", [](const AppConfig& c) { return str(c.lineWidth); }, "66"},
    {"ex=Y", [](const AppConfig& c) { return str(c.exitAfterPacket); }, "1"},  // first letter and key upper-cased
    // Positions past the key fall on "=" and the value, which keeps its case.
    {"SM=abQx", [](const AppConfig& c) { return str(c.optSMQ); }, "0"},  // 6th letter Q from the value
    {"SM=abqx", [](const AppConfig& c) { return str(c.optSMQ); }, "1"},  // q is not Q: nothing set
    {"R=abcP/dir", [](const AppConfig& c) { return c.replyDir; }, "abcP/dir/"},  // 6th letter P; 3rd "a" is no A
    {"H=xbcdE", [](const AppConfig& c) { return str(c.optHE); }, "3"},          // 7th letter E; x leaves it
    {"H=AbcdE", [](const AppConfig& c) { return str(c.optHE); }, "2"},
    {"REMOVETAGS=R", [](const AppConfig& c) { return str(c.optRMR) + str(c.optRM); }, "01"},
    // Earlier rules of a letter win.
    {"ALI=x", [](const AppConfig& c) { return c.aliasName + "|" + str(c.optAL); }, "x|1"},
    {"FIXV=x", [](const AppConfig& c) { return c.textFIV + "|" + c.packetPattern; }, "|x"},  // 5th is "="
    {"FIXXV=x", [](const AppConfig& c) { return c.textFIV; }, "x"},
    // Values: leading spaces skipped; numbers read as 0 when malformed.
    {"WIDTH=   64", [](const AppConfig& c) { return str(c.lineWidth); }, "64"},
    {"WIDTH=wide", [](const AppConfig& c) { return str(c.lineWidth); }, "0"},
    {"INTERNETCONF=-5", [](const AppConfig& c) { return str(c.internetConference); }, "-5"},
    // Limits of fields that end up in QWK name fields.
    {"ALIAS=A name that is much longer than twenty-five", [](const AppConfig& c) { return c.aliasName; },
     "A name that is much longe"},
    {"FILEPATTERN=*.averyveryverylongpattern", [](const AppConfig& c) { return c.packetPattern; },
     "*.averyveryverylong"},
    // Lines that select nothing.
    {"; WIDTH=10", [](const AppConfig& c) { return str(c.lineWidth); }, "80"},
    {"9WIDTH=10", [](const AppConfig& c) { return str(c.lineWidth); }, "80"},
    {"WIDTH 10", [](const AppConfig& c) { return str(c.lineWidth); }, "80"},
    {"JUNK=1", [](const AppConfig& c) { return str(c.lineWidth); }, "80"},
    {"F0=zero", [](const AppConfig& c) { return c.functionKeyTexts[0]; }, ""},
    {"F12=twelve", [](const AppConfig& c) { return c.bbsBaseDir; }, "../"},
};

TEST(ConfigDispatch, EachLineSelectsItsSetting) {
    for (const DispatchCase& tc : kDispatch) {
        // Every row gets a fresh record, so no row depends on the one before it and the table can
        // be reordered or extended freely.
        auto config = readText(std::string(tc.line) + "\n");
        // The line is printed on failure because all rows share this one check.
        EXPECT_EQ(tc.expected, tc.field(*config)) << "line: " << tc.line;
    }
}

// The order in the file differs from the order in the array. The first value goes to slot 1, the
// second to slot 2, the third to slot 0 and the fourth to slot 3, so 1,2,3,4 is stored as 3,1,2,4.
TEST(ConfigDispatch, ColoursSetSecondThirdFirstFourth) {
    auto config = readText("PMCOLORS=1,2,3,4\n");
    EXPECT_EQ((std::array<int, 4>{3, 1, 2, 4}), config->optPM);
    // An empty or missing value comes out as -1000. Here 5 lands in slot 1, the gap between the
    // commas in slot 2, -47 in slot 0, and slot 3 has no value at all. Negative numbers are kept
    // as they are.
    config = readText("PMCOLORS=5,,-47\n");
    EXPECT_EQ((std::array<int, 4>{-47, 5, -1000, -1000}), config->optPM);
}

// The value is a prefix with an optional mode letter after a comma. Quotes around the prefix are
// removed but protect its spaces, and %i in either case becomes %s. Mode is 3 for P, 2 for f and
// otherwise stays at 1, so "%I>,f" gives the prefix "%s>" and mode 2.
TEST(ConfigDispatch, QuotePrefix) {
    struct {
        const char* line;
        const char* prefix;
        int mode;
    } cases[] = {
        {"QUOTEBEGIN=\" %i> \",P", " %s> ", 3},  // quoted: spaces kept, mode P
        {"QUOTEBEGIN=%I>,f", "%s>", 2},
        {"QUOTEBEGIN=>>", ">>", 1},
        {"QUOTEBEGIN=%i>,X", "%s>", 1},  // unknown letter leaves the mode
    };
    for (const auto& tc : cases) {
        auto config = readText(std::string(tc.line) + "\n");
        EXPECT_EQ(tc.prefix, config->quotePrefix) << tc.line;
        EXPECT_EQ(tc.mode, config->quoteMode) << tc.line;
    }
    EXPECT_EQ("%s>", readText("")->quotePrefix);  // the default's %i is read as %s
}

// The EDITOR value is taken apart after reading. The words internal and none are recognised as
// modes, and another command means an external editor. For the internal one, "full" and a number
// may follow after commas, so "internal, full, 3" gives 1 and 3, while an unknown word such as
// "small" leaves both at 0.
TEST(ConfigPostProcessing, EditorModes) {
    struct {
        const char* value;
        // The jwe column is a flag for the external editor only. It looks at the last path
        // component of the first word, ignoring case and a leading "$", so "/opt/jwe/bin/jwe -p"
        // sets it and "/home/jwest/bin/gedit %s" does not.
        int mode, full, number, jwe;
    } cases[] = {
        {"internal, full, 3", EDITOR_INTERNAL, 1, 3, 0},
        {"INTERNAL", EDITOR_INTERNAL, 0, 0, 0},
        {"Internal,small", EDITOR_INTERNAL, 0, 0, 0},
        {"none", EDITOR_NONE, 0, 0, 0},
        {"/opt/jwe/bin/jwe -p", EDITOR_EXTERNAL, 0, 0, 1},
        {"xterm -e vi", EDITOR_EXTERNAL, 0, 0, 0},
        // The program's name decides, not a directory or an argument.
        {"$Jwe %s", EDITOR_EXTERNAL, 0, 0, 1},
        {"/home/jwest/bin/gedit %s", EDITOR_EXTERNAL, 0, 0, 0},
        {"gedit jwe.txt", EDITOR_EXTERNAL, 0, 0, 0},
    };
    for (const auto& tc : cases) {
        auto config = readText(std::string("EDITOR=") + tc.value + "\n");
        EXPECT_EQ(tc.mode, config->editorMode) << tc.value;
        EXPECT_EQ(tc.full, config->internalEditorFull) << tc.value;
        EXPECT_EQ(tc.number, config->internalEditorNumber) << tc.value;
        EXPECT_EQ(tc.jwe, config->externalEditorIsJwe) << tc.value;
    }
}

TEST(ConfigPostProcessing, DirectoriesAndHeaderEdit) {
    // An empty file still gets post-processing, which turns the default "?" of the reply directory
    // into a real path. A missing file does not, as MissingFileLeavesRecordUntouched shows.
    auto config = readText("");
    EXPECT_EQ("../", config->replyDir);  // "?" with no packet directory
    EXPECT_EQ("", config->packetDir);
    config = readText("PACKETDIR=/q\n");
    EXPECT_EQ("/q/", config->replyDir);  // follows the packet directory
    // Both directories end in a slash after reading. One is added to "/up", but "/q/" has its
    // slash already and gets no second one. An explicit reply path wins over the packet directory.
    config = readText("PACKETDIR=/q/\nREPLYPATH=/up\n");
    EXPECT_EQ("/q/", config->packetDir);
    EXPECT_EQ("/up/", config->replyDir);

    // With a netmail conference set, After is widened from 2 to 3, the value of Both, and
    // optHEextra becomes 1. The same line without NETMAILCONF keeps 2 and 0, so the pair of reads
    // shows that the conference number makes the difference.
    config = readText("HEADEREDIT=After\nNETMAILCONF=4\n");
    EXPECT_EQ(3, config->optHE);
    EXPECT_EQ(1, config->optHEextra);
    config = readText("HEADEREDIT=After\n");
    EXPECT_EQ(2, config->optHE);
    EXPECT_EQ(0, config->optHEextra);
    // A value other than zero replaces the default of 500, whereas the MOUSECLICK=0 row of the
    // table keeps it.
    config = readText("MOUSECLICK=250\n");
    EXPECT_EQ(250, config->optMOC);
}

TEST(ConfigPostProcessing, TaglineFileLoadedWhenThisFileSetsIt) {
    TempDir dir;
    // The blank line in the middle is not a tagline: the file has three lines but the list must
    // hold two.
    std::string tags = dir.write("tags.txt", "First tag\n\nSecond tag\n");
    // The "@" before the path makes the value the name of a tagline file and not the tagline
    // itself.
    auto config = readText("TAGLINE=@" + tags + "\n");
    ASSERT_TRUE(config->taglineList);
    EXPECT_EQ(2, config->taglineList->lineCount);
    // A file that does not set the tagline leaves the loaded list alone.
    readText("WIDTH=70\n", 0, config.get());
    // The second read went into the same record through the base argument, so a list dropped by
    // that read would be null here.
    ASSERT_TRUE(config->taglineList);
}

// MAILAREA opens an area, and the CHECKFIELDS, STRING and CONFERENCES lines after it describe the
// filter of that area. The input holds a search line before any area, a name that is too long, a
// repeated CONFERENCES line and an area with no lines of its own.
TEST(ConfigAreas, AreasAndFiltersInOrder) {
    auto config = readText(
        "STRING=ignored before any area\n"
        "MAILAREA=About me\n"
        "CHECKFIELDS=To, Message\n"
        "STRING=pat & ^Reader\n"
        "CONFERENCES=1-10,!5\n"
        "MAILAREA=A name far longer than thirty-nine characters in all\n"
        "CONFERENCES=*\n"
        "CONFERENCES=SYSOP*\n"
        "MAILAREA=Empty\n");
    // Each MAILAREA line counts, including "Empty", which has no filter.
    ASSERT_EQ(3, config->areaCount);
    ASSERT_TRUE(config->areaNames && config->areaFilters);
    ASSERT_EQ(3, config->areaNames->count);
    EXPECT_EQ("About me", config->areaNames->seek(0)->name);
    // Areas are numbered from 0 in file order, so the second one has number 1. Filters refer to
    // their area by this number.
    EXPECT_EQ(1, config->areaNames->seek(1)->number);
    // Longer area names are cut to 39 characters.
    EXPECT_EQ(39u, config->areaNames->seek(1)->name.size());

    // Three areas but two filters: "Empty" has no CONFERENCES line and so adds none, and the two
    // CONFERENCES lines of the second area share one filter. The position of a filter therefore
    // need not equal the number of its area.
    ASSERT_EQ(2, config->areaFilters->count);
    AreaFilter* f0 = config->areaFilters->seek(0);
    EXPECT_EQ(0, f0->area);
    // The names listed in CHECKFIELDS are combined as bits of one mask.
    EXPECT_EQ(AREA_FIELD_TO | AREA_FIELD_MESSAGE, f0->fieldMask);
    // The search text carried over from the pending filter, upper-cased but
    // for the term after "^".
    EXPECT_EQ("PAT & ^Reader", f0->searchText);
    // The conference list is stored as written, with its range and its "!" exclusion still in text
    // form.
    EXPECT_EQ("1-10,!5", f0->filterText);
    AreaFilter* f1 = config->areaFilters->seek(1);
    EXPECT_EQ(1, f1->area);
    EXPECT_EQ(-1, f1->fieldMask);          // mask reset by the new area
    EXPECT_EQ("SYSOP*", f1->filterText);  // the second C-N line replaces the first
}

// Follows the steps of a re-read: clear the lists, then read again with the rereading flag set.
// Clearing empties the areas, the V texts, the alias and the Internet conference but leaves
// function keys alone. The flag then decides which keys the second read may still change.
TEST(ConfigReread, KeepsFirstReadOnlyKeysAndClearsLists) {
    auto config = readText("PACKETDIR=/first\nVIEWMODE=3\nMAILAREA=One\nV1=x\nALIAS=Al\nF2=key\nINTERNETCONF=4\n");
    clearConfigLists(config.get());
    EXPECT_EQ(0, config->areaCount);
    EXPECT_FALSE(config->areaNames);
    EXPECT_EQ("", config->vTexts[1]);
    EXPECT_EQ("", config->aliasName);
    // The cleared value is -1 and not 0, because 0 is a valid conference number in QWK.
    EXPECT_EQ(-1, config->internetConference);
    EXPECT_EQ("key", config->functionKeyTexts[2]);  // function keys stay

    // Both lines would be accepted on a first read. With rereading set to 1 they are skipped, so
    // the packet directory and the view mode keep the values from the start.
    readText("PACKETDIR=/second\nVIEWMODE=9\n", 1, config.get());
    EXPECT_EQ("/first/", config->packetDir);
    EXPECT_EQ(3, config->optVI);
}

// Reads a path directly because readText always creates its file. The return value is 0 here too,
// so a caller cannot tell from it whether a file was found.
TEST(ConfigFile, MissingFileLeavesRecordUntouched) {
    std::unique_ptr<AppConfig> config(createAppConfig());
    // A width that differs from the default of 80, so a silent reset to defaults would be noticed
    // as well as a changed value.
    config->lineWidth = 33;
    EXPECT_EQ(0, readConfigFile("/nonexistent/QVX.INI", 0, config.get()));
    EXPECT_EQ(33, config->lineWidth);
    EXPECT_EQ("?", config->replyDir);  // no post-processing either
}

TEST(ConfigFile, LongLineIsCutAndCrlfAccepted) {
    std::string longValue(400, 'x');
    auto config = readText("TEMPLATE=" + longValue + "\r\nWIDTH=70\r\n");
    // "TEMPLATE=" takes 9 of the 300 characters, which leaves 291 of the 400 that were written.
    EXPECT_EQ(300u - 9u, config->textTE.size());  // the line is cut at 300 characters
    // The line after the cut one must still be read from its beginning, and its carriage return
    // must not disturb the number.
    EXPECT_EQ(70, config->lineWidth);
}

TEST(ConfigFile, Cp437FieldsConverted) {
    // The two UTF-8 bytes C3 BC become the single CP437 byte 81. A hex escape in a C++ string
    // takes in all hex digits that follow, which works here because "r" is not one. A name with a
    // letter from a to f after the escape would need a split literal.
    auto config = readText("ALIAS=J\xC3\xBCrgen\n");  // UTF-8 ü
    EXPECT_EQ("J\x81rgen", config->aliasName);     // CP437 ü
}

// The shipped template: every key it names does what its comment says, and
// reading it gives a configuration for this platform.
TEST(ConfigTemplate, ShippedTemplateReads) {
    std::string templ = std::string(QVX_SOURCE_DIR) + "/core/QVXINI.ORG";
    // A missing file also makes readConfigFile return 0 and leaves the defaults in place, so
    // without this check a wrong path could show up only as confusing differences further down.
    ASSERT_GT(fileLength(templ.c_str()), 0);
    std::unique_ptr<AppConfig> config(createAppConfig());
    readConfigFile(templ.c_str(), 0, config.get());
    EXPECT_EQ("internal", config->unpackCommand);
    EXPECT_EQ("internal", config->packCommand);
    EXPECT_EQ(EDITOR_INTERNAL, config->editorMode);
    // The spaces on both sides belong to the prefix and must survive the reading.
    EXPECT_EQ(" %s> ", config->quotePrefix);
    EXPECT_EQ(1, config->quoteMode);
    // The same value that the "TAGSTYLE=Plain,  a" row of the dispatch table expects.
    EXPECT_EQ(11, config->tearLineStyle);
    EXPECT_EQ(1, config->keepMarksWithPacket);
    // The dollar signs are kept as ordinary characters; nothing is substituted for them.
    EXPECT_EQ("tmp$$", config->workDir);
    EXPECT_EQ("lpr", config->textPR);
    // Slot 0 is filled by the third PMCOLORS value, as the colour test above shows. The other
    // three slots hold -1000, the value of a colour that is not given.
    EXPECT_EQ((std::array<int, 4>{-47, -1000, -1000, -1000}), config->optPM);
    // The template as shipped must not create folder areas.
    EXPECT_EQ(0, config->areaCount);
}

}  // namespace
