// A table of 16-bit handles for one kind of object.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "wintypes.h"

// Values run from 1 upward and a freed value is not given out again until
// the counter wraps past 0xFFFF, so a stale handle finds nothing instead of
// a newer object. Lookups of a value never issued, or already freed, fail.
// The table is guarded by its own mutex: objects are made and freed on task
// threads, one at a time, but looked up from timer and device threads too.
template <class T>
class HandleSpace {
public:
    explicit HandleSpace(WORD first = 1, WORD last = 0xFFFE) noexcept
        : first_(first), last_(last), next_(first) {}

    // Stores the object and returns its handle value, or 0 when every value is taken.
    WORD Insert(std::unique_ptr<T> object) {
        std::lock_guard lock(mutex_);
        if (slots_.size() < size_t(last_) + 1) slots_.resize(size_t(last_) + 1);
        const unsigned span = unsigned(last_) - first_ + 1;
        for (unsigned tries = 0; tries < span; ++tries) {
            const WORD value = next_;
            next_ = next_ == last_ ? first_ : WORD(next_ + 1);
            if (!slots_[value]) {
                slots_[value] = std::move(object);
                ++count_;
                if (value > high_) high_ = value;
                return value;
            }
        }
        return 0;
    }

    T* Find(WORD value) const noexcept {
        std::lock_guard lock(mutex_);
        return value >= first_ && value < slots_.size() ? slots_[value].get() : nullptr;
    }

    // Takes the object out of the table; null when the value names nothing.
    std::unique_ptr<T> Remove(WORD value) noexcept {
        std::lock_guard lock(mutex_);
        if (value < first_ || value >= slots_.size() || !slots_[value]) return nullptr;
        --count_;
        return std::move(slots_[value]);
    }

    size_t Count() const noexcept {
        std::lock_guard lock(mutex_);
        return count_;
    }

    // The live values, in ascending order.
    std::vector<WORD> Values() const {
        std::lock_guard lock(mutex_);
        std::vector<WORD> out;
        // Nothing above the highest value issued is live, so a walk of a
        // table that has not wrapped yet stays as short as its history.
        const size_t end = std::min(slots_.size(), size_t(high_) + 1);
        for (size_t i = first_; i < end; ++i)
            if (slots_[i]) out.push_back(WORD(i));
        return out;
    }

    // Drops every object and starts the numbering again (a new desktop).
    void Clear() noexcept {
        std::lock_guard lock(mutex_);
        slots_.clear();
        count_ = 0;
        next_ = first_;
        high_ = 0;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<T>> slots_;
    WORD first_, last_, next_;
    WORD high_ = 0;   // the highest value given out since the last Clear
    size_t count_ = 0;
};
