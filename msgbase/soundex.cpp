// soundex.cpp - phonetic name matching: a Soundex-style sound key with
// digraph rules, and a search for a word of a text that sounds like a
// pattern (the "&" alternatives of a search term).
//
// A key is the word's first letter (or a digraph's replacement letter)
// followed by the digits of the later letters; vowels, H, W, Y and
// non-letters give no digit but separate equal digits:
//   PHILLIPS -> F412   NIGHT -> N3   KNOCK -> N2   KING -> C52   TOM (4) -> T500
#include <cstring>

#include "msgbase/msgbase.h"

namespace qvx {

namespace {

// Ten triples: a word starting with the first two letters gets a key
// starting with the third.
const char firstDigraphs[] = "KNNGNNDZZPHFPFFPSSPTTCZZTSZWRR";
// Three triples: inside a word the two letters count as one unit with the
// digit.
const char innerDigraphs[] = "GH0HN5CK2";
// The digit of each letter A to Z.
const char letterDigits[] = "01230120022455012623010202";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Words end at a space, and at the line end of message text.
bool endsWord(char c) { return c == ' ' || c == '\xE3' || c == '\r' || c == '\n'; }

// The replacement letter when the word starts with a first-letter digraph,
// else 0.
char firstDigraph(const char* word) {
    if (word[0] == '\0' || word[1] == '\0') return 0;
    char a = upper(word[0]), b = upper(word[1]);
    for (const char* t = firstDigraphs; *t; t += 3) {
        if (t[0] == a && t[1] == b) return t[2];
    }
    return 0;
}

char innerDigraph(char a, char b) {
    a = upper(a);
    b = upper(b);
    for (const char* t = innerDigraphs; *t; t += 3) {
        if (t[0] == a && t[1] == b) return t[2];
    }
    return 0;
}

}  // namespace

std::string soundKey(const char* word, int n) {
    std::string key;
    if (!word || word[0] == '\0') return key;
    const char* p = word + 1;
    if (char replacement = firstDigraph(word)) {
        key += replacement;
        p = word + 2;
    } else {
        key += upper(word[0]);
    }
    char previous = '0';
    while (*p && !endsWord(*p) && (n <= 0 || static_cast<int>(key.size()) < n)) {
        char code;
        char digraph = p[1] ? innerDigraph(p[0], p[1]) : 0;
        if (digraph) {
            code = digraph;
            p += 2;
        } else {
            char c = upper(*p);
            code = (c >= 'A' && c <= 'Z') ? letterDigits[c - 'A'] : ' ';
            ++p;
        }
        if (code > '0' && code != previous) key += code;
        previous = code;
    }
    if (n > 0 && static_cast<int>(key.size()) < n) key.append(n - key.size(), '0');
    if (key[0] == 'K') key[0] = 'C';
    return key;
}

std::int32_t soundsLike(const char* text, const char* pattern) {
    if (!text || !pattern || text[0] == '\0' || pattern[0] == '\0') return -1;
    const std::string key = soundKey(pattern, 0);
    const std::size_t length = std::strlen(text);
    if (key.size() == 1 && length == 1) return upper(text[0]) == upper(key[0]) ? 0 : -1;
    const int keyLength = static_cast<int>(key.size());
    // Every word start except the text's last character.
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (i > 0 && !(endsWord(text[i - 1]) && !endsWord(text[i]))) continue;
        char first = upper(text[i]);
        // A K word keys as C, so it is a candidate for a C key too.
        bool candidate = first == key[0] || (first == 'K' && key[0] == 'C') || firstDigraph(text + i) != 0;
        if (candidate && soundKey(text + i, keyLength) == key) return static_cast<std::int32_t>(i);
    }
    return -1;
}
}  // namespace qvx
