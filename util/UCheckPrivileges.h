// Does the running process have administrator rights?
#pragma once

#include <cstdint>

namespace orv {

// The one question the rest of the program asks.
bool IsAdministrator();

// System Boolean (0 = no). Windows: the shell's IsUserAnAdmin, falling back to
// TestTokenMembership(no token, 544). POSIX: effective user id 0.
std::int32_t UserIsAnAdmin();

inline constexpr std::uint32_t DomainAliasRidAdmins = 544;

#ifdef _WIN32
// Membership of the token (nullptr: the caller's identity) in the built-in group Rid.
// The shell's SHTestTokenMembership, else a check through CheckTokenMembershipEx.
std::int32_t TestTokenMembership(void* Token, std::uint32_t Rid);

// ADVAPI32's CheckTokenMembership when present, else an access check against a
// security descriptor that grants access to Sid only. Result nonzero when the test
// could be carried out; IsMember is then TRUE-as-all-bits (-1) or 0.
std::int32_t CheckTokenMembershipEx(void* Token, void* Sid, std::int32_t& IsMember);

namespace detail {
// The access-check fallback alone, so tests can run it where the API exists.
std::int32_t CheckTokenMembershipByAccessCheck(void* Token, void* Sid, std::int32_t& IsMember);
} // namespace detail
#endif

} // namespace orv
