// Lists of the object model: a typed list base, the pointer list, the object
// list (optionally owning its objects) and the interface list (holding a
// counted reference per entry). Indices out of range raise EListError with
// "List index out of bounds (%d)". Sort is stable.
//
// Ownership: TObjectList with OwnsObjects frees removed and remaining objects
// with Free(); TInterfaceList holds one reference per entry.
// Threads: not synchronised; the owner of a list guards it.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/core/PlatformObjects.h"

template <class T> class TListOf : public TObject {
    PN_CLASS(TListOf, TObject)

    int Count() const { return static_cast<int>(FItems.size()); }
    const T& Get(int AIndex) const { return FItems[Check(AIndex)]; }
    const T& operator[](int AIndex) const { return Get(AIndex); }
    void Put(int AIndex, T AItem) { FItems[Check(AIndex)] = std::move(AItem); }
    int Add(T AItem) {
        FItems.push_back(std::move(AItem));
        return Count() - 1;
    }
    void Insert(int AIndex, T AItem) {
        if (AIndex < 0 || AIndex > Count())
            ThrowIndex(AIndex);
        FItems.insert(FItems.begin() + AIndex, std::move(AItem));
    }
    int IndexOf(const T& AItem) const {
        auto It = std::find(FItems.begin(), FItems.end(), AItem);
        return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
    }
    // Removes the entry at AIndex and returns it.
    T Extract(int AIndex) {
        T Item = std::move(FItems[Check(AIndex)]);
        FItems.erase(FItems.begin() + AIndex);
        return Item;
    }
    // Removes the first entry equal to AItem; its former index, or -1.
    int Remove(const T& AItem) {
        int I = IndexOf(AItem);
        if (I >= 0)
            FItems.erase(FItems.begin() + I);
        return I;
    }
    void Exchange(int A, int B) { std::swap(FItems[Check(A)], FItems[Check(B)]); }
    void Move(int AFrom, int ATo) { Insert(ATo, Extract(AFrom)); }
    void Clear() { FItems.clear(); }
    T First() const { return Get(0); }
    T Last() const { return Get(Count() - 1); }
    template <class Less> void Sort(Less ALess) { std::stable_sort(FItems.begin(), FItems.end(), ALess); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

protected:
    std::vector<T> FItems;

    int Check(int AIndex) const {
        if (AIndex < 0 || AIndex >= Count())
            ThrowIndex(AIndex);
        return AIndex;
    }
    [[noreturn]] static void ThrowIndex(int AIndex) {
        throw EListError(Format("List index out of bounds (%d)", AIndex));
    }
};

// List of untyped pointers.
class TList : public TListOf<void*> {
    PN_CLASS(TList, TListOf<void*>)
};

// List of objects; with OwnsObjects it frees what it removes and what it holds
// when destroyed.
class TObjectList : public TListOf<TObject*> {
    PN_CLASS(TObjectList, TListOf<TObject*>)

    explicit TObjectList(bool AOwnsObjects = true) : OwnsObjects(AOwnsObjects) {}
    ~TObjectList() override { Clear(); }

    void Delete(int AIndex) {
        TObject* Obj = Extract(AIndex);
        if (OwnsObjects)
            ::Free(Obj);
    }
    void Clear() {
        while (Count() > 0)
            Delete(Count() - 1);
    }

    bool OwnsObjects;
};

// List of interface references.
class TInterfaceList : public TListOf<IPtr<IInterface>> {
    PN_CLASS(TInterfaceList, TListOf<IPtr<IInterface>>)
};
