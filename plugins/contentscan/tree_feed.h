// The result tree's changes as the search produces them: file nodes, the nodes under them and
// the removal of a file node, queued in order by the search's worker and put into the tree by
// the UI thread in batches. The worker never waits for the window; the window takes what came
// since its last turn in one go:
// - a file node added and removed again within one batch (a file without a match, searched
//   between two turns) never reaches the tree;
// - the new file nodes of a batch go in with their children in one insertion, and a run of
//   children of a file node already shown in one more, so a batch costs the view one layout
//   rather than one per node;
// - a file whose matches went past the nodes it keeps gets a last child telling how many more
//   there were, brought up to date only for the files whose count changed;
// - only the first file nodes are opened as their children arrive: the view lays out the rows
//   of every open node at each turn.
// So the window keeps pace with a worker that gets through thousands of small files a second.
//
// Thread-safety: Add*, Remove and CountChanged may be called from any thread; Apply and Forget
// belong to the UI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace tolvane::contentscan {

class TreeFeed {
  public:
    // Queues a file node with the text `path` at the end of the tree; its id (never 0).
    int32_t AddFileNode(QString path);
    // Queues a node under file node `parent`, after the ones queued before.
    void AddChildNode(int32_t parent, QString text);
    // Queues the removal of file node `id` and its children.
    void RemoveFileNode(int32_t id);
    // The count of matches left out of file node `id`'s children changed.
    void CountChanged(int32_t id);

    // What a turn of Apply did.
    struct Turn {
        bool changed = false;  // the tree changed
        bool left = false;     // changes are left for the next turn
    };

    // Puts what was queued into `tree`, in order, up to `nodeLimit` nodes (what is left stays
    // queued, ahead of what comes meanwhile); `moreMatches`(id) gives the number of matches of
    // file node `id` without a node of their own, `moreText` the text of the child that says
    // so.
    // The first `openedNodes` file nodes of the tree are opened as their children arrive.
    Turn Apply(QTreeWidget& tree, int64_t nodeLimit, int openedNodes,
               const std::function<int64_t(int32_t id, const QString& path)>& moreMatches,
               const std::function<QString(int64_t more)>& moreText);

    // Drops the nodes known and every queued change (the tree is being emptied).
    void Forget();

  private:
    // A file node (parent 0) or a node under file node `parentId` with `text`, or the removal
    // of file node `id`.
    struct Change {
        bool remove = false;
        int32_t id = 0;
        int32_t parentId = 0;
        QString text;
    };

    // Brings the row "more matches" of file node `id` up to date; false when the node is not
    // in the tree yet.
    bool UpdateMoreRow(int32_t id, int64_t more,
                       const std::function<QString(int64_t more)>& moreText);

    std::mutex lock_;
    std::vector<Change> changes_;   // under lock_
    std::vector<int32_t> counted_;  // under lock_: file nodes whose count changed
    int32_t nextId_ = 1;            // under lock_
    // UI thread only.
    std::map<int32_t, QTreeWidgetItem*> fileNodes_;
    std::map<int32_t, QTreeWidgetItem*> moreRows_;
    std::set<int32_t> opened_;  // file nodes opened as their children arrive
};

}  // namespace tolvane::contentscan
