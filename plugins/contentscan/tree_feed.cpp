#include "plugins/contentscan/tree_feed.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace tolvane::contentscan {
namespace {

// Moves `row` to the end of `node`'s children, where the row "more matches" belongs.
void KeepLast(QTreeWidgetItem* node, QTreeWidgetItem* row) {
    const int at = node->indexOfChild(row);
    if (at >= 0 && at != node->childCount() - 1) node->addChild(node->takeChild(at));
}

}  // namespace

int32_t TreeFeed::AddFileNode(QString path) {
    std::lock_guard hold(lock_);
    const int32_t id = nextId_++;
    changes_.push_back(Change{false, id, 0, std::move(path)});
    return id;
}

void TreeFeed::AddChildNode(int32_t parent, QString text) {
    std::lock_guard hold(lock_);
    changes_.push_back(Change{false, 0, parent, std::move(text)});
}

void TreeFeed::RemoveFileNode(int32_t id) {
    std::lock_guard hold(lock_);
    changes_.push_back(Change{true, id, 0, {}});
}

void TreeFeed::CountChanged(int32_t id) {
    std::lock_guard hold(lock_);
    counted_.push_back(id);
}

void TreeFeed::Forget() {
    fileNodes_.clear();
    moreRows_.clear();
    opened_.clear();
    std::lock_guard hold(lock_);
    changes_.clear();
    counted_.clear();
}

TreeFeed::Turn TreeFeed::Apply(QTreeWidget& tree, int64_t nodeLimit, int openedNodes,
                     const std::function<int64_t(int32_t id, const QString& path)>& moreMatches,
                     const std::function<QString(int64_t more)>& moreText) {
    std::vector<Change> changes;
    std::vector<int32_t> counted;
    {
        std::lock_guard hold(lock_);
        changes.swap(changes_);
        counted.swap(counted_);
    }
    // File nodes added and removed again within the batch: left out on both ends. (A file
    // node is removed only when it has no child.)
    std::unordered_set<int32_t> added;
    std::unordered_set<int32_t> passed;
    for (const Change& c : changes) {
        if (!c.remove && c.parentId == 0) added.insert(c.id);
        if (c.remove && added.count(c.id) != 0) passed.insert(c.id);
    }
    // The new file nodes, with their children, go into the tree together at the end: they
    // follow every node shown already, as their files followed those files.
    QList<QTreeWidgetItem*> fresh;
    std::vector<int32_t> freshIds;
    size_t i = 0;
    while (i < changes.size() && nodeLimit > 0) {
        const Change& change = changes[i];
        if (change.parentId == 0 && passed.count(change.id) != 0) {
            ++i;
        } else if (change.remove) {
            if (const auto it = fileNodes_.find(change.id); it != fileNodes_.end()) {
                delete it->second;
                fileNodes_.erase(it);
                moreRows_.erase(change.id);
                opened_.erase(change.id);
            }
            ++i;
        } else if (change.parentId == 0) {
            auto* item = new QTreeWidgetItem(QStringList{change.text});
            fileNodes_[change.id] = item;
            fresh.append(item);
            freshIds.push_back(change.id);
            --nodeLimit;
            ++i;
        } else {
            // A run of children of one file node goes in with one insertion.
            size_t end = i;
            QList<QTreeWidgetItem*> items;
            while (end < changes.size() && !changes[end].remove &&
                   changes[end].parentId == change.parentId && items.size() < nodeLimit) {
                items.append(new QTreeWidgetItem(QStringList{changes[end].text}));
                ++end;
            }
            if (const auto it = fileNodes_.find(change.parentId); it != fileNodes_.end()) {
                QTreeWidgetItem* node = it->second;
                node->addChildren(items);
                if (const auto more = moreRows_.find(change.parentId); more != moreRows_.end()) {
                    KeepLast(node, more->second);
                }
                // A file's matching lines are what the user came for: show them as they
                // arrive (a new node is opened once it is in the tree).
                if (node->treeWidget() != nullptr && opened_.count(change.parentId) != 0) {
                    node->setExpanded(true);
                }
            } else {
                qDeleteAll(items);
            }
            nodeLimit -= items.size();
            i = end;
        }
    }
    if (!fresh.isEmpty()) {
        const int first = tree.topLevelItemCount();
        tree.addTopLevelItems(fresh);
        // Opened by their rows: an item finds its own row by a search from the last one, which
        // for each of thousands of new nodes cost seconds.
        const QAbstractItemModel* model = tree.model();
        for (int k = 0; k < fresh.size() && first + k < openedNodes; ++k) {
            opened_.insert(freshIds[k]);
            if (fresh[k]->childCount() > 0) tree.expand(model->index(first + k, 0));
        }
    }
    // What is left waits for the next turn, ahead of what the worker queued meanwhile.
    const bool left = i < changes.size();
    if (left) {
        std::lock_guard hold(lock_);
        changes.erase(changes.begin(), changes.begin() + static_cast<std::ptrdiff_t>(i));
        changes.insert(changes.end(), std::make_move_iterator(changes_.begin()),
                       std::make_move_iterator(changes_.end()));
        changes_.swap(changes);
    }
    // The rows "more matches" of the files whose count changed; a file whose node is still
    // queued gets its row once the node is in.
    std::sort(counted.begin(), counted.end());
    counted.erase(std::unique(counted.begin(), counted.end()), counted.end());
    std::vector<int32_t> later;
    for (const int32_t id : counted) {
        const auto it = fileNodes_.find(id);
        if (it == fileNodes_.end()) {
            if (left) later.push_back(id);
            continue;
        }
        UpdateMoreRow(id, moreMatches(id, it->second->text(0)), moreText);
    }
    if (!later.empty()) {
        std::lock_guard hold(lock_);
        counted_.insert(counted_.end(), later.begin(), later.end());
    }
    return Turn{i != 0 || !counted.empty(), left};
}

bool TreeFeed::UpdateMoreRow(int32_t id, int64_t more,
                             const std::function<QString(int64_t more)>& moreText) {
    const auto it = fileNodes_.find(id);
    if (it == fileNodes_.end()) return false;
    if (more <= 0) return true;
    QTreeWidgetItem* node = it->second;
    const QString text = moreText(more);
    QTreeWidgetItem*& row = moreRows_[id];
    if (row == nullptr) {
        row = new QTreeWidgetItem(QStringList{text});
        node->addChild(row);
    } else if (row->text(0) != text) {
        row->setText(0, text);
    }
    KeepLast(node, row);
    return true;
}

}  // namespace tolvane::contentscan
