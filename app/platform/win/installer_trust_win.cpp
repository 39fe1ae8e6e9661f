/*
 * Checks a file's signature with WinVerifyTrust and, only when that succeeds, compares the
 * signer's display name with the expected publisher. The name is read from the state that the
 * verify call leaves open, so it belongs to the chain just checked. That fixes the order: verify,
 * read the signer, close the state.
 */
#include "platform/win/installer_trust_win.h"

#ifdef _WIN32
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace app::windows {

namespace {

std::wstring signerName(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    if (!provider)
        return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert)
        return {};
    PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    // The length counts the closing null, so 1 means an empty name. A name of 4 characters gives
    // 5, and the resize below drops the null again.
    if (length <= 1)
        return {};
    std::wstring name(length, L'\0');
    CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    name.resize(length - 1);
    return name;
}

}  // namespace

InstallerVerdict verifyInstaller(const std::wstring& path, const std::wstring& expectedPublisher)
{
    InstallerVerdict verdict;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing path or a folder keeps the initial verdict, unreadable with status 0. That 0
    // equals ERROR_SUCCESS, so callers must judge by the trust field, not by the status.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return verdict;

    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | WTD_SAFER_FLAG;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    verdict.status = status;
    if (status == ERROR_SUCCESS) {
        verdict.signer = signerName(data.hWVTStateData);
        verdict.trust = !expectedPublisher.empty() && verdict.signer == expectedPublisher ? InstallerTrust::trusted
                                                                                          : InstallerTrust::wrongPublisher;
    } else if (status == TRUST_E_NOSIGNATURE || status == TRUST_E_SUBJECT_FORM_UNKNOWN || status == TRUST_E_PROVIDER_UNKNOWN) {
        verdict.trust = InstallerTrust::notSigned;
    } else {
        verdict.trust = InstallerTrust::notTrusted;
    }
    // The state must be released after a failed check as well, so every outcome passes through
    // here. The result of this call is dropped, and the verdict keeps the status of the check.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return verdict;
}

}  // namespace app::windows
#endif
