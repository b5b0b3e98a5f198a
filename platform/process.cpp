// process.cpp - facts about the running process (for the benchmarks).
#include <fstream>
#include <string>

#include "platform/platform.h"

// Linux keeps the high-water mark of the resident set as VmHWM; writing 5
// to clear_refs starts it afresh from the current size.
void resetPeakMemory() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

std::int64_t peakMemoryBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;  // kB
    return -1;
}
