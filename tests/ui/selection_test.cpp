// selection_test.cpp - the packet selection dialog run by its real
// procedure and templates on the offscreen window layer: packets in a
// TempDir, counters as real file attributes, packets opened with the real
// archivers, questions answered through the test dialog handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace fs = std::filesystem;

namespace {

const std::string kSeparator = [] {
    std::string line;
    for (int i = 0; i < 100; ++i) line += "\u2500";
    return line;
}();

qwkbuild::PacketDesc smallPacket(const std::string& bbsId) { return twoConferencePacket(bbsId); }

// Local time of a file's last write.
void setFileTime(const std::string& path, int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    const auto sys = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
}

// "QVX.CTRS": total, marked, personal, replied as words, then zeros.
void writeCounters(const std::string& path, int total, int marked, int personal, int replied) {
    unsigned char data[20] = {};
    const int values[] = {total, marked, personal, replied};
    for (int i = 0; i < 4; ++i) {
        data[2 * i] = static_cast<unsigned char>(values[i] & 0xFF);
        data[2 * i + 1] = static_cast<unsigned char>(values[i] >> 8);
    }
    ASSERT_EQ(0, writeBinaryAttribute(path.c_str(), "QVX.CTRS", data, sizeof data));
}

void writeReplyCount(const std::string& path, int count) {
    unsigned char data[20] = {static_cast<unsigned char>(count)};
    ASSERT_EQ(0, writeBinaryAttribute(path.c_str(), "REP.CTRS", data, sizeof data));
}

std::vector<std::string> listLines(HWND dialog, int id) {
    std::vector<std::string> lines;
    for (int i = 0, n = listCount(dialog, id); i < n; ++i) lines.push_back(listItemText(dialog, id, i));
    return lines;
}

int indexOfName(HWND dialog, const std::string& name) {
    for (int i = 0, n = listCount(dialog, SEL_PACKETS); i < n; ++i)
        if (listItemText(dialog, SEL_PACKETS, i).rfind(name + "|", 0) == 0) return i;
    return -1;
}

// Enter on an item of a list, as the user gives it.
void enterOn(HWND dialog, int listId, int index) {
    setFocus(controlOf(dialog, listId));
    listSelect(dialog, listId, index);
    pressKey(dialog, VK_NEWLINE);
}

std::string withoutTilde(std::string text) {
    std::erase(text, '~');
    return text;
}

class Selection : public ::testing::Test {
protected:
    TempDir home;
    std::string packets;  // the packet directory (browsed when the dialog starts)
    std::string replies;  // the reply directory
    std::string browsed;  // the directory the selection browses
    std::string saveProposal;  // what the save-file selection proposes
    PacketChoice choice;  // what the last run chose
    std::vector<DialogEvent> seen;
    // What the test does in a dialog, by template id; message boxes are
    // answered OK.
    std::map<int, std::function<void(HWND)>> act;

    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";

        startProgramForTests(home.path());
        packets = home.file("qwk");
        replies = home.file("up");
        fs::create_directory(packets);
        fs::create_directory(replies);
        g.config->replyDir = replies + "/";
        browsed = packets;

        setDialogHandler([this](const DialogEvent& event) {
            seen.push_back(event);
            if (auto it = act.find(event.templateId); it != act.end() && event.dialog) it->second(event.dialog);
            return event.dialog ? 0 : MBID_OK;
        });
    }

    void TearDown() override { endProgramForTests(); }

    std::vector<DialogEvent> boxes(const std::string& title) const {
        std::vector<DialogEvent> out;
        for (const DialogEvent& e : seen)
            if (!e.dialog && e.title == title) out.push_back(e);
        return out;
    }
    int timesShown(int templateId) const {
        int n = 0;
        for (const DialogEvent& e : seen) n += e.dialog && e.templateId == templateId;
        return n;
    }

    std::string packetFile(const std::string& name, const std::string& bytes = "not a packet") {
        return home.write("qwk/" + name, bytes);
    }

    // Runs the selection with one action in it: 1 when it chose something,
    // 0 when it was cancelled (the choice is kept in `choice`).
    int runWith(int templateId, std::function<void(HWND)> inDialog) {
        act[templateId] = std::move(inDialog);
        choice = templateId == DLG_SAVE_FILE ? runSaveFileSelection(nullptr, saveProposal)
                                             : runPacketSelection(nullptr, templateId, browsed);
        return choice.kind == PacketChoice::Nothing ? 0 : 1;
    }
};

// ---------------------------------------------------------------------------
// The packet list

TEST_F(Selection, ListLinesNewestFirstWithCountersAndReplyPackets) {
    // Counter cases, oldest file first.
    struct Packet {
        const char* name;
        int total, marked, personal, replied;  // total -1: no attribute
        const char* counters;
    } cases[] = {
        {"NOCTRS.QWK", -1, 0, 0, 0, "   0%"},
        {"EMPTY.QWK", 0, 0, 0, 0, " 100%    0    0    0    0"},
        {"READ.QWK", 200, 50, 3, 1, "  25%   50  200    3    1"},
        {"ROUND.QW1", 3, 2, 0, 0, "  67%    2    3    0    0"},  // (1 + 200) / 3
    };
    int minute = 0;
    for (const Packet& p : cases) {
        std::string path = packetFile(p.name);
        if (p.total >= 0) writeCounters(path, p.total, p.marked, p.personal, p.replied);
        setFileTime(path, 2024, 3, 15, 21, minute++);
    }
    packetFile("notes.txt");  // not a packet
    home.write("up/TESTBBS.REP", "x");
    writeReplyCount(replies + "/TESTBBS.REP", 5);
    setFileTime(replies + "/TESTBBS.REP", 2023, 12, 1, 8, 5);
    home.write("up/OTHER.rep", "xy");
    setFileTime(replies + "/OTHER.rep", 2023, 11, 1, 8, 5);

    std::vector<std::string> lines;
    int result = runWith(DLG_PACKET_LIST, [&](HWND d) {
        lines = listLines(d, SEL_PACKETS);
        EXPECT_EQ(controlText(d, SEL_ENTRY), "ROUND.QW1") << "the newest packet is selected";
        const std::string shown = controlText(d, SEL_DIRECTORY);
        EXPECT_EQ(shown.rfind(packets + "  (", 0), 0u) << shown;
        EXPECT_NE(shown.find(" KB free)"), std::string::npos) << shown;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(choice.kind, PacketChoice::Nothing);
    const std::vector<std::string> expected = {
        "ROUND.QW1|03/15/24 21:03|12|" + std::string(cases[3].counters),
        "READ.QWK|03/15/24 21:02|12|" + std::string(cases[2].counters),
        "EMPTY.QWK|03/15/24 21:01|12|" + std::string(cases[1].counters),
        "NOCTRS.QWK|03/15/24 21:00|12|" + std::string(cases[0].counters),
        kSeparator,
        "TESTBBS.REP|12/01/23 08:05|1|   -     -    5            ",
        "OTHER.rep|11/01/23 08:05|2|",
    };
    EXPECT_EQ(lines, expected);
}

// Counts past four digits get boxes wide enough to show them whole.
TEST_F(Selection, CounterBoxesHoldSixDigitCounts) {
    const std::string path = packetFile("BIG.QWK");
    writeCounters(path, 65535, 3, 0, 0);  // the clamped words
    unsigned char wide[16] = {};
    const std::uint32_t values[] = {150000, 3, 0, 0};
    for (int i = 0; i < 4; ++i) putLong(wide + 4 * i, values[i]);
    ASSERT_EQ(0, writeBinaryAttribute(path.c_str(), "QVX.CTR32", wide, sizeof wide));
    std::string line;
    int boxWidth = 0, needed = 0;
    runWith(DLG_PACKET_LIST, [&](HWND d) {
        line = listItemText(d, SEL_PACKETS, 0);
        boxWidth = windowRect(controlOf(d, SEL_COL_TOTAL)).cx;
        needed = textWidth(controlOf(d, SEL_PACKETS), "150000");
    });
    EXPECT_NE(line.find(" 150000"), std::string::npos) << line;
    EXPECT_GE(boxWidth, needed);
}

TEST_F(Selection, SeparatorOnlyWithReplyPacketsAndNeverOpened) {
    packetFile("ONE.QWK");
    std::vector<std::string> lines;
    runWith(DLG_PACKET_LIST, [&](HWND d) { lines = listLines(d, SEL_PACKETS); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ONE.QWK|", 0), 0u);

    // Now with a reply packet; the only QWK packet gone, so the separator
    // is the first line and the reply packet gets the selection.
    fs::remove(packets + "/ONE.QWK");
    home.write("up/BBS.REP", "x");
    const int beeps = beepCount();
    int result = runWith(DLG_PACKET_LIST, [&](HWND d) {
        lines = listLines(d, SEL_PACKETS);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(listSelection(d, SEL_PACKETS), 1);
        enterOn(d, SEL_PACKETS, 0);
        EXPECT_EQ(timesShown(DLG_BOARD_LIST), 0);
        EXPECT_NE(controlOf(d, SEL_PACKETS), nullptr) << "the dialog stays";
        EXPECT_EQ(beepCount(), beeps + 1);
    });
    EXPECT_EQ(lines[0], kSeparator);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(home.file("tmp$$"))) << "nothing unpacked";
}

// ---------------------------------------------------------------------------
// Layouts

TEST_F(Selection, LayoutSwitchTwiceReturnsAndIsStoredEachTime) {
    int layout = 0;
    g.profile = openUserProfile(home.file("QVXPM.INI").c_str(), &layout);
    ASSERT_NE(g.profile, nullptr);
    setPlacementProfile(g.profile);
    ASSERT_EQ(layout, LAYOUT_LIST);
    g.selectionTemplate = layout;

    for (int expected : {LAYOUT_DIRECTORIES, LAYOUT_LIST}) {
        SCOPED_TRACE(expected);
        const int shown = g.selectionTemplate;
        int seenTemplate = 0;
        int result = runWith(shown, [&](HWND d) {
            seenTemplate = dialogTemplateId(d);
            pressButton(d, SEL_LAYOUT);
        });
        EXPECT_EQ(seenTemplate, shown);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(choice.kind, PacketChoice::ShowAgain);
        EXPECT_EQ(g.selectionTemplate, expected);
        // Stored: a fresh open of the profile finds it.
        setPlacementProfile(nullptr);
        closeProfile(g.profile);
        g.profile = openUserProfile(home.file("QVXPM.INI").c_str(), &layout);
        setPlacementProfile(g.profile);
        EXPECT_EQ(layout, expected);
    }
}

TEST_F(Selection, DirectoryLayoutListsSubdirectoriesAndChangesIntoThem) {
    fs::create_directory(packets + "/sub");
    fs::create_directory(packets + "/Alpha");
    fs::create_directory(packets + "/.hidden");
    home.write("qwk/sub/INNER.QWK", "x");
    packetFile("OUTER.QWK");

    std::vector<std::string> before, packetsBefore, packetsAfter;
    std::string shownAfter;
    runWith(DLG_PACKET_DIRECTORIES, [&](HWND d) {
        before = listLines(d, SEL_DIRECTORIES);
        packetsBefore = listLines(d, SEL_PACKETS);
        EXPECT_EQ(controlText(d, SEL_DIRECTORY), browsed);
        enterOn(d, SEL_DIRECTORIES, 3);  // "sub"
        packetsAfter = listLines(d, SEL_PACKETS);
        shownAfter = controlText(d, SEL_DIRECTORY);
    });
    const std::vector<std::string> expected = {"..", ".hidden", "Alpha", "sub", " /", " ~"};
    EXPECT_EQ(before, expected);
    ASSERT_EQ(packetsBefore.size(), 1u);
    EXPECT_EQ(packetsBefore[0].rfind("OUTER.QWK|", 0), 0u);
    ASSERT_EQ(packetsAfter.size(), 1u);
    EXPECT_EQ(packetsAfter[0].rfind("INNER.QWK|", 0), 0u);
    EXPECT_EQ(shownAfter, packets + "/sub");
    EXPECT_EQ(g.config->packetDir, packets + "/sub/") << "the packet directory follows";

    // The two entries at the end: the root and the home directory.
    for (int offset : {0, 1}) {
        browsed = packets;
        runWith(DLG_PACKET_DIRECTORIES, [&](HWND d) { enterOn(d, SEL_DIRECTORIES, listCount(d, SEL_DIRECTORIES) - 2 + offset); });
        EXPECT_EQ(browsed, offset == 0 ? std::string("/") : fs::canonical(homeDirectory()).string());
    }
}

// Texts fit their controls at the default font, and the headings sit over
// their columns without running into each other.
TEST_F(Selection, TemplatesShowEveryTextWhole) {
    for (int templateId : {DLG_PACKET_LIST, DLG_PACKET_DIRECTORIES, DLG_SAVE_FILE}) {
        SCOPED_TRACE(templateId);
        int count = 0;
        const DialogTemplate* templates = packetTemplates(&count);
        const DialogTemplate* t = nullptr;
        for (int i = 0; i < count; ++i)
            if (templates[i].id == templateId) t = &templates[i];
        ASSERT_NE(t, nullptr);
        // Pixels per horizontal dialog unit, from the packet list.
        double unit = 0;
        for (int i = 0; i < t->controlCount; ++i)
            if (t->controls[i].id == SEL_PACKETS) unit = 1.0 / t->controls[i].cx;
        runWith(templateId, [&](HWND d) {
            unit *= windowRect(controlOf(d, SEL_PACKETS)).cx;
            for (int i = 0; i < t->controlCount; ++i) {
                const ControlTemplate& c = t->controls[i];
                const bool button = c.kind == ControlKind::PushButton || c.kind == ControlKind::DefaultButton;
                if (!c.text || !*c.text || (!button && c.kind != ControlKind::Static)) continue;
                // Unnamed texts share an id: their width comes from the template.
                const int width = c.id > 0 ? windowRect(controlOf(d, c.id)).cx : static_cast<int>(c.cx * unit);
                EXPECT_LE(textWidth(d, withoutTilde(c.text)) + (button ? 12 : 0), width) << c.text;
            }
            // Headings left to right, apart, and over the list.
            const WindowRect list = windowRect(controlOf(d, SEL_PACKETS));
            int lastRight = list.x;
            for (int id : {SEL_COL_NAME, SEL_COL_DATE, SEL_COL_SIZE, SEL_COL_READ, SEL_COL_TOTAL, SEL_COL_PERSONAL,
                           SEL_COL_REPLIED}) {
                HWND heading = controlOf(d, id);
                if (!heading) continue;
                const WindowRect r = windowRect(heading);
                EXPECT_GE(r.x, lastRight) << controlText(d, id);
                EXPECT_LE(textWidth(d, controlText(d, id)), r.cx) << controlText(d, id);
                lastRight = r.x + r.cx;
            }
            EXPECT_LE(lastRight, list.x + list.cx);
        });
    }
}

// A search of the open packet goes on in its thread while the chooser
// browses other directories: the index reads its files through the path it
// keeps, so the search runs to its end with every hit, and nobody moves
// the process's current directory.
TEST_F(Selection, SearchRunsToItsEndWhileTheChooserBrowses) {
    qwkbuild::PacketDesc desc;
    desc.bbsId = "BIG";
    desc.conferences = {{1, "Main"}};
    std::vector<int> expected;
    for (int n = 1; n <= 2000; ++n) {
        qwkbuild::MessageDesc m;
        m.number = static_cast<std::uint32_t>(n);
        m.conference = 1;
        m.subject = "Message " + std::to_string(n);
        m.lines = {n % 20 == 0 ? "a zebra crossing" : "nothing to see here", "second line"};
        desc.messages.push_back(m);
        if (n % 20 == 0) expected.push_back(n);
    }
    const std::string work = home.file("tmp$$");
    qwkbuild::writePacketFiles(work, desc);
    IndexPtr index(buildHeaderIndex(work, 1, 0, "", nullptr));
    ASSERT_TRUE(index);
    openConference(index.get(), nullptr, 0, 0, "");  // the whole message file
    fs::create_directories(packets + "/sub/deeper");
    const std::string before = currentDirectory();

    ASSERT_EQ(startSearch(index.get(), "zebra"), 1);
    runWith(DLG_PACKET_DIRECTORIES, [&](HWND d) {
        for (const char* name : {"sub", "deeper"}) {
            const std::vector<std::string> dirs = listLines(d, SEL_DIRECTORIES);
            const auto at = std::find(dirs.begin(), dirs.end(), name);
            ASSERT_NE(at, dirs.end()) << name;
            enterOn(d, SEL_DIRECTORIES, static_cast<int>(at - dirs.begin()));
        }
        enterOn(d, SEL_DIRECTORIES, listCount(d, SEL_DIRECTORIES) - 2);  // " /"
    });
    EXPECT_EQ(browsed, "/");

    std::vector<int> found;
    do {
        ASSERT_EQ(readNextMessage(index.get(), 0, TEXT_READ), 0);
        found.push_back(std::atoi(index->current.number));
    } while (nextHit(index.get()) == 1);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(currentDirectory(), before);
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(Selection, EnterOnAPacketUnpacksAndIndexesIt) {
    const std::string packet = packets + "/TESTBBS.QWK";
    qwkbuild::buildPacket(packet, smallPacket("TESTBBS"));
    packetFile("OLDER.QWK");
    setFileTime(packets + "/OLDER.QWK", 2020, 1, 1, 0, 0);
    // An earlier reply packet of the board: offered after the unpack.
    home.write("up/TESTBBS.rep", "earlier replies");
    act[DLG_KEEP_REPLIES] = [](HWND d) { pressButton(d, ID_NO); };

    int result = runWith(DLG_PACKET_LIST, [&](HWND d) { enterOn(d, SEL_PACKETS, indexOfName(d, "TESTBBS.QWK")); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(choice.kind, PacketChoice::Packet);
    EXPECT_EQ(choice.path, packet);
    const std::string work = home.file("tmp$$");
    for (const char* name : {"CONTROL.DAT", "MESSAGES.DAT", "000.NDX", "007.NDX"})
        EXPECT_TRUE(fs::exists(work + "/" + name)) << name;
    ASSERT_NE(g.visit.headerIndex, nullptr);
    EXPECT_EQ(g.visit.headerIndex->directory, work + "/") << "the index reads the work directory";
    EXPECT_EQ(g.visit.headerIndex->bbsId, "TESTBBS");
    EXPECT_EQ(g.visit.headerIndex->totalMessages, 2) << "the full index";
    EXPECT_EQ(timesShown(DLG_KEEP_REPLIES), 1);
    EXPECT_FALSE(fs::exists(replies + "/TESTBBS.rep")) << "not kept";
    EXPECT_TRUE(boxes("ERROR").empty());
}

// A packet whose name holds "|" (the list line's field separator) is
// taken whole, never cut to another file's name.
TEST_F(Selection, PacketNameWithABarIsTakenWhole) {
    const std::string packet = packets + "/A|B.QWK";
    qwkbuild::buildPacket(packet, smallPacket("TESTBBS"));
    packetFile("A", "another file");
    std::string entry;
    int result = runWith(DLG_PACKET_LIST, [&](HWND d) {
        const int index = indexOfName(d, "A|B.QWK");
        listSelect(d, SEL_PACKETS, index);
        entry = controlText(d, SEL_ENTRY);
        enterOn(d, SEL_PACKETS, index);
    });
    EXPECT_EQ(entry, "A|B.QWK");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(choice.path, packet);
    EXPECT_TRUE(boxes("ERROR").empty());
}

TEST_F(Selection, FailedUnpackShowsTheErrorAndTheDialogStays) {
    packetFile("BROKEN.QWK", "PK\x03\x04 this is no zip archive");
    int result = runWith(DLG_PACKET_LIST, [&](HWND d) {
        pressButton(d, 1);  // Open the selected (only) packet
        EXPECT_EQ(boxes("ERROR").size(), 1u);
        EXPECT_EQ(controlText(d, SEL_DIRECTORY).rfind(packets + "  (", 0), 0u) << "back in the packet's directory";
        EXPECT_EQ(listLines(d, SEL_PACKETS).size(), 1u) << "the dialog is still up";
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(choice.kind, PacketChoice::Nothing);
    EXPECT_EQ(g.visit.headerIndex, nullptr);
}

TEST_F(Selection, ReplyPacketOpensTheBoardWithoutAQuestion) {
    // The board's saved control file in the home directory, and its reply
    // packet (named as the packer names them) holding one reply file.
    home.write("TESTBBS.Cfg", qwkbuild::makeControl(smallPacket("TESTBBS")));
    TempDir staging;
    staging.write("TESTBBS.msg", std::string(128, ' '));
    ASSERT_EQ(0, qwkbuild::runShell("zip -j -q " + qwkbuild::shellQuote(replies + "/TESTBBS.rep") + " " +
                                    qwkbuild::shellQuote(staging.file("TESTBBS.msg"))));
    packetFile("OTHER.QWK");

    int result = runWith(DLG_PACKET_LIST, [&](HWND d) { enterOn(d, SEL_PACKETS, indexOfName(d, "TESTBBS.rep")); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(choice.kind, PacketChoice::WorkDirectory);
    EXPECT_EQ(timesShown(DLG_KEEP_REPLIES), 0);
    EXPECT_TRUE(fs::exists(home.file("tmp$$/TESTBBS.msg"))) << "the replies are back in the work directory";
    EXPECT_EQ(g.visit.replyOnlyMode, 1);
}

TEST_F(Selection, ConfigReReadsTheFileAndACancelledBoardListKeepsTheDirectory) {
    home.write("QVX.INI", "FILEPATTERN=*.pkt\n");
    g.configFile = "QVX.INI";
    packetFile("A.QWK");
    packetFile("B.PKT");
    std::vector<std::string> afterConfig;
    act[DLG_BOARD_LIST] = [](HWND d) { pressKey(d, VK_ESC); };
    int result = runWith(DLG_PACKET_LIST, [&](HWND d) {
        pressButton(d, SEL_CONFIG);
        afterConfig = listLines(d, SEL_PACKETS);
        pressButton(d, SEL_NO_QWK);
        EXPECT_EQ(controlText(d, SEL_DIRECTORY).rfind(packets + "  (", 0), 0u);
        EXPECT_EQ(listLines(d, SEL_PACKETS), afterConfig) << "still the same list";
    });
    EXPECT_EQ(boxes("QVX PM INI EDIT").size(), 1u);
    ASSERT_EQ(afterConfig.size(), 1u);
    EXPECT_EQ(afterConfig[0].rfind("B.PKT|", 0), 0u);
    EXPECT_EQ(timesShown(DLG_BOARD_LIST), 1);
    EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------------
// Delete and rename

TEST_F(Selection, DeleteAsksAndRemovesOnlyOnYes) {
    struct Case {
        const char* what;
        int button;  // in dialog 43
        bool removed;
    } cases[] = {{"yes", ID_YES, true}, {"no", ID_NO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keep = packetFile("KEEP.QWK");
        setFileTime(keep, 2020, 1, 1, 0, 0);
        const std::string victim = packetFile("VICTIM.QWK");
        std::string asked;
        act[DLG_DELETE_PACKET] = [&](HWND d) {
            asked = controlText(d, ID_PACKET_NAME);
            pressButton(d, c.button);
        };
        std::vector<std::string> after;
        runWith(DLG_PACKET_LIST, [&](HWND d) {
            ASSERT_EQ(controlText(d, SEL_ENTRY), "VICTIM.QWK");
            pressButton(d, SEL_DELETE);
            after = listLines(d, SEL_PACKETS);
        });
        EXPECT_EQ(asked, "VICTIM.QWK");
        EXPECT_EQ(fs::exists(victim), !c.removed);
        EXPECT_TRUE(fs::exists(keep));
        EXPECT_EQ(after.size(), c.removed ? 1u : 2u) << "the list is refilled";
    }
}

TEST_F(Selection, RenameTakesTheNewNameAndNeverReplacesAFile) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        std::string expectFrom, expectTo;  // "" for a file that must not exist
    } cases[] = {
        {"a packet", "OLD.QWK", "NEW.QWK", "", "qwk/NEW.QWK"},
        {"a reply packet stays with the replies", "BBS.REP", "BBS2.REP", "", "up/BBS2.REP"},
        {"an existing name is refused", "ONE.QWK", "TWO.QWK", "qwk/ONE.QWK", "qwk/TWO.QWK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(packets)) fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(replies)) fs::remove(e.path());
        const bool reply = isReplyPacketName(c.from);
        home.write((reply ? "up/" : "qwk/") + std::string(c.from), "old bytes");
        if (std::string(c.what).find("refused") != std::string::npos) home.write("qwk/TWO.QWK", "other bytes");
        act[DLG_FILE_NAME] = [&](HWND d) {
            EXPECT_EQ(controlText(d, ID_FILE_NAME_ENTRY), c.from) << "the name is proposed";
            setControlText(d, ID_FILE_NAME_ENTRY, c.to);
            pressButton(d, 1);
        };
        runWith(DLG_PACKET_LIST, [&](HWND d) {
            listSelect(d, SEL_PACKETS, indexOfName(d, c.from));
            pressButton(d, SEL_RENAME);
            EXPECT_GE(indexOfName(d, c.expectFrom.empty() ? c.to : c.from), 0) << "the list is refilled";
        });
        const std::string fromPath = home.file((reply ? "up/" : "qwk/") + std::string(c.from));
        if (c.expectFrom.empty()) {
            EXPECT_FALSE(fs::exists(fromPath));
            EXPECT_EQ(TempDir::read(home.file(c.expectTo)), "old bytes");
        } else {
            EXPECT_EQ(TempDir::read(home.file(c.expectFrom)), "old bytes");
            EXPECT_EQ(TempDir::read(home.file(c.expectTo)), "other bytes");
        }
    }
}

// ---------------------------------------------------------------------------
// The save-file selection

TEST_F(Selection, SaveFileSelectionListsTextFilesAndOnlyReturnsTheChoice) {
    packetFile("a.txt");
    setFileTime(packets + "/a.txt", 2022, 1, 1, 0, 0);
    packetFile("B.TXT");
    packetFile("C.QWK");
    home.write("up/BBS.REP", "x");
    saveProposal = packets + "/save.txt";

    std::vector<std::string> lines;
    int result = runWith(DLG_SAVE_FILE, [&](HWND d) {
        lines = listLines(d, SEL_PACKETS);
        EXPECT_EQ(controlText(d, SEL_ENTRY), "save.txt") << "the proposed file";
        enterOn(d, SEL_PACKETS, 1);
    });
    const std::vector<std::string> expected = {"B.TXT|", "a.txt|01/01/22 00:00|12|"};
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(expected[0], 0), 0u);
    EXPECT_EQ(lines[1], expected[1]) << "no counters for text files";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(choice.kind, PacketChoice::File);
    EXPECT_EQ(choice.path, packets + "/a.txt");
    EXPECT_FALSE(fs::exists(home.file("tmp$$"))) << "nothing unpacked";
    EXPECT_EQ(g.visit.headerIndex, nullptr);
}

// ---------------------------------------------------------------------------
// A packet left open

TEST_F(Selection, OpenPacketQuestionAfterTheFirstPaint) {
    struct Case {
        const char* what;
        int state;
        int question;
        int button;
        int result;
        PacketChoice::Kind selection;
        bool controlKept;
    } cases[] = {
        {"yes reuses it", PACKET_OPEN, DLG_PACKET_OPEN, ID_YES, 1, PacketChoice::WorkDirectory, true},
        {"no forgets it", PACKET_OPEN, DLG_PACKET_OPEN, ID_NO, 0, PacketChoice::Nothing, false},
        {"with replies: 411", PACKET_WITH_REPLIES, DLG_PACKET_WITH_REPLIES_OPEN, ID_YES, 1,
         PacketChoice::WorkDirectory, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        act.clear();
        home.write("tmp$$/CONTROL.DAT", "control");
        g.visit.openPacketState = c.state;
        act[c.question] = [&](HWND d) { pressButton(d, c.button); };
        bool selectionShown = false;
        int result = runWith(DLG_PACKET_LIST, [&](HWND) { selectionShown = true; });
        EXPECT_EQ(timesShown(c.question), 1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(choice.kind, c.selection);
        EXPECT_EQ(selectionShown, c.result == 0) << "a reused packet ends the dialog at once";
        EXPECT_EQ(fs::exists(home.file("tmp$$/CONTROL.DAT")), c.controlKept);
        EXPECT_EQ(g.visit.openPacketState, c.controlKept ? c.state : PACKET_NONE);
    }

    // The save-file selection never asks.
    seen.clear();
    g.visit.openPacketState = PACKET_OPEN;
    runWith(DLG_SAVE_FILE, [](HWND) {});
    EXPECT_EQ(timesShown(DLG_PACKET_OPEN), 0);
}

}  // namespace
