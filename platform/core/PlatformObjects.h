// The object model: `TObject` with class metadata, two-phase creation and
// destruction, the class registry and the reference-counted object base.
//
// Every class of the object model puts PN_CLASS(Self, Parent) first in its
// body. That gives it `StaticClass()` (name, parent, factories, published
// properties) and overrides `ClassType()`. Names are the exact class names
// the system uses; `InheritsFrom` compares them case-sensitively.
//
// Objects are made with Create<T>(args...) and ended with Free(): Create runs
// the C++ constructor and then the virtual AfterConstruction(); Free runs the
// virtual BeforeDestruction() on the whole object and then deletes it. So the
// two hooks reach the most derived overrides, which C++ constructors and
// destructors cannot. Work that must see overrides (disconnecting, notifying)
// belongs in those hooks; destructors only free.
//
// TInterfacedObject counts references atomically. Its count is 1 while the
// constructor runs (so a constructor may hand out references to itself) and
// drops to 0 in AfterConstruction (CreateRef keeps it as the holder's
// reference instead); the release that reaches 0 calls Free().
// Hold such objects in IPtr: `IPtr<IPNLock> L = CreateRef<TPNLock>();`.
//
// Threads: class metadata is built once, thread-safely, on first use and is
// read-only afterwards; the class registry has its own lock. Object creation
// and destruction run on the caller's thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/PlatformExceptions.h"
#include "platform/core/PlatformInterfaces.h"
#include "platform/core/PlatformProperties.h"

class TObject;
class TComponent;
class TCollection;
class TCollectionItem;

class TClassInfo {
public:
    const char* Name = "";
    const TClassInfo* Parent = nullptr;
    // Factories; null when the class cannot be made that way. Each returns the
    // object after AfterConstruction has run.
    TObject* (*NewDefault)() = nullptr;
    TObject* (*NewOwned)(TComponent* AOwner) = nullptr;          // components
    TObject* (*NewItem)(TCollection* ACollection) = nullptr;     // collection items
    std::vector<TPropInfo> OwnProperties; // declared by this class, in order

    bool InheritsFrom(const TClassInfo& AClass) const;
    bool InheritsFrom(std::string_view AClassName) const;
    // All published properties: base classes first, each in declaration order.
    std::vector<const TPropInfo*> Properties() const;
    const TPropInfo* FindProperty(std::string_view AName) const;

    // Virtual constructors. Raise EAbstractError when the class lacks the factory.
    TObject* Create() const;
    TObject* Create(TComponent* AOwner) const;

    template <class T, class P> static TClassInfo Make(const char* AName);
};

// Class metadata of one class; put first in the class body (it leaves the
// access at public).
#define PN_CLASS(Self, ParentClass)                                                                \
public:                                                                                            \
    using inherited = ParentClass;                                                                 \
    static const ::TClassInfo& StaticClass() {                                                     \
        static const ::TClassInfo Info = ::TClassInfo::Make<Self, ParentClass>(#Self);             \
        return Info;                                                                               \
    }                                                                                              \
    const ::TClassInfo& ClassType() const override { return StaticClass(); }

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    static const TClassInfo& StaticClass();
    virtual const TClassInfo& ClassType() const { return StaticClass(); }
    const char* ClassName() const { return ClassType().Name; }
    bool InheritsFrom(const TClassInfo& AClass) const { return ClassType().InheritsFrom(AClass); }
    bool InheritsFrom(std::string_view AName) const { return ClassType().InheritsFrom(AName); }

    // Runs after the constructor of the most derived class has finished.
    virtual void AfterConstruction() {}
    // Runs before the destructors, with the object still whole.
    virtual void BeforeDestruction() {}
    // Interface lookup for objects that implement interfaces; see GetInterfaceOf.
    virtual bool GetInterface(const TGUID& IID, void** Obj) { return false; }
    // Asked by Free after BeforeDestruction: true when the object deletes
    // itself later (it is still in use further up the calling thread's stack).
    virtual bool DeferDelete() { return false; }

    // BeforeDestruction, then delete (unless DeferDelete takes the delete
    // over). When BeforeDestruction raises, the object is deleted all the
    // same and the exception passes on after the delete; destructors free
    // what the object holds also when an override raised before its
    // inherited part ran. Free on a null object does nothing.
    void Free();
};

// Runs AfterConstruction on an object just made with new; when it raises,
// the object is deleted (through its class's operator delete) and the
// exception passes on. The second half of every Create.
template <class T> T* Constructed(T* Obj) {
    try {
        Obj->AfterConstruction();
    } catch (...) {
        delete Obj;
        throw;
    }
    return Obj;
}

template <class T, class... A> T* Create(A&&... Args) { return Constructed(new T(std::forward<A>(Args)...)); }

inline void Free(TObject* AObject) {
    if (AObject)
        AObject->Free();
}
template <class T> void FreeAndNil(T*& AObject) {
    T* Obj = AObject;
    AObject = nullptr;
    Free(Obj);
}

// Class membership with inheritance (the `is` test) and the checked cast.
template <class T> bool Is(const TObject* AObject) {
    return dynamic_cast<const T*>(AObject) != nullptr;
}
template <class T> T* As(TObject* AObject) {
    if (!AObject)
        return nullptr;
    if (T* R = dynamic_cast<T*>(AObject))
        return R;
    throw EInvalidCast("Invalid class typecast");
}

// Class registry: creating objects by class name (form loading, converters).
void RegisterClass(const TClassInfo& AClass);
void UnRegisterClass(const TClassInfo& AClass);
const TClassInfo* GetClass(std::string_view AName);  // null when unknown
const TClassInfo& FindClass(std::string_view AName); // raises EConvertError when unknown

class TInterfacedObject : public TObject, public virtual IInterface {
    PN_CLASS(TInterfacedObject, TObject)

    HRESULT QueryInterface(const TGUID& IID, void** Obj) override;
    std::int32_t _AddRef() override;
    std::int32_t _Release() override;
    bool GetInterface(const TGUID& IID, void** Obj) override;
    void AfterConstruction() override {
        TObject::AfterConstruction();
        if (FKeepConstructionReference)
            FKeepConstructionReference = false;
        else
            FRefCount.fetch_sub(1, std::memory_order_release);
    }

    std::int32_t RefCount() const { return FRefCount.load(std::memory_order_relaxed); }

    // Before AfterConstruction: the count of 1 the object is made with stays
    // as the caller's reference instead of dropping to 0 (CreateRef adopts it,
    // saving two atomic steps).
    void KeepConstructionReference() { FKeepConstructionReference = true; }

protected:
    std::atomic<std::int32_t> FRefCount{1}; // atomic; 1 until AfterConstruction
    bool FKeepConstructionReference = false; // set and read by the creating thread only
};

// Creates a reference-counted object and holds it. An interfaced object's
// construction reference becomes the holder's, so its count goes 1 -> 1, not
// 1 -> 0 -> 1.
template <class T, class... A> IPtr<T> CreateRef(A&&... Args) {
    if constexpr (std::is_base_of_v<TInterfacedObject, T>) {
        T* Obj = new T(std::forward<A>(Args)...);
        Obj->KeepConstructionReference();
        return IPtr<T>::Adopt(Constructed(Obj));
    } else {
        return IPtr<T>(Create<T>(std::forward<A>(Args)...));
    }
}

template <class T>
std::string TPropertyDeclarer<T>::ClassNameOf(const TClassInfo& C) {
    return C.Name;
}

template <class T, class P> TClassInfo TClassInfo::Make(const char* AName) {
    TClassInfo Info;
    Info.Name = AName;
    Info.Parent = &P::StaticClass();
    if constexpr (!std::is_abstract_v<T>) {
        if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*>)
            Info.NewOwned = [](TComponent* AOwner) -> TObject* { return ::Create<T>(AOwner); };
        if constexpr (std::is_base_of_v<TCollectionItem, T> &&
                      std::is_constructible_v<T, TCollection*>)
            Info.NewItem = [](TCollection* ACollection) -> TObject* {
                return ::Create<T>(ACollection);
            };
        if constexpr (std::is_default_constructible_v<T>)
            Info.NewDefault = []() -> TObject* { return ::Create<T>(); };
    }
    if constexpr (requires(TPropertyDeclarer<T>& D) { T::DeclareProperties(D); }) {
        TPropertyDeclarer<T> D(Info.OwnProperties);
        T::DeclareProperties(D);
    }
    return Info;
}
