// Resident memory of a process, read from /proc.
#pragma once

#include <fstream>
#include <string>

// VmRSS in KiB from a /proc/<pid>/status file; -1 when it cannot be read.
inline long ResidentKb(const std::string& statusPath)
{
    std::ifstream status(statusPath);
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}
