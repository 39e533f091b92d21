// Lists of record ids (the result list, the sort order): edits of plain lists, and IdList, a
// list that holds its ids or shows those another list lends it (the list of every record,
// millions of ids, is then held once). Not thread-safe: the caller holds whatever lock guards
// the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace tolvane {

// Takes out of `list` the first occurrence of each id of `ids` (an id listed twice takes two), in
// one pass, keeping the order of the rest; what removing them one by one would leave. Returns how
// many were taken out. With `prefix`, *prefix counts the ids at the front of `list` that form a
// part of their own (what another list shows of it): it is lowered by those taken out of that part.
size_t EraseFirstOccurrences(std::vector<int32_t>& list, const std::vector<int32_t>& ids,
                             size_t* prefix = nullptr);

// Ids one list lends to others: the lists that borrow them show the first `shown` of `*ids`. The
// lender edits the ids and `shown` in place (keeping `shown` the count of the ids the borrowers
// showed before the edit that are still there), and when it gives them up moves them into `kept`
// and points `ids` there, so that the borrowers keep what they show.
struct LentIds {
    const std::vector<int32_t>* ids = nullptr;
    std::vector<int32_t> kept;
    size_t shown = 0;
};

// A list of ids with a vector's read API. It holds its own ids, or borrows a lender's (LentIds)
// without copying them; whoever edits lent ids holds the lock the borrowers are read under. A
// copy holds its own ids (a copy of those shown); a move takes the loan along. Edit first makes
// a borrowing list hold its own copy of what it shows.
class IdList {
  public:
    using value_type = int32_t;
    using const_iterator = const int32_t*;
    using iterator = const_iterator;

    IdList() = default;
    IdList(std::vector<int32_t> ids) : own_(std::move(ids)) {}  // NOLINT: a list is its ids
    IdList(std::initializer_list<int32_t> ids) : own_(ids) {}
    explicit IdList(std::shared_ptr<const LentIds> lent) : lent_(std::move(lent)) {}
    IdList(const IdList& other) : own_(other.begin(), other.end()) {}
    IdList(IdList&& other) noexcept = default;
    IdList& operator=(const IdList& other) {
        if (this != &other) *this = IdList(other);
        return *this;
    }
    IdList& operator=(IdList&& other) noexcept = default;
    ~IdList() = default;

    size_t size() const { return lent_ ? lent_->shown : own_.size(); }
    bool empty() const { return size() == 0; }
    const int32_t* data() const { return lent_ ? lent_->ids->data() : own_.data(); }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + size(); }
    int32_t operator[](size_t position) const { return data()[position]; }
    int32_t front() const { return data()[0]; }
    int32_t back() const { return data()[size() - 1]; }

    // Whether the list shows the ids `lent` describes.
    bool Borrows(const LentIds* lent) const { return lent_ != nullptr && lent_.get() == lent; }
    bool Borrows() const { return lent_ != nullptr; }

    // The list's own ids to change; a borrowing list first takes a copy of what it shows.
    std::vector<int32_t>& Edit() {
        if (lent_) {
            own_.assign(begin(), end());
            lent_.reset();
        }
        return own_;
    }

    // Empties the list (a borrowing one lets go of the loan).
    void clear() {
        own_.clear();
        lent_.reset();
    }

    void swap(IdList& other) noexcept {
        own_.swap(other.own_);
        lent_.swap(other.lent_);
    }

    friend bool operator==(const IdList& a, const IdList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    std::vector<int32_t> own_;
    std::shared_ptr<const LentIds> lent_;
};

}  // namespace tolvane
