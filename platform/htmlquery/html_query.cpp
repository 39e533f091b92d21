#include "platform/htmlquery/html_query.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <utility>

#include "platform/text_codec.h"

namespace tolvane {

namespace {

// Every block gumbo allocates for one parse, held by the arena, so that the whole tree is freed
// at once: gumbo's own release recurses once per level of the tree, which a page nested a
// million levels deep turns into a stack overflow. Small blocks, most of what gumbo asks for,
// are carved from large chunks and kept for reuse by size once freed (gumbo frees and asks again
// all the time as its buffers grow), at a fraction of what the general allocator costs; larger
// ones are the general allocator's, on a list. The arena also bounds what the parse may hold at
// once: past the bound it leaves the parse (see ParseWithin).
class ParseArena {
  public:
    explicit ParseArena(size_t limit) : limit_(limit) {}
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() { ReleaseAll(); }

    static void* Allocate(void* arena, size_t size) {
        auto* self = static_cast<ParseArena*>(arena);
        if (size > self->limit_ - std::min(self->limit_, self->held_))
            std::longjmp(self->escape_, 1);
        return size <= kSmallLimit ? self->AllocateSmall(size) : self->AllocateLarge(size);
    }
    static void Free(void* arena, void* data) {
        if (data != nullptr) static_cast<ParseArena*>(arena)->Release(data);
    }

    // gumbo's parse of `html`, or null when it would have held more than the limit at once.
    // gumbo has no way to stop a parse, so the allocator leaves it with a long jump: only C frames
    // without anything to destroy lie between, and every block they held is the arena's.
    GumboOutput* ParseWithin(const GumboOptions& options, const std::string& html) {
        if (setjmp(escape_) != 0) {
            ReleaseAll();
            return nullptr;
        }
        return gumbo_parse_with_options(&options, html.data(), html.size());
    }

  private:
    static constexpr size_t kGranule = alignof(std::max_align_t);  // blocks are aligned so
    static constexpr size_t kSmallLimit = 1024;
    static constexpr size_t kChunkBytes = size_t{64} << 10;  // below malloc's mmap threshold

    // Before every block, its last word says what it is: the size class of a small block (its
    // size in granules), 0 for a large one, whose header is the whole Block.
    struct alignas(std::max_align_t) Block {
        Block* prev;
        Block* next;
        size_t size;
        size_t sizeClass;
    };
    struct alignas(std::max_align_t) SmallHeader {
        size_t unused;
        size_t sizeClass;
    };
    static size_t& SizeClassOf(void* data) { return *(static_cast<size_t*>(data) - 1); }

    void* AllocateSmall(size_t size) {
        const size_t sizeClass = std::max<size_t>(1, (size + kGranule - 1) / kGranule);
        held_ += sizeClass * kGranule;
        void*& freed = freeLists_[sizeClass];
        if (freed != nullptr) {
            void* data = freed;
            freed = *static_cast<void**>(data);
            return data;
        }
        const size_t needed = sizeof(SmallHeader) + sizeClass * kGranule;
        if (static_cast<size_t>(chunkEnd_ - chunkNext_) < needed) {
            auto* chunk = static_cast<char*>(std::malloc(kChunkBytes));
            // gumbo has no way to report a failed allocation; neither has malloc's caller there.
            if (chunk == nullptr) std::abort();
            chunks_.push_back(chunk);
            chunkNext_ = chunk;
            chunkEnd_ = chunk + kChunkBytes;
        }
        void* data = chunkNext_ + sizeof(SmallHeader);
        chunkNext_ += needed;
        SizeClassOf(data) = sizeClass;
        return data;
    }
    void* AllocateLarge(size_t size) {
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (block == nullptr) std::abort();
        block->size = size;
        block->sizeClass = 0;
        block->prev = &head_;
        block->next = head_.next;
        head_.next->prev = block;
        head_.next = block;
        held_ += size;
        return block + 1;
    }
    void Release(void* data) {
        const size_t sizeClass = SizeClassOf(data);
        if (sizeClass != 0) {
            held_ -= sizeClass * kGranule;
            *static_cast<void**>(data) = freeLists_[sizeClass];
            freeLists_[sizeClass] = data;
            return;
        }
        Block* block = static_cast<Block*>(data) - 1;
        block->prev->next = block->next;
        block->next->prev = block->prev;
        held_ -= block->size;
        std::free(block);
    }
    void ReleaseAll() {
        while (head_.next != &head_) Release(head_.next + 1);
        for (char* chunk : chunks_) std::free(chunk);
        chunks_.clear();
        chunkNext_ = chunkEnd_ = nullptr;
        std::fill(std::begin(freeLists_), std::end(freeLists_), nullptr);
        held_ = 0;
    }

    Block head_{&head_, &head_, 0, 0};
    std::vector<char*> chunks_;
    char* chunkNext_ = nullptr;
    char* chunkEnd_ = nullptr;
    void* freeLists_[kSmallLimit / kGranule + 1] = {};
    size_t limit_;
    size_t held_ = 0;
    std::jmp_buf escape_;
};

}  // namespace

// gumbo's output points into the text it parsed, so the tree keeps that text; every block of the
// tree belongs to the arena.
struct GumboTree {
    explicit GumboTree(size_t memoryLimit) : arena(memoryLimit) {}
    GumboTree(const GumboTree&) = delete;
    GumboTree& operator=(const GumboTree&) = delete;

    ParseArena arena;
    std::string source;
    GumboOutput* output = nullptr;
};

namespace {

const GumboNode* AsNode(const void* node) {
    return static_cast<const GumboNode*>(node);
}

bool IsElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector* ChildrenOf(const GumboNode* node) {
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    if (IsElement(node)) return &node->v.element.children;
    return nullptr;
}

const GumboNode* ParentElement(const GumboNode* node) {
    const GumboNode* parent = node->parent;
    return parent != nullptr && IsElement(parent) ? parent : nullptr;
}

// Calls visit(node, depth) for every node below `scope` in document order, scope's children at
// depth 1; the children of a node are visited only when visit returns true. Iterative, so deep
// trees cost no stack.
template <class Visit>
void WalkDescendants(const GumboNode* scope, Visit visit) {
    std::vector<std::pair<const GumboVector*, unsigned>> open;
    if (const GumboVector* children = ChildrenOf(scope)) open.emplace_back(children, 0u);
    while (!open.empty()) {
        auto& [children, next] = open.back();
        if (next >= children->length) {
            open.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(children->data[next++]);
        if (!visit(node, open.size())) continue;
        const GumboVector* below = ChildrenOf(node);
        if (below != nullptr && below->length > 0) open.emplace_back(below, 0u);
    }
}

// The most nodes on one path down from the document (its children are at depth 1).
size_t TreeDepth(const GumboNode* document) {
    size_t deepest = 0;
    WalkDescendants(document, [&deepest](const GumboNode*, size_t depth) {
        deepest = std::max(deepest, depth);
        return true;
    });
    return deepest;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string ElementName(const GumboNode* node) {
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    // An element gumbo has no name for keeps the name it was written with.
    GumboStringPiece name = element.original_tag;
    if (name.data == nullptr || name.length < 2 || name.data[0] != '<') return {};
    gumbo_tag_from_original_text(&name);
    return LowerAscii(std::string_view(name.data, name.length));
}

const char* AttributeValue(const GumboNode* node, const std::string& name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name.c_str());
    return attribute != nullptr ? attribute->value : nullptr;
}

bool HasClass(const GumboNode* node, std::string_view wanted) {
    const char* value = AttributeValue(node, "class");
    if (value == nullptr) return false;
    std::string_view rest(value);
    while (!rest.empty()) {
        size_t start = 0;
        while (start < rest.size() && IsHtmlBlank(rest[start])) ++start;
        size_t end = start;
        while (end < rest.size() && !IsHtmlBlank(rest[end])) ++end;
        if (end > start && rest.substr(start, end - start) == wanted) return true;
        rest.remove_prefix(end);
    }
    return false;
}

// Whether the element's name is `name`, without building the name of a known element.
bool HasName(const GumboNode* node, const std::string& name) {
    const GumboTag tag = node->v.element.tag;
    if (tag != GUMBO_TAG_UNKNOWN) return name == gumbo_normalized_tagname(tag);
    return ElementName(node) == name;
}

bool MatchesCompound(const GumboNode* node, const CompoundSelector& compound) {
    if (!compound.type.empty() && !HasName(node, compound.type)) return false;
    for (const std::string& id : compound.ids) {
        const char* value = AttributeValue(node, "id");
        if (value == nullptr || id != value) return false;
    }
    for (const std::string& name : compound.classes) {
        if (!HasClass(node, name)) return false;
    }
    for (const AttributeCondition& condition : compound.attributes) {
        const char* value = AttributeValue(node, condition.name);
        if (value == nullptr) return false;
        switch (condition.test) {
            case AttributeCondition::Test::Present:
                break;
            case AttributeCondition::Test::Equals:
                if (condition.value != value) return false;
                break;
            case AttributeCondition::Test::StartsWith:
                // An empty prefix matches nothing, as CSS defines it.
                if (condition.value.empty() || !std::string_view(value).starts_with(condition.value))
                    return false;
                break;
        }
    }
    return true;
}

// Whether compound `k` matches the element and the compounds left of it match its ancestors as
// the combinators say. Backtracks over ancestors for a descendant combinator; the selectors in
// use are short.
bool MatchesFrom(const GumboNode* node, const CssSelector& selector, size_t k) {
    if (!MatchesCompound(node, selector.compounds()[k])) return false;
    if (k == 0) return true;
    const GumboNode* above = ParentElement(node);
    if (selector.combinators()[k - 1] == Combinator::Child)
        return above != nullptr && MatchesFrom(above, selector, k - 1);
    for (; above != nullptr; above = ParentElement(above)) {
        if (MatchesFrom(above, selector, k - 1)) return true;
    }
    return false;
}

}  // namespace

HtmlQuerySelection HtmlQueryNode::Find(const CssSelector& selector) const {
    HtmlQuerySelection found;
    if (node_ == nullptr || selector.compounds().empty()) return found;
    found.tree_ = tree_;
    const size_t last = selector.compounds().size() - 1;
    WalkDescendants(AsNode(node_), [&](const GumboNode* node, size_t) {
        if (!IsElement(node)) return false;
        if (MatchesFrom(node, selector, last)) found.nodes_.push_back(node);
        return true;
    });
    return found;
}

HtmlQuerySelection HtmlQueryNode::Find(std::string_view selector) const {
    const std::optional<CssSelector> compiled = CssSelector::Parse(selector);
    return compiled ? Find(*compiled) : HtmlQuerySelection();
}

std::u16string HtmlQueryNode::Attribute(std::string_view name) const {
    if (node_ == nullptr) return {};
    const char* value = AttributeValue(AsNode(node_), std::string(name));
    return value != nullptr ? Utf8ToUtf16(value) : std::u16string();
}

bool HtmlQueryNode::HasAttribute(std::string_view name) const {
    return node_ != nullptr && AttributeValue(AsNode(node_), std::string(name)) != nullptr;
}

std::u16string HtmlQueryNode::Text() const {
    if (node_ == nullptr) return {};
    std::string text;
    WalkDescendants(AsNode(node_), [&](const GumboNode* node, size_t) {
        switch (node->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                text += node->v.text.text;
                return false;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                return node->v.element.tag != GUMBO_TAG_SCRIPT &&
                       node->v.element.tag != GUMBO_TAG_STYLE;
            default:
                return false;
        }
    });
    return Utf8ToUtf16(text);
}

std::string HtmlQueryNode::TagName() const {
    return node_ != nullptr ? ElementName(AsNode(node_)) : std::string();
}

HtmlQueryNode HtmlQuerySelection::At(size_t index) const {
    if (index >= nodes_.size()) return {};
    return HtmlQueryNode(tree_, nodes_[index]);
}

bool HtmlQueryDocument::Parse(std::string_view html) {
    tree_.reset();
    if (html.empty()) return false;
    auto tree = std::make_shared<GumboTree>(kParseMemoryBase + kParseMemoryPerByte * html.size());
    tree->source.assign(html);
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &ParseArena::Allocate;
    options.deallocator = &ParseArena::Free;
    options.userdata = &tree->arena;
    // Parse errors are of no use here; recording all of them only costs memory.
    options.max_errors = 64;
    tree->output = tree->arena.ParseWithin(options, tree->source);
    if (tree->output == nullptr || tree->output->document == nullptr) return false;
    if (TreeDepth(tree->output->document) > kMaxHtmlTreeDepth) return false;
    tree_ = std::move(tree);
    return true;
}

HtmlQuerySelection HtmlQueryDocument::Find(const CssSelector& selector) const {
    if (!tree_) return {};
    return HtmlQueryNode(tree_, tree_->output->document).Find(selector);
}

HtmlQuerySelection HtmlQueryDocument::Find(std::string_view selector) const {
    if (!tree_) return {};
    return HtmlQueryNode(tree_, tree_->output->document).Find(selector);
}

}  // namespace tolvane
