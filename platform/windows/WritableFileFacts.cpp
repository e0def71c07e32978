/*
 * Gives the Windows writable-file code its file facts, the resolved Win32 names, and open and
 * rename calls relative to an already open folder handle. The native open and rename entry points
 * are looked up once at run time (Native). OpenInFolder and RenameInFolder call them with the
 * folder handle as root, and ErrorOf converts their NTSTATUS results into Win32 errors.
 * Win32NameOf turns a name into the leaf those calls expect, or rejects it. FactsOfOpened then
 * fills OpenedFileFacts from a handle those calls returned.
 */
#include "platform/windows/WritableFileFacts.h"

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/windows/WindowsErrorText.h"

namespace platform {

namespace {

// The native calls, from ntdll.dll (in every process from its start), looked
// up once: the import table stays with the documented Win32 DLLs.
struct NativeCalls {
    using CreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                            ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using SetInformationCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    using ErrorOfStatusCall = ULONG(NTAPI*)(NTSTATUS);

    // Each pointer stays null if its lookup failed, and every caller checks it before calling.
    CreateFileCall createFile = nullptr;
    SetInformationCall setInformation = nullptr;
    ErrorOfStatusCall errorOfStatus = nullptr;
};

// GetProcAddress returns null for a missing export, and the null carries through both casts.
template <typename Call>
Call Lookup(HMODULE module, const char* name) {
    // Through a function type without parameters, which any function pointer converts to and from.
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The static is initialised once, thread-safely, on first use. If ntdll cannot be found, all three
// pointers stay null.
const NativeCalls& Native() {
    static const NativeCalls calls = [] {
        NativeCalls found;
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr) return found;
        found.createFile = Lookup<NativeCalls::CreateFileCall>(ntdll, "NtCreateFile");
        found.setInformation = Lookup<NativeCalls::SetInformationCall>(ntdll, "NtSetInformationFile");
        found.errorOfStatus = Lookup<NativeCalls::ErrorOfStatusCall>(ntdll, "RtlNtStatusToDosError");
        return found;
    }();
    return calls;
}

// Without the converter every status becomes ERROR_GEN_FAILURE, which WindowsErrorText reads as
// "Input/output error".
DWORD ErrorOf(NTSTATUS status) {
    const NativeCalls& calls = Native();
    return calls.errorOfStatus != nullptr ? calls.errorOfStatus(status) : ERROR_GEN_FAILURE;
}

// FILE_INFORMATION_CLASS's FileRenameInformation.
constexpr int kFileRenameInformation = 10;
// The longest name a UNICODE_STRING holds.
constexpr size_t kMaxNameChars = 32767;

}  // namespace

// These are defaults until FactsOfOpened replaces the link count: a reparse point counts as a
// link, and anything that is not a directory counts as regular.
OpenedFileFacts FactsOfAttributes(DWORD attributes) {
    OpenedFileFacts facts;
    facts.symbolicLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.regularFile = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    facts.linkCount = 1;
    facts.ownedByUser = true;  // access lists decide on Windows (WritableFileOpen.h)
    facts.ownedByFolderOwner = true;
    return facts;
}

// Returns true for devices and pipes as well, with facts that say "not regular".
bool FactsOfOpened(HANDLE file, OpenedFileFacts& facts, std::wstring& reason) {
    // A device (NUL, CON, COM1) or a pipe has no file information to ask for.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        // Attributes 0 means no link flag, and regularFile is then cleared explicitly.
        facts = FactsOfAttributes(0);
        facts.regularFile = false;
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        reason = WindowsErrorText(::GetLastError());
        return false;
    }
    // A file with two hard-linked names gives a link count of 2 here.
    facts = FactsOfAttributes(info.dwFileAttributes);
    facts.linkCount = info.nNumberOfLinks;
    return true;
}

// Win32 resolves the name itself, so the leaf matches what CreateFileW would use. For example,
// "report.txt. " yields the leaf "report.txt".
NameKind Win32NameOf(const std::filesystem::path& folderPath, const std::wstring& name, std::wstring& leaf) {
    leaf.clear();
    // Rejects anything that could name another folder before Win32 resolves it.
    if (name.empty() || name == L"." || name == L".." || name.find_first_of(L"\\/") != std::wstring::npos) {
        return NameKind::Invalid;
    }
    const std::wstring asked = folderPath.empty() ? name : (folderPath / name).native();
    // Called with a zero buffer, it returns the size needed, including the terminator.
    const DWORD needed = ::GetFullPathNameW(asked.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return NameKind::Invalid;
    std::vector<wchar_t> full(needed + 1);
    const DWORD length = ::GetFullPathNameW(asked.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A length that does not fit the buffer counts as unusable rather than being cut short.
    if (length == 0 || length >= full.size()) return NameKind::Invalid;
    const std::wstring fullName(full.data(), length);
    if (fullName.rfind(L"\\\\.\\", 0) == 0) return NameKind::Device;
    const size_t separator = fullName.find_last_of(L"\\/");
    leaf = separator == std::wstring::npos ? fullName : fullName.substr(separator + 1);
    if (leaf.empty() || leaf == L"." || leaf == L"..") return NameKind::Invalid;
    return NameKind::File;
}

// Works through NtCreateFile because only the native call accepts a directory handle as root.
HANDLE OpenInFolder(HANDLE folder, const std::wstring& leaf, DWORD access, DWORD share, DWORD disposition, bool anyKind,
                    DWORD& error) {
    const NativeCalls& calls = Native();
    if (calls.createFile == nullptr) {
        error = ERROR_CALL_NOT_IMPLEMENTED;
        return INVALID_HANDLE_VALUE;
    }
    // UNICODE_STRING holds its length in bytes as a USHORT: 32767 characters take 65534 bytes,
    // which still fits.
    if (leaf.size() > kMaxNameChars) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING objectName{};
    // The native call only reads the name, so the const_cast leaves the string unchanged.
    objectName.Buffer = const_cast<PWSTR>(leaf.c_str());
    objectName.Length = static_cast<USHORT>(leaf.size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &objectName;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    // Synchronous I/O needs SYNCHRONIZE access, which the call adds. FILE_READ_ATTRIBUTES is added
    // so FactsOfOpened can query the handle.
    const ULONG options =
        FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | (anyKind ? 0 : FILE_NON_DIRECTORY_FILE);
    const NTSTATUS status = calls.createFile(&file, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io,
                                             nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition, options, nullptr, 0);
    // Negative NTSTATUS values are errors; zero and positive values are success or information.
    if (status < 0) {
        error = ErrorOf(status);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Replaces an existing target, because ReplaceIfExists is set.
bool RenameInFolder(HANDLE file, HANDLE folder, const std::wstring& leaf, DWORD& error) {
    const NativeCalls& calls = Native();
    if (calls.setInformation == nullptr) {
        error = ERROR_CALL_NOT_IMPLEMENTED;
        return false;
    }
    // FILE_RENAME_INFORMATION has the layout of Win32's FILE_RENAME_INFO.
    const size_t nameBytes = leaf.size() * sizeof(wchar_t);
    // The size is the header up to FileName, plus the name, plus a zeroed terminator. For example,
    // "a.log" takes 10 name bytes plus 2.
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t), 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    // The length is in bytes and excludes the terminator.
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(leaf.begin(), leaf.end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    // The class is passed by its number because the constant is defined locally in this file.
    const NTSTATUS status = calls.setInformation(file, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                                                 static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
    if (status < 0) {
        error = ErrorOf(status);
        return false;
    }
    return true;
}

}  // namespace platform
