#pragma once
// Sets a DWORD under HKEY_CURRENT_USER for one test (or removes it) and puts back what was there.
#include <windows.h>

#include <optional>
#include <string>

namespace pennawick::host::testing {

class ScopedUserDword {
public:
    ScopedUserDword(std::wstring key, std::wstring name, std::optional<DWORD> value)
        : key_(std::move(key)), name_(std::move(name)), previous_(read()) {
        write(value);
    }
    ~ScopedUserDword() { write(previous_); }
    ScopedUserDword(const ScopedUserDword&) = delete;
    ScopedUserDword& operator=(const ScopedUserDword&) = delete;

    void write(std::optional<DWORD> value) const {
        if (value) {
            RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), REG_DWORD, &*value, sizeof(DWORD));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str());
        }
    }

private:
    std::optional<DWORD> read() const {
        DWORD value = 0;
        DWORD bytes = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), name_.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

    std::wstring key_;
    std::wstring name_;
    std::optional<DWORD> previous_;
};

}  // namespace pennawick::host::testing
