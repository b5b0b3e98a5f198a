// status.cpp - changing a message's status (bookmark table or header byte,
// and the marks in its message line) and the display text of the current
// message.
#include "msgbase/msgbase.h"

#include <cstring>

namespace qvx {

namespace {

enum : std::size_t {
    DATE_LINE_CUT = 60,   // the first header line without a conference
    SEPARATOR_WIDTH = 71,
};

constexpr char READ_MARK = static_cast<char>(0xFB);

std::string format(const char* fmt, auto... args) {
    int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

// Adds the marks of status flags to the current message's line; flags 0
// (a killed message restored) clears the second flag column.
void markLine(HeaderIndex* index, int flags) {
    char* line = const_cast<char*>(lineAt(index, index->conf.currentIndex - 1));
    if (!line) return;
    const std::size_t length = std::strlen(line);
    const char mark = statusMark(static_cast<unsigned>(flags));
    if (length > LINE_MARK && mark != ' ') line[LINE_MARK] = mark;
    if (length > LINE_FLAG) {
        char columns[2];
        statusFlags(static_cast<unsigned>(flags), columns);
        if (columns[0] != ' ') line[LINE_SAVED] = columns[0];
        if (columns[1] != ' ' || flags == 0) line[LINE_FLAG] = columns[1];
    }
}

}  // namespace

char statusMark(unsigned status) {
    if (status & STATUS_DEFERRED) return 'D';
    if (status & STATUS_ARCHIVED) return 'A';
    if (status & STATUS_READ) return READ_MARK;
    return ' ';
}

void statusFlags(unsigned status, char flags[2]) {
    flags[0] = (status & STATUS_SAVED) ? 'S' : ' ';
    flags[1] = (status & STATUS_REPLIED) ? 'R' : (status & STATUS_KILLED) ? 'K' : (status & STATUS_PERMANENT) ? 'P' : ' ';
}

std::string statusLetters(unsigned status, bool reply) {
    std::string letters;
    if ((status & STATUS_READ) && !reply) letters += READ_MARK;
    if (status & STATUS_ARCHIVED) letters += 'A';
    if (status & STATUS_KILLED)
        letters += 'K';
    else if (status & STATUS_REPLIED)
        letters += 'R';
    if (status & STATUS_SAVED) letters += 'S';
    if (status & STATUS_DEFERRED) letters += 'D';
    return letters;
}

int setStatus(HeaderIndex* index, int flags) {
    // A failed write of the table is not reported: the marks stay in memory.
    if (flags == -1) {
        writeBookmarkTable(index, true);
        return 0;
    }
    CurrentMessage& m = index->current;
    const bool alreadySet = m.source != MessageSource::Folder && (flags & ~m.status) == 0;
    if (m.source != MessageSource::Packet) {
        writeStatus(index, static_cast<std::uint16_t>(flags), m.source);
    } else {
        // Counts rise once: bits already there are not passed on.
        bookmarkSet(index, static_cast<std::uint32_t>(m.offset / QWK_BLOCK),
                    alreadySet ? 0 : static_cast<std::uint16_t>(flags));
        writeBookmarkTable(index, false);
    }
    if (index->conf.noConference || (flags != 0 && alreadySet)) return 0;
    markLine(index, flags);
    return 0;
}

int clearStatus(HeaderIndex* index) {
    CurrentMessage& m = index->current;
    int rc = 0;
    if (m.source == MessageSource::Packet) {
        bookmarkClear(index, static_cast<std::uint32_t>(m.offset / QWK_BLOCK));
        writeBookmarkTable(index, false);  // a failed write is not reported, as in setStatus
    } else {
        rc = clearHeaderStatus(index, m.source);
    }
    if (rc != 0) return rc;  // the header keeps its bits: so does the line
    m.status = 0;
    if (index->conf.noConference) return 0;
    char* line = const_cast<char*>(lineAt(index, index->conf.currentIndex - 1));
    if (!line) return 0;
    const std::size_t length = std::strlen(line);
    if (length > LINE_MARK) line[LINE_MARK] = ' ';
    if (length > LINE_FLAG) line[LINE_SAVED] = line[LINE_FLAG] = ' ';
    return 0;
}

int formatMessageText(HeaderIndex* index) {
    const CurrentMessage& m = index->current;
    const ConfIndex& c = index->conf;
    std::string& out = index->displayText;
    out.clear();
    out.reserve(static_cast<std::size_t>(m.textLength) + 800);

    std::string line = format("   Date: %-8s  %-5s                Message #: %-5s       (%d/%d)\n", m.date, m.time,
                              m.number, static_cast<int>(c.currentIndex), static_cast<int>(c.size / INDEX_RECORD));
    if (c.noConference && line.size() > DATE_LINE_CUT) line = line.substr(0, DATE_LINE_CUT) + "\n";
    out += line;

    std::string status;
    if (m.statusChar == ' ' || m.statusChar == '-') status = "PUBLIC";
    if (m.statusChar == '*' || m.statusChar == '+') status = "PRIVATE";
    if (m.statusChar == '-' || m.statusChar == '+') status += " (RCVD)";
    status += "      ";
    if (m.status & STATUS_KILLED)
        status += "      Killed";
    else if (m.status & STATUS_REPLIED)
        status += "Read/Replied";
    else if (m.status & STATUS_READ)
        status += "        Read";
    out += format("   From: %-25s      Status: %s\n", m.from, status.c_str());

    const char* second = "";
    if (m.status & STATUS_PERMANENT)
        second = " Permanent";
    else if (m.status & STATUS_ARCHIVED)
        second = "  Archived";
    else if (m.status & STATUS_DEFERRED)
        second = (m.status & STATUS_SAVED) ? "Dfrd/Saved" : "  Deferred";
    else if (m.status & STATUS_SAVED)
        second = "     Saved";
    out += format("     To: %-25s      Ref #:  %s      %s\n", m.to, m.reference, second);

    const std::string name = conferenceName(index, std::to_string(m.conference).c_str());
    const std::string conference = format("%s (%d)", name.c_str(), static_cast<int>(m.conference));
    out += format("Subject: %-25s      Conf: %-16s", m.subject, conference.c_str());
    if (index->searchState > 0)
        out += format("  Hit %d/%d\n", static_cast<int>(index->hitPosition + index->droppedHits),
                      static_cast<int>(index->totalHits.load()));
    else
        out += "\n";

    out.append(SEPARATOR_WIDTH, '=');
    out += "[M][\x1F][\x1E]\n";

    if (m.text) {
        const char* text = m.text.get();
        for (std::int32_t i = 0; i < m.textLength; ++i) out += static_cast<unsigned char>(text[i]) == QWK_LINE_END ? '\n' : text[i];
    }
    out += "\n";
    return 0;
}
}  // namespace qvx
