/*
 * Answers whether a user or token belongs to a group, above all the administrators, by trying
 * system functions in turn. UserIsAnAdmin asks shell32's IsUserAnAdmin, else goes to
 * TestTokenMembership, which asks SHTestTokenMembership or builds the group's SID for
 * CheckTokenMembershipEx. That one asks advapi32 and, without its export, falls back to an access
 * check against a descriptor made for the SID. Module handles and looked-up addresses are kept in
 * atomics that all threads share.
 */
#include "UCheckPrivileges.h"

#include <windows.h>

#include <atomic>

namespace orv {

namespace {

using TIsUserAnAdmin = BOOL(WINAPI*)();
using TSHTestTokenMembership = BOOL(WINAPI*)(HANDLE, ULONG);
using TCheckTokenMembership = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);

// Loaded by name on first use; a failed load is tried again next time.
HMODULE module(std::atomic<HMODULE>& m, const wchar_t* name) {
    HMODULE h = m.load();
    if (!h) {
        h = ::LoadLibraryW(name);
        if (h)
            m.store(h);
    }
    return h;
}

std::atomic<HMODULE> g_Advapi32{nullptr};
std::atomic<HMODULE> g_Shell32{nullptr};

// Each function is looked up once; the system may lack it (older Windows), which
// moves the caller on to the next fallback. Two racing first calls store the same.
template <class F>
struct TLateBound {
    // Raised only after address is stored, so a thread that reads a nonzero count also sees the
    // result of a lookup, null included.
    std::atomic<long> lookUps{0};
    std::atomic<void*> address{nullptr};

    F get(std::atomic<HMODULE>& mod, const wchar_t* modName, const char* name) {
        if (lookUps.load() == 0) {
            if (HMODULE h = module(mod, modName))
                address.store(reinterpret_cast<void*>(::GetProcAddress(h, name)));
            lookUps.fetch_add(1);
        }
        return reinterpret_cast<F>(address.load());
    }
};

TLateBound<TIsUserAnAdmin> g_IsUserAnAdmin;
TLateBound<TSHTestTokenMembership> g_SHTestTokenMembership;
TLateBound<TCheckTokenMembership> g_CheckTokenMembership;

constexpr DWORD kAccess = 1;
constexpr DWORD kPrivilegeSetSize = 56;

} // namespace

namespace detail {

// Returns nonzero when the check itself ran; IsMember is then -1 for a member and 0 otherwise. On
// failure both are 0, so the result has to be read before IsMember.
std::int32_t CheckTokenMembershipByAccessCheck(void* Token, void* Sid, std::int32_t& IsMember) {
    IsMember = 0;
    std::int32_t result = 0;
    HANDLE token = static_cast<HANDLE>(Token);
    bool ownToken = false;
    if (!token) {
        // The thread's own token (an impersonated user is judged as that user), else an
        // impersonation copy of the process token.
        if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
            ownToken = true;
        } else {
            token = nullptr;
            // Only a missing thread token leads to the process token. After any other error the
            // function returns 0, so an impersonated user is not judged by the process's rights.
            if (::GetLastError() == ERROR_NO_TOKEN) {
                HANDLE process = nullptr;
                // AccessCheck accepts only impersonation tokens, hence the right to duplicate the
                // process's primary one.
                if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process)) {
                    if (::DuplicateToken(process, SecurityImpersonation, &token))
                        ownToken = true;
                    else
                        token = nullptr;
                    ::CloseHandle(process);
                }
            }
        }
    }
    if (!token)
        return 0;

    // Room for the ACL header and one entry with the SID, plus slack: a 16-byte SID gives 3 * 16 +
    // 20 = 68 bytes where 32 are needed.
    const DWORD aclSize = 3 * ::GetLengthSid(Sid) + 20;
    // Descriptor and ACL share one zeroed block. The descriptor holds pointers to the ACL and to
    // Sid, so both must stay valid until AccessCheck has returned.
    void* block = ::LocalAlloc(LPTR, sizeof(SECURITY_DESCRIPTOR) + aclSize);
    if (block) {
        auto* sd = static_cast<PSECURITY_DESCRIPTOR>(block);
        auto* acl = reinterpret_cast<PACL>(static_cast<BYTE*>(block) + sizeof(SECURITY_DESCRIPTOR));
        // A descriptor owned by Sid whose only rule grants access 1 to Sid: the access
        // check grants it exactly when the token holds Sid.
        if (::InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) &&
            ::SetSecurityDescriptorOwner(sd, Sid, FALSE) && ::SetSecurityDescriptorGroup(sd, Sid, FALSE) &&
            ::InitializeAcl(acl, aclSize, ACL_REVISION2) && ::AddAccessAllowedAce(acl, ACL_REVISION2, kAccess, Sid) &&
            ::SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE)) {
            GENERIC_MAPPING mapping{READ_CONTROL, READ_CONTROL, READ_CONTROL, STANDARD_RIGHTS_ALL};
            alignas(8) BYTE privileges[kPrivilegeSetSize] = {};
            DWORD privilegesSize = kPrivilegeSetSize;
            DWORD granted = 0;
            BOOL status = FALSE;
            result = ::AccessCheck(sd, token, kAccess, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges),
                                   &privilegesSize, &granted, &status);
            if (result)
                IsMember = (status && granted == kAccess) ? -1 : 0;
        }
        ::LocalFree(block);
    }
    if (ownToken)
        ::CloseHandle(token);
    return result;
}

} // namespace detail

std::int32_t CheckTokenMembershipEx(void* Token, void* Sid, std::int32_t& IsMember) {
    if (auto check = g_CheckTokenMembership.get(g_Advapi32, L"ADVAPI32", "CheckTokenMembership")) {
        BOOL member = FALSE;
        const BOOL ok = check(static_cast<HANDLE>(Token), Sid, &member);
        IsMember = member;
        return ok;
    }
    return detail::CheckTokenMembershipByAccessCheck(Token, Sid, IsMember);
}

std::int32_t TestTokenMembership(void* Token, std::uint32_t Rid) {
    if (auto test = g_SHTestTokenMembership.get(g_Shell32, L"SHELL32", "SHTestTokenMembership"))
        return test(static_cast<HANDLE>(Token), Rid);
    // The SID built here is S-1-5-32-Rid, a group built into the local machine.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, Rid, 0, 0, 0, 0, 0, 0, &sid))
        return 0;
    std::int32_t isMember = 0;
    // A failed check counts as not a member. The value can be -1 for a member, so only zero
    // against nonzero has a meaning.
    const std::int32_t result = CheckTokenMembershipEx(nullptr, sid, isMember) ? isMember : 0;
    ::FreeSid(sid);
    return result;
}

std::int32_t UserIsAnAdmin() {
    if (auto isAdmin = g_IsUserAnAdmin.get(g_Shell32, L"SHELL32", "IsUserAnAdmin"))
        return isAdmin();
    return TestTokenMembership(nullptr, DomainAliasRidAdmins);
}

} // namespace orv
