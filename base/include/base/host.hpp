// Host names that never leave the machine. Credentials may travel in the clear only to
// such a host; everything else must be reached over TLS. Pure functions.
#pragma once

#include <string_view>

namespace base {

// "localhost", an IPv4 address in 127.0.0.0/8, or the IPv6 address ::1. `host` is a bare
// host as it appears in a URL's authority, IPv6 addresses with or without their brackets.
bool is_loopback_host(std::string_view host);

}  // namespace base
