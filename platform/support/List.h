// An ordered list of untyped pointers.
#pragma once

#include <vector>

#include "SupportDefs.h"

class BList {
public:
    BList() = default;

    bool AddItem(void* item);
    bool AddItem(void* item, int32 index);
    bool RemoveItem(void* item);
    void* RemoveItem(int32 index);
    bool RemoveItems(int32 index, int32 count);
    bool ReplaceItem(int32 index, void* item);
    bool SwapItems(int32 indexA, int32 indexB);
    bool MoveItem(int32 from, int32 to);
    void MakeEmpty() { fItems.clear(); }

    void* ItemAt(int32 index) const;
    void* FirstItem() const { return ItemAt(0); }
    void* LastItem() const { return ItemAt(CountItems() - 1); }
    bool HasItem(void* item) const { return IndexOf(item) >= 0; }
    int32 IndexOf(void* item) const;
    int32 CountItems() const { return int32(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }
    void* const* Items() const { return fItems.data(); }

    // Sorts with a comparator that gets the addresses of two items (each a void**), as
    // qsort would; items that compare equal keep their order, so sorting by one key and then
    // another groups by the second and keeps the first inside each group.
    void SortItems(int (*compare)(const void*, const void*));

private:
    std::vector<void*> fItems;
};
