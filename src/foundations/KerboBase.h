#pragma once
// Shared base types of the fiscal pack: the component base, the owning object
// list, the HTTP header list and the locale snapshot.

#include "Exception.h"
#include "FormatSettings.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

class TKerboComponent {
public:
    virtual ~TKerboComponent() = default;
};

// Object list that owns its items when created so. Copies share references, so
// a copy made by Assign never owns what it holds (nothing is freed twice).
template <typename T>
class TKerboObjectList {
public:
    using Comparer = std::function<int(const T* left, const T* right)>;

    explicit TKerboObjectList(bool freeObjects = true) : FOwnsObjects(freeObjects) {}
    virtual ~TKerboObjectList() { FreeAll(); }

    TKerboObjectList(const TKerboObjectList&) = delete;
    TKerboObjectList& operator=(const TKerboObjectList&) = delete;

    bool OwnsObjects() const { return FOwnsObjects; }
    bool IsSorted() const { return fIsSorted; }
    int Count() const { return int(FItems.size()); }
    int Capacity() const { return int(FItems.capacity()); }
    void SetCapacity(int n)
    {
        if (n > int(FItems.capacity()))
            FItems.reserve(size_t(n));
    }

    T* Items(int index) const
    {
        CheckIndex(index, Count() - 1);
        return FItems[size_t(index)];
    }
    T* operator[](int index) const { return Items(index); }

    // Replacing an item frees the old one when the list owns it.
    void SetItems(int index, T* item)
    {
        CheckIndex(index, Count() - 1);
        T* old = FItems[size_t(index)];
        FItems[size_t(index)] = item;
        if (FOwnsObjects && old != item)
            delete old;
    }

    int Add(T* item)
    {
        FItems.push_back(item);
        fIsSorted = false;
        return Count() - 1;
    }

    void Insert(int index, T* item)
    {
        CheckIndex(index, Count());
        FItems.insert(FItems.begin() + index, item);
        fIsSorted = false;
    }

    void Delete(int index)
    {
        CheckIndex(index, Count() - 1);
        T* old = FItems[size_t(index)];
        FItems.erase(FItems.begin() + index);
        if (FOwnsObjects)
            delete old;
    }

    // Removes without freeing; the caller takes the item.
    T* Extract(T* item)
    {
        const int i = IndexOf(item);
        if (i < 0)
            return nullptr;
        FItems.erase(FItems.begin() + i);
        return item;
    }

    int IndexOf(const T* item) const
    {
        auto it = std::find(FItems.begin(), FItems.end(), item);
        return it == FItems.end() ? -1 : int(it - FItems.begin());
    }

    int Remove(T* item)
    {
        const int i = IndexOf(item);
        if (i >= 0)
            Delete(i);
        return i;
    }

    T* First() const { return Items(0); }
    T* Last() const { return Items(Count() - 1); }

    // Removes (and frees, when owning) every item and releases the storage.
    // The sorted mark stays as it was.
    virtual void Clear()
    {
        FreeAll();
        std::vector<T*>().swap(FItems);
    }

    void Sort(const Comparer& cmp)
    {
        std::stable_sort(FItems.begin(), FItems.end(), [&](const T* a, const T* b) { return cmp(a, b) < 0; });
        fIsSorted = true;
    }

    // Shares the source's references. This list stops owning items from here on,
    // since the source (or whoever made it) still frees them.
    void Assign(const TKerboObjectList& source)
    {
        if (&source == this)
            return;
        Clear();
        FOwnsObjects = false;
        SetCapacity(source.Capacity());
        for (T* item : source.FItems)
            Add(item);
    }

    // Bisection on a list sorted by Sort; among equal items the lowest index wins.
    int FindObject(const T* item, const Comparer& cmp, bool nearest) const
    {
        if (!fIsSorted)
            throw Exception(QStringLiteral("Lista de Objetos não foi ordanada por chamada ao método \"Sort\""));
        int low = 0;
        int high = Count() - 1;
        int found = -1;
        while (found == -1 && low <= high) {
            const int mid = (low + high) / 2;
            const int r = cmp(item, FItems[size_t(mid)]);
            if (r == -1)
                high = mid - 1;
            else if (r == 1)
                low = mid + 1;
            else {
                found = mid;
                while (found > low && cmp(item, FItems[size_t(found - 1)]) == 0)
                    --found;
            }
        }
        if (found == -1 && nearest)
            return low;
        return found;
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    static void CheckIndex(int index, int max)
    {
        if (index < 0 || index > max)
            throw EArgumentOutOfRangeException(QStringLiteral("Argumento fora do intervalo"));
    }

    void FreeAll()
    {
        if (FOwnsObjects)
            for (T* item : FItems)
                delete item;
        FItems.clear();
    }

    std::vector<T*> FItems;
    bool FOwnsObjects;
    bool fIsSorted = false;
};

// HTTP header lines, "Name: value". Names the system writes are found by their
// leading text, case-sensitively; received headers are also found when their
// name differs only in case (HTTP/2 sends them in lower case).
class THttpHeader : public QStringList {
public:
    int GetHeaderIndex(const QString& AHeader) const;
    QString GetHeaderValue(const QString& AHeader) const;
    QString GetHeaderValue(int AIndex) const;
    int AddHeader(const QString& AHeader, const QString& AValue);
};

// Copy of the regional settings taken at start-up; the number and date
// routines build their format records from it.
const TFormatSettings& LocaleSnapshot();
// Takes the snapshot again from the process-wide settings (start-up, tests).
void CaptureLocaleSnapshot();
