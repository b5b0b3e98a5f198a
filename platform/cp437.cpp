// cp437.cpp - code page 437 <-> Unicode at the text boundary.
//
// Message data stays CP437 bytes; text shown on screen or written to files
// the user's own tools read is UTF-8. Bytes 0x00-0x7F are ASCII and pass
// unchanged both ways; 0x80-0xFF follow IBM's code page 437. For display,
// 0x01-0x1F and 0x7F may instead show their screen glyphs (cp437GlyphToUnicode).
//
// Back from Unicode, every character of the table maps to its byte, plus a
// few look-alikes that CP437 text has always used for them (Greek beta for
// sharp s and so on) and the glyphs of the control bytes that are only
// shown, never acted upon. Glyphs whose byte a terminal, a text file or a
// message reader acts on (BEL, the format effectors BS HT LF VT FF CR, SUB
// which ends a DOS text file, ESC which starts a terminal escape sequence)
// become "?": a "♪" typed in a reply must not turn into a line break or an
// escape in the message sent.

#include "platform/platform.h"

#include <algorithm>
#include <array>

namespace qvx {

namespace {

// Bytes 0x80-0xFF.
constexpr char32_t HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80 Ç ü é â ä à å ç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88 ê ë è ï î ì Ä Å
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90 É æ Æ ô ö ò û ù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0 á í ó ú ñ Ñ ª º
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8 ¿ ⌐ ¬ ½ ¼ ¡ « »
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0 ░ ▒ ▓ │ ┤ ╡ ╢ ╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8 ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0 └ ┴ ┬ ├ ─ ┼ ╞ ╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8 ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8 ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0 α ß Γ π Σ σ µ τ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8 Φ Θ Ω δ ∞ φ ε ∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8 ° ∙ · √ ⁿ ² ■ NBSP
};

// Screen glyphs of bytes 0x00-0x1F (0x00 has none and stays 0).
constexpr char32_t CONTROL_GLYPHS[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00    ☺ ☻ ♥ ♦ ♣ ♠ •
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08 ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10 ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18 ↑ ↓ → ← ∟ ↔ ▲ ▼
};
constexpr unsigned char DEL = 0x7F;
constexpr char32_t DEL_GLYPH = 0x2302;  // ⌂

// Control bytes whose glyphs map back to them (see the top of the file for
// the ones left out).
constexpr unsigned char GLYPHS_BACK[] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06,                                      // ☺ ☻ ♥ ♦ ♣ ♠
    0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,  // ♫ ☼ ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓
    0x1C, 0x1D, 0x1E, 0x1F,                                                  // ∟ ↔ ▲ ▼
    DEL,                                                                     // ⌂
};

struct ReverseEntry {
    char32_t codePoint;
    unsigned char byte;
};

// Characters outside the table that CP437 text writes with a look-alike.
constexpr ReverseEntry ALIASES[] = {
    {0x03B2, 0xE1},  // β Greek beta -> ß
    {0x2211, 0xE4},  // ∑ n-ary summation -> Σ
    {0x03BC, 0xE6},  // μ Greek mu -> µ
    {0x2126, 0xEA},  // Ω ohm sign -> Ω
    {0x03D5, 0xED},  // ϕ phi symbol -> φ
    {0x2205, 0xED},  // ∅ empty set -> φ
    {0x2208, 0xEE},  // ∈ element of -> ε
    {0x2022, 0xF9},  // • bullet -> ∙ (its own glyph byte 0x07 is BEL)
};

constexpr std::size_t REVERSE_SIZE = std::size(HIGH_HALF) + std::size(GLYPHS_BACK) + std::size(ALIASES);

// Every non-ASCII character that maps to a byte, sorted by code point for a
// binary search.
constexpr std::array<ReverseEntry, REVERSE_SIZE> buildReverse() {
    std::array<ReverseEntry, REVERSE_SIZE> table{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(HIGH_HALF); ++i)
        table[n++] = {HIGH_HALF[i], static_cast<unsigned char>(0x80 + i)};
    for (unsigned char b : GLYPHS_BACK) table[n++] = {b == DEL ? DEL_GLYPH : CONTROL_GLYPHS[b], b};
    for (const ReverseEntry& alias : ALIASES) table[n++] = alias;
    std::sort(table.begin(), table.end(),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.codePoint < b.codePoint; });
    return table;
}

constexpr std::array<ReverseEntry, REVERSE_SIZE> REVERSE = buildReverse();

constexpr bool eachCodePointOnce() {
    for (std::size_t i = 1; i < REVERSE.size(); ++i)
        if (REVERSE[i - 1].codePoint == REVERSE[i].codePoint || REVERSE[i - 1].codePoint < 0x80) return false;
    return true;
}
static_assert(eachCodePointOnce(), "a character maps to one byte, and ASCII is not in the table");

char fromUnicode(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    auto it = std::lower_bound(REVERSE.begin(), REVERSE.end(), c,
                               [](const ReverseEntry& e, char32_t v) { return e.codePoint < v; });
    if (it != REVERSE.end() && it->codePoint == c) return static_cast<char>(it->byte);
    return '?';
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {  // code points below 0x10000: every one of code page 437
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t cp437ToUnicode(unsigned char byte) { return byte < 0x80 ? byte : HIGH_HALF[byte - 0x80]; }

char32_t cp437GlyphToUnicode(unsigned char byte) {
    if (byte < std::size(CONTROL_GLYPHS)) return CONTROL_GLYPHS[byte];
    if (byte == DEL) return DEL_GLYPH;
    return cp437ToUnicode(byte);
}

std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());  // exact for ASCII, the usual case
    for (char b : bytes) appendUtf8(out, cp437ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

// Strict UTF-8: a sequence that is cut short, overlong, a surrogate, beyond
// U+10FFFF, or a byte that cannot begin a sequence gives one "?" for the
// bytes taken so far, and decoding goes on at the next byte that was not
// part of it (so the text after a bad sequence survives).
std::string utf8ToCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // Continuation bytes that follow, and the range of the first one:
        // narrowed after E0, ED, F0 and F4 so that no overlong form,
        // surrogate or code point above U+10FFFF gets through.
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            c = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            c = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {  // a continuation byte without a lead, C0, C1, F5-FF
            out += '?';
            continue;
        }
        bool complete = true;
        for (; more > 0; --more) {
            if (i == text.size()) {
                complete = false;
                break;
            }
            auto next = static_cast<unsigned char>(text[i]);
            if (next < low || next > high) {
                complete = false;
                break;
            }
            c = c << 6 | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++i;
        }
        out += complete ? fromUnicode(c) : '?';
    }
    return out;
}
}  // namespace qvx

namespace qvx {

int utf8SequenceLength(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (c < 0x80) return 1;
    int n;
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < static_cast<std::size_t>(n)) return 0;
    for (int i = 1; i < n; ++i) {
        const auto d = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        if ((d & 0xC0) != 0x80) return 0;
        value = (value << 6) | (d & 0x3F);
    }
    if ((n == 3 && value < 0x800) || (n == 4 && (value < 0x10000 || value > 0x10FFFF))) return 0;
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    return n;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = utf8SequenceLength(bytes.substr(i));
        if (n == 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string stripAnsiSequences(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            out += bytes[i];
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
            i = j;  // the final letter goes too (or the rest, when unfinished)
        }
    }
    return out;
}

std::size_t utf8PrefixLength(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < characters && at < text.size(); ++n) {
        const int len = utf8SequenceLength(text.substr(at));
        at += len > 0 ? static_cast<std::size_t>(len) : 1;
    }
    return at;
}

std::string firstCharacters(const std::string& utf8, std::size_t characters) {
    return utf8.substr(0, utf8PrefixLength(utf8, characters));
}
namespace {

unsigned char upperAscii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 32) : b;
}

}  // namespace

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upperAscii(text[i]) != upperAscii(prefix[i])) return false;
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

}  // namespace qvx
