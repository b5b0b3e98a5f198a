// header.cpp - the message header dialog (template 800) and the conference
// chooser (template 53): templates and procedures.
//
// 800 settles a message's header before and after its text is edited:
// conference, From, To, Subject, public or private, and the tagline. The
// values go into the current message's header fields (CP437, 25 bytes),
// which the reply writer takes. 53 lists the packet's conferences under a
// name pattern; Alt+A and Alt+D in it ask for an ADD or DROP request.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/core.h"
#include "msgbase/msgbase.h"
#include "platform/platform.h"
#include "reply/reply.h"
#include "ui/ui.h"

namespace qvx {

ComposeState compose;

namespace {

enum : int {
    FIELD_WIDTH = 25,        // To, From, Subject in the message header
    CONF_FIELD_CHARS = 29,
    TAGLINE_FIELD_CHARS = 80,
    TAGLINE_KEPT_CHARS = 79,
    MATCH_CHARS = 80,
    CHOOSER_MAX = 16000,
    ID_LABEL = 899,          // the labels carry no function
};

enum : unsigned { WM_STARTEDITOR = WM_USER + 20 };

const char kUnknownConference[] = "** WARNING: Unknown Conference **";

// ---------------------------------------------------------------------------
// Templates (dialog units, origin lower left)

constexpr int kHeaderWidth = 330, kHeaderHeight = 150;
constexpr int kLabelX = 4, kLabelWidth = 52, kFieldX = 60;
constexpr int kRowFrom = 128, kRowTo = 112, kRowSubject = 96, kRowPrivacy = 80, kRowConf = 62, kRowTagline = 44;
constexpr int kButtonY = 6, kButtonRow2 = 24, kButtonHeight = 14;

const ControlTemplate kHeaderControls[] = {
    {ID_LABEL, ControlKind::Static, "From:", kLabelX, kRowFrom, kLabelWidth, 10, STYLE_RIGHT},
    {ID_HDR_FROM, ControlKind::EntryField, "", kFieldX, kRowFrom, 120, 10, 0, FIELD_WIDTH},
    {ID_LABEL, ControlKind::Static, "To:", kLabelX, kRowTo, kLabelWidth, 10, STYLE_RIGHT},
    {ID_HDR_TO, ControlKind::EntryField, "", kFieldX, kRowTo, 120, 10, 0, FIELD_WIDTH},
    {ID_HDR_LOOKUP, ControlKind::PushButton, "~Lookup", 188, kRowTo - 2, 52, kButtonHeight},
    {ID_LABEL, ControlKind::Static, "Subject:", kLabelX, kRowSubject, kLabelWidth, 10, STYLE_RIGHT},
    {ID_HDR_SUBJECT, ControlKind::EntryField, "", kFieldX, kRowSubject, 120, 10, 0, FIELD_WIDTH},
    {ID_HDR_PUBLIC, ControlKind::RadioButton, "~Public", kFieldX, kRowPrivacy, 50, 10},
    {ID_HDR_PRIVATE, ControlKind::RadioButton, "P~rivate", kFieldX + 56, kRowPrivacy, 50, 10},
    {ID_LABEL, ControlKind::Static, "Conference:", kLabelX, kRowConf, kLabelWidth, 10, STYLE_RIGHT},
    {ID_HDR_CONF, ControlKind::EntryField, "", kFieldX, kRowConf, 30, 10, 0, CONF_FIELD_CHARS},
    {ID_HDR_CONF_NAME, ControlKind::Static, "", kFieldX + 36, kRowConf, 166, 10},
    {ID_HDR_CONFERENCES, ControlKind::PushButton, "~Conferences", 266, kRowConf - 2, 58, kButtonHeight},
    {ID_LABEL, ControlKind::Static, "Tagline:", kLabelX, kRowTagline, kLabelWidth, 10, STYLE_RIGHT},
    {ID_HDR_TAGLINE, ControlKind::EntryField, "", kFieldX, kRowTagline, kHeaderWidth - kFieldX - 6, 10, 0,
     TAGLINE_FIELD_CHARS},
    {ID_HDR_SAVE, ControlKind::PushButton, "Save ~Header Information", 6, kButtonRow2, 110, kButtonHeight},
    {ID_HDR_TOGGLE, ControlKind::PushButton, "T~oggle To", 122, kButtonRow2, 60, kButtonHeight},
    {ID_HDR_TAGLINES, ControlKind::PushButton, "~Taglines", 188, kButtonRow2, 60, kButtonHeight},
    {1, ControlKind::DefaultButton, "~Accept", 6, kButtonY, 60, kButtonHeight},
    {2, ControlKind::PushButton, "Cancel", 72, kButtonY, 60, kButtonHeight},
};

constexpr int kChooserWidth = 200, kChooserHeight = 180;
const ControlTemplate kChooserControls[] = {
    {ID_LABEL, ControlKind::Static, "~Match:", 6, kChooserHeight - 18, 30, 10},
    {ID_CHOOSER_MATCH, ControlKind::EntryField, "", 40, kChooserHeight - 18, kChooserWidth - 46, 10, 0, MATCH_CHARS},
    {ID_CHOOSER_LIST, ControlKind::ListBox, "", 6, kButtonY + kButtonHeight + 6, kChooserWidth - 12,
     kChooserHeight - 24 - (kButtonY + kButtonHeight + 6)},
    {1, ControlKind::DefaultButton, "~Ok", 6, kButtonY, 50, kButtonHeight},
    {2, ControlKind::PushButton, "Esc=Cancel", 62, kButtonY, 56, kButtonHeight},
};

const DialogTemplate kTemplates[] = {
    {DLG_MESSAGE_HEADER, "Message Header", 0, 0, kHeaderWidth, kHeaderHeight, 0, kHeaderControls,
     int(std::size(kHeaderControls))},
    {DLG_CONF_CHOOSER, "Conference List", 0, 0, kChooserWidth, kChooserHeight, 0, kChooserControls,
     int(std::size(kChooserControls))},
};

HeaderIndex* index() { return g.visit.headerIndex; }

// Every trailing blank goes (trimRight keeps a lone one).
std::string withoutTrailingBlanks(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the user typed (UTF-8) as a header field: CP437, cut to width
// bytes; CP437 has one byte per character, so the cut never splits one.
std::string headerValue(const std::string& utf8, std::size_t width) {
    std::string cp437 = utf8ToCp437(utf8);
    if (cp437.size() > width) cp437.resize(width);
    return cp437;
}

void setField(char* field, const std::string& cp437) { std::snprintf(field, FIELD_WIDTH + 1, "%-25s", cp437.c_str()); }

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The number a conference text starts with (blanks skipped); 0 when none.
int conferenceNumber(const std::string& text) {
    std::size_t i = text.find_first_not_of(' ');
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000; ++i)
        value = value * 10 + (text[i] - '0');
    return static_cast<int>(value);
}

std::string threeDigits(int number) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", number);
    return buffer;
}

// The name of conference number, or "" when the packet has none of that number.
std::string nameOfConference(int number) {
    if (!index()) return "";
    return cp437ToUtf8(conferenceName(index(), threeDigits(number).c_str()));
}

// ---------------------------------------------------------------------------
// 800: the message header

struct HeaderRun {
    int phase = 0;
    bool newMessage = false;
    bool reEdit = false;         // the replies list is open
    std::string* tagline = nullptr;
    std::string workFile;
    std::string conference, from, to, subject;  // UTF-8, as shown
    bool isPrivate = false;
    std::string answeredFrom, answeredTo;
    bool toggled = false;
    bool saved = false;
    std::string addressSection;  // template of the address-book entry used
};

HeaderRun& headerRun(HWND dialog) { return *static_cast<HeaderRun*>(dialogParam(dialog)); }

void selectPrivacy(HWND dialog, bool isPrivate) {
    setChecked(dialog, ID_HDR_PUBLIC, !isPrivate);
    setChecked(dialog, ID_HDR_PRIVATE, isPrivate);
}

// Shows the conference's number and name; an unknown number beeps but
// stays. A conference with its own section (Internet, netmail) is private.
void showConference(HWND dialog, int number, bool beepUnknown) {
    setControlText(dialog, ID_HDR_CONF, threeDigits(number));
    const std::string name = nameOfConference(number);
    setControlText(dialog, ID_HDR_CONF_NAME, name.empty() ? kUnknownConference : name);
    if (name.empty() && beepUnknown) beep(BEEP_WARNING);
}

void conferenceChanged(HWND dialog, int number) {
    showConference(dialog, number, true);
    if (!sectionFor(number).empty()) selectPrivacy(dialog, true);
    // The board's rule for the area, when it has one, wins.
    const bool isPrivate = isChecked(dialog, ID_HDR_PRIVATE);
    if (areaPrivacy(index(), number, isPrivate) != isPrivate) selectPrivacy(dialog, !isPrivate);
}

void useAddressTag(HWND dialog) {
    const std::string to = withoutTrailingBlanks(controlText(dialog, ID_HDR_TO));
    if (to.size() < 2 || to[0] != '!') return;
    setControlText(dialog, ID_HDR_TO, to);
    applyAddressTag(dialog, to.substr(1), &headerRun(dialog).addressSection);
}

void commandAccept(HWND dialog, int) {
    HeaderRun& run = headerRun(dialog);
    run.conference = controlText(dialog, ID_HDR_CONF);
    run.from = controlText(dialog, ID_HDR_FROM);
    run.to = controlText(dialog, ID_HDR_TO);
    run.subject = controlText(dialog, ID_HDR_SUBJECT);
    run.isPrivate = isChecked(dialog, ID_HDR_PRIVATE);
    *run.tagline = firstCharacters(controlText(dialog, ID_HDR_TAGLINE), TAGLINE_KEPT_CHARS);
    dismissDialog(dialog, 1);
}

void commandCancel(HWND dialog, int) { dismissDialog(dialog, 0); }

void commandSaveHeader(HWND dialog, int) {
    if (!headerRun(dialog).reEdit) {
        beep(BEEP_WARNING);
        return;
    }
    headerRun(dialog).saved = true;
    commandAccept(dialog, 1);
}

void commandToggleTo(HWND dialog, int) {
    HeaderRun& run = headerRun(dialog);
    if (run.phase != 0 || run.newMessage || run.reEdit) {
        beep(BEEP_WARNING);
        return;
    }
    run.toggled = !run.toggled;
    setControlText(dialog, ID_HDR_TO, run.toggled ? run.answeredTo : run.answeredFrom);
}

void commandTaglines(HWND dialog, int) {
    if (!g.config || !g.config->taglineList) {
        beep(BEEP_WARNING);
        return;
    }
    std::string tagline = controlText(dialog, ID_HDR_TAGLINE);
    if (selectTagline(dialog, *g.config, tagline) == 1) setControlText(dialog, ID_HDR_TAGLINE, tagline);
}

void commandConferences(HWND dialog, int) {
    std::string entry;
    if (chooseConferenceEntry(dialog, &entry) != 1 || entry.empty()) return;
    const int number = conferenceNumber(entry);
    conferenceChanged(dialog, number);
    if (entry.size() > 6) setControlText(dialog, ID_HDR_CONF_NAME, cp437ToUtf8(entry.substr(6)));
}

// The entry chosen fills To, the conference and the privacy; its template
// is used for the reply.
void commandLookup(HWND dialog, int) { lookupAndApplyAddress(dialog, &headerRun(dialog).addressSection); }

const CommandEntry kHeaderCommands[] = {
    {1, "Accept", commandAccept},
    {2, "Cancel", commandCancel},
    {ID_HDR_SAVE, "SaveHeader", commandSaveHeader},
    {ID_HDR_TOGGLE, "ToggleTo", commandToggleTo},
    {ID_HDR_TAGLINES, "Taglines", commandTaglines},
    {ID_HDR_CONFERENCES, "Conferences", commandConferences},
    {ID_HDR_LOOKUP, "Lookup", commandLookup},
};

struct FunctionKey {
    int key;
    int command;
};
const FunctionKey kHeaderKeys[] = {
    {VK_F1 + 1, ID_HDR_TAGLINES}, {VK_F1 + 2, ID_HDR_TOGGLE}, {VK_F1 + 3, ID_HDR_CONFERENCES},
    {VK_F1 + 8, ID_HDR_SAVE},     {VK_F1 + 9, 1},             {VK_F1 + 10, 1},
};

bool functionKey(HWND dialog, MPARAM mp1, MPARAM mp2) {
    const int flags = ushortLow(mp1);
    if (!(flags & KC_VIRTUALKEY) || (flags & KC_KEYUP)) return false;
    for (const FunctionKey& k : kHeaderKeys) {
        if (k.key != ushortHigh(mp2)) continue;
        // A field being left by the key counts as left: its value is settled first.
        HWND focus = focusWindow();
        if (focus && windowId(focus) == ID_HDR_CONF && k.command != ID_HDR_CONFERENCES)
            conferenceChanged(dialog, conferenceNumber(controlText(dialog, ID_HDR_CONF)));
        sendMessage(dialog, WM_COMMAND, mpFromShorts(k.command, 0), mpFromShorts(CMDSRC_ACCELERATOR, 0));
        return true;
    }
    return false;
}

void initHeader(HWND dialog) {
    HeaderRun& run = headerRun(dialog);
    enableWindow(controlOf(dialog, ID_HDR_TAGLINES), g.config && g.config->taglineList);
    enableWindow(controlOf(dialog, ID_HDR_TOGGLE), run.phase == 0 && !run.newMessage && !run.reEdit);
    enableWindow(controlOf(dialog, ID_HDR_SAVE), run.reEdit);
    setControlText(dialog, ID_HDR_FROM, run.from);
    setControlText(dialog, ID_HDR_TO, run.to);
    setControlText(dialog, ID_HDR_SUBJECT, run.subject);
    setControlText(dialog, ID_HDR_TAGLINE, firstCharacters(*run.tagline, TAGLINE_FIELD_CHARS));
    showConference(dialog, conferenceNumber(run.conference), false);
    selectPrivacy(dialog, areaPrivacy(index(), conferenceNumber(run.conference), run.isPrivate));
    setFocus(controlOf(dialog, ID_HDR_SUBJECT));
    if (run.phase == 1 && !run.workFile.empty()) postMessage(dialog, WM_STARTEDITOR, 0, 0);
}

MRESULT headerDlgProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("HEADERDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        initHeader(dialog);
        return 0;
    case WM_STARTEDITOR:
        // After editing the dialog waits while the external editor runs;
        // the built-in one has run before the dialog opened, and with no
        // editor configured the text is sent as prepared.
        if (g.config && g.config->editorMode == EDITOR_EXTERNAL) editWorkFile(dialog, headerRun(dialog).workFile);
        return 0;
    case WM_CONTROL:
        if (ushortHigh(mp1) == EN_KILLFOCUS && ushortLow(mp1) == ID_HDR_CONF) {
            conferenceChanged(dialog, conferenceNumber(controlText(dialog, ID_HDR_CONF)));
            return 0;
        }
        if (ushortHigh(mp1) == EN_KILLFOCUS && ushortLow(mp1) == ID_HDR_TO) {
            useAddressTag(dialog);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (dispatchCommand(kHeaderCommands, dialog, mp1)) return 0;
        break;
    case WM_TRANSLATEACCEL:
        if (functionKey(dialog, mp1, mp2)) return 1;
        return 0;
    case WM_CHAR:
        if (functionKey(dialog, mp1, mp2)) return 1;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

// ---------------------------------------------------------------------------
// 53: the conference chooser

struct ChooserRun {
    std::vector<std::string> entries;  // CP437, in list order
    std::string* choice;
};

ChooserRun& chooserRun(HWND dialog) { return *static_cast<ChooserRun*>(dialogParam(dialog)); }

void fillChooser(HWND dialog) {
    ChooserRun& run = chooserRun(dialog);
    std::string pattern = upperAscii(utf8ToCp437(controlText(dialog, ID_CHOOSER_MATCH)));
    if (pattern.find_first_of("*?") == std::string::npos) pattern += '*';
    const bool all = pattern == "*";
    listClear(dialog, ID_CHOOSER_LIST);
    run.entries.clear();
    if (!index()) return;
    for (const char* entry : index()->confEntries) {
        if (run.entries.size() >= CHOOSER_MAX) break;
        const std::string text(entry);
        const std::string name = text.size() > 6 ? text.substr(6) : std::string();
        if (!all && !matchNamePattern(pattern.c_str(), upperAscii(name).c_str())) continue;
        run.entries.push_back(text);
        // What a QWKE board said of the area, so that ADD and DROP are chosen knowingly.
        const std::string marks = areaMarks(index(), static_cast<int>(leadingNumber(entry)));
        listInsert(dialog, ID_CHOOSER_LIST, cp437ToUtf8(marks.empty() ? name : name + " [" + marks + "]"));
    }
    if (run.entries.empty()) return;
    const int count = static_cast<int>(run.entries.size());
    listSelect(dialog, ID_CHOOSER_LIST, compose.chooserSelected < count ? compose.chooserSelected : 0);
}

void chooserTake(HWND dialog, int) {
    ChooserRun& run = chooserRun(dialog);
    HWND focus = focusWindow();
    // Enter in the Match field applies the pattern instead of choosing.
    if (focus && windowId(focus) == ID_CHOOSER_MATCH) {
        fillChooser(dialog);
        setFocus(controlOf(dialog, ID_CHOOSER_LIST));
        return;
    }
    const int selected = listSelection(dialog, ID_CHOOSER_LIST);
    if (selected == LIT_NONE || selected >= static_cast<int>(run.entries.size())) {
        beep(BEEP_WARNING);
        return;
    }
    compose.chooserSelected = selected;
    *run.choice = run.entries[static_cast<std::size_t>(selected)];
    dismissDialog(dialog, 1);
}

void chooserCancel(HWND dialog, int) {
    const int selected = listSelection(dialog, ID_CHOOSER_LIST);
    if (selected != LIT_NONE) compose.chooserSelected = selected;
    chooserRun(dialog).choice->clear();
    dismissDialog(dialog, 0);
}

const CommandEntry kChooserCommands[] = {
    {1, "Ok", chooserTake},
    {2, "Cancel", chooserCancel},
};

// Alt+A and Alt+D: an ADD or DROP request for the selected conference.
bool chooserAltKey(HWND dialog, int flags, MPARAM mp2) {
    if (!(flags & KC_ALT) || (flags & KC_KEYUP) || !(flags & KC_CHAR)) return false;
    const int key = std::toupper(ushortLow(mp2) & 0xFF);
    if (key != 'A' && key != 'D') return false;
    const ChooserRun& run = chooserRun(dialog);
    const int selected = listSelection(dialog, ID_CHOOSER_LIST);
    if (selected == LIT_NONE || selected >= static_cast<int>(run.entries.size())) {
        beep(BEEP_WARNING);
        return true;
    }
    askDoorRequest(dialog, key == 'A', run.entries[static_cast<std::size_t>(selected)] + "?");
    return true;
}

MRESULT chooserDlgProc(HWND dialog, unsigned message, MPARAM mp1, MPARAM mp2) {
    traceMessage("CHOOSERDLGPROC", message);
    switch (message) {
    case WM_INITDLG:
        setControlText(dialog, ID_CHOOSER_MATCH, "*");
        fillChooser(dialog);
        setFocus(controlOf(dialog, ID_CHOOSER_LIST));
        return 0;
    case WM_CONTROL:
        if (ushortLow(mp1) == ID_CHOOSER_MATCH && ushortHigh(mp1) == EN_KILLFOCUS) {
            fillChooser(dialog);
            return 0;
        }
        if (ushortLow(mp1) == ID_CHOOSER_LIST && ushortHigh(mp1) == LN_ENTER) {
            chooserTake(dialog, 1);
            return 0;
        }
        break;
    case WM_COMMAND:
        if (dispatchCommand(kChooserCommands, dialog, mp1)) return 0;
        break;
    case WM_CHAR:
        if (chooserAltKey(dialog, ushortLow(mp1), mp2)) return 1;
        break;
    }
    return defaultDialogProc(dialog, message, mp1, mp2);
}

}  // namespace


const DialogTemplate* headerTemplates(int* count) {
    *count = int(std::size(kTemplates));
    return kTemplates;
}

std::string sectionFor(int conference) {
    compose.sectionName.clear();
    if (g.config && conference == g.config->internetConference)
        compose.sectionName = "`Internet`";
    else if (g.config && conference == g.config->netmailConference)
        compose.sectionName = "`Netmail`";
    return compose.sectionName;
}

bool repeatsAddressBlock(int conference, bool isPrivate) {
    if (g.config && (conference == g.config->internetConference || conference == g.config->netmailConference))
        return true;
    return isPrivate && compose.sectionName.find("RIME") != std::string::npos;
}

int editReplyHeader(bool upperCase, int phase, std::string& tagline, bool newMessage, HWND owner,
                    const std::string& workFile) {
    HeaderIndex* idx = index();
    if (!idx) return HEADER_CANCELLED;
    CurrentMessage& m = idx->current;
    HeaderRun run;
    run.phase = phase;
    run.newMessage = newMessage;
    run.reEdit = idx->conf.replyMode && !newMessage;
    run.tagline = &tagline;
    run.workFile = workFile;
    run.from = cp437ToUtf8(idx->userName.substr(0, FIELD_WIDTH));
    if (newMessage && phase == 0) {
        run.conference = threeDigits(compose.newConference);
        run.to = "ALL";
        run.isPrivate = false;
    } else {
        run.conference = threeDigits(m.conference);
        // Long fields (and UTF-8 ones) are offered whole; what the header
        // keeps of them is cut below, and the reply writer carries the rest.
        const std::string longFrom = messageTextToUtf8(fullFrom(m), m.utf8);
        const std::string longTo = messageTextToUtf8(fullTo(m), m.utf8);
        run.to = run.reEdit || phase == 1 ? longTo : longFrom;
        run.answeredFrom = longFrom;
        run.answeredTo = longTo;
        run.subject = messageTextToUtf8(fullSubject(m), m.utf8);
        run.isPrivate = m.statusChar == '*' || m.statusChar == '+';
    }
    if (!newMessage) {
        if (phase == 1) {
            // The message is shown again as it was: editing may have left the
            // window on the work file's parts.
            rereadCurrent(idx);
            if (readNextMessage(idx, 0, TEXT_READ) == 0 && owner && owner == reading.messageWindow)
                displayMessage(owner, 0);
        }
        if (run.reEdit) {
            // The re-edited reply keeps answering what it answered.
            const std::string reference =
                withoutTrailingBlanks(std::string(m.reference, strnlen(m.reference, sizeof m.reference)));
            std::snprintf(m.number, sizeof m.number, "%-7s", reference.substr(0, 7).c_str());
        }
    }

    const int rc = runDialog(owner, headerDlgProc, DLG_MESSAGE_HEADER, &run);
    if (rc != 1) return HEADER_CANCELLED;

    if (newMessage) std::memset(m.number, ' ', sizeof m.number - 1);
    std::string to = headerValue(run.to, FIELD_WIDTH), subject = headerValue(run.subject, FIELD_WIDTH);
    compose.typedTo = run.to;
    compose.typedSubject = run.subject;
    if (upperCase) {
        to = upperAscii(to);
        subject = upperAscii(subject);
        compose.typedTo = upperAscii(compose.typedTo);
        compose.typedSubject = upperAscii(compose.typedSubject);
    }
    setField(m.to, to);
    setField(m.subject, subject);
    const int conference = conferenceNumber(utf8ToCp437(run.conference));
    m.statusChar = areaPrivacy(idx, conference, run.isPrivate) ? '*' : ' ';
    m.conference = static_cast<std::uint16_t>(conference);
    const std::string from = headerValue(run.from, FIELD_WIDTH);
    if (!from.empty()) idx->userName = from;
    sectionFor(conference);
    // An address-book entry names its own template.
    if (!run.addressSection.empty()) compose.sectionName = run.addressSection;
    if (compose.sectionName.empty() && run.isPrivate && !findTextLine(idx, " * Postlink", true, 1).empty())
        compose.sectionName = "`RIME`";
    return run.saved ? HEADER_SAVED : HEADER_ACCEPTED;
}

int chooseConferenceEntry(HWND owner, std::string* entry) {
    std::string choice;
    ChooserRun run{{}, &choice};
    const int rc = runDialog(owner, chooserDlgProc, DLG_CONF_CHOOSER, &run);
    if (entry) *entry = choice;
    return rc == 1 && !choice.empty() ? 1 : 0;
}

int askDoorRequest(HWND owner, bool add, const std::string& requestText) {
    HeaderIndex* idx = index();
    if (!idx || !g.config) return 0;
    const std::string shown = requestText.size() > 6 ? requestText.substr(6) : requestText;
    if (askConfirm(owner, DLG_QUESTION, add ? "Do you wish to ADD" : "Do you wish to DROP", cp437ToUtf8(shown).c_str()) !=
        1)
        return 0;
    std::string error;
    if (writeDoorRequest(idx, *g.config, add ? "ADD" : "DROP", requestText, safeFileNamePart(idx->bbsId) + ".msg",
                         &error) != 0) {
        showError("The request was not written: %.50s", error.c_str());
        return -1;
    }
    return 1;
}
}  // namespace qvx
