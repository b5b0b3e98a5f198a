// Code page 437 <-> Unicode: the table, the screen glyphs, and strict UTF-8.
#include "platform/platform.h"

#include <gtest/gtest.h>

using namespace qvx;

namespace {

// UTF-8 of one code point, built here so that the tests do not lean on the
// encoder under test.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string text = cp437ToUtf8(all);
    EXPECT_EQ(utf8ToCp437(text), all);

    // Each byte on its own as well: no two bytes share a character.
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToCp437(cp437ToUtf8(one)), one) << "byte " << b;
    }
}

TEST(Cp437, KnownMappings) {
    struct Case {
        unsigned char byte;
        char32_t text;   // cp437ToUnicode
        char32_t glyph;  // cp437GlyphToUnicode
    };
    const Case cases[] = {
        {0x00, 0x0000, 0x0000},  // NUL has no glyph
        {0x01, 0x0001, 0x263A},  // ☺
        {0x0A, 0x000A, 0x25D9},  // line feed stays a control in text
        {0x0D, 0x000D, 0x266A},
        {0x1B, 0x001B, 0x2190},  // ←
        {0x41, 0x0041, 0x0041},
        {0x7F, 0x007F, 0x2302},  // ⌂
        {0x80, 0x00C7, 0x00C7},  // Ç
        {0x81, 0x00FC, 0x00FC},  // ü
        {0x9E, 0x20A7, 0x20A7},  // ₧
        {0xB3, 0x2502, 0x2502},  // │
        {0xC9, 0x2554, 0x2554},  // ╔
        {0xE1, 0x00DF, 0x00DF},  // ß
        {0xEA, 0x03A9, 0x03A9},  // Ω
        {0xFB, 0x221A, 0x221A},  // √
        {0xFE, 0x25A0, 0x25A0},  // ■
        {0xFF, 0x00A0, 0x00A0},  // no-break space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437ToUnicode(c.byte), c.text) << "byte " << int(c.byte);
        EXPECT_EQ(cp437GlyphToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
        EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), utf8(c.text)) << "byte " << int(c.byte);
    }
}

TEST(Cp437, GlyphsMapBackUnlessTheirByteIsActedUpon) {
    // Controls a terminal or a text file acts on: their glyphs must not
    // smuggle a bell, line break, escape or end-of-file into message data.
    // The bullet of BEL becomes CP437's own bullet operator.
    const std::string actedUpon = "\x08\x09\x0A\x0B\x0C\x0D\x1A\x1B";
    for (int b = 1; b < 0x80; b = (b == 0x1F ? 0x7F : b + 1)) {
        char byte = static_cast<char>(b);
        std::string expected = actedUpon.find(byte) == std::string::npos ? std::string(1, byte) : "?";
        if (b == 0x07) expected = "\xF9";
        EXPECT_EQ(utf8ToCp437(utf8(cp437GlyphToUnicode(static_cast<unsigned char>(b)))), expected) << "byte " << b;
    }
}

TEST(Cp437, FromUtf8) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string cp437;
    };
    const Case cases[] = {
        // Look-alikes CP437 text has always used.
        {"beta as sharp s", "\u03B2", "\xE1"},
        {"summation sign", "\u2211", "\xE4"},
        {"ohm sign", "\u2126", "\xEA"},
        {"micro sign and mu", "\u00B5\u03BC", "\xE6\xE6"},
        {"bullet", "\u2022", "\xF9"},
        // Nothing to map to.
        {"euro sign", "\u20AC", "?"},
        {"CJK", "\u6F22\u5B57", "??"},
        {"emoji (4 bytes)", "a\U0001F600b", "a?b"},
        {"a letter CP437 lacks", "\u00D8", "?"},
        // Malformed: one "?" per broken sequence, the text after it kept.
        {"lone continuation byte", "a\x80z", "a?z"},
        {"sequence cut short", "a\xE2\x88z", "a?z"},
        {"sequence cut short at the end", "a\xE2\x88", "a?"},
        {"overlong slash (2 bytes)", "\xC0\xAF", "??"},
        {"overlong slash (3 bytes)", "\xE0\x80\xAF", "???"},
        {"UTF-16 surrogate", "\xED\xA0\x80", "???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"never a UTF-8 byte", "\xFF\xFE", "??"},
        {"lead byte followed by ASCII", "\xC3" "A", "?A"},
        // Fine text around it.
        {"mixed line", "Gr\u00FC\u00DFe \u2554\u2550\u2557 \u221A2\r\n", "Gr\x81\xE1" "e \xC9\xCD\xBB \xFB" "2\r\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8), c.cp437) << c.what;
}

}  // namespace

// Which bytes pass as UTF-8: the editor reads everything else as CP437.
TEST(Utf8Check, WellFormedOnly) {
    struct Case {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII\r\n", true},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"Caf\x82", false},            // CP437 e-acute
        {"\xC3", false},               // cut short
        {"\xC0\xAF", false},           // overlong
        {"\xED\xA0\x80", false},       // a surrogate
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\xB3\xB3\xC4\xC4", false},   // box drawing from a bulletin
    };
    for (const Case& c : cases) EXPECT_EQ(qvx::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, SequenceLengthAtStart) {
    struct Case {
        const char* bytes;
        int length;
    } cases[] = {{"A", 1},         {"\xC3\xA9", 2},      {"\xE3\x81\x82", 3}, {"\xF0\x9F\x98\x80", 4},
                 {"\xE3", 0},      {"\xE3" "A", 0},      {"\xC0\xAF", 0},     {"\xED\xA0\x80", 0},
                 {"\xE0\x80\x80", 0}, {"\xF4\x90\x80\x80", 0}, {"\x80", 0}};
    for (const Case& c : cases) EXPECT_EQ(qvx::utf8SequenceLength(c.bytes), c.length) << c.bytes;
}

TEST(AnsiStrip, SequencesGoTextStays) {
    EXPECT_EQ(qvx::stripAnsiSequences("\x1b[1;31mred\x1b[0m text"), "red text");
    EXPECT_EQ(qvx::stripAnsiSequences("a\x1bXb"), "aXb");          // a lone ESC goes by itself
    EXPECT_EQ(qvx::stripAnsiSequences("cut \x1b[12;"), "cut ");    // unfinished at the end
    EXPECT_EQ(qvx::stripAnsiSequences("no codes"), "no codes");
}
