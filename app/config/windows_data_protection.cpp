/*
 * Seals and opens byte strings with DPAPI; both directions share one helper that differs only in
 * the system call.
 */
#include "config/windows_data_protection.h"

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>

namespace app::windows {

namespace {

bool transform(const std::string& input, std::string& output, bool seal)
{
    DATA_BLOB in;
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(input.data()));
    in.cbData = static_cast<DWORD>(input.size());
    DATA_BLOB out{};
    // With UI forbidden the call fails instead of showing a prompt.
    const BOOL ok = seal ? CryptProtectData(&in, L"pendrix", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                         : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok)
        return false;
    output.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // After opening, this system-allocated buffer holds the plain text, so it is wiped before it
    // is freed; output keeps its own copy.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

}  // namespace

bool protectData(const std::string& plain, std::string& sealed) { return transform(plain, sealed, true); }
bool unprotectData(const std::string& sealed, std::string& plain) { return transform(sealed, plain, false); }

}  // namespace app::windows
#endif
