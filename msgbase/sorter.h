// sorter.h - folder areas: the user's virtual conferences, filled by the
// background message sorter from the packet's message file, and their
// lines in the conference list.
//
// The rules come from the configuration, which lives above the message
// base: its caller copies them into AreaRules, together with the two text
// tests of the configuration's layer that the rules need (selection lists
// and where a message's trailer starts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvx {

struct HeaderIndex;

// One area's filter record.
struct AreaRule {
    int area = 0;                  // area number: 0 for the first area defined
    std::string searchText;        // prepared search expression, CP437; empty = every message
    int fieldMask = -1;            // FIELD_* bits the expression tests; -1 = every field
    std::string filterText;        // selection list of conferences, CP437; empty = every conference
    std::int32_t messageCount = 0; // counted by the sorter or by recountAreas
    int confMatch = 0;             // the sorter's conference test, cached per run of one conference
};

using SelectionTest = int (*)(const char* list, std::uint32_t number, const char* name);
using TrailerStart = std::int32_t (*)(const char* text, std::int32_t length);

struct AreaRules {
    std::vector<AreaRule> filters;   // in the order the configuration defined them
    std::vector<std::string> names;  // entry n is the name of area n (CP437)
    bool showEmpty = false;          // list areas that hold no messages
    bool separator = true;           // a line of 0xC4 before the area lines
    SelectionTest selectionTest = nullptr;  // a filter text with no test passes nothing
    TrailerStart trailerStart = nullptr;    // null: no trailer (the split point is the text's end)
    // Called on the sorter thread: after each message (examined, filed),
    // and once at the very end, after its last access to the index (whether
    // it read the whole file). Neither may touch the index.
    std::function<void(std::int32_t examined, std::int32_t hits)> progress;
    std::function<void(bool ranToEnd)> finished;
};

// The key of area n: the letter 'A' + n / 10000 and n % 10000 in four
// digits ("A0000", "A0012", "B0000"); "" for a number no letter holds.
std::string areaKey(int area);

// Starts the sorter thread over the packet's message file (opened anew in
// the index's directory, never through the index's handles) with the
// rules, which the index keeps. sorterState becomes 1, and 2 (something
// was filed) or 0 when the thread ends. 1 when the thread runs; -2 when
// the message file cannot be opened and -1 when no thread can be made
// (nothing runs, sorterState unchanged).
int startSorter(HeaderIndex* index, AreaRules rules, int showProgress);
// Asks the sorter to stop and waits for it (50 ms steps, at most 51). 0;
// -1 when it still ran after that: it is then joined when the index drops
// its areas (destroyHeaderIndex), never left running on a freed index.
int stopSorter(HeaderIndex* index);
// For a work directory sorted before: the index keeps the rules, each
// area's count is its index file's records. 1 when at least one area file
// exists (its lines have then been added), else 0.
int recountAreas(HeaderIndex* index, AreaRules rules);
// Adds the separator and a line "%c%04d-%s (%d)" per area (those with
// messages, or all with showEmpty) to confDisplay; sorterState becomes 0.
void addAreaLines(HeaderIndex* index);
// The name of area n; "" when none.
std::string areaName(const HeaderIndex* index, int n);
// The search text of the area whose conference-list key starts
// selectionText ("A0003-..."); "" when no area has that key or none has
// rules.
std::string areaSearchText(const HeaderIndex* index, const char* selectionText);

// Drops the index's areas, joining a sorter that still runs.
struct AreaSet;
struct AreaSetDeleter {
    void operator()(AreaSet* set) const;
};
}  // namespace qvx
