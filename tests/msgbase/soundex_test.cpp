// soundKey and soundsLike: the phonetic keys behind "&" search terms.
#include <gtest/gtest.h>

#include "msgbase/msgbase.h"

using namespace qvx;

TEST(SoundKey, Table) {
    struct Case {
        const char* word;
        int n;
        const char* key;
    } cases[] = {
        {"", 0, ""},
        {"", 4, ""},
        // first-letter digraphs replace the first two letters
        {"PHILLIPS", 0, "F412"},
        {"KNOCK", 0, "N2"},   // KN -> N, CK one unit
        {"wright", 0, "R3"},  // either case
        {"TSAR", 0, "Z6"},
        // inner digraphs count as one unit
        {"NIGHT", 0, "N3"},   // GH silent
        {"BURGH", 0, "B6"},
        {"BURG", 0, "B62"},
        {"JOHNSON", 0, "J525"},  // HN -> 5
        // a leading K keys as C
        {"KING", 0, "C52"},
        {"king", 0, "C52"},
        // vowels, H, W, Y and non-letters separate equal digits
        {"SMITH", 0, "S53"},
        {"SMYTHE", 0, "S53"},
        {"TUTT", 0, "T3"},
        {"TUTUT", 0, "T33"},
        {"AB-B", 0, "A11"},
        // a space ends the word
        {"SMITH JONES", 0, "S53"},
        // n limits and pads
        {"TOM", 4, "T500"},
        {"PHILLIPS", 2, "F4"},
        {"A", 3, "A00"},
    };
    for (const Case& c : cases) EXPECT_EQ(soundKey(c.word, c.n), c.key) << c.word << " n=" << c.n;
}

TEST(SoundsLike, Table) {
    struct Case {
        const char* text;
        const char* pattern;
        int position;
    } cases[] = {
        {"", "SMITH", -1},
        {"SMITH", "", -1},
        {"DR SMYTHE SENIOR", "SMITH", 3},
        {"SMITHSON", "SMITH", 0},        // the key only has to begin the word's
        {"SMALL TOWN", "SMITH", -1},     // S54
        {"JOHN  PHILIPS", "FILIPS", 6},  // digraph word; a run of spaces
        {"KNIGHT RIDER", "NITE", 0},
        {"THE KING", "KING", 4},         // a K word meets its C key
        {"THE KING", "CING", 4},
        {"x", "X", 0},                   // one-character key and text
        {"y", "X", -1},
        {"SMITH\xE3JONES", "JONES", 6},  // a message line end separates words
    };
    for (const Case& c : cases) EXPECT_EQ(soundsLike(c.text, c.pattern), c.position) << c.text << " ~ " << c.pattern;
}
