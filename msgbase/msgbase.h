// msgbase.h - the message base: containers and text files, the message
// record, the header index, index files and the open conference, message
// status and display text, search, phonetic matching.
//
// Files:
//   containers.h/.cpp  ChunkPool, PooledList, KeyedTree, sortList
//   dirlist.cpp        listDirectory
//   textfile.h/.cpp    line readers, trimRight, fileLength, LineFile
//   message.h/.cpp     the 128-byte header, readMessage, writeStatus, clearHeaderStatus,
//                      passMessageFile
//   headerindex.h/.cpp HeaderIndex, buildHeaderIndex, conference lines, safeFileNamePart
//   headers.h/.cpp     HEADERS.DAT, QWKE kludge lines, UTF-8 message text
//   areaflags.h/.cpp   TOREADER.EXT: the QWKE board's area flags
//   bookmarks.h/.cpp   the bookmark table (file layouts, lookup, update, attributes)
//   indexfiles.cpp     index records, createIndexFiles, replies index, open conference
//   folders.h/.cpp     the board's folders (in-basket, reply log): filing, index, lines
//   status.cpp         setStatus, clearStatus, status marks and letters, formatMessageText
//   threads.cpp        compareSubjects, the subject sort, reply links (replyParents)
//   expression.cpp     the search expression language
//   search.cpp         the search thread and hit walking
//   soundex.cpp        soundKey, soundsLike
//   sorter.h/.cpp      folder areas: the background message sorter, area lines
//
// Uses platform/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/areaflags.h"
#include "msgbase/bookmarks.h"
#include "msgbase/containers.h"
#include "msgbase/folders.h"
#include "msgbase/headerindex.h"
#include "msgbase/headers.h"
#include "msgbase/message.h"
#include "msgbase/sorter.h"
#include "msgbase/textfile.h"

namespace qvx {

// ---------------------------------------------------------------------------
// Header index (headerindex.cpp)

// A BBS identifier (or any name from a packet) made fit to be part of a
// file name: no directory separators, no leading dot, no control
// characters; never empty. The identifier itself stays as the board sent it.
std::string safeFileNamePart(const std::string& name);
// Whether a file name that a packet gives (welcome, news, bulletin, index)
// names a file of the packet's directory itself: not empty, no directory
// separator, no leading dot.
bool isPlainFileName(const std::string& name);

// Builds the index of the packet unpacked in directory (the index keeps it
// and opens every file of the packet there). With fullBuild 0 only the
// control file is read. hiddenConferences is the configuration's "n,n,..."
// list of conference index files to ignore. Returns the index (a new one
// when index is null); null when memory runs out.
HeaderIndex* buildHeaderIndex(const std::string& directory, int fullBuild, int sortByName, const char* hiddenConferences,
                              HeaderIndex* index);
// Closes everything the index holds (stopping the search first) and, with
// freeObject, deletes it.
void destroyHeaderIndex(HeaderIndex* index, int freeObject);
void closeMessageFiles(HeaderIndex* index);
void closeBookmarkFile(HeaderIndex* index);
// The packet's message file may still be coming out of the archive while
// the conference list is up (its size is already the final one). Whatever
// reads its bytes goes through packetMessageFile, which waits until the
// file is whole: null when it never will be (the unpack failed or was
// cancelled) or the index has none. The gate is the packet layer's; none
// set means the file is whole.
std::FILE* packetMessageFile(HeaderIndex* index);
bool messageFileWhole();
void setMessageFileGate(std::function<bool()> gate);
// Inserts a conference-list line before the replies line, or at the end.
void addFolderEntry(HeaderIndex* index, const char* line);

// ---------------------------------------------------------------------------
// Bookmarks and counters (bookmarks.cpp)

// The status bits stored for the message whose header is block key
// (offset / 128); 0 without a table or a pair.
std::uint16_t bookmarkGet(HeaderIndex* index, std::uint32_t key);
// ORs flags into key's pair (made when new; none for flags 0) and updates
// the counters: read and replied counts rise only for bits not set before.
// The table turns wide when a key or count passes 16 bits. Memory only:
// setStatus writes the file.
void bookmarkSet(HeaderIndex* index, std::uint32_t key, std::uint16_t flags);
// Clears every bit of key's pair (the pair stays, with flags 0) and lowers
// the read and replied counts for the bits it had, recomputing the
// percentage. Memory only, as bookmarkSet; no effect without a table or a
// pair.
void bookmarkClear(HeaderIndex* index, std::uint32_t key);
// Number of (key, flags) pairs; 0 without a table.
std::uint32_t countBookmarks(HeaderIndex* index);
// Writes "QVX.BM", "QVX.CTRS" and "QVX.CTR32" to the packet file when
// keepMarks is set and the marks changed.
void saveMarksToPacket(HeaderIndex* index, int keepMarks);
// At unpack: the packet's "QVX.BM" becomes the bookmark file. 0, or -1 when
// the packet has none (or no table of ours) or the file cannot be written.
int restoreMarksFromPacket(const char* packetPath, const char* bookmarkFile);
// What the packet list shows of a packet without opening it: the full
// counts of "QVX.CTR32" when it agrees with "QVX.CTRS", else the 16-bit
// counts of "QVX.CTRS" (layouts in bookmarks.cpp). present is false
// without "QVX.CTRS".
struct PacketCounters {
    bool present = false;
    std::uint32_t total = 0, marked = 0, personal = 0, replied = 0;
};
PacketCounters readPacketCounters(const char* packetPath);
// Reply messages in a reply packet ("REP.CTRS"); -1 when unknown.
std::int32_t readReplyCount(const char* replyPacketPath);
// After packing: "REP.SEQ" (next logical number) always, "REP.CTRS" (reply
// messages packed) with keepMarks. Failures are ignored.
void saveReplyPacketCounters(const char* replyPacketPath, std::uint32_t replyCount, std::uint32_t nextLogical,
                             int keepMarks);
// Last conference opened and reading position kept in the table.
std::int32_t lastConference(HeaderIndex* index);
void setLastConference(HeaderIndex* index, std::int32_t conference);
std::int32_t lastPosition(HeaderIndex* index);
void setLastPosition(HeaderIndex* index, std::int32_t position);
// Records the packet file the marks belong to (byte 2 of the table); the
// caller writes the table back with setStatus(index, -1).
void setBookmarkPacketPath(HeaderIndex* index, const char* path);

// ---------------------------------------------------------------------------
// Index files and the open conference (indexfiles.cpp)

enum : int { INDEX_RECORD = 5 };

// The byte offset of record n of the open conference (door records
// converted); -1 when n is past the end or the record holds no valid
// position.
std::int64_t recordOffset(const ConfIndex& conf, std::int32_t n);
// Writes "%03d.NDX" per conference and "PERSONAL.NDX" (own format) from
// the message file (or from index->memoryIndexes when a build has read
// them already). The number of records written; -1 without a message
// file; -2 when an index file cannot be written: then none is left
// behind, the records stay in index->memoryIndexes, and conferences are
// listed and opened from them.
int createIndexFiles(HeaderIndex* index);
// Checks the packet's conference and personal index files against the
// message file. When a record points past its end, off a block boundary or
// holds no valid number, those files are deleted and made anew with
// createIndexFiles, and the reason goes to index->notice. Without any
// conference index file the records are read from the message file into
// index->memoryIndexes. 0 when they were usable (or there are none); 1
// when they were made anew; -1 or -2 as createIndexFiles. A full
// buildHeaderIndex calls it before counting.
int validateIndexFiles(HeaderIndex* index);
// Opens replyFileName (kept open as index->replyFile) and writes an own
// record per active reply to indexName (both names of files of the
// packet's directory); for "REPLIES.NDX" the replies line
// is appended (or, with replaceLine, replaces the last line when that is
// one; with no replies left that line goes and so does the file). The
// current message is kept. The number of replies; -1 no reply file; -2 the
// index cannot be written.
int buildRepliesIndex(HeaderIndex* index, int replaceLine, const char* indexName, const char* replyFileName);
// Replaces the packet's "REPLIES.NDX" with length bytes of records.
// length / 5, or -2.
int writeRepliesIndex(HeaderIndex* index, const unsigned char* records, std::int32_t length);
// Opens the index a conference-list line names (null: no conference),
// stores lastConf as the last conference and builds the message lines
// (wide: with date and time). Folder files lie below folderDirectory
// (taken from the packet's directory when relative). 1 for the replies, 0 otherwise; -1 the index
// cannot be opened, -2 it is too large: the open conference then stays.
int openConference(HeaderIndex* index, const char* line, std::int32_t lastConf, int wide, const char* folderDirectory);
// Opens "REPLIES.NDX" keeping the current index. 1, -1 or -2 as above.
int openReplies(HeaderIndex* index, int wide);
// Reads the message at the current index into index->current and moves on,
// passing over messages with a bit of skipMask (not after setCurrentIndex).
// 0; -2 at the end of the index; -3 a record holding no position; or the
// error of readMessage.
int readNextMessage(HeaderIndex* index, std::uint16_t skipMask, int textMode);
// Sets the index of the next message to read; the previous one.
std::int32_t setCurrentIndex(HeaderIndex* index, std::int32_t n);
// Line n (0-based) of the open conference, or null. Moves the list cursor.
const char* lineAt(HeaderIndex* index, std::int32_t n);
// The name of the conference numbered numberText; "" when none.
std::string conferenceName(HeaderIndex* index, const char* numberText);
// Exchanges the positions held by records a and b (ignored when outside).
void swapRecords(HeaderIndex* index, std::int32_t a, std::int32_t b);
// The next read gives the message before the current one.
void stepBack(HeaderIndex* index);
// The next read gives the current message again.
void rereadCurrent(HeaderIndex* index);

// ---------------------------------------------------------------------------
// Message lines: one per message of the open conference, built by
// openConference (the layout table is at the top of indexfiles.cpp). The
// columns, 0-based:
enum : int {
    LINE_POSITION = 0,   // 4: 0-based position in the index
    LINE_MARK = 4,       // 1: statusMark
    LINE_NUMBER = 5,     // 7: message number
    LINE_FROM = 13,      // 15
    LINE_TO = 29,        // 15
    LINE_SUBJECT = 45,   // 25
    LINE_SAVED = 72,     // 1: first of the two statusFlags
    LINE_FLAG = 73,      // 1: second of them
    LINE_DATE = 76,      // wide lines only: date and time
};
// Writes the position column of a line: "%-4d", from 10,000 on the last
// four digits, so that the columns after it stay where they are.
void writeLinePosition(char* line, std::int32_t position);

// ---------------------------------------------------------------------------
// Status and display text (status.cpp)

// The mark column of a message line for status bits: 'D' deferred, 'A'
// archived, 0xFB read, else a blank.
char statusMark(unsigned status);
// The two flag columns: 'S' saved or a blank; then 'R' replied, 'K'
// killed, 'P' permanent or a blank.
void statusFlags(unsigned status, char flags[2]);
// The status letters the message window shows (CP437): 0xFB read (not for
// replies), 'A' archived, 'K' killed or else 'R' replied, 'S' saved, 'D'
// deferred.
std::string statusLetters(unsigned status, bool reply);

// Adds status flags to the current message (bookmark table and its file
// for packet messages, the header for replies and folders) and marks its
// line; flags 0 restores a killed reply or folder message. flags -1 only
// writes the bookmark table back to its file. 0.
int setStatus(HeaderIndex* index, int flags);
// Clears every status bit of the current message: the bookmark pair of a
// packet message (the table written back to its file), or byte 127 of a
// reply or folder message's header (a killed one becomes active again). Its
// line's column 4 and both flag columns become blanks. 0; -2 when a header
// could not be read back or written.
int clearStatus(HeaderIndex* index);
// The current message as the message window shows it, into
// index->displayText. 0.
int formatMessageText(HeaderIndex* index);

// ---------------------------------------------------------------------------
// Search (expression.cpp, search.cpp)

// The upper case of CP437 text: a-z and each accented or Greek letter
// whose upper case has a byte of its own in code page 437 (ä 0x84 -> Ä 0x8E,
// σ 0xE5 -> Σ 0xE4; the table is at the top of expression.cpp); every other
// byte stays. Every case-blind match of the search upper-cases with these.
char upperCp437(char c);
std::string upperCp437(std::string_view text);

// Upper-cases (upperCp437) every term of a search expression in place,
// except a term directly after "^" (matched case-sensitively); operators
// reset the marker.
void prepareExpression(char* text);

// The fields a search expression is matched against.
struct MatchFields {
    const char* text = nullptr;     // unaltered message text
    const char* subject = nullptr;  // unaltered header fields
    const char* to = nullptr;
    const char* from = nullptr;
    // upperCp437 copies of text and the header fields
    std::string upperText, upperSubject, upperTo, upperFrom;
    std::int32_t textLength = 0;
    std::int32_t splitPoint = 0;    // for the B and O fields
    const char* const* names = nullptr;  // name list (folder rules), or null
    int nameCount = 0;
    // Folder-area rules: the C field tests a term as a selection list of
    // conference numbers and name patterns against the message's
    // conference. Null in a search.
    int (*selectionTest)(const char* list, std::uint32_t number, const char* name) = nullptr;
    std::uint32_t conference = 0;
    const char* conferenceName = nullptr;
};

enum : int {
    FIELD_TO = 1, FIELD_FROM = 2, FIELD_SUBJECT = 4, FIELD_TEXT = 8,
    FIELD_BEFORE = 16, FIELD_AFTER = 32, FIELD_NAMES = 64, FIELD_ALL = 0x7FFF,
};

// What fillMatchFields makes for one message; MatchFields points into it.
struct MatchText {
    std::string text, to, from, subject;
};
// Fills fields (To, From, Subject, text and their upper-case copies) for
// the message whose 128-byte header is header and whose text is text:
// long fields (longFieldsOf, headers.cpp) in place of the header's where
// there are some, kludge lines that repeat the header left out, a UTF-8
// message's bytes as CP437 (so that CP437 search words find its accented
// letters). No name list. keep owns the strings fields points into.
void fillMatchFields(MatchFields& fields, MatchText& keep, const LongFields& longFields, const unsigned char* header,
                     const char* text, std::int32_t length);

int evaluateExpression(const char* expression, int fieldMask, const MatchFields& fields);
// What a byte search can know of an expression before evaluating it: every
// alternative of every term it could test, upper-cased (upperCp437)
// whatever its case marker; whether one of them matches by sound (then no
// message can be ruled out by its bytes); and the expression's value for a
// message where none of the words occurs in any case. The search evaluates
// only messages holding one of the words.
struct ExpressionLiterals {
    std::vector<std::string> words;
    bool soundsLike = false;
    bool valueWithout = true;
};
ExpressionLiterals expressionLiterals(const char* expression);
// Position of the first match of term in field, or -1; *matchLength gets the
// length of the alternative that matched.
std::int32_t matchTerm(const char* field, const char* term, std::int32_t* matchLength);
using HitCallback = void (*)(std::int32_t offset, std::int32_t length, void* context);
std::int32_t findTermHits(const char* expression, const char* text, HitCallback callback, void* context);
int startSearch(HeaderIndex* index, const char* expressionText);
// Test hook: the search's byte filter looks at no more than `bytes`
// positions at a time (16, or 1 for the plain loop); 0 restores the
// widest the processor has.
void setSearchFilterWidth(int bytes);
int nextHit(HeaderIndex* index);
int prevHit(HeaderIndex* index);
void stopSearch(HeaderIndex* index);
int findPreviousRelated(HeaderIndex* index, const char* text);
// Length of a leading "RE:" (any case) of a subject of length characters,
// with the one blank after it: 0, 3 or 4.
int replyPrefixLength(const char* subject, std::size_t length);

// ---------------------------------------------------------------------------
// Threads (threads.cpp)

// Whether two 25-character subjects belong to one thread: a leading "RE:"
// (any case) and one blank after it are passed over. 0 when equal.
int compareSubjects(const char* a, const char* b);
// The fields the subject sort orders a message by.
MessageKey messageKey(const CurrentMessage& m);
// Sorts the open conference's message lines by subject (ties by date and
// time on wide lines, then number), read from the messages' header fields,
// and reorders its index records to match; the lines' position columns are
// rewritten. Nothing is reordered when memory fails.
void sortConferenceBySubject(HeaderIndex* index);
// For each message line of the open conference, the line of the message it
// answers: the one whose Message-ID its In-Reply-To names (HEADERS.DAT),
// else the one whose message number its reference number names; -1 when
// the conference holds none (and where a link would close a circle).
std::vector<std::int32_t> replyParents(HeaderIndex* index);
// Makes the message the current one answers current (positionSet, as
// findPreviousRelated does) when the open conference holds it. 1, or 0 with
// the position unchanged.
int findReplyParent(HeaderIndex* index);

// ---------------------------------------------------------------------------
// Phonetic matching (soundex.cpp)

// The sound key of a word; n 0 = no limit and no filling with zeros.
std::string soundKey(const char* word, int n);
// Position in text of a word that sounds like pattern, or -1.
std::int32_t soundsLike(const char* text, const char* pattern);
}  // namespace qvx
