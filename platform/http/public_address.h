// Which addresses a web request may reach: the public internet only. Loopback, private,
// link-local, shared (carrier NAT), multicast, documentation, benchmark and reserved ranges, and
// IPv6 forms that carry such an IPv4 address, are this machine or its own network: a page from
// the internet must never make the program call a service there.
//
// Pure functions; any thread.
#pragma once

#include <sys/socket.h>

#include <string_view>

namespace tolvane {

enum class AddressKind { Public, Loopback, Other };

// The kind of an IPv4 or IPv6 socket address; Other for any other family.
AddressKind ClassifyAddress(const sockaddr* address, socklen_t length);

// The kind of a numeric address text ("93.184.216.34", "::1"); Other when it is none.
AddressKind ClassifyNumericAddress(std::string_view text);

}  // namespace tolvane
