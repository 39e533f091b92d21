#include "platform/http/public_address.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace tolvane {
namespace {

struct Range4 {
    uint32_t base;
    int prefix;
    AddressKind kind;
};

// Every IPv4 range that is not the public internet (RFC 6890 and its successors).
constexpr Range4 kNotPublic4[] = {
    // "this network": a connection to 0.0.0.0 (or ::) reaches this machine's own services.
    {0x00000000, 8, AddressKind::Loopback},
    {0x0A000000, 8, AddressKind::Private},     // private
    {0x64400000, 10, AddressKind::Shared},     // shared address space (carrier NAT)
    {0x7F000000, 8, AddressKind::Loopback},    // loopback
    {0xA9FE0000, 16, AddressKind::LinkLocal},  // link-local
    {0xAC100000, 12, AddressKind::Private},    // private
    {0xC0000000, 24, AddressKind::Other},      // protocol assignments
    {0xC0000200, 24, AddressKind::Other},      // documentation
    {0xC0586300, 24, AddressKind::Other},      // 6to4 relay anycast
    {0xC0A80000, 16, AddressKind::Private},    // private
    {0xC6120000, 15, AddressKind::Benchmark},  // benchmarking
    {0xC6336400, 24, AddressKind::Other},      // documentation
    {0xCB007100, 24, AddressKind::Other},      // documentation
    {0xE0000000, 4, AddressKind::Other},       // multicast
    {0xF0000000, 4, AddressKind::Other},       // reserved, and the broadcast address
};

AddressKind Classify4(uint32_t address) {
    for (const Range4& range : kNotPublic4) {
        const uint32_t mask = ~uint32_t{0} << (32 - range.prefix);
        if ((address & mask) == range.base) return range.kind;
    }
    return AddressKind::Public;
}

AddressKind Classify6(const in6_addr& address) {
    const uint8_t* b = address.s6_addr;
    static constexpr uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(b, kLoopback, 16) == 0) return AddressKind::Loopback;
    const auto embedded4 = [b](int at) {
        return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 |
               uint32_t{b[at + 3]};
    };
    // An IPv4 address mapped into IPv6 (::ffff:a.b.c.d), written the old compatible way
    // (::a.b.c.d) or translated (64:ff9b::a.b.c.d) reaches that IPv4 address.
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr uint8_t kCompatible[12] = {};
    static constexpr uint8_t kTranslated[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kCompatible, 12) == 0 ||
        std::memcmp(b, kTranslated, 12) == 0) {
        return Classify4(embedded4(12));
    }
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressKind::LinkLocal;
    if ((b[0] & 0xFE) == 0xFC) return AddressKind::Private;  // unique local
    // Only global unicast (2000::/3) is the public internet; within it 6to4 (2002::/16) carries
    // an IPv4 address, and documentation (2001:db8::/32), Teredo and ORCHID-style
    // assignments (2001::/23) are not reachable services.
    if ((b[0] & 0xE0) != 0x20) return AddressKind::Other;
    if (b[0] == 0x20 && b[1] == 0x02) return Classify4(embedded4(2));
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return AddressKind::Other;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] < 0x02) return AddressKind::Other;
    return AddressKind::Public;
}

// The kind of a numeric address text; nothing when the text is no address.
std::optional<AddressKind> NumericKind(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    const std::string zeroEnded(text.substr(0, text.find('%')));  // a zone never makes it public
    in_addr v4;
    if (inet_pton(AF_INET, zeroEnded.c_str(), &v4) == 1) return Classify4(ntohl(v4.s_addr));
    in6_addr v6;
    if (inet_pton(AF_INET6, zeroEnded.c_str(), &v6) == 1) return Classify6(v6);
    return std::nullopt;
}

}  // namespace

AddressKind ClassifyNumericAddress(std::string_view text) {
    return NumericKind(text).value_or(AddressKind::Other);
}

std::string NumericAddressText(const sockaddr* address, socklen_t length) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address != nullptr && address->sa_family == AF_INET &&
        length >= socklen_t{sizeof(sockaddr_in)}) {
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr) return text;
    }
    if (address != nullptr && address->sa_family == AF_INET6 &&
        length >= socklen_t{sizeof(sockaddr_in6)}) {
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr) return text;
    }
    return {};
}

bool RedirectMayReach(AddressKind first, AddressKind hop) {
    return hop == AddressKind::Public || hop == first;
}

bool HostNamesLocalNetwork(std::string_view written) {
    std::string host(written);
    // libcurl sends a name holding other than ASCII in its IDNA form, whose mapping turns
    // full-width and circled digits and full stops into ASCII ones ("１２７。0.0.1" goes to the
    // proxy as 127.0.0.1): read the same way, with the same library and flags. A name it cannot
    // convert, libcurl does not send.
    if (std::any_of(host.begin(), host.end(), [](char c) { return (c & 0x80) != 0; })) {
        char* converted = nullptr;
        int rc = idn2_lookup_ul(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (rc != IDN2_OK) rc = idn2_lookup_ul(host.c_str(), &converted, IDN2_TRANSITIONAL);
        if (rc != IDN2_OK || converted == nullptr) return true;
        host = converted;
        std::free(converted);
    }
    while (!host.empty() && host.back() == '.') host.pop_back();  // "localhost."
    std::string lower(host);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "localhost" || lower.ends_with(".localhost")) return true;
    const std::optional<AddressKind> kind = NumericKind(lower);
    if (kind.has_value()) return *kind != AddressKind::Public;
    // A proxy resolves a name as the C library does, which reads the old IPv4 forms too
    // ("0x7f.1", "017700000001", "127.1"); libcurl normalises those only when written in ASCII.
    in_addr v4;
    return inet_aton(lower.c_str(), &v4) != 0 && Classify4(ntohl(v4.s_addr)) != AddressKind::Public;
}

}  // namespace tolvane
