/*
 * Tests Url with tables of inputs and expected outputs. They cover how Parse splits a text and
 * which texts it refuses, IsValidHost's character and shape rules, how ComposeText rebuilds the
 * query from its parsed table, and Resolve's segment arithmetic against bases of several depths.
 * Every case runs on a fresh Url. In the refusal test that Url first parses a good address, so a
 * failed parse can be seen to empty the texts while keeping the query table.
 */
#include "plugins/netquery/url.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace tolvane {
namespace {

TEST(UrlParse, SplitsTheTextIntoItsParts) {
    struct Case {
        std::u16string_view text;
        std::u16string_view scheme, host, path, rawQuery;
    };
    // "#" has no role of its own: it lands in the raw query or in the path depending on which side
    // of the first "?" it falls. Any later "?" stays inside the raw query.
    const Case cases[] = {
        {u"HTTPS://10.0.0.1/A/B?X=1", u"https://", u"10.0.0.1", u"/A/B", u"X=1"},
        {u"http://Example.COM", u"http://", u"example.com", u"/", u""},
        {u"//10.0.0.1/x", u"http://", u"10.0.0.1", u"/x", u""},
        {u"10.0.0.1?a=1&b=2", u"http://", u"10.0.0.1", u"/", u"a=1&b=2"},
        {u"10.0.0.1", u"http://", u"10.0.0.1", u"/", u""},
        {u"10.0.0.1/p?x=1#top", u"http://", u"10.0.0.1", u"/p", u"x=1#top"},
        {u"10.0.0.1/p#top?x", u"http://", u"10.0.0.1", u"/p#top", u"x"},
        {u"10.0.0.1/p?a?b", u"http://", u"10.0.0.1", u"/p", u"a?b"},
        {u"127.0.0.1:8080", u"http://", u"127.0.0.1:8080", u"/", u""},
        {u"https://ab.c/%41?q=%41", u"https://", u"ab.c", u"/%41", u"q=%41"},
    };
    for (const auto& c : cases) {
        Url url;
        ASSERT_TRUE(url.Parse(c.text)) << Utf16ToUtf8(c.text);
        EXPECT_EQ(url.scheme, c.scheme) << Utf16ToUtf8(c.text);
        EXPECT_EQ(url.host, c.host) << Utf16ToUtf8(c.text);
        EXPECT_EQ(url.path, c.path) << Utf16ToUtf8(c.text);
        EXPECT_EQ(url.rawQuery, c.rawQuery) << Utf16ToUtf8(c.text);
        EXPECT_EQ(url.queryEncoding, 1);
    }
}

TEST(UrlParse, RefusesTextsWithoutAUsableHost) {
    const std::u16string_view texts[] = {
        u"",          u"?x/y",       u"?x",        u"abc",       u"localhost/x",
        u"http://",   u" 10.0.0.1",  u"localhost:8080", u"ftp://10.0.0.1/",
        u"10.0.0.1.", u"a.b:1:2",    u"[::1]:80",  u"10.0.0.1 /x", u"https:/10.0.0.1",
    };
    for (const auto text : texts) {
        Url url;
        // Gives the Url texts and a query to lose, so the checks show that a failed parse empties
        // the texts rather than merely finding them empty.
        url.Parse(u"10.9.9.9/keep?k=v");
        EXPECT_FALSE(url.Parse(text)) << Utf16ToUtf8(text);
        EXPECT_EQ(url.scheme + url.host + url.path + url.rawQuery, u"") << Utf16ToUtf8(text);
        EXPECT_EQ(url.ComposeText(), u"") << Utf16ToUtf8(text);
        // The query of the last successful parse stays.
        EXPECT_EQ(url.query.GetText(u"k"), u"v") << Utf16ToUtf8(text);
    }
}

TEST(UrlHost, Table) {
    struct Case {
        std::u16string_view host;
        bool valid;
    };
    // "Ab.cd" fails because IsValidHost accepts only lower case; Parse lowers the host before
    // testing it. "-x.y" is accepted because a leading "-" is allowed, while a trailing "-" is
    // not.
    const Case cases[] = {
        {u"10.0.0.1", true},     {u"10.0.0.1:8080", true}, {u"a-b_c.d9", true},
        {u"_x.y", true},         {u"-x.y", true},          {u"a.b", false},  // three units
        {u"localhost", false},   {u".ab.c", false},        {u"ab.c-", false},
        {u"ab.c:", false},       {u"Ab.cd", false},        {u"a:b.c:d", false},
        {u"ab.c/d", false},      {u"中文.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Url::IsValidHost(c.host), c.valid) << Utf16ToUtf8(c.host);
}

TEST(UrlComposeText, RebuildsTheQueryFromItsTable) {
    struct Case {
        std::u16string_view text;
        std::u16string_view composed;
    };
    // The query is rewritten from its table, not copied. The pairs come back in the table's order
    // (here a before wd) with upper-case escapes. A key with no "=" is dropped, and "TRUE" and
    // "1.50" are written back as "true" and "1.5".
    const Case cases[] = {
        {u"https://10.0.0.1", u"https://10.0.0.1/"},
        {u"10.0.0.1/s?wd=%e4%b8%ad&a=1", u"http://10.0.0.1/s?a=1&wd=%E4%B8%AD"},
        {u"10.0.0.1/s?flag", u"http://10.0.0.1/s"},  // no pair: nothing to write
        {u"10.0.0.1/s?x=TRUE&y=1.50", u"http://10.0.0.1/s?x=true&y=1.5"},
    };
    for (const auto& c : cases) {
        Url url;
        ASSERT_TRUE(url.Parse(c.text));
        EXPECT_EQ(url.ComposeText(), c.composed) << Utf16ToUtf8(c.text);
    }
    Url url;
    url.Parse(u"10.0.0.1/s?wd=%E4%B8%AD");
    // With queryEncoding 0, ComposeText writes the decoded value without percent-encoding it.
    url.queryEncoding = 0;
    EXPECT_EQ(url.ComposeText(), u"http://10.0.0.1/s?wd=中");
    EXPECT_EQ(Url().ComposeText(), u"");
}

TEST(UrlResolve, Table) {
    struct Case {
        std::u16string_view base;
        std::u16string_view link;
        std::u16string_view resolved;
    };
    // A link with its own http or https scheme comes back untouched, even with ".." or mixed case.
    // A link starting with "/" is appended to scheme and host with no segment arithmetic. Anything
    // else is a relative path, including "mailto:" and "#", and empty or "." segments drop out:
    // "a//b" gives /a/b. The base's query never carries over, as the "?y=2" case shows.
    const Case cases[] = {
        {u"https://10.0.0.1", u"", u"https://10.0.0.1/"},
        {u"https://10.0.0.1", u"//10.0.0.2/y", u"https://10.0.0.2/y"},
        {u"http://10.0.0.1", u"//10.0.0.2/y", u"http://10.0.0.2/y"},
        {u"https://10.0.0.1", u"HTTP://Z", u"HTTP://Z"},
        {u"https://10.0.0.1", u"hTtPs://z/../a", u"hTtPs://z/../a"},
        {u"https://10.0.0.1", u"/a/../b?c", u"https://10.0.0.1/a/../b?c"},
        {u"https://10.0.0.1", u"x/./y/", u"https://10.0.0.1/x/y"},
        {u"https://10.0.0.1", u"../x", u"https://10.0.0.1/x"},
        {u"https://10.0.0.1", u"./", u"https://10.0.0.1/"},
        {u"https://10.0.0.1", u"?q=1", u"https://10.0.0.1/?q=1"},
        {u"https://10.0.0.1", u"#", u"https://10.0.0.1/#"},
        {u"https://10.0.0.1", u"a//b", u"https://10.0.0.1/a/b"},
        {u"https://10.0.0.1", u"mailto:x@y.z", u"https://10.0.0.1/mailto:x@y.z"},
        {u"http://10.0.0.1/s", u"p.html", u"http://10.0.0.1/p.html"},
        // Deeper bases: every segment but the document name is the directory, and a ".." takes
        // a level off it wherever it stands in the link, never a segment of the link itself.
        {u"http://10.0.0.1/a/b/c", u"d", u"http://10.0.0.1/a/b/d"},
        {u"http://10.0.0.1/a/b/", u"d", u"http://10.0.0.1/a/b/d"},
        {u"http://10.0.0.1/a/b/c", u"../d", u"http://10.0.0.1/a/d"},
        {u"http://10.0.0.1/a/b/c", u"x/../d", u"http://10.0.0.1/a/x/d"},
        {u"http://10.0.0.1/a/b/c", u"../../../../d", u"http://10.0.0.1/d"},
        {u"http://10.0.0.1/a/b/c", u"..", u"http://10.0.0.1/a/"},
        {u"http://10.0.0.1/a/b/c?x=1", u"?y=2", u"http://10.0.0.1/a/b/?y=2"},
    };
    for (const auto& c : cases) {
        Url base;
        ASSERT_TRUE(base.Parse(c.base)) << Utf16ToUtf8(c.base);
        EXPECT_EQ(base.Resolve(c.link), c.resolved) << Utf16ToUtf8(c.base) << " + " << Utf16ToUtf8(c.link);
        EXPECT_EQ(base.Resolve(c.link), c.resolved);  // the base is left as it was
    }
}

// Without a parse, scheme and host are empty. Relative and host-relative links therefore come out
// as bare paths, a "//" link takes "http:", and an empty link composes to nothing.
TEST(UrlResolve, AnUnparsedBaseGivesHostRelativeText) {
    const Url base;
    EXPECT_EQ(base.Resolve(u"/x"), u"/x");
    EXPECT_EQ(base.Resolve(u"x"), u"/x");
    EXPECT_EQ(base.Resolve(u"//h.example/x"), u"http://h.example/x");
    EXPECT_EQ(base.Resolve(u""), u"");
}

}  // namespace
}  // namespace tolvane
