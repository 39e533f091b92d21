#include "platform/http/public_address.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ClassifyNumericAddress, OnlyThePublicInternetIsPublic) {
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
        {"0.0.0.0", AddressKind::Other},
        {"10.1.2.3", AddressKind::Other},
        {"172.16.0.1", AddressKind::Other},
        {"172.31.255.255", AddressKind::Other},
        {"192.168.1.1", AddressKind::Other},
        {"169.254.169.254", AddressKind::Other},
        {"100.64.0.1", AddressKind::Other},
        {"224.0.0.1", AddressKind::Other},
        {"255.255.255.255", AddressKind::Other},
        {"192.0.2.1", AddressKind::Other},
        {"::", AddressKind::Other},
        {"fe80::1", AddressKind::Other},
        {"fe80::1%eth0", AddressKind::Other},
        {"fd00::1", AddressKind::Other},
        {"ff02::1", AddressKind::Other},
        {"::ffff:10.0.0.1", AddressKind::Other},
        {"::ffff:8.8.8.8", AddressKind::Public},
        {"64:ff9b::a9fe:a9fe", AddressKind::Other},  // 169.254.169.254 translated
        {"2002:c0a8:0101::1", AddressKind::Other},   // 6to4 of 192.168.1.1
        {"2001:db8::1", AddressKind::Other},
        {"localhost", AddressKind::Other},
        {"", AddressKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyNumericAddress(c.address), c.kind) << c.address;
}

}  // namespace
}  // namespace tolvane
