// The IPv6 mode: the tool runs in a network namespace of its own, so that
// devices can come from link-local addresses and from addresses of one /64
// without any of it reaching a real network. One end of a veth pair, whose
// other end is in the namespace too, carries the host's addresses and the
// devices'; everything stays on this machine, and the namespace goes when
// the tool ends.
#pragma once

#include <string>

namespace tolvex::bench::load {

inline constexpr const char* ownInterface = "tvx0";
// The host's addresses on it: one of the /64, and a link-local one.
inline constexpr const char* hostGlobalAddress = "2001:db8:77::1";
inline constexpr const char* hostLinkLocalAddress = "fe80::1";

// The device groups, each with addresses of its own on the interface.
enum class AddressGroup { honest = 1, household = 2, reconnecting = 3 };
// How many honest devices have addresses: as many as the tool plays.
inline constexpr int devicesPerGroup = 200;

// Device `index` (from 0) of `group`: its address of the /64, and its
// link-local address with the interface as its scope.
std::string globalAddress(AddressGroup group, int index);
std::string linkLocalAddress(AddressGroup group, int index);
// Where a device at `from` reaches the host: its link-local address, with
// the scope, for a link-local device; else its address of the /64.
std::string hostAddressFor(const std::string& from);

struct OwnNetwork {
  bool made = false;
  // The system does not let this process make a namespace (not root, or
  // namespaces switched off); `why` says what failed.
  bool notPermitted = false;
  std::string why;
};

// Moves this process (before it starts any thread) into a new network
// namespace and sets it up: loopback up, the veth pair with every address
// above on its first end. Children started later are in it too.
OwnNetwork enterOwnNetwork();

}  // namespace tolvex::bench::load
