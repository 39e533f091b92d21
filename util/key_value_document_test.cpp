/*
 * Exercises the KeyValueTable and KeyValueList handles from the outside. It covers which calls
 * return a view that writes into its parent and which return a detached handle whose writes reach
 * nobody, and that copies from a source are deep while copied handles share one root. It checks
 * that handles stay usable after their owner is gone and that a failed allocation leaves earlier
 * values in place. It also covers list searching, joining and de-duplicating, stream records read
 * back in order, and how moves carry ownership.
 */
#include "util/key_value_document.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

TEST(KeyValueDocument, GetTableAndGetListCreateFlagMatrix) {
    struct Case {
        const char* name;
        void (*prepare)(KeyValueTable&);  // what the key holds before
        bool create;
        bool expectView;       // a view of a table stored under the key
        const char16_t* json;  // the parent afterwards
    };
    // With create set, any value under the key that is not a table, such as a number or a list, is
    // replaced by a fresh table and a view of it comes back. Without create, only an existing
    // table yields a view.
    const Case cases[] = {
        {"missing, no create", [](KeyValueTable&) {}, false, false, u"{}"},
        {"missing, create", [](KeyValueTable&) {}, true, true, u"{\"k\": {\"w\": 1}}"},
        {"number, no create", [](KeyValueTable& t) { t.SetInt(u"k", 7); }, false, false,
         u"{\"k\": 7}"},
        {"number, create", [](KeyValueTable& t) { t.SetInt(u"k", 7); }, true, true,
         u"{\"k\": {\"w\": 1}}"},
        {"table, no create", [](KeyValueTable& t) { t.SetTable(u"k").SetInt(u"old", 0); }, false,
         true, u"{\"k\": {\"old\": 0,\"w\": 1}}"},
        {"list, create", [](KeyValueTable& t) { t.SetList(u"k").AppendInt(1); }, true, true,
         u"{\"k\": {\"w\": 1}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyValueTable parent;
        c.prepare(parent);
        // The same handle type comes back either way; only IsView tells whether writes will land
        // in parent.
        KeyValueTable child = parent.GetTable(u"k", c.create);
        EXPECT_EQ(child.IsView(), c.expectView);
        child.SetInt(u"w", 1);  // reaches the parent only through a view
        EXPECT_EQ(parent.ToJson(), c.json);
    }

    KeyValueTable parent;
    parent.SetText(u"k", u"text");
    // A text under the key is no list, so without create the handle is detached and the append
    // below leaves parent unchanged.
    KeyValueList detached = parent.GetList(u"k", false);
    detached.AppendInt(1);
    EXPECT_EQ(parent.ToJson(), u"{\"k\": \"text\"}");
    // With create, the text is replaced by a new list and the append shows up in parent.
    parent.GetList(u"k", true).AppendInt(2);
    EXPECT_EQ(parent.ToJson(), u"{\"k\": [2]}");
}

TEST(KeyValueDocument, ViewsShareCopiesOfSourcesAreDeep) {
    KeyValueTable source;
    source.SetTable(u"inner").SetList(u"deep").AppendText(u"\U0001F600");
    KeyValueTable parent;
    // The source is copied at this call, so the later write to source on the next line must not
    // appear in parent.
    KeyValueTable child = parent.SetTable(u"child", &source);
    source.GetTable(u"inner", false).SetInt(u"later", 1);  // after the copy
    EXPECT_EQ(parent.ToJson(), u"{\"child\": {\"inner\": {\"deep\": [\"\U0001F600\"]}}}");
    // The view returned by SetTable reaches into parent's stored copy, so this write is visible
    // from parent.
    child.GetTable(u"inner", false).SetBool(u"viaView", true);
    EXPECT_TRUE(parent.GetTable(u"child", false).GetTable(u"inner", false).GetBool(u"viaView"));
    // Without a source, SetTable stores an empty table.
    EXPECT_EQ(parent.SetTable(u"plain").ToJson(), u"{}");

    // A copy shows the same root and equals its source; equal contents are not equal handles.
    KeyValueTable copy(parent);
    EXPECT_TRUE(copy.Equals(parent));
    copy.SetInt(u"viaCopy", 3);
    EXPECT_EQ(parent.GetInt(u"viaCopy"), 3);
    // a and b hold equal contents but separate roots, so Equals, which compares handles, is false.
    KeyValueTable a, b;
    a.ParseText(u"{\"x\": 1}");
    b.ParseText(u"{\"x\": 1}");
    EXPECT_FALSE(a.Equals(b));
    // A list cannot be assigned to a table: Assign fails and a keeps its contents.
    EXPECT_FALSE(a.Assign(KeyValueList()));
    EXPECT_EQ(a.GetInt(u"x"), 1);
    EXPECT_FALSE(a.OwnsRoot() && !b.OwnsRoot());
    // Clone copy-constructs the handle, so the clone equals a.
    std::unique_ptr<KeyValueDocument> clone = a.Clone();
    EXPECT_TRUE(clone->Equals(a));
}

TEST(KeyValueDocument, HandlesThatOutliveTheirOwnerStaySafe) {
    KeyValueTable view;
    KeyValueTable copy;
    KeyValueList list;
    {
        KeyValueTable owner;
        owner.SetInt(u"n", 1);
        view = owner.GetTable(u"t", true);
        view.SetText(u"x", u"y");
        list = owner.GetList(u"l", true);
        list.AppendText(u"item");
        // copy shares owner's root, and view and list point into it; all three must stay usable
        // after owner leaves scope.
        copy = owner;
    }
    // What they showed stays readable and writable; it reaches no one and nothing leaks.
    EXPECT_EQ(view.ToJson(), u"{\"x\": \"y\"}");
    EXPECT_EQ(copy.GetInt(u"n"), 1);
    EXPECT_EQ(list.GetText(0), u"item");
    view.SetInt(u"more", 1);
    list.AppendInt(1);

    // Replacing the value a view shows detaches the view instead of freeing its memory.
    KeyValueTable parent;
    KeyValueTable child = parent.GetTable(u"k", true);
    child.SetInt(u"a", 1);
    // Storing a number under k replaces the table child shows; child becomes detached but keeps
    // its contents and stays writable.
    parent.SetInt(u"k", 5);
    child.SetInt(u"b", 2);
    EXPECT_EQ(child.ToJson(), u"{\"a\": 1,\"b\": 2}");
    EXPECT_EQ(parent.ToJson(), u"{\"k\": 5}");

    // Walking down a tree with one handle keeps each level readable.
    KeyValueTable walker;
    walker.ParseText(u"{\"a\": {\"b\": {\"c\": 3}}}");
    // The handle is reassigned to a view of its own child; the test expects that child to remain
    // readable after the outer handle is dropped.
    walker = walker.GetTable(u"a", false);
    walker = walker.GetTable(u"b", false);
    EXPECT_EQ(walker.GetInt(u"c"), 3);
}

TEST(KeyValueDocument, SetTableFromAViewOfTheReplacedValue) {
    KeyValueTable parent;
    parent.SetTable(u"k").SetText(u"keep", u"me");
    KeyValueTable view = parent.GetTable(u"k", false);
    // The source is a view of the very value being replaced, so its contents must be copied before
    // the old table goes.
    KeyValueTable fresh = parent.SetTable(u"k", &view);
    EXPECT_EQ(fresh.GetText(u"keep"), u"me");
    EXPECT_EQ(parent.ToJson(), u"{\"k\": {\"keep\": \"me\"}}");

    KeyValueList items;
    items.AppendList().AppendInt(1);
    KeyValueList inner = items.GetListAt(0);
    // The source is a view of a list nested inside another document's list; only the inner [1] is
    // copied.
    parent.SetList(u"l", &inner);
    // The copy is a snapshot taken before self is added, so the stored self holds k and l but not
    // itself.
    parent.SetTable(u"self", &parent);  // a document copied into itself
    EXPECT_EQ(parent.ToJson(),
              u"{\"k\": {\"keep\": \"me\"},\"l\": [1],\"self\": {\"k\": {\"keep\": \"me\"},\"l\": "
              u"[1]}}");
}

// -1 allows every allocation, 0 fails every one, and a positive value allows that many before
// failing.
int g_allocationsLeft = -1;
void* FailingAllocator(size_t size) {
    if (g_allocationsLeft == 0) return nullptr;
    if (g_allocationsLeft > 0) --g_allocationsLeft;
    return std::malloc(size);
}

TEST(KeyValueDocument, FailedAllocationKeepsThePreviousValue) {
    KeyValueTable table;
    table.SetText(u"t", u"old");
    table.SetInt(u"i", 1);
    // The previous allocator is kept so it can be put back at the end.
    CellAllocator previous = SetCellAllocatorForTesting(FailingAllocator);
    g_allocationsLeft = 0;
    // Each of these three needs a new cell: a new text, a double replacing an int, and a new key.
    // Each fails and leaves the stored value as it was.
    EXPECT_FALSE(table.SetText(u"t", u"new"));
    EXPECT_FALSE(table.SetDouble(u"i", 2.0));
    EXPECT_FALSE(table.SetBool(u"fresh", true));
    // An int over an int reuses the existing cell, so it succeeds even with no allocations left.
    EXPECT_TRUE(table.SetInt(u"i", 3));  // in place: no allocation
    // The child table cannot be created, so a detached handle comes back instead of a view.
    EXPECT_FALSE(table.SetTable(u"child").IsView());
    KeyValueList list;
    EXPECT_FALSE(list.AppendText(u"x"));
    // Allocations are made unlimited again before the old allocator is restored, so the counter
    // cannot affect later tests.
    g_allocationsLeft = -1;
    SetCellAllocatorForTesting(previous);
    EXPECT_EQ(table.ToJson(), u"{\"i\": 3,\"t\": \"old\"}");
    EXPECT_EQ(list.Count(), 0);
}

TEST(KeyValueDocument, FixedValuesAreOverwrittenInPlace) {
    KeyValueTable table;
    table.SetInt(u"n", 1);
    // An int written over an int must keep the same cell address.
    const TaggedValue* before = table.GetValue(u"n");
    table.SetInt(u"n", 2);
    EXPECT_EQ(table.GetValue(u"n"), before);
    table.SetText(u"n", u"3");
    EXPECT_EQ(TaggedValue::Tag(table.GetValue(u"n")), kTagText);
    // GetInt converts the stored text "3" to 3.
    EXPECT_EQ(table.GetInt(u"n"), 3);

    KeyValueTable fresh;
    EXPECT_EQ(fresh.GetText(u"any"), u"");
    // GetKeys empties the vector before filling it, so the stale entry is gone when there are no
    // keys.
    std::vector<std::u16string> keys = {u"stale"};
    EXPECT_EQ(fresh.GetKeys(keys), 0);
    EXPECT_TRUE(keys.empty());
}

TEST(KeyValueDocument, ListOperations) {
    KeyValueList list;
    list.AppendText(u"a");
    list.AppendInt(1);
    list.AppendText(u"b");
    EXPECT_EQ(list.GetText(5), u"");
    // A key on a non-table item finds nothing and reads as 0.
    EXPECT_EQ(list.GetInt(0, u"k"), 0);
    EXPECT_EQ(list.IndexOfText(u"b"), 2);
    // IndexOfText compares item texts, so the int 1 matches "1".
    EXPECT_EQ(list.IndexOfText(u"1"), 1);
    EXPECT_EQ(list.IndexOfText(u"z"), -1);

    KeyValueList mixed;
    mixed.AppendText(u"t");
    mixed.AppendInt(2);
    mixed.AppendBool(true);
    EXPECT_EQ(mixed.JoinTexts(u","), u"t,2,true");
    // With a key, text items still give their own text; the int and bool have no key k and give
    // empty parts.
    EXPECT_EQ(mixed.JoinTexts(u",", u"k"), u"t,,");

    KeyValueList texts;
    texts.FromTexts({u"x", u"y", u"x", u"x"});
    // The first x is kept and the two later ones are removed: 4 items become x,y.
    EXPECT_EQ(texts.RemoveDuplicates(), 2);
    EXPECT_EQ(texts.JoinTexts(u","), u"x,y");

    KeyValueList tables;
    tables.AppendTable().SetText(u"k", u"v");
    tables.AppendInt(9);
    tables.AppendTable().SetText(u"k", u"v");
    tables.AppendTable().SetText(u"other", u"v");
    EXPECT_EQ(tables.IndexOfText(u"v", u"k"), 0);
    EXPECT_EQ(tables.IndexOfText(u"9", u"k"), -1);  // items that are no tables are skipped
    // Only the second table with k == "v" is a duplicate. The int and the table without k have no
    // text for k and stay, so 3 items remain.
    EXPECT_EQ(tables.RemoveDuplicates(u"k"), 1);
    EXPECT_EQ(tables.Count(), 3);
    EXPECT_EQ(tables.GetInt(1), 9);
    EXPECT_EQ(tables.GetText(0, u"k"), u"v");
    EXPECT_EQ(tables.GetBytes(1), (ByteBuffer{9, 0, 0, 0}));  // an int32 as its 4 bytes
    // An empty key counts as no key, so the int itself is read.
    EXPECT_EQ(tables.GetBytes(1, u""), (ByteBuffer{9, 0, 0, 0}));
    EXPECT_TRUE(tables.GetBytes(0, u"missing").empty());
    EXPECT_TRUE(tables.GetBytes(7).empty());
    // Item 1 is an int, so a detached table comes back.
    EXPECT_EQ(tables.GetTableAt(1).IsView(), false);
    EXPECT_TRUE(tables.GetTableAt(2).HasKey(u"other"));

    EXPECT_FALSE(tables.RemoveAt(-1));
    EXPECT_FALSE(tables.RemoveAt(3));
    EXPECT_TRUE(tables.RemoveAt(0));
    EXPECT_EQ(tables.GetInt(0), 9);
    // List JSON output uses CRLF line breaks and four spaces of indent per level.
    EXPECT_EQ(tables.ToJson(), u"[\r\n    9,\r\n    {\r\n        \"other\": \"v\"\r\n    }\r\n]");
}

TEST(KeyValueDocument, StreamRecordsCarryContentsNeverAddresses) {
    KeyValueTable table;
    table.SetText(u"a", u"b");
    ByteBuffer stream;
    // WriteFields appends, so the table record and then the list record follow each other in
    // stream.
    table.WriteFields(stream);
    KeyValueList list;
    list.AppendInt(4);
    list.WriteFields(stream);

    KeyValueTable tableBack;
    KeyValueList listBack;
    size_t offset = 0;
    // Both reads share offset, which advances past each record, ending exactly at the end of
    // stream.
    ASSERT_TRUE(tableBack.ReadFields(stream, offset));
    ASSERT_TRUE(listBack.ReadFields(stream, offset));
    EXPECT_EQ(offset, stream.size());
    EXPECT_EQ(tableBack.ToJson(), table.ToJson());
    EXPECT_EQ(listBack.GetInt(0), 4);

    ByteBuffer garbage(40, 0xFF);
    offset = 0;
    // The all-0xFF length prefix is rejected. The offset stays at 0, and the table, cleared at the
    // start of ReadFields, is left empty.
    EXPECT_FALSE(tableBack.ReadFields(garbage, offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(tableBack.ToJson(), u"{}");
}

TEST(KeyValueDocument, MovingTransfersOwnership) {
    auto make = [] {
        KeyValueTable table;
        table.SetInt(u"x", 1);
        return table;
    };
    KeyValueTable moved = make();
    EXPECT_TRUE(moved.OwnsRoot());
    KeyValueTable target;
    target = std::move(moved);
    EXPECT_TRUE(target.OwnsRoot());
    EXPECT_EQ(target.GetInt(u"x"), 1);
    std::vector<KeyValueList> lists(3);
    lists[0].AppendInt(1);
    // Growing the vector moves its elements, and each moved handle must become the owner of its
    // root.
    lists.resize(100);  // relocation moves the owners
    EXPECT_EQ(lists[0].GetInt(0), 1);
}

}  // namespace
}  // namespace tolvane
