/*
 * Reads /proc/<pid>/stat and /proc/<pid>/status for a process's start time and its ids across PID
 * namespaces, and asks for this machine's name. ReadProcFile gives an empty text for an id of zero
 * or below or for an unreadable file, which each reader turns into 0 or an empty list.
 */
#include "platform/process_identity.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tolvane {
namespace {

std::string ReadProcFile(int64_t processId, const char* name) {
    if (processId <= 0) return {};
    std::ifstream file("/proc/" + std::to_string(processId) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

uint64_t ProcessStartTime(int64_t processId) {
    const std::string stat = ReadProcFile(processId, "stat");
    // The command name (field 2) sits in parentheses and may hold blanks and parentheses itself:
    // the fields after it begin after the last ')'. Field 3 follows it; field 22 is 19 further on.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Each pass reads one field, so after twenty reads `field` holds field 22, the start time;
    // fewer fields give 0.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field)) return 0;
    }
    uint64_t start = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), start);
    // Only a field made wholly of digits counts; any other byte or an overflow gives 0.
    return error == std::errc() && end == field.data() + field.size() ? start : 0;
}

std::vector<int64_t> ProcessNamespaceIds(int64_t processId) {
    const std::string status = ReadProcFile(processId, "status");
    if (status.empty()) return {};
    // The leading newline makes the match start at the beginning of a line.
    static constexpr std::string_view kLine = "\nNSpid:";
    const size_t at = status.find(kLine);
    // Without an NSpid line, the process is known only by the id asked for.
    if (at == std::string::npos) return {processId};
    const size_t end = status.find('\n', at + kLine.size());
    std::istringstream line(status.substr(at + kLine.size(), end - at - kLine.size()));
    std::vector<int64_t> ids;
    for (int64_t id = 0; line >> id;) ids.push_back(id);
    // The first id on the line must be the one asked for; otherwise the list is dropped.
    if (ids.empty() || ids.front() != processId) return {};
    return ids;
}

std::string ThisMachineName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps its zeroed last byte as the terminator, even
    // when the name is cut.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace tolvane
