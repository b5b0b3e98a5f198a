// Writing messages on screen: the message window, the conference list, the
// message header dialog (800) and the conference chooser (53), run by their
// real procedures on the offscreen window system and driven by keys. What
// was written is packed by the real packet close, unpacked with Info-ZIP
// unzip and read back record by record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "tests/support/fixtures.h"
#include "tests/support/packet_builder.h"
#include "tests/support/program.h"
#include "tests/support/screens.h"
#include "tests/support/testutil.h"
#include "ui/ui.h"

using namespace qvx;

namespace {

using qwkbuild::shellQuote;

// A record of the reply packet, its text as UTF-8 with '\n' line ends.
struct Record {
    std::string header;
    std::string to, subject;
    std::uint16_t conference = 0;
    unsigned char active = 0;
    std::string text;
    std::string field(int offset, int width) const { return header.substr(offset, width); }
};

std::vector<Record> readRecords(const std::string& path) {
    IndexPtr index(new HeaderIndex);
    index->largeConfNumbers = true;
    index->replyFile = openFile(path.c_str(), "rb");
    std::vector<Record> out;
    if (!index->replyFile) {
        ADD_FAILURE() << "no reply file " << path;
        return out;
    }
    std::fseek(index->replyFile, QWK_BLOCK, SEEK_SET);
    for (;;) {
        const long at = std::ftell(index->replyFile);
        std::string header(QWK_BLOCK, '\0');
        if (std::fread(header.data(), 1, QWK_BLOCK, index->replyFile) != QWK_BLOCK) break;
        std::fseek(index->replyFile, at, SEEK_SET);
        if (readMessage(index.get(), TEXT_READ, MessageSource::Reply) != 0) {
            ADD_FAILURE() << "record at " << at;
            break;
        }
        const CurrentMessage& m = index->current;
        Record r;
        r.header = header;
        r.to = m.to;
        r.subject = m.subject;
        r.conference = m.conference;
        r.active = m.activeFlag;
        std::string text(m.text.get(), static_cast<std::size_t>(m.textLength));
        for (char& c : text)
            if (c == static_cast<char>(QWK_LINE_END)) c = '\n';
        r.text = cp437ToUtf8(text);
        out.push_back(r);
    }
    return out;
}

std::string padded(const std::string& s) { return s + std::string(25 - s.size(), ' '); }

// Conference 7 "General" holds message 42 from SAM SYSOP to TEST USER;
// Main a message that came through a RIME network.
qwkbuild::PacketDesc answeredPacket() {
    qwkbuild::PacketDesc desc;
    desc.conferences = {{0, "Main"}, {5, "Internet Mail"}, {7, "General"}};
    desc.doorId = qwkbuild::DoorIdDesc{};  // CONTROLNAME = TESTDOOR
    qwkbuild::MessageDesc m;
    m.conference = 7;
    m.number = 42;
    m.from = "SAM SYSOP";
    m.to = "TEST USER";
    m.subject = "Question";
    m.lines = {"How are you?", "Fine here."};
    desc.messages.push_back(m);
    m.conference = 0;
    m.number = 43;
    m.from = "RIME USER";
    m.subject = "Ping";
    m.lines = {"Hello over the network.", " * PostLink(tm) v1.2 Lakeside"};
    desc.messages.push_back(m);
    return desc;
}

// Conference choices of the message window, one per WM_SELECTCONF: the
// line starting with the text given; none left closes the window.
std::deque<std::string> g_choices;

std::string chooseFromQueue(HWND) {
    reading.confSelection.clear();
    if (g_choices.empty()) return "";
    const std::string wanted = g_choices.front();
    g_choices.pop_front();
    int position = 0;
    for (const char* line : g.visit.headerIndex->confDisplay) {
        ++position;
        if (reading.confSelection.empty() && std::string(line).find(wanted) != std::string::npos) {
            reading.confSelection = line;
            reading.confPosition = position;
        }
    }
    return reading.confSelection;
}

// The text the fake editor puts into the work file, one per editing step.
std::deque<std::string> g_edits;
std::vector<std::string> g_editedFiles;

bool fakeEditor(HWND, const std::string& path) {
    g_editedFiles.push_back(path);
    if (g_edits.empty()) return true;
    std::string text;
    if (std::FILE* f = openFile(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    text += g_edits.front();
    g_edits.pop_front();
    std::FILE* f = openFile(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
}

class Compose : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startScreensForTests()) << "no window system (QT_QPA_PLATFORM=offscreen expected)";
        startProgramForTests(home.path());
        dirs = makeTestDirectories(home.path());
        reading = ReadingState{};
        compose = ComposeState{};
        g.config->editorMode = EDITOR_EXTERNAL;
        g.config->tagline = "Sent with care";
        g.config->textTE.clear();
        g.config->optSMW = 0;
        g.config->optSMQ = 0;
        const std::string packet = home.file("TESTBBS.QWK");
        qwkbuild::buildPacket(packet, answeredPacket());
        ASSERT_EQ(0, unpackPacket(packet));
        g.visit.headerIndex = buildHeaderIndex(dirs.work, 1, 0, "", nullptr);
        ASSERT_NE(g.visit.headerIndex, nullptr);
        chooseConference = chooseFromQueue;
        editWorkFile = fakeEditor;
        g_choices.clear();
        g_edits.clear();
        g_editedFiles.clear();
    }
    void TearDown() override {
        chooseConference = showConferenceList;
        editWorkFile = savedEditor;
        endProgramForTests();
    }

    // Runs the message window; fn drives it, the other dialogs go to
    // answers (template id -> what to do, in turn).
    void run(std::function<void(HWND)> fn) {
        setDialogHandler([this, fn](const DialogEvent& e) {
            if (e.templateId == DLG_MESSAGE) {
                fn(e.dialog);
                return 0;
            }
            auto& queue = answers[e.templateId];
            ++shown[e.templateId];
            if (!e.dialog) boxTexts.push_back(e.text);
            if (!queue.empty()) {
                auto step = queue.front();
                queue.pop_front();
                step(e.dialog);
            }
            return 0;
        });
        runMessageWindow(nullptr);
        setDialogHandler({});
    }
    void key(HWND d, int c) {
        pressKey(d, c, KC_CHAR);
        processPendingMessages();
    }
    std::vector<Record> packAndRead() {
        EXPECT_EQ(0, packReplies(g.visit.headerIndex));
        const std::string rep = dirs.replyDir + "TESTBBS.rep";
        EXPECT_TRUE(std::filesystem::exists(rep));
        EXPECT_EQ(0, qwkbuild::runShell("unzip -o -qq " + shellQuote(rep) + " -d " + shellQuote(unpacked.path())));
        return readRecords(unpacked.file("TESTBBS.msg"));
    }
    std::string workText() { return TempDir::read(workFilePath()); }
    // Opens another packet of the board in place of the one SetUp opened.
    void reopen(const qwkbuild::PacketDesc& desc) {
        destroyHeaderIndex(g.visit.headerIndex, 1);
        g.visit.headerIndex = nullptr;
        const std::string packet = home.file("TESTBBS.QWK");
        qwkbuild::buildPacket(packet, desc);
        ASSERT_EQ(0, unpackPacket(packet));
        g.visit.headerIndex = buildHeaderIndex(dirs.work, 1, 0, "", g.visit.headerIndex);
        ASSERT_NE(g.visit.headerIndex, nullptr);
    }
    std::string archiveListing() {
        const std::string out = unpacked.file("list.txt");
        qwkbuild::runShell("unzip -l " + shellQuote(dirs.replyDir + "TESTBBS.rep") + " > " + shellQuote(out));
        return TempDir::read(out);
    }

    TempDir home, unpacked;
    TestDirectories dirs;
    std::map<int, std::deque<std::function<void(HWND)>>> answers;
    std::map<int, int> shown;
    std::vector<std::string> boxTexts;  // message boxes, in turn
    bool (*savedEditor)(HWND, const std::string&) = editWorkFile;
};

void accept(HWND d) { pressKey(d, VK_F1 + 9); }  // F10

// ---------------------------------------------------------------------------
// The reply sequence

TEST_F(Compose, ReplyThroughBothHeaderPhasesReadsBackFromThePacket) {
    g_choices = {"General"};
    g_edits = {"My answer.\n"};
    std::vector<std::string> toggled;
    answers[DLG_MESSAGE_HEADER] = {
        [&](HWND d) {
            EXPECT_EQ(controlText(d, ID_HDR_TO), "SAM SYSOP");
            EXPECT_EQ(controlText(d, ID_HDR_FROM), "TEST USER");
            EXPECT_EQ(controlText(d, ID_HDR_SUBJECT), "Question");
            EXPECT_EQ(controlText(d, ID_HDR_CONF), "007");
            EXPECT_EQ(controlText(d, ID_HDR_CONF_NAME), "General");
            EXPECT_TRUE(isChecked(d, ID_HDR_PUBLIC));
            EXPECT_EQ(controlText(d, ID_HDR_TAGLINE), "Sent with care");
            for (int i = 0; i < 2; ++i) {
                pressKey(d, VK_F1 + 2);  // F3: "T~oggle To"
                processPendingMessages();
                toggled.push_back(controlText(d, ID_HDR_TO));
            }
            // Typed in UTF-8, longer than the field: CP437, cut at 25.
            setControlText(d, ID_HDR_SUBJECT, "Grüße aus Köln und überall sonst");
            pressButton(d, ID_HDR_PRIVATE);
            accept(d);
            processPendingMessages();
        },
        [&](HWND d) {
            processPendingMessages();  // the editor starts once the dialog is up
            EXPECT_EQ(g_editedFiles.size(), 1u) << "phase 1 starts the editor";
            EXPECT_EQ(controlText(d, ID_HDR_TO), "SAM SYSOP");
            EXPECT_FALSE(isWindowEnabled(controlOf(d, ID_HDR_TOGGLE))) << "no toggling after editing";
            accept(d);
            processPendingMessages();
        },
    };
    run([&](HWND d) { key(d, 'r'); });
    EXPECT_EQ(toggled, (std::vector<std::string>{"TEST USER", "SAM SYSOP"}));
    EXPECT_EQ(shown[DLG_MESSAGE_HEADER], 2);

    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].to, padded("SAM SYSOP"));
    // optAL upper-cases ASCII letters; the CP437 letters stay as typed.
    EXPECT_EQ(r[0].subject, "GR\x81\xE1" "E AUS K\x94" "LN UND \x81" "BERAL");
    EXPECT_EQ(r[0].header[HDR_STATUS], '*');
    EXPECT_EQ(r[0].conference, 7);
    EXPECT_EQ(r[0].field(HDR_REFERENCE, 8), "42      ");
    EXPECT_EQ(r[0].field(HDR_FROM, 25), padded("TEST USER"));
    EXPECT_NE(r[0].text.find("SS>How are you?"), std::string::npos) << r[0].text;
    EXPECT_NE(r[0].text.find("My answer.\n"), std::string::npos) << r[0].text;
    EXPECT_NE(r[0].text.find("Sent with care"), std::string::npos) << "the closing tagline";
    EXPECT_FALSE(std::filesystem::exists(workFilePath() + ".for")) << "nothing unsent is left";
}

TEST_F(Compose, CancelledReplyKeepsItsTextAndTheNextReplyOffersIt) {
    g_choices = {"General"};
    g_edits = {"Draft that must not be lost.\n", "Finished.\n"};
    answers[DLG_MESSAGE_HEADER] = {
        [](HWND d) { accept(d); },
        [](HWND d) {
            processPendingMessages();
            pressButton(d, 2);  // Cancel after editing
        },
        [](HWND d) { accept(d); },
        [](HWND d) {
            processPendingMessages();
            accept(d);
        },
    };
    answers[DLG_QUESTION] = {[](HWND d) { pressButton(d, ID_YES); }};
    std::string afterCancel;
    run([&](HWND d) {
        key(d, 'r');
        afterCancel = workText();
        key(d, 'R');
    });
    EXPECT_NE(afterCancel.find("Draft that must not be lost."), std::string::npos);
    EXPECT_EQ(shown[DLG_QUESTION], 1) << "the second reply asks before it overwrites";
    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].text.find("Draft that must not be lost.\nFinished.\n"), std::string::npos) << r[0].text;
    EXPECT_EQ(r[0].text.find("SS>How are you?"), r[0].text.rfind("SS>How are you?")) << "quoted once";
}

TEST_F(Compose, ReEditKeepsTheReferenceAndKillRemovesTheReply) {
    g_choices = {"General", "REPL", "REPL"};
    g_edits = {"First version.\n", "Second version.\n"};
    answers[DLG_MESSAGE_HEADER] = {
        [](HWND d) { accept(d); },
        [](HWND d) { accept(d); },
        [](HWND d) {
            EXPECT_EQ(controlText(d, ID_HDR_TO), "SAM SYSOP") << "re-editing keeps the reply's To";
            EXPECT_TRUE(isWindowEnabled(controlOf(d, ID_HDR_SAVE)));
            accept(d);
        },
        [](HWND d) { accept(d); },
    };
    answers[DLG_KILL_REPLY] = {[](HWND d) { pressButton(d, ID_YES); }};
    std::vector<Record> afterEdit;
    run([&](HWND d) {
        key(d, 'r');                  // a reply to message 42
        pressButton(d, 2);            // to the conference list: the replies
        processPendingMessages();
        key(d, 'r');                  // re-edit it
        afterEdit = readRecords(dirs.work + "/TESTBBS.msg");
        key(d, 'k');                  // and kill it, after dialog 45
        key(d, 'x');
    });
    ASSERT_EQ(afterEdit.size(), 2u) << "the first version killed, the second appended";
    EXPECT_EQ(afterEdit[0].active, 0xE2);
    EXPECT_EQ(afterEdit[1].active, ACTIVE_MESSAGE);
    EXPECT_NE(afterEdit[1].text.find("First version.\nSecond version.\n"), std::string::npos) << afterEdit[1].text;
    EXPECT_EQ(afterEdit[1].field(HDR_REFERENCE, 8), "42      ") << "the re-edited reply still answers 42";
    EXPECT_EQ(afterEdit[1].to, padded("SAM SYSOP"));
    EXPECT_EQ(shown[DLG_KILL_REPLY], 1);
    const std::vector<Record> killed = readRecords(dirs.work + "/TESTBBS.msg");
    ASSERT_EQ(killed.size(), 2u);
    EXPECT_EQ(killed[1].active, 0xE2);
    EXPECT_EQ(0, packReplies(g.visit.headerIndex));
    EXPECT_FALSE(std::filesystem::exists(dirs.replyDir + "TESTBBS.rep")) << "every reply killed: no packet";
}

// ---------------------------------------------------------------------------
// New messages, copies, forwards

TEST_F(Compose, NewMessageFromTheConferenceList) {
    chooseConference = showConferenceList;
    g_edits = {"Hello all.\n"};
    answers[DLG_CONFERENCES] = {
        [](HWND d) {
            listSelect(d, ID_CONF_LIST, 0);  // Main
            pressButton(d, ID_CONF_WRITE);
            processPendingMessages();
            pressButton(d, 2);
        },
    };
    answers[DLG_MESSAGE_HEADER] = {
        [](HWND d) {
            EXPECT_EQ(controlText(d, ID_HDR_TO), "ALL");
            EXPECT_EQ(controlText(d, ID_HDR_SUBJECT), "");
            EXPECT_TRUE(isChecked(d, ID_HDR_PUBLIC));
            EXPECT_FALSE(isWindowEnabled(controlOf(d, ID_HDR_SAVE)));
            setControlText(d, ID_HDR_SUBJECT, "news");
            accept(d);
        },
        [](HWND d) {
            processPendingMessages();
            accept(d);
        },
    };
    run([&](HWND) {});
    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].to, padded("ALL"));
    EXPECT_EQ(r[0].subject, padded("NEWS"));
    EXPECT_EQ(r[0].field(HDR_REFERENCE, 8), "        ") << "a new message answers nothing";
    EXPECT_EQ(r[0].text.rfind("\nHello all.\n---\n", 0), 0u) << "the work file's empty first line, the text, the closing";
}

TEST_F(Compose, CarbonCopiesToTwoPeopleAndAForward) {
    g_choices = {"General"};
    auto to = [](const char* name) {
        return [name](HWND d) {
            EXPECT_EQ(controlText(d, ID_HDR_TO), "");
            EXPECT_EQ(controlText(d, ID_HDR_CONF), "007");
            setControlText(d, ID_HDR_TO, name);
            accept(d);
        };
    };
    answers[DLG_MESSAGE_HEADER] = {to("BOB"), to("CAROL"), [](HWND d) { pressButton(d, 2); }, to("DAVE")};
    run([&](HWND d) {
        key(d, 'c');
        key(d, 'w');
    });
    EXPECT_TRUE(g_editedFiles.empty()) << "copies are sent as they are";
    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 3u);
    const char* names[] = {"BOB", "CAROL", "DAVE"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].to, padded(names[i]));
        EXPECT_EQ(r[i].subject, padded("QUESTION"));
        EXPECT_EQ(r[i].conference, 7);
        EXPECT_EQ(r[i].field(HDR_REFERENCE, 8), "        ");
    }
    EXPECT_EQ(r[0].text, "How are you?\nFine here.\n");
    EXPECT_EQ(r[1].text, r[0].text);
    EXPECT_EQ(r[2].text.rfind("This message was from SAM SYSOP to TEST USER\n"
                              "and was forwarded via QVX to you by TEST USER\n",
                              0),
              0u)
        << r[2].text;
    EXPECT_NE(r[2].text.find("How are you?"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The header dialog's fields and the chooser

TEST_F(Compose, ConferenceFieldChooserAndDoorRequest) {
    g.config->internetConference = 5;
    g_choices = {"General"};
    std::vector<std::string> names;
    answers[DLG_MESSAGE_HEADER] = {[&](HWND d) {
        // A number typed and left: three digits, its name, private for Internet.
        setFocus(controlOf(d, ID_HDR_CONF));
        setControlText(d, ID_HDR_CONF, "5");
        setFocus(controlOf(d, ID_HDR_SUBJECT));
        processPendingMessages();
        EXPECT_EQ(controlText(d, ID_HDR_CONF), "005");
        EXPECT_EQ(controlText(d, ID_HDR_CONF_NAME), "Internet Mail");
        EXPECT_TRUE(isChecked(d, ID_HDR_PRIVATE));
        EXPECT_EQ(compose.sectionName, "`Internet`");
        setFocus(controlOf(d, ID_HDR_CONF));
        setControlText(d, ID_HDR_CONF, "99");
        setFocus(controlOf(d, ID_HDR_SUBJECT));
        processPendingMessages();
        EXPECT_EQ(controlText(d, ID_HDR_CONF_NAME), "** WARNING: Unknown Conference **");
        pressKey(d, VK_F1 + 3);  // F4: the chooser
        processPendingMessages();
        EXPECT_EQ(controlText(d, ID_HDR_CONF), "000");
        EXPECT_EQ(controlText(d, ID_HDR_CONF_NAME), "Main");
        pressButton(d, 2);
    }};
    answers[DLG_CONF_CHOOSER] = {[&](HWND d) {
        for (int i = 0; i < listCount(d, ID_CHOOSER_LIST); ++i) names.push_back(listItemText(d, ID_CHOOSER_LIST, i));
        setFocus(controlOf(d, ID_CHOOSER_MATCH));
        setControlText(d, ID_CHOOSER_MATCH, "gen");
        pressKey(d, VK_NEWLINE);  // Enter in Match refills
        processPendingMessages();
        EXPECT_EQ(listCount(d, ID_CHOOSER_LIST), 1);
        pressKey(d, 'a', KC_CHAR | KC_ALT);  // ADD General
        processPendingMessages();
        setControlText(d, ID_CHOOSER_MATCH, "*");
        setFocus(controlOf(d, ID_CHOOSER_MATCH));
        setFocus(controlOf(d, ID_CHOOSER_LIST));
        processPendingMessages();
        listSelect(d, ID_CHOOSER_LIST, 0);
        pressButton(d, 1);
    }};
    std::string question;
    answers[DLG_QUESTION] = {[&](HWND d) {
        question = controlText(d, ID_QUESTION_FIRST) + "|" + controlText(d, ID_QUESTION_SECOND);
        pressButton(d, ID_YES);
    }};
    run([&](HWND d) { key(d, 'r'); });
    EXPECT_EQ(names, (std::vector<std::string>{"Main", "Internet Mail", "General"}));
    EXPECT_EQ(question, "Do you wish to ADD|General?");
    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 1u) << "the cancelled reply wrote nothing";
    EXPECT_EQ(r[0].to, padded("TESTDOOR"));
    EXPECT_EQ(r[0].subject, padded("ADD"));
    EXPECT_EQ(r[0].conference, 7);
}

// A QWKE board (TOREADER.EXT): the conference list says what the board
// said of each area; a read-only area refuses a reply with a box before
// anything is composed; a private-only area makes a new message private
// whatever the dialog was told; Alt+D goes into TODOOR.EXT, not into a
// door message, and is packed into the reply packet beside the replies.
TEST_F(Compose, QwkeBoardAreaFlagsOnScreenAndTheDoorRequestFile) {
    qwkbuild::PacketDesc desc = answeredPacket();
    desc.toReader = qwkbuild::ToReaderDesc{"", {{0, "aP"}, {5, "R"}, {7, "aR"}}, {}};
    reopen(desc);

    g_choices = {"General"};
    run([&](HWND d) { key(d, 'r'); });
    EXPECT_EQ(boxTexts, (std::vector<std::string>{"Conference 7 is read-only on this board"}));
    EXPECT_EQ(shown[DLG_MESSAGE_HEADER], 0) << "nothing is composed";
    EXPECT_TRUE(g_editedFiles.empty());

    chooseConference = showConferenceList;
    g_edits = {"Only for you.\n"};
    std::vector<std::string> lines;
    answers[DLG_CONFERENCES] = {[&](HWND d) {
        int main = -1;
        for (int i = 0; i < listCount(d, ID_CONF_LIST); ++i) {
            std::string shownText = listItemText(d, ID_CONF_LIST, i).substr(0, 59);
            trimRight(shownText);
            lines.push_back(shownText);
            if (lines.back().rfind("Main", 0) == 0) main = i;
        }
        ASSERT_GE(main, 0);
        listSelect(d, ID_CONF_LIST, main);
        pressButton(d, ID_CONF_WRITE);
        processPendingMessages();
        listSelect(d, ID_CONF_LIST, main);
        pressKey(d, 'd', KC_CHAR | KC_ALT);
        processPendingMessages();
        pressButton(d, 2);
    }};
    answers[DLG_MESSAGE_HEADER] = {
        [](HWND d) {
            EXPECT_TRUE(isChecked(d, ID_HDR_PRIVATE)) << "the area takes private messages only";
            pressButton(d, ID_HDR_PUBLIC);
            setControlText(d, ID_HDR_SUBJECT, "secret");
            accept(d);
        },
        [](HWND d) {
            processPendingMessages();
            EXPECT_TRUE(isChecked(d, ID_HDR_PRIVATE));
            accept(d);
        },
    };
    // "Return to your previous reading position?" no; the DROP yes.
    auto answer = [](HWND d) {
        pressButton(d, controlText(d, ID_QUESTION_FIRST) == "Do you wish to DROP" ? ID_YES : ID_NO);
    };
    answers[DLG_QUESTION] = {answer, answer};
    run([&](HWND) {});
    EXPECT_EQ(lines, (std::vector<std::string>{"PERSONAL (2)", "Main (1) [subscribed, private only]",
                                               "General (1) [subscribed, read-only]"}));
    EXPECT_EQ(TempDir::read(dirs.work + "/TODOOR.EXT"), "AREA 0 D\r\n");

    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 1u) << "the new message only, no door message";
    EXPECT_EQ(r[0].header[HDR_STATUS], '*');
    EXPECT_EQ(r[0].conference, 0);
    EXPECT_EQ(r[0].subject, padded("SECRET"));
    EXPECT_NE(archiveListing().find(" TODOOR.EXT"), std::string::npos) << archiveListing();
    EXPECT_EQ(TempDir::read(unpacked.file("TODOOR.EXT")), "AREA 0 D\r\n");
}

// Requests alone make a reply packet, with either packer; a board without
// QWKE gets them as door messages, as ever.
TEST_F(Compose, DoorRequestsAloneArePackedAndSent) {
    for (const char* packer : {"zip -j -q", "internal"}) {
        for (const bool qwke : {true, false}) {
            SCOPED_TRACE(std::string(packer) + (qwke ? " QWKE" : " plain"));
            qwkbuild::PacketDesc desc = answeredPacket();
            if (qwke) desc.toReader = qwkbuild::ToReaderDesc{"", {{7, "a"}}, {}};
            std::filesystem::remove(dirs.replyDir + "TESTBBS.rep");
            reopen(desc);
            g.config->packCommand = packer;
            ASSERT_EQ(0, writeDoorRequest(g.visit.headerIndex, *g.config, "DROP", "  007-General", "TESTBBS.msg"));
            EXPECT_EQ(fileLength((dirs.work + "/TODOOR.EXT").c_str()) > 0, qwke);

            ASSERT_EQ(0, packReplies(g.visit.headerIndex));
            const std::string listing = archiveListing();
            EXPECT_NE(listing.find(" TESTBBS.msg"), std::string::npos) << listing;
            EXPECT_EQ(listing.find(" TODOOR.EXT") != std::string::npos, qwke) << listing;
            std::filesystem::remove(unpacked.file("TODOOR.EXT"));
            EXPECT_EQ(0, qwkbuild::runShell("unzip -o -qq " + shellQuote(dirs.replyDir + "TESTBBS.rep") + " -d " +
                                            shellQuote(unpacked.path())));
            const std::vector<Record> r = readRecords(unpacked.file("TESTBBS.msg"));
            ASSERT_EQ(r.size(), qwke ? 0u : 1u);
            if (qwke) {
                EXPECT_EQ(TempDir::read(unpacked.file("TODOOR.EXT")), "AREA 7 D\r\n");
            } else {
                EXPECT_EQ(r[0].subject, padded("DROP"));
            }
            destroyHeaderIndex(g.visit.headerIndex, 1);
            g.visit.headerIndex = nullptr;
            ASSERT_EQ(0, cleanWorkDir());
        }
    }
}

// A private reply to a message that came over RIME takes the RIME section
// and repeats its address block; without optAL the case stays as typed.
// "Save Header Information" outside the replies list only beeps.
TEST_F(Compose, PrivateReplyOverRimeKeepsTheCaseWithoutOptAL) {
    g.config->optAL = 0;
    g_choices = {"Main"};
    int beepsBefore = 0, beepsAfter = 0;
    answers[DLG_MESSAGE_HEADER] = {
        [&](HWND d) {
            EXPECT_EQ(controlText(d, ID_HDR_TO), "RIME USER");
            pressButton(d, ID_HDR_PRIVATE);
            beepsBefore = beepCount();
            pressKey(d, VK_F1 + 8);  // F9
            processPendingMessages();
            beepsAfter = beepCount();
            ASSERT_NE(controlOf(d, ID_HDR_TO), nullptr) << "the dialog stays";
            setControlText(d, ID_HDR_SUBJECT, "Pong back");
            accept(d);
        },
        [](HWND d) { accept(d); },
    };
    run([&](HWND d) { key(d, 'r'); });
    EXPECT_EQ(beepsAfter, beepsBefore + 1);
    EXPECT_EQ(compose.sectionName, "`RIME`");
    EXPECT_TRUE(repeatsAddressBlock(0, true));
    const std::vector<Record> r = packAndRead();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].subject, padded("Pong back"));
    EXPECT_EQ(r[0].header[HDR_STATUS], '*');
    EXPECT_EQ(r[0].conference, 0);
    EXPECT_EQ(r[0].field(HDR_REFERENCE, 8), "43      ");
}

// ---------------------------------------------------------------------------
// Saving and printing

TEST_F(Compose, SaveTwiceToOneFileAndPrintThroughACommand) {
    g_choices = {"General"};
    const std::string saveFile = home.file("saved.txt");
    auto saveAs = [&](HWND d) {
        setControlText(d, SEL_ENTRY, saveFile);
        pressButton(d, 1);
    };
    answers[DLG_SAVE_FILE] = {saveAs, saveAs};
    const std::string printed = home.file("printed.txt");
    const std::string script = home.write("print.sh", "#!/bin/sh\ncat >> " + shellQuote(printed) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    g.config->textPR = script;
    run([&](HWND d) {
        key(d, 's');
        key(d, 'S');
        key(d, 'p');
    });
    const std::string saved = TempDir::read(saveFile);
    const std::size_t first = saved.find("How are you?");
    ASSERT_NE(first, std::string::npos) << saved;
    EXPECT_NE(saved.find("How are you?", first + 1), std::string::npos) << "appended, not replaced";
    EXPECT_NE(TempDir::read(printed).find("How are you?"), std::string::npos);
    EXPECT_EQ(g.config->saveFileName, saveFile);
}

}  // namespace
