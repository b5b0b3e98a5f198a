// qvx_samplepacket - writes the demo packet that "tools/dev run" opens.
//
//   qvx_samplepacket <output.qwk>
//
// The packet comes from an invented board, "Lakeside BBS", for the user
// PAT READER: a handful of conferences (one without messages), threads with
// replies, quoting, taglines, tear and origin lines, private netmail, personal
// mail, CP437 box drawing and accented letters, a welcome screen with ANSI
// colours, news, bulletins and a new-files list. The output depends on
// nothing but this file: no clock, no randomness.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/packet_builder.h"

namespace {

using qwkbuild::MessageDesc;
using qwkbuild::PacketDesc;
using qwkbuild::toCp437;

// The values serve as conference numbers in the packet and as keys of the numbering table in
// samplePacket. A conference that gains its first thread needs an entry in firstNumber there as
// well, or its messages are numbered from 0.
enum Conference : unsigned {
    MAIN = 0,
    PROGRAMMING = 1,
    RETRO = 2,
    HAM = 3,
    FOR_SALE = 4,
    NETMAIL = 5,
    GENEALOGY = 6,  // no messages this time
};

// These strings are UTF-8 like the rest of the source. The phone number and the board name are
// written out again in the origin line, the bulletins and the packet header, so a change here does
// not reach those places.
const char* const kBoardName = "Lakeside BBS";
// Addressee of the private threads. The packet header spells the user's name separately, in
// capitals.
const char* const kUser = "Pat Reader";
// Origin line text for writers whose homeOrigin is null.
const char* const kLocalOrigin = "Lakeside BBS - Lakeside, MN - 218-555-0142 (1:282/1045)";

// How each caller writes: quote initials with or without a leading blank,
// how a quote is introduced, the tear line of their reader, and the origin
// line of their home board (null: they call Lakeside itself).
struct Person {
    // Lookup key for person(): it must match Post::from byte for byte, accents included.
    const char* name;
    bool blankBeforeInitials;
    // Style 2 also drops the blank line between introduction and quote, so the post opens directly
    // with the quoted lines.
    int introStyle;  // 0 "-=> Quoting", 1 "<name> wrote:", 2 none
    // Must not be null: composeText turns it into a std::string without a test.
    const char* tearLine;
    // Shown only in the conferences that composeText treats as echoes. René's posts in For Sale
    // carry no origin line, although he has one here.
    const char* homeOrigin;
};

// The first row doubles as the fallback of person(), so moving it changes the style given to
// writers who have no row of their own.
const Person kPeople[] = {
    {"Pat Reader", false, 1, "--- QVXpm 1.0", nullptr},
    {"John Doe", true, 0, "--- FrogMail/2 v1.4", nullptr},
    {"Dana Lund", true, 0, "--- PineBoard 3.2", nullptr},
    {"René Côté", true, 1, "--- PocketQWK 3.1", "Le Petit Modem - Montréal, QC (1:167/210)"},
    {"Mike Hansen", false, 2, "--- FrogMail/2 v1.4", nullptr},
    {"Sue Kowalski", true, 0, "--- OffLine Pro 2.0", nullptr},
    {"Björn Åkesson", true, 1, "--- PocketQWK 3.1", "Nordic Byte - Duluth, MN (1:282/77)"},
    {"Walt Kimura", true, 0, "--- OffLine Pro 2.0", "Ridge Runner BBS (1:3603/20)"},
    {"Gus Ferreira", false, 2, "--- QVXpm 1.0", "The Byte Barn - Fargo, ND (1:289/13)"},
};

// Linear search by exact name. The result refers into the constant table and stays valid for the
// whole run, so callers may keep the reference.
const Person& person(const std::string& name) {
    for (const Person& p : kPeople)
        if (name == p.name) return p;
    // A name without a row borrows the first row's quote style, tear line and origin. The message
    // still shows the name written in the post, because samplePacket takes it from there.
    return kPeople[0];
}

// composeText picks an entry by running number modulo the table size: with eight entries, number 9
// gives the one at index 1. Adding or removing an entry therefore changes the taglines of many
// messages, not just one.
const char* const kTaglines[] = {
    "... Backups? We don't need no stinking backups!",
    "... Press any key to continue, or any other key to quit.",
    "... My other computer is a 286.",
    "... CAUTION: tagline under construction.",
    "... To err is human; to really foul things up takes a computer.",
    "... I'd rather be downloading.",
    "... Help! I'm being held prisoner in a tagline factory!",
    "... CQ CQ CQ, anybody out there with a QWK reader?",
};

// Filled by position in kThreads, so the order of the members is part of the table's format. The
// optional member has to stay last to be left out there.
struct Post {
    const char* from;
    // Ignored for the first post of a thread. Blank lines of the earlier body use up the count but
    // are not shown, and a count beyond the end of that body stops at its last line.
    int quote;  // how many lines of the previous post to quote
    // One entry per message line, in UTF-8 and without a line ending; an empty string gives a
    // blank line. composeText does the conversion to CP437.
    std::vector<const char*> body;
    const char* to = nullptr;  // default: the previous poster, or All
};

// Also filled by position. The order of the posts is the order of the replies: each post after the
// first quotes, and refers to, the one directly before it.
struct Thread {
    unsigned conference;
    const char* subject;
    // The day counts from 1 and the time is on the 24-hour clock. Times of later posts are
    // computed in samplePacket, which always writes month 03, so a thread must begin early enough
    // for its last reply to fall in March.
    int day, hour, minute;  // March 2024, first post
    std::vector<Post> posts;
    // Sets the message status to '*' and leaves out the tagline.
    bool privateMail = false;
};

// clang-format off
const std::vector<Thread> kThreads = {
    {MAIN, "Welcome back, Walt!", 2, 19, 12, {
        {"Dana Lund", 0, {"Everybody, please welcome Walt Kimura back to the board. Walt was",
                          "one of our very first callers in '91 and has just moved back to",
                          "town. His old account is restored, message counts and all."}, "All"},
        {"Walt Kimura", 1, {"Thanks Dana! Good to see the old place still running. The new",
                            "menus are a big improvement over the old PCBoard look."}},
        {"Sue Kowalski", 1, {"Welcome back Walt! Are you still on the air? I remember you ran",
                             "the Tuesday night net on 2 m for years."}, "Walt Kimura"},
        {"Pat Reader", 0, {"Welcome back. I'm fairly new here myself - say hi in Ham Radio,",
                           "I just got my ticket last month."}, "Walt Kimura"},
        {"Dana Lund", 2, {"Walt, the QWK door is set up for you too. Pick your conferences",
                          "with the ADD and DROP messages, or from the door's menu."}, "Walt Kimura"},
    }},
    {MAIN, "Spring BBS picnic", 4, 20, 40, {
        {"Dana Lund", 0, {"The spring picnic is on for Saturday, April 20th, at Lakeside",
                          "Park, shelter 3. Burgers and brats from noon; bring a dish to",
                          "share and your old hardware for the swap table.",
                          "",
                          "  Time:   12:00 - 17:00",
                          "  Place:  Lakeside Park, shelter 3",
                          "  Cost:   $5, kids free"}, "All"},
        {"John Doe", 2, {"Count me in. I'll bring potato salad and a box of 5.25\" disks",
                         "nobody wants anymore."}},
        {"Mike Hansen", 1, {"I can bring a grill if the shelter one is still broken."}, "Dana Lund"},
        {"Pat Reader", 1, {"I'll be there. Anything I can help set up?"}, "Dana Lund"},
        {"Dana Lund", 1, {"Pat, could you bring a folding table? We're always short."}, "Pat Reader"},
        {"Sue Kowalski", 0, {"Is there a rain date? The forecast already looks iffy."}, "Dana Lund"},
    }},
    {MAIN, "Line noise at night", 6, 23, 5, {
        {"Sue Kowalski", 0, {"Dana, I keep getting garbage on the screen after about 11 pm,",
                             "things like }{~~@@ and then a dropped carrier. Anyone else?"}, "Dana Lund"},
        {"Dana Lund", 1, {"The phone company has been working on the lines along Route 7.",
                          "Try turning off compression (AT%C0) for a few days and see."}},
        {"Sue Kowalski", 1, {"That did it, no more garbage. Thanks!"}},
        {"Mike Hansen", 0, {"Same here on the north side. Error correction saved me."}, "Sue Kowalski"},
    }},
    {MAIN, "QWK readers file area", 9, 18, 30, {
        {"Dana Lund", 0, {"There's a new file area (#14) with offline mail readers for every",
                          "system I could find. If you use one that isn't there, upload it",
                          "and I'll give you double time credit."}, "All"},
        {"Pat Reader", 1, {"I uploaded the QVXpm reader I'm using right now. Works nicely",
                           "with the door's packets."}, "Dana Lund"},
        {"Dana Lund", 1, {"Got it, thanks Pat. It's in area 14 now and you've got your",
                          "credit. Nice find!"}},
    }},

    {PROGRAMMING, "Reading MBF floats in C", 3, 21, 15, {
        {"John Doe", 0, {"I'm writing a little tool that reads QWK index files. The door",
                         "stores the record number as an old Microsoft binary format",
                         "float. How do I turn those four bytes into an integer without",
                         "linking the old BASIC runtime?"}, "All"},
        {"René Côté", 2, {"It's simpler than it looks. The last byte is the exponent with",
                          "bias 128, the first three the mantissa with the sign bit where",
                          "the hidden 1 would be. Something like:",
                          "",
                          "  mant = b[0] | b[1] << 8 | (b[2] | 0x80) << 16;",
                          "  n = mant >> (24 - (b[3] - 128));",
                          "",
                          "Ça marche très bien for every index I've tried."}},
        {"John Doe", 1, {"That's exactly what I needed, merci! Works on all my packets."}},
        {"Pat Reader", 0, {"Careful with an exponent byte of zero: that's the number 0 and",
                           "the shift goes negative. Check the range before shifting."}, "René Côté"},
        {"René Côté", 1, {"Good point Pat. I check for 129 to 152 now and skip the rest."}},
    }},
    {PROGRAMMING, "Best way to learn Rust?", 7, 20, 2, {
        {"Mike Hansen", 0, {"I've been writing C for 25 years and everyone tells me to try",
                            "Rust. Book, course, or just dive in?"}, "All"},
        {"Björn Åkesson", 1, {"The official book is good and free. Then rewrite something",
                              "small you already know, a checksum tool or so."}},
        {"Sue Kowalski", 1, {"Seconded. And don't fight the borrow checker, it is usually",
                             "right. Took me a month to accept that."}, "Mike Hansen"},
        {"Mike Hansen", 1, {"Fair enough. Starting with a port of my old CRC-16 program."}, "Sue Kowalski"},
    }},
    {PROGRAMMING, "Makefile vs. CMake", 10, 19, 45, {
        {"René Côté", 0, {"Our shop is moving a 200-file C project from hand-written",
                          "makefiles to CMake. Anyone done that? Worth the pain?"}, "All"},
        {"John Doe", 1, {"Worth it once the project builds on more than one system.",
                         "Keep one library per directory and it stays readable."}},
        {"Gus Ferreira", 0, {"Keep the old makefiles around until CMake builds the same",
                             "binaries. Compare the outputs, don't trust them."}, "René Côté"},
        {"René Côté", 1, {"Merci, both of you. We'll run the two side by side for a while."}, "Gus Ferreira"},
        {"Pat Reader", 1, {"And use Ninja as the generator, it's a lot faster for us."}, "René Côté"},
    }},
    {PROGRAMMING, "Time runs out in 2038", 12, 22, 10, {
        {"Björn Åkesson", 0, {"Reminder that a signed 32-bit time_t runs out on",
                              "19 January 2038. Some of my old BBS utilities will break."}, "All"},
        {"Walt Kimura", 1, {"Most of mine already broke in 2000 - they printed the year",
                            "as 19100. Progress!"}},
        {"Björn Åkesson", 1, {"Ha! Mine showed 1900 and deleted every message as too old."}},
    }},

    {RETRO, "Boxed C64 at a yard sale", 2, 16, 20, {
        {"Gus Ferreira", 0, {"Found a boxed Commodore 64C with a 1541-II and a box of disks",
                             "for $20 this morning. Everything powers on. Now what?"}, "All"},
        {"Walt Kimura", 1, {"First thing: replace the power supply before it takes the board",
                            "with it. The original bricks fail with too high a voltage."}},
        {"Gus Ferreira", 1, {"Good to know, ordered a new one. Disks look fine so far."}},
        {"Pat Reader", 0, {"Anything good on the disks? I always hope for old BBS software."}, "Gus Ferreira"},
        {"Walt Kimura", 1, {"Pat, a lot of us ran C-Net and Color 64 boards back then. If",
                            "you find any, upload them!"}, "Pat Reader"},
    }},
    {RETRO, "Amiga floppy drive clicks", 5, 21, 55, {
        {"Björn Åkesson", 0, {"My Amiga 500's internal drive clicks constantly with no disk",
                              "inserted. Normal, or is it dying?"}, "All"},
        {"Mike Hansen", 1, {"Normal. That's the drive polling for a disk. A clean-up of the",
                            "head wouldn't hurt after 35 years, though."}},
        {"Björn Åkesson", 1, {"Cleaned the head and it reads again. Tack så mycket!"}},
        {"René Côté", 0, {"Isopropyl alcohol and a cotton swab, gently. Works every time."}, "Björn Åkesson"},
    }},
    {RETRO, "ANSI art on 80x25", 8, 20, 30, {
        {"Sue Kowalski", 0, {"Drew a new login screen for my board in the old block",
                             "characters:",
                             "",
                             "   ░░▒▒▓▓██ SUE'S PLACE ██▓▓▒▒░░",
                             "",
                             "Does anyone remember the keys for the shading in TheDraw?"}, "All"},
        {"Dana Lund", 1, {"Alt+F1 through F10 pick the character sets in TheDraw. Set 2",
                          "has the shades."}},
        {"Sue Kowalski", 1, {"That's the one, thanks Dana."}},
        {"Gus Ferreira", 0, {"Nice! Post it to the ANSI area when it's done."}, "Sue Kowalski"},
    }},
    {RETRO, "Zmodem vs. Ymodem-G", 11, 18, 0, {
        {"Walt Kimura", 0, {"With error-correcting modems, is there still a reason to use",
                            "Zmodem over Ymodem-G? G is faster here."}, "All"},
        {"John Doe", 1, {"Zmodem resumes an aborted transfer. Ymodem-G just dies on the",
                         "first error, and you start over."}},
        {"Pat Reader", 1, {"That's why I stick with Zmodem for QWK packets: a big packet",
                           "over a bad line is no fun twice."}, "John Doe"},
        {"Walt Kimura", 1, {"Fair point, Zmodem it is."}, "Pat Reader"},
    }},

    {HAM, "20 m openings this week", 3, 17, 40, {
        {"Walt Kimura", 0, {"20 m was wide open to Europe around 1500Z on Tuesday. Worked",
                            "DL, G and OH on 100 W and a dipole. Solar flux 180."}, "All"},
        {"Mike Hansen", 1, {"Same here, heard a lot of Scandinavian stations too. Signals",
                            "were S9 for an hour or so."}},
        {"Walt Kimura", 1, {"Should stay good through the weekend if the flux holds."}},
        {"Gus Ferreira", 0, {"Missed it, was at work. Anyone on 17 m?"}, "Walt Kimura"},
    }},
    {HAM, "First QSO on 2 m!", 6, 19, 25, {
        {"Pat Reader", 0, {"Made my first contact on the local repeater last night with",
                           "a handheld and the rubber duck antenna. Hands were shaking!"}, "All"},
        {"Walt Kimura", 1, {"Congratulations Pat! Come join the Tuesday net at 20:00 on",
                            "the 146.940 repeater. Good practice and friendly folks."}},
        {"Pat Reader", 1, {"I'll try to check in next Tuesday. What's the format?"}},
        {"Mike Hansen", 1, {"Pat, just give your call when net control asks for check-ins.",
                            "Nobody bites. 73!"}, "Pat Reader"},
    }},
    {HAM, "Antenna tuner advice", 9, 20, 15, {
        {"Mike Hansen", 0, {"Looking for an antenna tuner for an end-fed wire, 80-10 m,",
                            "100 W. Manual or automatic?"}, "All"},
        {"Walt Kimura", 1, {"Manual. Cheaper and it teaches you what the antenna is doing.",
                            "",
                            "   ┌───────┬──────────┬───────┐",
                            "   │ Band  │ Setting  │  SWR  │",
                            "   ├───────┼──────────┼───────┤",
                            "   │ 40 m  │  3 / 7   │ 1.2:1 │",
                            "   │ 20 m  │  6 / 2   │ 1.1:1 │",
                            "   └───────┴──────────┴───────┘",
                            "",
                            "Write your settings down like that and retuning takes seconds."}},
        {"Mike Hansen", 1, {"Nice table. Manual it is, thanks."}},
    }},

    {FOR_SALE, "FS: Amiga 500 + monitor", 5, 12, 0, {
        {"Gus Ferreira", 0, {"╔════════════════════════════════════╗",
                             "║  FOR SALE: Amiga 500, 1 MB RAM     ║",
                             "║  with 1084S monitor, mouse, disks  ║",
                             "║  All working.  $150 or best offer  ║",
                             "╚════════════════════════════════════╝",
                             "",
                             "Pick-up in Fargo, or at the Lakeside picnic."}, "All"},
        {"Pat Reader", 0, {"Is the Amiga still available? I could pick it up at the picnic."}, "Gus Ferreira"},
        {"Gus Ferreira", 1, {"It's yours, Pat. I'll bring it along. Cash is fine."}, "Pat Reader"},
    }},
    {FOR_SALE, "WTB: 5.25\" floppy drive", 8, 10, 30, {
        {"René Côté", 0, {"Wanted: a working 5.25\" 1.2 MB floppy drive for an old 286.",
                          "Will pay shipping to Montréal."}, "All"},
        {"John Doe", 1, {"I've got two in the basement. Bringing them to the picnic, but",
                         "I can mail one. $10 plus postage?"}},
        {"René Côté", 1, {"Deal! I'll send you my address by netmail."}},
    }},
    {FOR_SALE, "FS: 14.4 modem", 11, 9, 15, {
        {"Mike Hansen", 0, {"┌────────────────────────────────┐",
                            "│  14.4k external modem, boxed   │",
                            "│  with manual and power brick   │",
                            "│  $25, or £20 for UK friends    │",
                            "└────────────────────────────────┘"}, "All"},
        {"Sue Kowalski", 1, {"I'll take it for the node 2 line if it's still around."}},
    }},

    {NETMAIL, "Your upload", 9, 21, 0, {
        {"Dana Lund", 0, {"Hi Pat,", "",
                          "thanks again for the reader upload. I've raised your daily",
                          "download limit to 5 MB. Enjoy!", "", "Dana"}, kUser},
        {"Pat Reader", 1, {"Thank you Dana, much appreciated!"}},
    }, true},
    {NETMAIL, "Picnic ride", 13, 8, 45, {
        {"John Doe", 0, {"Hi Pat,", "",
                         "I'm driving past your place on the way to the picnic. Want a",
                         "ride? I have room for the Amiga too.", "", "John"}, kUser},
    }, true},
};
// clang-format on

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Takes a char when it opens the name or follows a blank: "Dana Lund" gives "DL". Case is kept as
// it is, a run of several blanks adds nothing, and an empty name gives an empty string.
std::string initialsOf(const std::string& name) {
    std::string initials;
    bool start = true;
    for (char c : name) {
        if (start && c != ' ') initials += c;
        // Set after the test above, so the flag describes the previous char when the next one is
        // looked at.
        start = c == ' ';
    }
    return initials;
}

// One message being composed: its thread slot and time, for ordering.
struct Draft {
    // Sort key and source of the date and time fields. March 2nd, 19:12 is 1 * 1440 + 19 * 60 + 12
    // = 2592.
    int minutes;  // since March 1st, 00:00
    // Indexes into kThreads and its posts. They still identify the message after sorting, when its
    // place in the list no longer does.
    std::size_t thread, post;
    MessageDesc desc;
};

// Text lines of one post: quote, body, tagline, tear line, origin line.
std::vector<std::string> composeText(const Thread& thread, std::size_t p, int tagline) {
    // The caller passes a valid p. The tagline number must not be negative, as it is used as an
    // index after the modulo.
    const Post& post = thread.posts[p];
    const Person& me = person(post.from);
    std::vector<std::string> lines;
    // The test on p comes first because the quoted post is at p - 1, which does not exist for the
    // opening post.
    if (p > 0 && post.quote > 0) {
        const Post& before = thread.posts[p - 1];
        // Styles 0 and 1 name the quoted writer; style 2 matches neither branch and adds no
        // introduction.
        if (me.introStyle == 0)
            lines.push_back(std::string(" -=> Quoting ") + before.from + " to " +
                            (before.to ? before.to : "All") + " <=-");
        else if (me.introStyle == 1)
            lines.push_back(std::string(before.from) + " wrote:");
        if (me.introStyle != 2) lines.push_back("");
        // When Dana Lund is quoted, John Doe's lines start with " DL> " and Pat Reader's with "DL>
        // ". The blank in front follows the quoting writer's habit, the initials come from the
        // quoted one.
        std::string prefix = (me.blankBeforeInitials ? " " : "") + initialsOf(before.from) + "> ";
        // Bounded by the wanted count and by the length of the earlier body, so an oversized count
        // cannot read past the end. A count of 2 on a body starting "Hi Pat," and a blank line
        // yields one quoted line.
        for (int q = 0; q < post.quote && q < static_cast<int>(before.body.size()); ++q)
            if (before.body[q][0]) lines.push_back(prefix + before.body[q]);
        // Separates the quote from the writer's own text.
        lines.push_back("");
    }
    for (const char* line : post.body) lines.push_back(line);
    // Sets off the closing block, whose order is tagline, tear line, origin line, with the parts
    // that do not apply left out.
    lines.push_back("");
    // Private mail shows no tagline, but the caller's counter moves on all the same, so marking a
    // thread private leaves the taglines of the other messages as they are.
    if (!thread.privateMail) lines.push_back(kTaglines[tagline % std::size(kTaglines)]);
    lines.push_back(me.tearLine);
    // Main Board, For Sale and Netmail get no origin line. A new conference that should carry one
    // has to be added to this test.
    bool echo = thread.conference == PROGRAMMING || thread.conference == RETRO || thread.conference == HAM;
    if (echo) lines.push_back(std::string(" * Origin: ") + (me.homeOrigin ? me.homeOrigin : kLocalOrigin));
    // Conversion is the last step, so everything above works on UTF-8 and each line is converted
    // exactly once. The line-end check in main relies on seeing the converted bytes.
    for (std::string& line : lines) line = toCp437(line);
    return lines;
}

// Builds the packet description in a fixed sequence: header fields, one draft per post, sort,
// numbering, references, then the welcome, news and bulletin texts. Numbers depend on the sorted
// order and references on the numbers, so these steps cannot change places.
PacketDesc samplePacket() {
    PacketDesc desc;
    desc.boardName = kBoardName;
    desc.city = "Lakeside, MN";
    desc.phone = "218-555-0142";
    desc.sysop = "Dana Lund";
    desc.registration = "1402";
    desc.bbsId = "LAKESIDE";
    // Fixed text, two days after the newest message (March 13th, 08:45). A thread dated later than
    // this would put messages into the packet that are younger than the packet itself.
    desc.packetDate = "03-15-2024,21:04:33";
    // Written separately from kUser; a change of user has to be made in both, and in the posts and
    // the kPeople row that carry the name.
    desc.userName = "PAT READER";
    desc.title = "Produced by LakeMail 2.4  Copyright (c) 1994 Lakeside Software.";
    // Genealogy is listed although no thread posts to it, which gives the demo its empty
    // conference.
    desc.conferences = {{MAIN, "Main Board"},         {PROGRAMMING, "Programming"}, {RETRO, "Retro Computing"},
                        {HAM, "Ham Radio"},           {FOR_SALE, "For Sale"},       {NETMAIL, "Netmail"},
                        {GENEALOGY, "Genealogy"}};
    desc.indexFormat = qwkbuild::IndexFormat::Door;
    desc.doorId = qwkbuild::DoorIdDesc{"LAKEMAIL", "2.4", "PineBoard 3.2", "LAKEMAIL", {"ADD", "DROP"}};

    // Drafts in time order within each conference, then numbered.
    std::vector<Draft> drafts;
    // Runs on across threads rather than restarting in each, so messages built one after the other
    // get different taglines.
    int tagline = 0;
    for (std::size_t t = 0; t < kThreads.size(); ++t) {
        const Thread& thread = kThreads[t];
        // The day is reduced by one because minute 0 is March 1st, 00:00. The first thread, on day
        // 2 at 19:12, starts at ((2 - 1) * 24 + 19) * 60 + 12 = 2592.
        int minutes = ((thread.day - 1) * 24 + thread.hour) * 60 + thread.minute;
        for (std::size_t p = 0; p < thread.posts.size(); ++p) {
            const Post& post = thread.posts[p];
            Draft d{minutes, t, p, MessageDesc{}};
            MessageDesc& m = d.desc;
            // '*' marks private mail and a blank marks public messages.
            m.status = thread.privateMail ? '*' : ' ';
            m.from = toCp437(post.from);
            // An explicit addressee wins, then the writer of the previous post, then "All" for an
            // opening post. Walt's first reply names nobody and so goes to Dana Lund. The test on
            // p guards the access at p - 1.
            m.to = toCp437(post.to ? post.to : p > 0 ? thread.posts[p - 1].from : "All");
            // Built from the thread's subject, not from the previous message, so "Re: " appears
            // once however long the thread grows.
            m.subject = toCp437(p == 0 ? std::string(thread.subject) : std::string("Re: ") + thread.subject);
            m.conference = static_cast<std::uint16_t>(thread.conference);
            // Month and year are fixed; only the day is derived. 2592 / 1440 = 1, plus 1, gives
            // "03-02-24". From minute 44640 on the day would come out as 32, so the thread table
            // must stay below that.
            m.date = "03-" + twoDigits(1 + minutes / 1440) + "-24";
            // The hours since March 1st are reduced to the hour of the day: 2592 / 60 = 43, 43 %
            // 24 = 19, and 2592 % 60 = 12 give "19:12".
            m.time = twoDigits(minutes / 60 % 24) + ":" + twoDigits(minutes % 60);
            m.lines = composeText(thread, p, tagline++);
            // The draft, and m with it, is moved from here on; the line below uses only the loop's
            // own values.
            drafts.push_back(std::move(d));
            // The gap to the next post is 95 to 465 minutes, picked from the indexes so that it
            // varies and yet repeats on every run. In thread 0 post 1 follows after 95 minutes, at
            // 20:47, and post 2 after 95 + 2 * 37 = 169 more. The gap is never zero or negative,
            // which keeps every reply behind the post it answers once sorted.
            minutes += 95 + static_cast<int>((t * 7 + p * 13) % 11) * 37;  // replies trickle in
        }
    }
    // Threads of one conference get interleaved by time, as callers would have written them. The
    // stable sort leaves messages with the same minute in table order, so the numbering does not
    // depend on the library's sort.
    std::stable_sort(drafts.begin(), drafts.end(), [](const Draft& a, const Draft& b) {
        return a.desc.conference != b.desc.conference ? a.desc.conference < b.desc.conference
                                                      : a.minutes < b.minutes;
    });

    // Each conference numbers its own messages; a few numbers are missing,
    // as on a real board where not every message reaches this user.
    const std::map<unsigned, std::uint32_t> firstNumber = {
        {MAIN, 2201}, {PROGRAMMING, 15402}, {RETRO, 8810}, {HAM, 3120}, {FOR_SALE, 640}, {NETMAIL, 77}};
    // Working copy that holds the next free number of each conference; the table of starting
    // values stays constant.
    std::map<unsigned, std::uint32_t> next(firstNumber.begin(), firstNumber.end());
    // Keyed by thread and post index, so a reply can find its predecessor's number wherever the
    // sort has put that message.
    std::map<std::pair<std::size_t, std::size_t>, std::uint32_t> numberOf;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        Draft& d = drafts[i];
        // A reference into the map, so the increment below moves the conference's counter on. A
        // conference missing from the map would be inserted here with 0.
        std::uint32_t& n = next[d.desc.conference];
        d.desc.number = n;
        // After every fourth draft two numbers are left out: Main Board runs 2201, 2202, 2203,
        // 2204, 2207. The index counts over all conferences together, so elsewhere the gap need
        // not come after the conference's fourth message.
        n += i % 4 == 3 ? 3 : 1;
        numberOf[{d.thread, d.post}] = d.desc.number;
    }
    // Runs after the numbering loop, so the lookup finds every number already assigned.
    for (Draft& d : drafts) {
        // The reference follows the order of the thread, not the addressee: Dana's last post in
        // the first thread, 2207, is addressed to Walt but refers to Pat's 2204. Opening posts
        // keep the default reference.
        if (d.post > 0) d.desc.reference = numberOf[{d.thread, d.post - 1}];
        // Moves the message out and leaves its draft hollow. Later lookups are not affected, since
        // they read numberOf and the draft's indexes.
        desc.messages.push_back(std::move(d.desc));
    }

    // Line ending of the text files only. Message lines are handed over without any ending.
    const std::string eol = "\r\n";
    // Converts each line to CP437 and ends it with CR LF, the last one included. The lines are
    // plain C strings, so none of them may be null.
    auto text = [&](std::initializer_list<const char*> lines) {
        std::string s;
        for (const char* line : lines) s += toCp437(line) + eol;
        return s;
    };
    desc.welcomeName = "HELLO";
    desc.newsName = "NEWS";
    desc.goodbyeName = "GOODBYE";
    // The colour codes take no room on the screen, so the padding counts visible characters only:
    // 42 between the borders. A colour stays on until changed, also across lines, which is why the
    // third row switches bold back on before its right border and the bottom border ends with a
    // reset.
    desc.welcomeText = text({
        "\x1B[0;1;36m╔══════════════════════════════════════════╗",
        "║\x1B[33m          Welcome to Lakeside BBS         \x1B[36m║",
        "║\x1B[0;36m   Lakeside, MN  ·  218-555-0142  ·  24h  \x1B[1m║",
        "╚══════════════════════════════════════════╝\x1B[0m",
        "",
        "\x1B[37mSysop: Dana Lund         Node 1 of 2, 14400 bps\x1B[0m",
    });
    desc.newsText = text({
        "Lakeside BBS news - March 2024",
        "",
        "* New file area 14: offline mail readers.",
        "* Spring picnic on April 20th, Lakeside Park, shelter 3.",
        "* Node 2 gets a faster modem as soon as Sue's arrives.",
    });
    desc.goodbyeText = text({"Thanks for calling Lakeside BBS. See you soon!"});
    // Each entry pairs a bulletin number with its text. The number is repeated in the heading
    // inside the text, so renumbering means changing both.
    desc.bulletins = {
        {1, text({"Bulletin 1 - Board rules", "",
                  "1. Real names only.",
                  "2. Keep it friendly; no flame wars.",
                  "3. For Sale ads: one per item, mark them SOLD when done.",
                  "4. Uploads must be complete and virus-free."})},
        {2, text({"Bulletin 2 - Calling hours", "",
                  "Node 1  218-555-0142  24 hours",
                  "Node 2  218-555-0143  22:00 - 07:00 (shared with the voice line)",
                  "Maintenance every Sunday 04:00 - 04:30."})},
    };
    // The files belong to the threads above: Pat's upload of March 9th, the disks from the yard
    // sale and Sue's login screen. Names and dates should be kept in step with those posts.
    desc.newFilesText = text({
        "New files since your last call:",
        "",
        "QVXPM10.ZIP   812345  03-09-24  QVXpm 1.0 - offline QWK mail reader",
        "C64DISKS.ZIP  230411  03-11-24  Disk images from Gus's yard sale find",
        "SUEANSI.ZIP    14002  03-12-24  Sue's Place login screen (ANSI art)",
    });
    return desc;
}

}  // namespace

// Exit status 2 stands for wrong usage and 1 for a packet that could not be composed or written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvx_samplepacket <output.qwk>\n");
        return 2;
    }
    // Covers composing as well as writing, so an exception from either ends in a message and
    // status 1 rather than in an abort.
    try {
        PacketDesc desc = samplePacket();
        // A 0xE3 byte (CP437 pi) inside a line would split it in two.
        for (const MessageDesc& m : desc.messages)
            for (const std::string& line : m.lines)
                if (line.find('\xE3') != std::string::npos) {
                    // The line is printed as CP437 bytes, so accented letters may look wrong on a
                    // UTF-8 terminal; the plain text around them is enough to find it in the
                    // thread table.
                    std::fprintf(stderr, "qvx_samplepacket: a line holds the line-end byte: %s\n", line.c_str());
                    return 1;
                }
        // Reached only when no message line holds the line-end byte, so a rejected text leaves the
        // output path untouched.
        qwkbuild::buildPacket(argv[1], desc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvx_samplepacket: %s\n", e.what());
        return 1;
    }
    return 0;
}
