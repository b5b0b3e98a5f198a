// expression.cpp - preparing a search expression for matching.
//
// The language, read left to right: a term is a run of characters above ' '
// other than '|' and '&', or a phrase in double quotes ("" inside it is one
// quote); at the start of an element '(' and ')' group, '!' negates, '^'
// makes the next term case-sensitive, '{letters}' selects fields, '&' and '|'
// join. Terms are matched against upper-case copies of the fields, so they
// are upper-cased here once, except the term a '^' marks.
#include "msgbase/msgbase.h"

namespace {

void upperAscii(char* c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
}

}  // namespace

void prepareExpression(char* text) {
    if (!text) return;
    bool keepCase = false;  // a '^' is pending
    int groupDepth = 0;     // open '(' groups
    char* p = text;
    while (*p) {
        switch (*p) {
        case '^':
            keepCase = true;
            ++p;
            continue;
        case '!':  // a negated term may still be case-sensitive: "^!Linux"
            ++p;
            continue;
        case '{':  // field letters are read in either case; leave them
            while (*p && *p != '}') ++p;
            if (*p) ++p;
            continue;
        case '(':
            ++groupDepth;
            keepCase = false;  // a group starts with nothing pending
            ++p;
            continue;
        case ')':
            if (groupDepth > 0) --groupDepth;
            keepCase = false;
            ++p;
            continue;
        case '&':
        case '|':
            keepCase = false;
            ++p;
            continue;
        default:
            break;
        }
        if (static_cast<unsigned char>(*p) <= ' ') {
            ++p;
            continue;
        }
        if (*p == '"') {
            for (++p; *p; ++p) {
                if (*p == '"') {
                    if (p[1] != '"') {
                        ++p;
                        break;
                    }
                    ++p;  // "" stands for one quote
                    continue;
                }
                if (!keepCase) upperAscii(p);
            }
        } else {
            // Parentheses inside a term belong to it, except the ')' that
            // closes the group the term stands in.
            int termDepth = 0;
            for (; static_cast<unsigned char>(*p) > ' ' && *p != '|' && *p != '&'; ++p) {
                if (*p == '(') ++termDepth;
                if (*p == ')') {
                    if (termDepth == 0 && groupDepth > 0) break;
                    if (termDepth > 0) --termDepth;
                }
                if (!keepCase) upperAscii(p);
            }
        }
        keepCase = false;
    }
}
