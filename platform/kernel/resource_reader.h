// A bounded little-endian reader over resource and file bytes.
#pragma once

#include <span>
#include <string>

#include "wintypes.h"

// Reads fields from bytes it never leaves. After one short read every read
// fails, so a caller may check once, at the end.
class ResourceReader {
public:
    explicit ResourceReader(std::span<const BYTE> bytes) noexcept : bytes_(bytes) {}

    BYTE U8() noexcept { return Take(1) ? bytes_[pos_ - 1] : 0; }
    WORD U16() noexcept { return Take(2) ? WORD(bytes_[pos_ - 2] | bytes_[pos_ - 1] << 8) : 0; }
    DWORD U32() noexcept
    {
        const DWORD lo = U16();
        return lo | DWORD(U16()) << 16;
    }
    // A string up to its terminating 0, which must lie inside the bytes.
    bool String(std::string& out) noexcept
    {
        if (!ok_) return false;
        for (size_t i = pos_; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) {
                out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), i - pos_);
                pos_ = i + 1;
                return true;
            }
        }
        ok_ = false;
        return false;
    }
    std::span<const BYTE> Bytes(size_t n) noexcept
    {
        return Take(n) ? bytes_.subspan(pos_ - n, n) : std::span<const BYTE>();
    }
    bool Skip(size_t n) noexcept { return Take(n); }
    size_t Pos() const noexcept { return pos_; }
    size_t Left() const noexcept { return bytes_.size() - pos_; }
    bool Ok() const noexcept { return ok_; }
    bool Fail() noexcept { ok_ = false; return false; }

private:
    bool Take(size_t n) noexcept
    {
        if (!ok_ || n > Left()) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }

    std::span<const BYTE> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};
