// BufferPool: a few large vectors kept after use, so that the next list of about the same size
// is written into memory the process already holds. A result list of millions of ids written
// into freshly allocated memory takes a page fault per 4 KiB, and on a machine short of free
// memory each of those waits for the kernel to reclaim a page: that, not the writing, is what
// a keystroke's list used to wait for.
//
// Reserve gives a vector room for `count` elements from the pool where one fits (the smallest
// that does, and not one many times too large, which stays for a larger list), else as
// `reserve` would; Recycle hands a vector's memory back (the vector is left empty). The pool
// keeps at most kKept vectors of at least kSmallest elements' room: the largest ones. What it
// keeps is only worth its memory while searches follow one another: the owner Clears the pool
// once they have stopped for a while, so that an idle program holds no list it does not show.
// Thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace tolvane {

template <typename T>
class BufferPool {
  public:
    static constexpr size_t kKept = 2;
    static constexpr size_t kSmallest = size_t{1} << 16;

    BufferPool() = default;
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // Leaves `out` with its contents and room for at least `count` elements.
    void Reserve(std::vector<T>& out, size_t count) {
        if (out.capacity() >= count) return;
        std::vector<T> taken;
        if (count >= kSmallest / 2) {
            std::lock_guard hold(lock_);
            size_t best = kept_.size();
            for (size_t i = 0; i < kept_.size(); ++i) {
                const size_t room = kept_[i].capacity();
                if (room < count || room / 4 > count) continue;
                if (best == kept_.size() || room < kept_[best].capacity()) best = i;
            }
            if (best < kept_.size()) {
                taken.swap(kept_[best]);
                kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
            }
        }
        if (taken.capacity() < count) {
            out.reserve(count);
            return;
        }
        taken.assign(out.begin(), out.end());
        Recycle(out);
        out.swap(taken);
    }

    // Takes the memory of `list` (left empty) into the pool when it is among the largest kept.
    void Recycle(std::vector<T>& list) {
        std::vector<T> dropped;  // freed after the lock is let go
        if (list.capacity() >= kSmallest) {
            list.clear();
            std::lock_guard hold(lock_);
            kept_.push_back(std::move(list));
            if (kept_.size() > kKept) {
                const auto smallest = std::min_element(
                    kept_.begin(), kept_.end(),
                    [](const std::vector<T>& a, const std::vector<T>& b) { return a.capacity() < b.capacity(); });
                dropped.swap(*smallest);
                kept_.erase(smallest);
            }
        }
        std::vector<T>().swap(list);
    }

    // Frees every kept vector (after the lock is let go).
    void Clear() {
        std::vector<std::vector<T>> dropped;
        std::lock_guard hold(lock_);
        dropped.swap(kept_);
    }

    // Whether any memory is kept.
    bool Holds() const {
        std::lock_guard hold(lock_);
        return !kept_.empty();
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::vector<T>> kept_;
};

}  // namespace tolvane
