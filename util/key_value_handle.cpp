/*
 * Implements the handle behaviour shared by KeyValueTable and KeyValueList, which hold a node
 * reference plus view_, lock_ and owner_. Moves carry ownership to the new object, Assign shares
 * the source's root, and MakeView and Detached build handles that own nothing. ReadFields and
 * WriteFields frame a handle as a length-prefixed binary image inside a larger stream.
 */
#include <cstring>
#include <new>

#include "util/key_value_binary.h"
#include "util/key_value_binary_format.h"
#include "util/key_value_document.h"

namespace tolvane {

namespace {

int32_t ClearNode(TableNode* node) {
    return ClearTableNode(node);
}
int32_t ClearNode(ListNode* node) {
    return ClearListNode(node);
}

}  // namespace

template <class Doc, class Node>
DocumentHandle<Doc, Node>::DocumentHandle(DocumentHandle&& other) noexcept
    : KeyValueDocument(other), root_(std::move(other.root_)) {
    // The base copy carries other's owner_, which names other. It is pointed at this only when
    // other owned its root, so views stay non-owning.
    if (other.OwnsRoot()) owner_ = this;
    other.Reset();
}

template <class Doc, class Node>
DocumentHandle<Doc, Node>& DocumentHandle<Doc, Node>::operator=(DocumentHandle&& other) noexcept {
    if (this == &other) return *this;
    const bool takeOwnership = other.OwnsRoot();
    KeyValueDocument::operator=(other);
    root_ = std::move(other.root_);
    if (takeOwnership) owner_ = this;
    other.Reset();
    return *this;
}

template <class Doc, class Node>
bool DocumentHandle<Doc, Node>::Equals(const KeyValueDocument& other) const {
    const DocumentHandle* doc = dynamic_cast<const Doc*>(&other);
    // Compares identity, not contents: handles with equal data in separate roots are unequal.
    return doc && doc->root_.get() == root_.get() && doc->view_ == view_ && doc->lock_ == lock_ &&
           doc->owner_ == owner_;
}

template <class Doc, class Node>
std::unique_ptr<KeyValueDocument> DocumentHandle<Doc, Node>::CreateNew() const {
    return std::make_unique<Doc>();
}

template <class Doc, class Node>
std::unique_ptr<KeyValueDocument> DocumentHandle<Doc, Node>::Clone() const {
    return std::make_unique<Doc>(static_cast<const Doc&>(*this));
}

template <class Doc, class Node>
bool DocumentHandle<Doc, Node>::Assign(const KeyValueDocument& source) {
    // The source must be the same document kind; assigning a list to a table returns false and
    // changes nothing.
    const DocumentHandle* doc = dynamic_cast<const Doc*>(&source);
    if (!doc) return false;
    if (doc == this) return true;
    KeyValueDocument::operator=(*doc);
    // The root is shared rather than copied, so writes through either handle reach the same node.
    root_ = doc->root_;
    return true;
}

template <class Doc, class Node>
void DocumentHandle<Doc, Node>::Reset() {
    root_ = NodeRef<Node>();
    view_ = 0;
    lock_.reset();
    // After a reset, the handle is an empty owner of whatever root it creates later.
    owner_ = this;
}

template <class Doc, class Node>
void DocumentHandle<Doc, Node>::WriteFields(ByteBuffer& stream) const {
    const ByteBuffer image = static_cast<const Doc*>(this)->ToBinary();
    stream.insert(stream.end(), image.begin(), image.end());
}

template <class Doc, class Node>
bool DocumentHandle<Doc, Node>::ReadFields(const ByteBuffer& stream, size_t& offset) {
    // The root is cleared first, so any failure below leaves an empty document rather than old
    // contents.
    ClearNode(EnsureRoot());
    if (offset > stream.size() || stream.size() - offset < kBinaryMinimumSize) return false;
    int32_t length;
    // The record starts with its own total length as a native-order int32. For example, four 0xFF
    // bytes read as -1, which is below the minimum and is rejected.
    std::memcpy(&length, stream.data() + offset, sizeof length);
    if (length < static_cast<int32_t>(kBinaryMinimumSize) ||
        static_cast<size_t>(length) > stream.size() - offset) {
        return false;
    }
    const ByteBuffer image(stream.begin() + offset, stream.begin() + offset + length);
    if (!static_cast<Doc*>(this)->FromBinary(image)) {
        ClearNode(root_.get());
        return false;
    }
    // The offset moves only on success, so a failed read leaves it where it was.
    offset += static_cast<size_t>(length);
    return true;
}

template <class Doc, class Node>
Node* DocumentHandle<Doc, Node>::EnsureRoot() {
    // The allocation is nothrow, so this may return null; every caller must check.
    if (!root_) root_ = NodeRef<Node>(new (std::nothrow) Node);
    return root_.get();
}

template <class Doc, class Node>
Doc DocumentHandle<Doc, Node>::MakeView(Node* node, const std::shared_ptr<DocumentLock>& lock) {
    Doc view;
    view.root_ = NodeRef<Node>::Share(node);
    view.view_ = 1;
    view.lock_ = lock;
    // A view never owns its node; the shared lock_ ties it to the document it came from.
    view.owner_ = nullptr;
    return view;
}

template <class Doc, class Node>
Doc DocumentHandle<Doc, Node>::Detached() {
    Doc doc;
    // A detached handle owns nothing and is not a view, so writes through it reach no document.
    doc.owner_ = nullptr;
    return doc;
}

// Explicit instantiations for the only two document kinds.
template class DocumentHandle<KeyValueTable, TableNode>;
template class DocumentHandle<KeyValueList, ListNode>;

}  // namespace tolvane
