// The built pennawick.exe (beside the tests): its resources, and its exit without an app module.
#include "child_probes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace pennawick::host::testing {
namespace {

std::wstring programPath() { return testFolder() + L"\\pennawick.exe"; }

std::wstring versionString(const std::vector<char>& info, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation))
        return L"<no translation>";
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &size)) return L"<missing>";
    return std::wstring(value);
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct VersionCase {
    const wchar_t* name;
    const wchar_t* value;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << narrow(c.name); }


class VersionResource : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionResource, NamesTheProgram) {
    const std::wstring path = programPath();
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource in " << narrow(path);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    EXPECT_EQ(narrow(versionString(info, GetParam().name)), narrow(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Host, VersionResource,
                         ::testing::Values(VersionCase{L"CompanyName", L"Pennawick"},
                                           VersionCase{L"FileDescription", L"pennawick"},
                                           VersionCase{L"InternalName", L"pennawick"},
                                           VersionCase{L"ProductName", L"pennawick"},
                                           VersionCase{L"OriginalFilename", L"pennawick.exe"},
                                           VersionCase{L"FileVersion", L"1.0.0+1"},
                                           VersionCase{L"ProductVersion", L"1.0.0+1"}),
                         [](const auto& info) { return narrow(info.param.name); });

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryExW(programPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
    }
    std::string resource(const wchar_t* type, int id) {
        HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module, found);
        return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
    HMODULE module = nullptr;
};

TEST_F(ProgramResources, IconOneHundredOneHoldsTenImagesUpTo256) {
    const std::string group = resource(RT_GROUP_ICON, 101);
    ASSERT_GE(group.size(), 6u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
    const int count = bytes[4] | (bytes[5] << 8);
    EXPECT_EQ(count, 10);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    // Width 0 stands for 256.
    bool has256 = false;
    for (int i = 0; i < count; ++i) has256 |= bytes[6 + 14 * i] == 0;
    EXPECT_TRUE(has256);
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
}

TEST_F(ProgramResources, ManifestAsksForPerMonitorDpiAndWindows10AsInvoker) {
    const std::string manifest = resource(RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST(Program, ExitsWithOneWhenTheAppModuleCannotBeLoaded) {
    // The build folder has no data\app.so beside pennawick.exe.
    ASSERT_EQ(GetFileAttributesW((testFolder() + L"\\data\\app.so").c_str()), INVALID_FILE_ATTRIBUTES);
    const ChildResult run = runProgram(programPath());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 1u);
}

}  // namespace
}  // namespace pennawick::host::testing
