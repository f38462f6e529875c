// A table of 16-bit handles for one kind of object.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "wintypes.h"

// Values run from 1 upward and a freed value is not given out again until
// the counter wraps past 0xFFFF, so a stale handle finds nothing instead of
// a newer object. Lookups of a value never issued, or already freed, fail.
// The table is guarded by its own mutex: objects are made and freed on task
// threads, one at a time, but looked up from timer and device threads too.
// Lookups, by far the most frequent call, read an index of atomic pointers
// beside the owning slots and take no lock; the index is made once, with the
// slots, and lives as long as the table.
// The live values are also kept in order on their own, so that walking them
// (done on every DeleteObject and file open) costs what is live, not the
// whole range of values.
template <class T>
class HandleSpace {
public:
    explicit HandleSpace(WORD first = 1, WORD last = 0xFFFE) noexcept
        : first_(first), last_(last), next_(first) {}

    // Stores the object and returns its handle value, or 0 when every value is taken.
    WORD Insert(std::unique_ptr<T> object) {
        std::lock_guard lock(mutex_);
        if (slots_.size() < size_t(last_) + 1) slots_.resize(size_t(last_) + 1);
        if (!index_) {
            index_ = std::make_unique<std::atomic<T*>[]>(size_t(last_) + 1);
            indexView_.store(index_.get(), std::memory_order_release);
        }
        const unsigned span = unsigned(last_) - first_ + 1;
        for (unsigned tries = 0; tries < span; ++tries) {
            const WORD value = next_;
            next_ = next_ == last_ ? first_ : WORD(next_ + 1);
            if (!slots_[value]) {
                live_.insert(value);
                index_[value].store(object.get(), std::memory_order_release);
                slots_[value] = std::move(object);
                return value;
            }
        }
        return 0;
    }

    T* Find(WORD value) const noexcept {
        std::atomic<T*>* index = indexView_.load(std::memory_order_acquire);
        if (!index || value < first_ || value > last_) return nullptr;
        return index[value].load(std::memory_order_acquire);
    }

    // Takes the object out of the table; null when the value names nothing.
    std::unique_ptr<T> Remove(WORD value) noexcept {
        std::lock_guard lock(mutex_);
        if (value < first_ || value >= slots_.size() || !slots_[value]) return nullptr;
        live_.erase(value);
        index_[value].store(nullptr, std::memory_order_release);
        return std::move(slots_[value]);
    }

    size_t Count() const noexcept {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

    // The live values, in ascending order.
    std::vector<WORD> Values() const {
        std::lock_guard lock(mutex_);
        return std::vector<WORD>(live_.begin(), live_.end());
    }

    // Drops every object and starts the numbering again (a new desktop).
    void Clear() noexcept {
        std::lock_guard lock(mutex_);
        if (index_)
            for (size_t i = 0; i <= size_t(last_); ++i) index_[i].store(nullptr, std::memory_order_release);
        slots_.clear();
        live_.clear();
        next_ = first_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<T>> slots_;
    std::set<WORD> live_;  // the values that hold an object, ascending
    std::unique_ptr<std::atomic<T*>[]> index_;  // slot i's object, for lookups
    std::atomic<std::atomic<T*>*> indexView_{nullptr};
    WORD first_, last_, next_;
};
