// The resources and the import and export tables of the built velkaro.exe, read back from the
// file: icon group 101, manifest, version block, no compiler runtime DLL, the exported
// entry points of the linked plug-ins.
#include <cstring>
#include <set>
#include <tuple>

#include "host_harness.h"

namespace {

// Both the loader calls and the version calls take their path from here, so the checks read the
// same file.
std::wstring Executable() {
    return host_test::ProgramFolder() + L"\\velkaro.exe";
}

// Holds the loaded file for the length of one check and frees it on the way out. Don't copy one:
// each copy's destructor would free the same handle again. The flags decide what the handle is
// good for, resource lookups or reading the mapped image.
struct Module {
    HMODULE handle;
    explicit Module(DWORD flags) : handle(LoadLibraryExW(Executable().c_str(), nullptr, flags)) {
        HOST_CHECK(handle, "cannot load velkaro.exe, error " + std::to_string(GetLastError()));
    }
    ~Module() { FreeLibrary(handle); }
};

// Returns a copy, so the bytes stay valid after the module is freed. A resource that isn't found
// gives an empty string, which the callers' size and text checks then report.
std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return std::string();
    const void* data = LockResource(LoadResource(module, found));
    // The length comes from the resource table, not from a terminator, because icon data contains
    // zero bytes.
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

#pragma pack(push, 2)
// Mirrors the 14 bytes an entry takes in the file: 4 + 2 + 2 + 4 + 2. Without the packing the
// compiler would round the struct up to 16, and each entry after the first would be read from the
// wrong offset.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colour_count;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

void IconGroup() {
    // Loaded as data: no code runs and resource lookups work, but the handle is no plain base
    // address. ImportsAndExports therefore loads the file another way.
    Module exe(LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    const std::string group = ResourceBytes(exe.handle, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    // The header is three WORDs, with the number of entries in the last one, at offset 4.
    HOST_CHECK(group.size() >= 6, "no icon group 101");
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    // Ten entries need 6 + 10 * 14 = 146 bytes.
    HOST_CHECK(group.size() >= 6 + count * sizeof(GroupIconEntry), "short icon group");
    // (size, bits per pixel, PNG)
    std::set<std::tuple<int, int, bool>> images;
    for (WORD i = 0; i < count; ++i) {
        GroupIconEntry e;
        std::memcpy(&e, group.data() + 6 + i * sizeof e, sizeof e);
        // The group only describes its images; the pixels of each are a separate RT_ICON resource,
        // found by the id in the entry.
        const std::string image = ResourceBytes(exe.handle, MAKEINTRESOURCEW(e.id), RT_ICON);
        HOST_CHECK(image.size() >= 16, "icon image " + std::to_string(e.id) + " missing");
        const bool png = image.compare(0, 4, "\x89PNG") == 0;
        // Kept for PNG images, whose own header isn't read; a bitmap replaces it with the depth
        // from its header, not with the entry's bit_count.
        int bits = 32;
        if (!png) {
            BITMAPINFOHEADER header;
            std::memcpy(&header, image.data(), sizeof header);
            bits = header.biBitCount;
            // Only the width is compared: an icon bitmap's biHeight counts the colour and mask
            // rows together, so a 48 pixel image states 96.
            HOST_CHECK(header.biWidth == (e.width ? e.width : 256),
                       "image width differs from its entry");
        }
        // A byte cannot hold 256, so the format writes that size as 0.
        const int size = e.width ? e.width : 256;
        // The system can make an icon of it.
        HICON icon = CreateIconFromResourceEx(
            reinterpret_cast<PBYTE>(const_cast<char*>(image.data())), DWORD(image.size()), TRUE,
            0x00030000, size, size, LR_DEFAULTCOLOR);
        HOST_CHECK(icon, "icon image " + std::to_string(e.id) + " cannot be read");
        DestroyIcon(icon);
        images.insert({size, bits, png});
    }
    // The set drops duplicates, so the count is compared too: a second 48/32 image would leave the
    // set equal but make the count 11.
    const std::set<std::tuple<int, int, bool>> expected = {
        {256, 32, true}, {48, 4, false},  {48, 8, false}, {48, 32, false}, {32, 4, false},
        {32, 8, false},  {32, 32, false}, {16, 4, false}, {16, 8, false},  {16, 32, false},
    };
    std::string found;
    for (auto [size, bits, png] : images)
        found += " " + std::to_string(size) + "/" + std::to_string(bits) + (png ? "png" : "");
    HOST_CHECK(images == expected && count == expected.size(), "icon images:" + found);
}

void Manifest() {
    Module exe(LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    const std::string text = ResourceBytes(exe.handle, MAKEINTRESOURCEW(1), RT_MANIFEST);
    // Plain substring search: the order of the elements is free, but quotes and spacing must match
    // exactly. An absent manifest is empty text and fails on the first part.
    for (const char* part :
         {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2</dpiAwareness>",
          "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""})
        HOST_CHECK(text.find(part) != std::string::npos,
                   std::string("manifest lacks ") + part + "\n" + text);
}

// Looks up one string, for example \StringFileInfo\040904e4\FileVersion. The value found points
// into the block, so it is not freed here.
std::string VersionText(const std::vector<char>& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    // The placeholder equals none of the expected texts, so a missing string shows up in the
    // caller's comparison.
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        !value)
        return "(missing)";
    // With -1 as length the terminating zero is counted: "velkaro" gives 8, and pop_back below
    // brings the text back to 7.
    const int size = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();
    return text;
}

void VersionBlock() {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(Executable().c_str(), &unused);
    HOST_CHECK(size > 0, "no version block");
    // Must outlive the pointers that VerQueryValueW hands out, which point into it.
    std::vector<char> block(size);
    HOST_CHECK(GetFileVersionInfoW(Executable().c_str(), 0, size, block.data()),
               "unreadable version block");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    HOST_CHECK(
        VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed,
        "no fixed version");
    // MAKELONG takes the low word first: (0, 1) is 0x00010000, major 1 and minor 0, and (1, 0) is
    // the 0.1 that follows.
    HOST_CHECK(fixed->dwFileVersionMS == MAKELONG(0, 1) && fixed->dwFileVersionLS == MAKELONG(1, 0),
               "file version is not 1.0.0.1");
    HOST_CHECK(
        fixed->dwProductVersionMS == MAKELONG(0, 1) && fixed->dwProductVersionLS == MAKELONG(1, 0),
        "product version is not 1.0.0.1");
    const std::pair<const wchar_t*, std::string> texts[] = {
        {L"FileVersion", "1.0.0+1"},
        {L"ProductVersion", "1.0.0+1"},
        {L"FileDescription", "velkaro"},
        {L"InternalName", "velkaro"},
        {L"ProductName", "velkaro"},
        {L"OriginalFilename", "velkaro.exe"},
        {L"CompanyName", VELKARO_COMPANY_NAME},
        {L"LegalCopyright", VELKARO_LEGAL_COPYRIGHT},
    };
    for (const auto& [name, expected] : texts) {
        const std::string value = VersionText(block, name);
        HOST_CHECK(value == expected, "version text differs: " + value + " instead of " + expected);
    }
}

// The executable carries its C and C++ runtimes, and exports the entry points of the plug-ins
// linked into it.
void ImportsAndExports() {
    // Maps the file as an image without loading its imports or running its entry point, so the
    // relative addresses in its headers can be added to the base.
    Module exe(DONT_RESOLVE_DLL_REFERENCES);
    auto* base = reinterpret_cast<const BYTE*>(exe.handle);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::string names;
    // The table has no count; a descriptor with a zero Name ends it.
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name; ++d)
        names += std::string(reinterpret_cast<const char*>(base + d->Name)) + " ";
    // Matches parts of names, so a file name with a version suffix is caught as well.
    for (const char* runtime : {"libstdc++", "libgcc", "libwinpthread"})
        HOST_CHECK(names.find(runtime) == std::string::npos, "imports a runtime DLL: " + names);
    // Also proves that the import table was really read: an empty list would pass the runtime
    // check above.
    HOST_CHECK(names.find("engine.dll") != std::string::npos,
               "does not import the engine: " + names);

    for (const char* exported :
         {"CloudDatabasePluginRegisterWithRegistrar", "CloudCorePluginRegisterWithRegistrar"})
        HOST_CHECK(GetProcAddress(exe.handle, exported),
                   std::string("does not export ") + exported);
    // The opposite case: these entry points must be absent from the export table.
    for (const char* outside :
         {"FileDialogPluginRegisterWithRegistrar", "LocationPluginRegisterWithRegistrar",
          "PrintingPluginRegisterWithRegistrar"})
        HOST_CHECK(!GetProcAddress(exe.handle, outside), std::string("exports ") + outside);
}

}  // namespace

// Each check opens the executable for itself, so none depends on the order here.
int main() {
    host_test::Suite suite;
    suite.Add("icon group 101", IconGroup);
    suite.Add("manifest", Manifest);
    suite.Add("version block", VersionBlock);
    suite.Add("imports and exports", ImportsAndExports);
    return suite.Main();
}
