/*
 * Compares the administrator checks with the platform's own answer instead of a fixed expectation,
 * so the expected result follows the account that runs the tests. Off Windows the reference is the
 * effective user id. On Windows it is IsUserAnAdmin for the whole question and
 * CheckTokenMembership for single groups, asked with the same token and SID as the code under
 * test.
 */
#include "UCheckPrivileges.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "UtilTestSupport.h"
#include <shlobj.h>
#else
#include <unistd.h>
#endif

namespace orv {
namespace {

#ifndef _WIN32
TEST(AdministratorTest, EffectiveUserIdZero) {
    EXPECT_EQ(IsAdministrator(), ::geteuid() == 0);
    EXPECT_EQ(UserIsAnAdmin() != 0, ::geteuid() == 0);
}
#else
// The shell's own answer is final where it exists.
TEST(AdministratorTest, AgreesWithTheShell) {
    EXPECT_EQ(IsAdministrator(), ::IsUserAnAdmin() != FALSE);
    EXPECT_EQ(TestTokenMembership(nullptr, DomainAliasRidAdmins) != 0, ::IsUserAnAdmin() != FALSE);
}

// Owns one SID until the end of the test. A failed allocation leaves sid null, which the test
// asserts before use. n tells how many subauthorities count, so b has no effect when n is 1.
struct TSid {
    PSID sid = nullptr;
    TSid(SID_IDENTIFIER_AUTHORITY auth, BYTE n, DWORD a, DWORD b = 0) {
        if (!::AllocateAndInitializeSid(&auth, n, a, b, 0, 0, 0, 0, 0, 0, &sid))
            sid = nullptr;
    }
    ~TSid() {
        if (sid)
            ::FreeSid(sid);
    }
};

// The access-check fallback must give the same answers as the system's own check, for
// the caller's identity and for an explicit impersonation token.
TEST(AdministratorTest, AccessCheckFallbackMatchesCheckTokenMembership) {
    TSid admins({SECURITY_NT_AUTHORITY}, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    TSid everyone({SECURITY_WORLD_SID_AUTHORITY}, 1, SECURITY_WORLD_RID);
    TSid noGroup({SECURITY_NT_AUTHORITY}, 2, SECURITY_BUILTIN_DOMAIN_RID, 0x7ABC);
    ASSERT_TRUE(admins.sid && everyone.sid && noGroup.sid);

    HANDLE process = nullptr, imp = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process));
    ASSERT_TRUE(::DuplicateToken(process, SecurityImpersonation, &imp));
    ::CloseHandle(process);

    // Null means the calling thread's own identity. The other token is a duplicate because
    // CheckTokenMembership accepts an impersonation token but not the primary process token.
    for (HANDLE token : {static_cast<HANDLE>(nullptr), imp}) {
        for (PSID sid : {admins.sid, everyone.sid, noGroup.sid}) {
            BOOL sys = FALSE;
            ASSERT_TRUE(::CheckTokenMembership(token, sid, &sys));
            // 12345 is no permitted answer, so a call that reports success without storing a
            // result fails the check for 0 or -1.
            std::int32_t ours = 12345;
            ASSERT_NE(detail::CheckTokenMembershipByAccessCheck(token, sid, ours), 0);
            EXPECT_EQ(ours != 0, sys != FALSE);
            EXPECT_TRUE(ours == 0 || ours == -1) << ours;
            std::int32_t viaChain = 12345;
            ASSERT_NE(CheckTokenMembershipEx(token, sid, viaChain), 0);
            EXPECT_EQ(viaChain != 0, sys != FALSE);
        }
    }
    // m starts as the opposite of the expected answer here and again below, so a result that was
    // never written cannot pass.
    std::int32_t m = 0;
    EXPECT_NE(detail::CheckTokenMembershipByAccessCheck(nullptr, everyone.sid, m), 0);
    EXPECT_NE(m, 0) << "everyone is a member of Everyone";
    m = 1;
    EXPECT_NE(detail::CheckTokenMembershipByAccessCheck(nullptr, noGroup.sid, m), 0);
    EXPECT_EQ(m, 0);
    ::CloseHandle(imp);
}
#endif

} // namespace
} // namespace orv
