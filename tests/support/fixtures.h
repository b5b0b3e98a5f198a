// fixtures.h - what the tests of the message base and the layers above it
// share. Header only: the programs that include it link the message base.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

namespace qvx {

// The texts of a list of lines (conference lines, message lines), in order.
inline std::vector<std::string> items(const PooledList<char>& list) {
    std::vector<std::string> out;
    for (const char* s : list) out.emplace_back(s);
    return out;
}

// A header index that is destroyed with the index's own function.
struct DestroyIndex {
    void operator()(HeaderIndex* index) const { destroyHeaderIndex(index, 1); }
};
using IndexPtr = std::unique_ptr<HeaderIndex, DestroyIndex>;

}  // namespace qvx
