/*
 * Exercises several foundations. These are the sorted search, ownership and assignment rules of
 * TKerboObjectList; name lookup and replacement in THttpHeader; the message carried by the
 * exception hierarchy; and when the locale snapshot changes. Item counts its own destruction
 * through a shared counter, so the tests can tell exactly which list deleted which object.
 */
#include "KerboBase.h"
#include "KerboDFeException.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Test element holding a sort key and, optionally, a counter that its destructor increments.
struct Item {
    int key;
    int* freed;
    Item(int k, int* f = nullptr) : key(k), freed(f) {}
    ~Item()
    {
        if (freed)
            ++*freed;
    }
};

int ByKey(const Item* a, const Item* b)
{
    // Three-way comparison giving -1, 0 or 1, the form both Sort and FindObject take.
    return a->key < b->key ? -1 : (a->key > b->key ? 1 : 0);
}

}  // namespace

TEST(KerboObjectListTest, FindObjectBisection)
{
    TKerboObjectList<Item> list;
    const int keys[] = {1, 2, 3, 4, 7, 7, 7, 9};
    for (int k : keys)
        list.Add(new Item(k));
    // Before Sort marks the list as sorted, FindObject refuses to search and throws.
    EXPECT_THROW(list.FindObject(list[0], ByKey, false), Exception);
    list.Sort(ByKey);

    Item seven(7), zero(0), ten(10), five(5);
    // After sorting, the keys are 1,2,3,4,7,7,7,9, so indices 4 to 6 hold 7 and the search lands
    // on the first of them.
    EXPECT_EQ(list.FindObject(&seven, ByKey, false), 4);  // lowest of the equal run
    EXPECT_EQ(list.FindObject(&zero, ByKey, false), -1);
    // With the last argument true, a missing key gives its insert position. That is 0 before all
    // keys, Count() past the end, and 4 for key 5, between the 4 at index 3 and the first 7.
    EXPECT_EQ(list.FindObject(&zero, ByKey, true), 0);
    EXPECT_EQ(list.FindObject(&ten, ByKey, true), list.Count());
    EXPECT_EQ(list.FindObject(&five, ByKey, true), 4);

    list.Add(new Item(0));  // adding clears the mark
    EXPECT_THROW(list.FindObject(&seven, ByKey, false), Exception);
    list.Sort(ByKey);
    // Clear keeps the sorted mark, so an empty list can still be searched. The search gives -1, or
    // 0 as an insert position, and the capacity drops to zero.
    list.Clear();  // clearing keeps it
    EXPECT_EQ(list.FindObject(&seven, ByKey, false), -1);
    EXPECT_EQ(list.FindObject(&seven, ByKey, true), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(KerboObjectListTest, OwnershipAndAssign)
{
    int freed = 0;
    {
        TKerboObjectList<Item> owner(true);
        for (int i = 0; i < 3; ++i)
            owner.Add(new Item(i, &freed));
        {
            TKerboObjectList<Item> copy(true);
            copy.Add(new Item(99, &freed));
            copy.Sort(ByKey);
            // Assign deletes the item the owning copy held, so freed becomes 1. It then holds the
            // same pointers as owner, no longer owns them, and loses its sorted mark.
            copy.Assign(owner);  // frees its own item, then shares without owning
            EXPECT_EQ(freed, 1);
            EXPECT_FALSE(copy.OwnsObjects());
            EXPECT_FALSE(copy.IsSorted());
            EXPECT_EQ(copy.Count(), 3);
            EXPECT_EQ(copy[2], owner[2]);
        }
        EXPECT_EQ(freed, 1);  // the copy freed nothing shared
        // Extract removes the item from the list without deleting it; the unique_ptr takes over
        // its lifetime.
        Item* extracted = owner.Extract(owner[0]);
        std::unique_ptr<Item> keep(extracted);
        EXPECT_EQ(owner.Count(), 2);
        // After the extract, index 0 holds the item with key 1, which the owning list deletes when
        // it is replaced.
        owner.SetItems(0, new Item(5, &freed));  // replacing frees the old one
        EXPECT_EQ(freed, 2);
        EXPECT_THROW(owner.Items(2), EArgumentOutOfRangeException);
        // Count is 2 here and Insert only takes positions up to Count, so 3 is out of range.
        EXPECT_THROW(owner.Insert(3, nullptr), EArgumentOutOfRangeException);
    }
    // The five deleted items are key 99, key 1, keys 5 and 2 deleted by owner at scope end, and
    // key 0 deleted by the unique_ptr.
    EXPECT_EQ(freed, 5);

    TKerboObjectList<Item> target(false), empty(false);
    target.Sort(ByKey);
    target.Assign(empty);
    EXPECT_EQ(target.Count(), 0);
    // Assigning from an empty source leaves the sorted mark set, unlike the non-empty Assign
    // above, which cleared it.
    EXPECT_TRUE(target.IsSorted());
}

TEST(HttpHeaderTest, LookupsAndReplacement)
{
    THttpHeader h;
    EXPECT_EQ(h.AddHeader(QStringLiteral("Content-Type"), QStringLiteral("text/xml")), 0);
    EXPECT_EQ(h.AddHeader(QStringLiteral("Host"), QStringLiteral("localhost:8443")), 1);
    // AddHeader returns the line index, and for these lines a leading part of a name is enough to
    // find the header.
    EXPECT_EQ(h.GetHeaderIndex(QStringLiteral("Content")), 0);  // leading text matches
    EXPECT_EQ(h.GetHeaderValue(QStringLiteral("Host")), QStringLiteral("localhost:8443"));
    EXPECT_EQ(h.GetHeaderIndex(QString()), -1);
    EXPECT_EQ(h.GetHeaderValue(QStringLiteral("Absent")), QString());
    EXPECT_EQ(h.GetHeaderValue(7), QString());

    // Adding a name that already exists rewrites its line in place and returns that index; the
    // size stays 2.
    EXPECT_EQ(h.AddHeader(QStringLiteral("Content-Type"), QStringLiteral("application/soap+xml")), 0);
    EXPECT_EQ(h.at(0), QStringLiteral("Content-Type: application/soap+xml"));
    EXPECT_EQ(h.size(), 2);

    // A received header in other letter case is found by its whole name.
    THttpHeader answer;
    // For lines pushed with operator<<, the match ignores letter case but needs the whole name,
    // and a trailing colon in the query is tolerated. The value loses its surrounding spaces and
    // tabs, and "Content" no longer matches.
    answer << QStringLiteral("content-type:  text/xml; charset=utf-8 \t") << QStringLiteral("location: /x");
    EXPECT_EQ(answer.GetHeaderValue(QStringLiteral("Content-Type")), QStringLiteral("text/xml; charset=utf-8"));
    EXPECT_EQ(answer.GetHeaderIndex(QStringLiteral("Location")), 1);
    EXPECT_EQ(answer.GetHeaderValue(QStringLiteral("Location:")), QStringLiteral("/x"));
    EXPECT_EQ(answer.GetHeaderIndex(QStringLiteral("Content")), -1);

    THttpHeader odd;
    // An empty name still produces a line starting with a colon, and a line without any colon
    // gives an empty value.
    EXPECT_EQ(odd.AddHeader(QString(), QStringLiteral("v")), 0);
    EXPECT_EQ(odd.at(0), QStringLiteral(": v"));
    odd << QStringLiteral("no colon here");
    EXPECT_EQ(odd.GetHeaderValue(1), QString());
}

TEST(KerboDFeExceptionTest, MessagesAndHierarchy)
{
    try {
        throw EKerboDFeExceptionNoPrivateKey(QStringLiteral("Chave privada não exportável"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Chave privada não exportável"));
        // what() yields the message encoded as UTF-8 bytes.
        EXPECT_STREQ(e.what(), "Chave privada n\xc3\xa3o export\xc3\xa1vel");
    }
    EXPECT_EQ(EKerboDFeException::CreateDef(QStringLiteral("x")).Message(), QStringLiteral("x"));
}

TEST(LocaleSnapshotTest, TakenAtStartUp)
{
    // A change of the process-wide settings made before the first read does not reach it.
    ScopedFormatSettings point(TFormatSettings::Invariant());
    // The snapshot still shows comma and dot, its earlier values, although the Invariant settings
    // are active in this scope.
    EXPECT_EQ(LocaleSnapshot().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(LocaleSnapshot().ThousandSeparator, QLatin1Char('.'));
}

TEST(LocaleSnapshotTest, IsACopy)
{
    // CaptureLocaleSnapshot copies the current process-wide settings, and the copy stays fixed
    // until the next capture. The inner capture under Invariant gives a dot, and the final capture
    // after the scope retakes the restored settings for later tests.
    CaptureLocaleSnapshot();
    {
        ScopedFormatSettings point(TFormatSettings::Invariant());
        EXPECT_EQ(LocaleSnapshot().DecimalSeparator, QLatin1Char(','));
        CaptureLocaleSnapshot();
        EXPECT_EQ(LocaleSnapshot().DecimalSeparator, QLatin1Char('.'));
    }
    CaptureLocaleSnapshot();
}
