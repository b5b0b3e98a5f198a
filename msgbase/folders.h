// folders.h - the board's folders: the in-basket the user files messages
// into, the reply log that keeps the replies sent, their index files and
// their lines in the conference list.
//
// A folder is a message file "<name>.DAT" in the board's own directory
// ("<folder directory><ID>/", ID = safeFileNamePart of the board's
// identifier), which outlives the packet, and an index file "<name>.NDX"
// of own-format records in the work directory, made again for every
// packet. Its conference-list line is "FLDR--<name> (<count>)".
#pragma once

#include <cstdint>
#include <string>

namespace qvx {

struct HeaderIndex;

// The folder names the reader uses.
inline constexpr const char* IN_BASKET = "InBasket";
inline constexpr const char* REPLY_LOG = "ReplyLog";
inline constexpr const char* REPLY_LOG_FILE = "ReplyLog.Dat";
// The reply log's next sequence number: a 16-bit attribute of its file.
inline constexpr const char* REPLY_SEQUENCE_ATTRIBUTE = "REPLY.SEQ";

// The board's own directory: folderDirectory (a relative one taken from
// workDirectory) and the board's identifier made safe, ending in "/". It is
// made when missing, and so is folderDirectory itself (a failure shows
// later, when a file there cannot be opened). The identifier never steers the path out of folderDirectory.
std::string boardDirectory(const std::string& workDirectory, const std::string& folderDirectory,
                           const std::string& bbsId);
// name in the open packet's board directory (boardDirectory of the index's
// work directory and identifier).
std::string folderPath(HeaderIndex* index, const std::string& folderDirectory, const std::string& name);

// Copies the current message (index->current, from the packet, the
// replies or a folder) to the end of the folder file of path. A path whose
// last four characters hold no "." names a folder: its message file is
// "<path>.DAT" (any case) and its index file "<name>.NDX" in the work
// directory gets the new record and the folder's line its new count. Else
// path is the message file itself and no index is kept. The copy's header
// gets the archived bit; the source message is marked deferred.
// Nothing is left half-done: when a write fails, the message file and the
// index are cut back to what they were and the source keeps its status.
// 0; -1 the folder file cannot be opened (the reason in *error); -2 no
// message to file (nothing read, or its header cannot be read); -3 a write
// failed, the disk is likely full (*error says so).
int fileMessage(HeaderIndex* index, const std::string& path, std::string* error);
// fileMessage into the folder folderName of the board directory.
int fileIntoFolder(HeaderIndex* index, const std::string& folderDirectory, const char* folderName, std::string* error);

// The folder's line from its index file. countOnly: the records of the
// index file already in the work directory are counted. Otherwise the
// index file is made anew from the message file "<path>.DAT": a record
// for each active message (0xE1, 0xC1); killed ones and kept-but-uncounted
// ones (0xE4) get none. The current message is not touched.
// 0 the line was added; -1 no message file; -2 the index cannot be
// written; -3 the folder holds no message (its index file is deleted, no
// line).
int indexFolderFile(HeaderIndex* index, const std::string& path, int countOnly);
// indexFolderFile for the folder folderName of the board directory. The
// main flow adds "ReplyLog", then "InBasket", after every index build.
int addFolder(HeaderIndex* index, const std::string& folderDirectory, const char* folderName, int countOnly);
// Puts the folder's line "FLDR--<name> (<count>)" into the conference
// list: the folder's line there, found by its name, is replaced; a new one
// goes to the top, after the personal-mail line when the list starts with
// one. The list's width stays. 0.
int setFolderLine(HeaderIndex* index, const std::string& name, std::int32_t count);

// Files the replies of a kept reply copy into the reply log at logPath:
// each reply's message number becomes the next sequence number
// ("REPLY.SEQ" of the log, 1 when it has none). When the copy's companion
// ("<copy>" with "src" for its last three letters) names a source
// message for a reply (attribute "<logical number>.LFA": its 32-bit
// offset), that message follows it with the active flag 0xE4. The log's
// block 0 is 128 zero bytes. The log takes all of the copy or none of it.
// 0; -1 the log cannot be opened or the sequence number not stored; -2 the
// copy cannot be opened; -3 the copy holds no reply; -5 a write failed
// (the log is as it was). *error gets the reason of a failure.
int fileRepliesToLog(const std::string& copyFile, const std::string& logPath, std::string* error);

// Drops the killed messages of the folder file "<name>.DAT" of the board
// directory; one left with no message is deleted. The index's folder file
// is closed first. passMessageFile's result, or -1 when there is no file.
int compactFolderFile(HeaderIndex* index, const std::string& folderDirectory, const char* name);
}  // namespace qvx
