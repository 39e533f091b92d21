// Which kind of network an address lies in, and where a web request's redirect may go.
//
// The first request of a transfer goes wherever the user's system sends it: the resolver's
// answer, whatever its range (a proxy tool answering every name from 198.18.0.0/15, a company
// resolver answering with private addresses), or the proxy the environment names. A redirect is
// what a page decides, so it may reach the public internet, or the kind of network the first
// request reached, and nothing else: never from the public internet down to this machine, its
// link or a private network.
//
// Pure functions; any thread.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

namespace tolvane {

enum class AddressKind {
    Public,     // the public internet
    Loopback,   // this machine: 127.0.0.0/8, ::1, and 0.0.0.0/8 and ::, which reach it too
    Private,    // 10/8, 172.16/12, 192.168/16, fc00::/7
    LinkLocal,  // 169.254/16, fe80::/10
    Shared,     // 100.64/10 (carrier NAT)
    Benchmark,  // 198.18/15 (also what proxy tools answer every name with)
    Other,      // any other reserved range (this network, documentation, multicast, ...), or no
                // address at all
};

// The kind of a numeric address text ("93.184.216.34", "::1", "[::1]"); Other when it is none.
// IPv6 forms that carry an IPv4 address (mapped, compatible, translated, 6to4) are of that
// address's kind.
AddressKind ClassifyNumericAddress(std::string_view text);

// The numeric text of an IPv4 or IPv6 socket address; empty for any other family.
std::string NumericAddressText(const sockaddr* address, socklen_t length);

// Whether a redirect may reach an address of kind `hop` after the first request of its transfer
// reached one of kind `first`: the public internet always, otherwise only the first one's kind.
bool RedirectMayReach(AddressKind first, AddressKind hop);

// Whether a redirect's host, as written in its URL, names this machine or a network that is not
// the public internet: a numeric address of any kind but Public (also in the forms a resolver
// reads, and after the IDNA mapping libcurl applies to a name with other than ASCII), or
// "localhost" (and names under it). Through a proxy only the proxy's address is seen, so a
// redirect is judged by this.
bool HostNamesLocalNetwork(std::string_view host);

}  // namespace tolvane
