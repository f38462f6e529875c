// Scopes over handle-table locks and the memory services the tables use.
#pragma once

#include "core.h"
#include "kernel/memory.h"

namespace fotrel {

// One record of a table, locked for the life of a scope. The pointer dies
// with the scope and at any TableAlloc or TableRelease on the same table.
template <class T>
class TableRecordGuard {
public:
    TableRecordGuard(HandleTable table, int16_t slot) noexcept
        : table_(table), p_(reinterpret_cast<T*>(TableLock(table, slot))) {}
    ~TableRecordGuard() { Release(); }
    TableRecordGuard(const TableRecordGuard&) = delete;
    TableRecordGuard& operator=(const TableRecordGuard&) = delete;
    T* operator->() const noexcept { return p_; }
    T* Get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void Release() noexcept {
        if (p_) TableUnlock(table_);
        p_ = nullptr;
    }

private:
    HandleTable table_;
    T* p_;
};

}  // namespace fotrel
