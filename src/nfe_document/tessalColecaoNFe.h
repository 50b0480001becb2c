#pragma once
// The one collection of the NF-e model: an owning object list whose copies are deep,
// so a document copied by Assign (or by value) shares no item with its source.

#include "KerboBase.h"

#include <memory>

template <typename T>
class TColecaoNFe : public TKerboObjectList<T> {
    using Base = TKerboObjectList<T>;

public:
    TColecaoNFe() : Base(true) {}
    TColecaoNFe(const TColecaoNFe& Source) : Base(true) { CopiarItens(Source); }
    TColecaoNFe& operator=(const TColecaoNFe& Source)
    {
        if (this != &Source) {
            this->Clear();
            CopiarItens(Source);
        }
        return *this;
    }
    ~TColecaoNFe() override = default;

    // Appends a fresh item and returns it; the collection owns it.
    T* New()
    {
        auto item = std::make_unique<T>();
        Base::Add(item.get());
        return item.release();
    }
    T* Add() { return New(); }
    using Base::Add;  // Add(T*) of the list: takes an item made elsewhere

    // Both raise EArgumentOutOfRangeException outside 0 .. Count - 1.
    T* GetItem(int Index) const { return this->Items(Index); }
    // Takes ownership of Value and frees the item it replaces.
    void SetItem(int Index, T* Value) { this->SetItems(Index, Value); }
    T* operator[](int Index) const { return GetItem(Index); }

    // Clears this collection, then one new item per source item, copied from it.
    // Hides the list's reference-sharing Assign on purpose.
    void Assign(const TColecaoNFe& Source) { *this = Source; }

private:
    void CopiarItens(const TColecaoNFe& Source)
    {
        this->SetCapacity(Source.Count());
        for (const T* item : Source) {
            auto copia = std::make_unique<T>(*item);
            Base::Add(copia.get());
            copia.release();
        }
    }
};

// Plain groups of the model copy by value; Assign is that copy under its layout name.
template <typename D>
struct TGrupoNFe {
    void Assign(const D& Source) { static_cast<D&>(*this) = Source; }
};
