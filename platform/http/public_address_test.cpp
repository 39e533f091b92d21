/*
 * Checks the three address rules against tables of cases: which kind each numeric address text
 * falls in, which pairs of first-hop and redirect kinds are allowed, and which redirect hosts
 * count as naming a local network. Each table lists neighbouring values on both sides of a range's
 * edge, so a range that is off by one bit fails a case. Every failing expectation prints the input
 * that failed.
 */
#include "platform/http/public_address.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace tolvane {
namespace {

TEST(ClassifyNumericAddress, EachRangeHasItsKindAndOnlyThePublicInternetIsPublic) {
    struct Case {
        const char* address;
        AddressKind kind;
    };
    const Case cases[] = {
        {"93.184.216.34", AddressKind::Public},
        {"8.8.8.8", AddressKind::Public},
        {"172.32.0.1", AddressKind::Public},
        {"100.128.0.1", AddressKind::Public},
        {"2606:4700::1111", AddressKind::Public},
        {"127.0.0.1", AddressKind::Loopback},
        {"127.255.255.254", AddressKind::Loopback},
        {"::1", AddressKind::Loopback},
        {"::ffff:127.0.0.1", AddressKind::Loopback},
        // A connection to 0.0.0.0 or :: reaches this machine: no "other" kind that a first hop
        // to a reserved range would let redirects reach.
        {"0.0.0.0", AddressKind::Loopback},
        {"0.1.2.3", AddressKind::Loopback},
        {"::ffff:0.0.0.0", AddressKind::Loopback},
        {"10.1.2.3", AddressKind::Private},
        {"172.16.0.1", AddressKind::Private},
        {"172.31.255.255", AddressKind::Private},
        {"192.168.1.1", AddressKind::Private},
        {"169.254.169.254", AddressKind::LinkLocal},
        {"100.64.0.1", AddressKind::Shared},
        {"224.0.0.1", AddressKind::Other},
        {"255.255.255.255", AddressKind::Other},
        {"192.0.2.1", AddressKind::Other},
        {"::", AddressKind::Loopback},
        {"fe80::1", AddressKind::LinkLocal},
        {"fe80::1%eth0", AddressKind::LinkLocal},
        {"fd00::1", AddressKind::Private},
        {"ff02::1", AddressKind::Other},
        {"::ffff:10.0.0.1", AddressKind::Private},
        {"::ffff:8.8.8.8", AddressKind::Public},
        {"198.18.0.1", AddressKind::Benchmark},
        {"198.19.255.254", AddressKind::Benchmark},
        {"198.20.0.1", AddressKind::Public},
        {"[::1]", AddressKind::Loopback},
        {"64:ff9b::a9fe:a9fe", AddressKind::LinkLocal},  // 169.254.169.254 translated
        {"2002:c0a8:0101::1", AddressKind::Private},   // 6to4 of 192.168.1.1
        {"2001:db8::1", AddressKind::Other},
        {"localhost", AddressKind::Other},
        {"", AddressKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyNumericAddress(c.address), c.kind) << c.address;
}

// A hop is allowed only when it is Public or the same kind as the first hop, so Shared to Other is
// refused even though neither is Public or Private.
TEST(RedirectMayReach, ThePublicInternetOrTheFirstHopsKindOnly) {
    using K = AddressKind;
    struct Case {
        K first;
        K hop;
        bool may;
    };
    // The kinds are printed as integers, their order in the enum, because the enum has no stream
    // operator.
    const Case cases[] = {
        {K::Public, K::Public, true},       {K::Public, K::Loopback, false},
        {K::Public, K::Private, false},     {K::Public, K::LinkLocal, false},
        {K::Public, K::Benchmark, false},   {K::Benchmark, K::Benchmark, true},
        {K::Benchmark, K::Public, true},    {K::Benchmark, K::Private, false},
        {K::Private, K::Private, true},     {K::Private, K::LinkLocal, false},
        {K::Private, K::Loopback, false},   {K::Loopback, K::Loopback, true},
        {K::Loopback, K::Private, false},   {K::Shared, K::Other, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RedirectMayReach(c.first, c.hop), c.may)
            << static_cast<int>(c.first) << " " << static_cast<int>(c.hop);
    }
}

// Hosts are judged as written in the URL. Letter case and a trailing dot do not matter, and labels
// under "localhost" count, but "localhost.example" and "mylocalhost" do not, because only the name
// itself or names ending in ".localhost" match.
TEST(HostNamesLocalNetwork, NonPublicAddressesAndLocalhostAsWritten) {
    for (const char* host : {"127.0.0.1", "10.0.0.1", "[::1]", "[fd00::1]", "198.18.0.1",
                             "169.254.169.254", "[::ffff:192.168.0.1]", "localhost", "LocalHost.",
                             "a.localhost", "0.0.0.0"}) {
        EXPECT_TRUE(HostNamesLocalNetwork(host)) << host;
    }
    for (const char* host : {"www.baidu.com", "8.8.8.8", "[2606:4700::1111]", "localhost.example",
                             "mylocalhost", ""}) {
        EXPECT_FALSE(HostNamesLocalNetwork(host)) << host;
    }
}

// What libcurl sends a proxy for a host it did not normalise: the IDNA form of a name written
// with other than ASCII (in the program's UTF-8 locale), and IPv4 forms a resolver reads.
TEST(HostNamesLocalNetwork, SpellingsAProxyReadsAsALocalAddress) {
    // The locale is saved and restored because the IDNA mapping of non-ASCII names depends on a
    // UTF-8 locale. If the ASSERT fails, setlocale has left the locale unchanged, so there is
    // nothing to restore.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    // Full-width and circled digits and the ideographic full stop are non-ASCII spellings of a
    // loopback or private address; the ASCII ones are short, hexadecimal and octal IPv4 forms a
    // resolver also reads as such an address.
    for (const char* host : {"１２７.0.0.1", "①②⑦.0.0.1", "１２７。0.0.1", "１０.0.0.1", "０x7f.1",
                             "0x7f.1", "017700000001", "127.1", "10.1"}) {
        EXPECT_TRUE(HostNamesLocalNetwork(host)) << host;
    }
    // These map to a public address or a plain name, so a mapping that treats every non-ASCII or
    // hexadecimal host as local fails here.
    for (const char* host : {"bücher.example", "８.8.8.8", "0x8.8.8.8"})
        EXPECT_FALSE(HostNamesLocalNetwork(host)) << host;
    // Restores the saved locale so that later tests run in the locale they started with.
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
}  // namespace tolvane
