// compose.cpp - writing messages on screen: the reply sequence, new
// messages, carbon copies, forwards, killing a reply, and saving and
// printing the message shown.
//
// Every flow goes through one path: tagline, header dialog, work file,
// editor, header dialog again, then the reply writer. The work file is the
// user's text: it is never overwritten unasked. A companion file
// "<work file>.for" names what the text answers while it is unsent (a
// cancelled header, a failed write, a crash); the next attempt on the same
// message offers to go on with it.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "ui/ui.h"

namespace qvx {

namespace {

HeaderIndex* index() { return g.visit.headerIndex; }
AppConfig& config() { return *g.config; }

void logLine(const char* text) { logPrintf("%s", text); }

// Edits the work file: the built-in editor runs to its end in its own
// window; an external one runs beside the program, and the header dialog
// shown meanwhile waits for the user to accept.
bool startEditor(HWND owner, const std::string& path) {
    if (editFile(config(), path, logLine, owner) < 0) {
        showError("The editor could not be started for %.50s", path.c_str());
        return false;
    }
    return true;
}

std::string replyFileName() { return safeFileNamePart(index()->bbsId) + ".msg"; }

std::string inPacketDirectory(const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    if (index() && !index()->directory.empty()) return joinPath(index()->directory, name);
    return inWorkDirectory(name);
}

std::string markerPath() { return workFilePath() + ".for"; }

std::string readMarker() {
    std::FILE* f = openFile(markerPath().c_str(), "rb");
    if (!f) return "";
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    return std::string(buffer, n);
}

void writeMarker(const std::string& key) {
    std::FILE* f = openFile(markerPath().c_str(), "wb");
    if (!f) return;
    std::fwrite(key.data(), 1, key.size(), f);
    flushToDisk(f);
    std::fclose(f);
}

void clearMarker() { deleteFile(markerPath()); }

// Whether unsent text is waiting in the work file.
bool textPending() { return !readMarker().empty() && fileLength(workFilePath().c_str()) > 0; }

// What a message's text answers, for the companion file.
std::string messageKey(bool newMessage) {
    HeaderIndex* idx = index();
    if (newMessage) return "new " + safeFileNamePart(idx->bbsId);
    return safeFileNamePart(idx->bbsId) + (idx->conf.replyMode ? " reply " : " message ") +
           std::to_string(idx->current.offset);
}

// Unsent text for this message: the user decides whether to go on with it.
bool continueWithPending(HWND owner, const std::string& key) {
    if (readMarker() != key || fileLength(workFilePath().c_str()) <= 0) return false;
    return askConfirm(owner, DLG_QUESTION, "The text of an unsent message is kept.", "Continue with it?") == 1;
}

// The file C, W and * write the message to: the work file, unless it holds
// unsent text, which they must not overwrite.
std::string scratchFilePath() { return textPending() ? workFilePath() + ".fwd" : workFilePath(); }

void setField(char* field, const char* text) { std::snprintf(field, 26, "%-25s", text); }

// A new message starts from a clean header, not from the message last read.
void startNewHeader() {
    CurrentMessage& m = index()->current;
    setField(m.to, "ALL");
    setField(m.subject, "");
    m.statusChar = ' ';
    m.conference = static_cast<std::uint16_t>(compose.newConference);
    std::memset(m.number, ' ', sizeof m.number - 1);
    m.number[sizeof m.number - 1] = '\0';
}

std::string pickedTagline() {
    std::string tagline = pickTagline(config());
    expandMacros(tagline, index(), config());
    return tagline;
}

// Whether the board takes the message in the current header's conference;
// when not, says why in a box. A private-only or public-only area sets the
// header's private mark its way.
bool boardTakes(bool newMessage) {
    CurrentMessage& m = index()->current;
    const std::string refusal = areaRefusal(index(), m.conference, !newMessage);
    if (!refusal.empty()) {
        showError("%.70s", refusal.c_str());
        return false;
    }
    const bool isPrivate = m.statusChar == '*' || m.statusChar == '+';
    if (areaPrivacy(index(), m.conference, isPrivate) != isPrivate) m.statusChar = isPrivate ? ' ' : '*';
    return true;
}

// The header, the text and the writer, for a reply or a new message.
// 1 written; 0 not (the text stays); -1 failed (shown).
int composeAndWrite(HWND owner, bool newMessage, std::string tagline, const std::string& quoteFile) {
    HeaderIndex* idx = index();
    AppConfig& c = config();
    // Nothing is composed for a board that would drop it.
    if (!boardTakes(newMessage)) return 0;
    const int first = (c.optHE & 1) ? editReplyHeader(c.optAL, 0, tagline, newMessage, owner) : HEADER_ACCEPTED;
    if (first != HEADER_ACCEPTED && first != HEADER_SAVED) return 0;

    std::string section = compose.sectionName;
    if (newMessage) section = "`New" + (section.empty() ? std::string("Message`") : section.substr(1));

    const std::string work = workFilePath();
    const std::string key = messageKey(newMessage);
    if (continueWithPending(owner, key)) {
        idx->editFirstIndex = idx->conf.currentIndex - 1;
        idx->editPartCount = 1;
    } else {
        ReplyTextRequest request;
        request.quoteFile = quoteFile;
        request.sectionName = section;
        request.templateFile = c.textTE;
        request.tearLineStyle = c.tearLineStyle;
        request.quoteMode = c.quoteMode;
        request.quotePrefix = c.quotePrefix;
        request.skipQuoted = c.optO;
        request.withHeader = c.optHI;
        request.newMessage = newMessage;
        request.workFile = work;
        std::string error;
        if (prepareReplyText(idx, c, request, &error) != 0) {
            showError("%.70s", error.empty() ? "The work file could not be written" : error.c_str());
            return -1;
        }
    }
    writeMarker(key);

    if (first != HEADER_SAVED) {
        if (c.optA) writeTextAttribute(work.c_str(), ".TYPE", "Plain Text");
        if (c.editorMode == EDITOR_INTERNAL && !editWorkFile(owner, work)) return 0;
        if (c.editorMode != EDITOR_INTERNAL || (c.optHE & 2)) {
            const std::string editHere = c.editorMode != EDITOR_INTERNAL ? work : std::string();
            if (editReplyHeader(c.optAL, 1, tagline, newMessage, owner, editHere) != HEADER_ACCEPTED) return 0;
        }
    }

    // The tagline as accepted is the one configured from now on; with a
    // tagline file the marker stays, so the next message picks again.
    c.tagline = (c.taglineList ? "@" : "") + tagline;
    // The header dialog may have moved the message to another conference.
    if (!boardTakes(newMessage)) return 0;
    ReplyRequest request;
    request.repeatAddressBlock =
        repeatsAddressBlock(idx->current.conference, idx->current.statusChar == '*' || idx->current.statusChar == '+');
    request.wrapWidth = c.lineWidth;
    request.linesPerPart = c.optSP;
    request.newMessage = newMessage;
    request.closingText = buildClosingText(newMessage, idx, c);
    request.textFile = work;
    request.replyFile = replyFileName();
    request.to = compose.typedTo;
    request.subject = compose.typedSubject;
    std::string error;
    if (writeReply(idx, c, request, &error) < 0) {
        showError("Not sent: %.40s. The text stays in %.30s", error.c_str(), work.c_str());
        return -1;
    }
    clearMarker();
    return 1;
}

// Writes the work file (already made) as a new message after the header
// dialog, once per recipient while repeat is set. The number written.
int sendCopies(HWND window, const std::string& file, bool repeat) {
    HeaderIndex* idx = index();
    std::string tagline;
    int written = 0;
    for (;;) {
        std::memset(idx->current.to, ' ', 25);
        idx->current.to[25] = '\0';
        const int rc = editReplyHeader(config().optAL, 1, tagline, true, window);
        if (rc == HEADER_CANCELLED || (!repeat && rc != HEADER_ACCEPTED)) break;
        if (!boardTakes(true)) break;
        ReplyRequest request;
        request.newMessage = true;
        request.wrapWidth = 80;
        request.linesPerPart = config().optSP;
        request.textFile = file;
        request.replyFile = replyFileName();
        request.to = compose.typedTo;
        request.subject = compose.typedSubject;
        std::string error;
        if (writeReply(idx, config(), request, &error) < 0) {
            showError("Not sent: %.60s", error.c_str());
            break;
        }
        ++written;
        if (!repeat) break;
    }
    return written;
}

// Back to the message shown, read again.
void showAgain(HWND window, int refill) {
    rereadCurrent(index());
    if (readNextMessage(index(), 0, TEXT_READ) == 0) displayMessage(window, refill);
}

}  // namespace

bool (*editWorkFile)(HWND owner, const std::string& path) = startEditor;

std::string workFilePath() { return inPacketDirectory(g.config ? g.config->textRF : std::string("reply")); }

int writeNewMessage(HWND owner) {
    if (!index() || !g.config) return -1;
    startNewHeader();
    return composeAndWrite(owner, true, pickedTagline(), "");
}

int replyToMessage(HWND window) {
    HeaderIndex* idx = index();
    if (!idx || !g.config) return -1;
    const bool newMessage = g.visit.replyOnlyMode != 0;
    if (newMessage) startNewHeader();
    const std::string tagline = idx->conf.replyMode && !newMessage ? recoverTagline(idx, config()) : pickedTagline();
    const std::string quoteFile = inPacketDirectory(config().textSOU);
    const int rc = composeAndWrite(window, newMessage, tagline, quoteFile);
    if (!quoteFile.empty()) deleteFile(quoteFile);
    return rc;
}

int killCurrentReply(HWND window) {
    HeaderIndex* idx = index();
    // A message filed into a folder is killed in the folder file; the
    // close drops it from the in-basket.
    if (idx && idx->conf.folderMode && !idx->conf.noConference) {
        if (askConfirm(window, DLG_KILL_DEFERRED) != 1) return 0;
        setStatus(idx, STATUS_KILLED);
        showAgain(window, 0);
        return 1;
    }
    if (!idx || !idx->conf.replyMode) {
        beep(BEEP_WARNING);
        return 0;
    }
    if (askConfirm(window, DLG_KILL_REPLY) != 1) return 0;
    if (killReply(idx, true, replyFileName()) != 0) {
        showError("The reply could not be killed");
        return -1;
    }
    showAgain(window, 0);
    return 1;
}

int carbonCopies(HWND window) {
    const std::string file = scratchFilePath();
    std::string error;
    if (exportMessage(index(), config(), true, config().tearLineStyle, "", "", file, &error) != 0) {
        showError("%.70s", error.c_str());
        return -1;
    }
    const int written = sendCopies(window, file, true);
    showAgain(window, 0);
    return written;
}

int forwardMessage(HWND window) {
    HeaderIndex* idx = index();
    auto trimmed = [](std::string text) {
        text.erase(text.find_last_not_of(' ') + 1);
        return cp437ToUtf8(text);
    };
    const std::string from(idx->current.from, strnlen(idx->current.from, 25));
    const std::string to(idx->current.to, strnlen(idx->current.to, 25));
    const std::string note = "This message was from " + trimmed(from) + " to " + trimmed(to) +
                             "\nand was forwarded via QVX to you by " + trimmed(idx->userName) +
                             "\n                         ---------------------\n";
    const std::string file = scratchFilePath();
    std::string error;
    if (exportMessage(idx, config(), true, config().tearLineStyle, config().textTE, note, file, &error) != 0) {
        showError("%.70s", error.c_str());
        return -1;
    }
    const int written = sendCopies(window, file, false);
    showAgain(window, 0);
    return written;
}

int saveToFile(HWND window) {
    const PacketChoice choice = runSaveFileSelection(window, inWorkDirectory(config().saveFileName));
    int rc = 0;
    if (choice.kind == PacketChoice::File && !choice.path.empty()) {
        std::string error;
        if (saveMessage(index(), choice.path, &error) != 0) {
            showError("%.70s", error.empty() ? "The message could not be saved" : error.c_str());
            rc = -1;
        } else {
            config().saveFileName = choice.path;
            rc = 1;
        }
    }
    showAgain(window, 0);
    return rc;
}

int printCurrentMessage(HWND window) {
    std::string warning, error;
    const int rc = printMessage(index(), config(), g.homePath, &warning, &error);
    if (rc != 0)
        showError("%.70s", error.empty() ? "The message could not be printed" : error.c_str());
    else if (!warning.empty())
        showError("~%.70s", warning.c_str());
    displayMessage(window, 0);
    return rc == 0 ? 1 : -1;
}

int copyToEditor(HWND window) {
    const std::string file = scratchFilePath();
    std::string error;
    if (exportMessage(index(), config(), true, config().tearLineStyle, "", "", file, &error) != 0) {
        showError("%.70s", error.c_str());
        return -1;
    }
    return editWorkFile(window, file) ? 1 : 0;
}
}  // namespace qvx
